#include "commands/workspace/session_commands.h"

#include "commands/workspace/lock.h"
#include "workspace/session.h"
#include "workspace/workspace.h"

namespace klov {

Reply get_session(const CommandContext& ctx, const Args&) {
    return to_reply(with_workspace(ctx.state, [](Workspace& ws) { return load_session(ws); }));
}

Reply save_session(const CommandContext& ctx, const Args& args) {
    auto session = args.record("session", read_session_arg);
    if (!session)
        return std::unexpected(session.error());
    return to_reply(with_workspace(ctx.state, [&](Workspace& ws) { return save_session(ws, *session); }));
}

Reply save_tab_state(const CommandContext& ctx, const Args& args) {
    auto tab = args.record("tab", read_tab_arg);
    if (!tab)
        return std::unexpected(tab.error());
    return to_reply(with_workspace(ctx.state, [&](Workspace& ws) { return save_tab_state(ws, *tab); }));
}

Reply set_active_tab(const CommandContext& ctx, const Args& args) {
    auto active = args.optional_text("active");
    if (!active)
        return std::unexpected(active.error());
    return to_reply(with_workspace(ctx.state, [&](Workspace& ws) {
        return ws.conn.execute("INSERT OR REPLACE INTO session_meta (key, value) VALUES ('active_tab', ?1)",
                               *active);
    }));
}

Reply remove_tab_state(const CommandContext& ctx, const Args& args) {
    auto id = args.text("id");
    if (!id)
        return std::unexpected(id.error());
    return to_reply(with_workspace(ctx.state, [&](Workspace& ws) {
        return ws.conn.execute("DELETE FROM session_tabs WHERE note_id = ?1", *id);
    }));
}

} // namespace klov
