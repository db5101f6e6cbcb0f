// How the shared state's maps tell two paths apart.
#pragma once

#include <string>
#include <string_view>

namespace klov {

// The form under which the state's maps compare paths: component by component, where repeated separators, a
// trailing separator and "." components make no difference. Letter case, ".." components and a relative
// against an absolute form do. Only the slash separates: on this system a backslash is an ordinary character
// of a file name, so "x\y" and "x/y" name two different files. Nothing is resolved against the file system.
std::string path_key(std::string_view path);

// Calls `visit` with each component of the path in order, split at any of `separators`, leaving out the empty
// components of repeated or trailing separators and "." components.
template <class Visit>
void for_each_component(std::string_view path, std::string_view separators, Visit visit) {
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find_first_of(separators, i);
        if (j == std::string_view::npos)
            j = path.size();
        std::string_view component = path.substr(i, j - i);
        if (!component.empty() && component != ".")
            visit(component);
        i = j + 1;
    }
}

struct PathLess {
    bool operator()(std::string_view a, std::string_view b) const { return path_key(a) < path_key(b); }
};

} // namespace klov
