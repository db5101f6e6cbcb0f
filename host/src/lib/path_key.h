#pragma once

#include <string>
#include <string_view>

namespace klov {

// The form under which the state's maps compare paths: component by component, where slash and backslash both
// separate, and repeated separators, a trailing separator and "." components make no difference. Letter case,
// ".." components and a relative against an absolute form do. Nothing is resolved against the file system.
std::string path_key(std::string_view path);

struct PathLess {
    bool operator()(std::string_view a, std::string_view b) const { return path_key(a) < path_key(b); }
};

} // namespace klov
