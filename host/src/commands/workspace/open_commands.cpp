// Opening a workspace, picking its folder, and listing its notes.
#include "commands/workspace/open_commands.h"

#include "commands/workspace/lock.h"
#include "workspace/notes.h"
#include "workspace/trash.h"

#include <future>
#include <memory>
#include <mutex>

namespace klov {

void to_json(Json& json, const OpenWorkspaceResult& result) {
    json = Json::object();
    json["root"] = result.root;
    json["notes"] = result.notes;
    json["session"] = result.session;
}

Result<OpenedWorkspace> open_workspace_state(std::string_view root) {
    auto workspace = Workspace::open(root);
    if (!workspace)
        return std::unexpected(workspace.error());
    // Purging is housekeeping: a workspace opens whatever the purge meets.
    (void)purge_expired_trash(*workspace, trash_cutoff(now_ms()));
    auto notes = list_notes(*workspace);
    if (!notes)
        return std::unexpected(notes.error());
    auto session = load_session(*workspace);
    if (!session)
        return std::unexpected(session.error());
    return OpenedWorkspace{std::move(*workspace), std::move(*notes), std::move(*session)};
}

namespace {

Reply open_workspace_at(AppState& state, const std::string& path) {
    // All the slow work happens before the lock, so the other commands go on with the workspace open now; a
    // failure leaves that one in place.
    auto opened = open_workspace_state(path);
    if (!opened)
        return std::unexpected(opened.error().message());
    {
        std::lock_guard lock(state.workspace_mutex);
        // Under the lock, since the previous workspace may be this same folder: no save of this process is
        // then half done, so what a save left behind there can only be the debris of one cut short.
        remove_save_leftovers(opened->workspace);
        // The previous handle, and with it its connection, goes while the lock is held, so no command can be
        // using it.
        state.workspace = std::move(opened->workspace);
    }
    return Json(OpenWorkspaceResult{path, std::move(opened->notes), std::move(opened->session)});
}

} // namespace

Reply open_workspace(const CommandContext& ctx, const Args& args) {
    return with_params([&](const std::string& path) { return open_workspace_at(ctx.state, path); },
                       args.text("path"));
}

Reply pick_workspace(const CommandContext& ctx, const Args&) {
    // The picker's callback holds the only sender: should the dialog service drop it without calling it, the
    // receive below ends as on a closed channel instead of waiting forever.
    std::promise<std::optional<std::string>> sender;
    auto receiver = sender.get_future();
    ctx.app.pick_folder(
        [sender = std::make_shared<decltype(sender)>(std::move(sender))](std::optional<std::string> folder) {
            try {
                sender->set_value(std::move(folder));
            } catch (const std::future_error&) {
                // A second call has nobody to receive it.
            }
        });
    std::optional<std::string> folder;
    try {
        folder = receiver.get();
    } catch (const std::future_error&) {
        return std::unexpected("receiving on a closed channel");
    }
    return folder ? Json(*folder) : Json(nullptr);
}

Reply list_notes(const CommandContext& ctx, const Args&) {
    return to_reply(with_workspace(ctx.state, [](Workspace& ws) { return list_notes(ws); }));
}

} // namespace klov
