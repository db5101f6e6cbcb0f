// The table of the file-service commands.
#pragma once

#include "commands/command.h"

#include <vector>

namespace klov {

// The file-service commands: small files, folders, the large-file viewer and folder watching.
std::vector<Command> file_commands();

} // namespace klov
