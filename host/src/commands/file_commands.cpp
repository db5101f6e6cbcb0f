#include "commands/file_commands.h"

#include "commands/file_large/file_large.h"
#include "commands/watcher/watcher.h"

namespace klov {

namespace {

Reply close_large_file_command(const CommandContext& ctx, const Args& args) {
    auto path = args.text("path");
    if (!path)
        return std::unexpected(path.error());
    close_large(ctx.state, *path);
    return Json(nullptr);
}

Reply stop_watching_command(const CommandContext& ctx, const Args& args) {
    auto path = args.text("path");
    if (!path)
        return std::unexpected(path.error());
    stop_watch(ctx.state, *path);
    return Json(nullptr);
}

} // namespace

std::vector<Command> file_commands() {
    return {
        {"stop_watching", Mode::InTask, stop_watching_command},
        {"close_large_file", Mode::InTask, close_large_file_command},
    };
}

} // namespace klov
