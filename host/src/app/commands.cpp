// The command table, joined once from the workspace's commands and the file services'.
#include "app/commands.h"

#include "commands/file_commands.h"
#include "commands/workspace/workspace_commands.h"

namespace klov {

std::span<const Command> command_table() {
    static const std::vector<Command> table = [] {
        std::vector<Command> all = workspace_commands();
        std::ranges::move(file_commands(), std::back_inserter(all));
        return all;
    }();
    return table;
}

} // namespace klov
