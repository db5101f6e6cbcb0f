// The open tabs' session as the page stores and restores it, under the workspace lock.
#include "commands/workspace/session_commands.h"

#include "commands/workspace/lock.h"
#include "workspace/session.h"
#include "workspace/workspace.h"

namespace klov {

// Answers the stored session as load_session reads it; with no workspace open the answer is the
// "no workspace open" message instead, and nothing is read.
Reply get_session(const CommandContext& ctx, const Args&) {
    return to_reply(with_workspace(ctx.state, [](Workspace& ws) { return load_session(ws); }));
}

// The "session" argument goes through read_session_arg first: an absent key or a decoder failure
// answers the rejection text, and then the lock is never taken and the store is left as it was.
Reply save_session(const CommandContext& ctx, const Args& args) {
    return with_params(
        [&](const Session& session) {
            return to_reply(
                with_workspace(ctx.state, [&](Workspace& ws) { return save_session(ws, session); }));
        },
        args.record("session", read_session_arg));
}

// Same pattern as save_session, with the "tab" argument decoded by read_tab_arg before the lock is
// taken.
Reply save_tab_state(const CommandContext& ctx, const Args& args) {
    return with_params(
        [&](const SessionTab& tab) {
            return to_reply(
                with_workspace(ctx.state, [&](Workspace& ws) { return save_tab_state(ws, tab); }));
        },
        args.record("tab", read_tab_arg));
}

// An absent "active" key and a null one both reach the statement as an empty optional; any other
// non-string value is rejected before the workspace is touched.
Reply set_active_tab(const CommandContext& ctx, const Args& args) {
    return with_params(
        [&](const std::optional<std::string>& active) {
            return to_reply(with_workspace(ctx.state, [&](Workspace& ws) {
                return ws.conn.execute(
                    "INSERT OR REPLACE INTO session_meta (key, value) VALUES ('active_tab', ?1)", active);
            }));
        },
        args.optional_text("active"));
}

// Deletes every session_tabs row of the note id; an id with no row deletes nothing, and the answer
// is the execute result either way.
Reply remove_tab_state(const CommandContext& ctx, const Args& args) {
    return with_params(
        [&](const std::string& id) {
            return to_reply(with_workspace(ctx.state, [&](Workspace& ws) {
                return ws.conn.execute("DELETE FROM session_tabs WHERE note_id = ?1", id);
            }));
        },
        args.text("id"));
}

} // namespace klov
