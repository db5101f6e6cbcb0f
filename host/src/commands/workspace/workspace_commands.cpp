#include "commands/workspace/workspace_commands.h"

#include "commands/workspace/search_commands.h"

namespace klov {

std::vector<Command> workspace_commands() {
    return {
        {"search_notes", Mode::InTask, search_notes},
    };
}

} // namespace klov
