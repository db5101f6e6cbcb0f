#pragma once

#include <string>

namespace klov {

// The open workspace: its root exactly as given, and its database connection.
struct Workspace {
    std::string root;
};

} // namespace klov
