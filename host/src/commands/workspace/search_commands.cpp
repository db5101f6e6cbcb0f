// The command that searches the notes, under the workspace lock.
#include "commands/workspace/search_commands.h"

#include "commands/workspace/lock.h"
#include "workspace/search.h"

namespace klov {

Reply search_notes(const CommandContext& ctx, const Args& args) {
    auto query = args.text("query");
    if (!query)
        return std::unexpected(query.error());
    auto limit = args.optional_i64("limit");
    if (!limit)
        return std::unexpected(limit.error());
    // The lock covers the statement and the reading of every hit's file; the answer is written after it.
    auto hits = with_workspace(ctx.state, [&](Workspace& workspace) {
        return search(workspace, *query, limit->value_or(DEFAULT_SEARCH_LIMIT));
    });
    return to_reply(hits);
}

} // namespace klov
