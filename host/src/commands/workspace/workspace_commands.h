// The table of the workspace's commands.
#pragma once

#include "commands/command.h"

#include <vector>

namespace klov {

// The note, trash, session, search and workspace commands.
std::vector<Command> workspace_commands();

} // namespace klov
