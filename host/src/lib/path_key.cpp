#include "lib/path_key.h"

namespace klov {

std::string path_key(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    const bool absolute = !path.empty() && (path.front() == '/' || path.front() == '\\');
    if (absolute)
        key.push_back('/');
    bool first = true;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find_first_of("/\\", i);
        if (j == std::string_view::npos)
            j = path.size();
        std::string_view component = path.substr(i, j - i);
        if (!component.empty() && component != ".") {
            // A separator cannot appear inside a component, so '/' joins without ambiguity.
            if (!first)
                key.push_back('/');
            key.append(component);
            first = false;
        }
        i = j + 1;
    }
    return key;
}

} // namespace klov
