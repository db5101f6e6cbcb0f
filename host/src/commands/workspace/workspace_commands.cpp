#include "commands/workspace/workspace_commands.h"

namespace klov {

std::vector<Command> workspace_commands() { return {}; }

} // namespace klov
