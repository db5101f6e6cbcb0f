// Paths reduced to the form the state's maps compare.
#include "lib/path_key.h"

namespace klov {

std::string path_key(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    const bool absolute = path.starts_with('/');
    if (absolute)
        key.push_back('/');
    bool first = true;
    for_each_component(path, "/", [&](std::string_view component) {
        // A separator cannot appear inside a component, so '/' joins without ambiguity.
        if (!first)
            key.push_back('/');
        key.append(component);
        first = false;
    });
    return key;
}

} // namespace klov
