// The trash commands, and showing a note's file in the desktop's file manager.
#include "commands/workspace/trash_commands.h"

#include "commands/workspace/lock.h"
#include "platform/reveal.h"
#include "workspace/notes.h"
#include "workspace/trash.h"
#include "workspace/workspace.h"

#include <fmt/format.h>
#include <sys/stat.h>

namespace klov {

namespace {

// The commands that take one note id and answer nothing.
template <class F> Reply on_note(const CommandContext& ctx, const Args& args, F body) {
    return with_params(
        [&](const std::string& id) {
            return to_reply(with_workspace(ctx.state, [&](Workspace& ws) { return body(ws, id); }));
        },
        args.text("id"));
}

} // namespace

Reply delete_note(const CommandContext& ctx, const Args& args) {
    return on_note(ctx, args,
                   [](Workspace& ws, const std::string& id) { return trash_note(ws, id, now_ms()); });
}

Reply restore_note(const CommandContext& ctx, const Args& args) {
    return on_note(ctx, args, [](Workspace& ws, const std::string& id) -> Result<Note> {
        if (auto restored = restore_note(ws, id, now_ms()); !restored)
            return std::unexpected(restored.error());
        return get_note(ws, id);
    });
}

Reply purge_trashed_note(const CommandContext& ctx, const Args& args) {
    return on_note(ctx, args, [](Workspace& ws, const std::string& id) { return hard_delete_note(ws, id); });
}

Reply hard_delete_note(const CommandContext& ctx, const Args& args) {
    return on_note(ctx, args, [](Workspace& ws, const std::string& id) { return hard_delete_note(ws, id); });
}

Reply list_trashed_notes(const CommandContext& ctx, const Args&) {
    return to_reply(with_workspace(ctx.state, [](Workspace& ws) { return list_trashed_notes(ws); }));
}

Reply reveal_note(const CommandContext& ctx, const Args& args) {
    return with_params(
        [&](const std::string& id) -> Reply {
            // The lock is held only for the lookup: the file manager may take its time, and it only reads the
            // file.
            auto path = with_workspace(ctx.state, [&](Workspace& ws) { return ws.note_path(id); });
            if (!path)
                return std::unexpected(path.error().message());
            struct stat st {};
            if (::stat(path->c_str(), &st) != 0)
                return std::unexpected(fmt::format("note {} is not on disk", path->string()));
            return to_reply(reveal_in_file_manager(*path));
        },
        args.text("id"));
}

} // namespace klov
