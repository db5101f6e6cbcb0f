// The command that searches the notes, under the workspace lock.
#include "commands/workspace/search_commands.h"

#include "commands/workspace/lock.h"
#include "workspace/search.h"

namespace klov {

Reply search_notes(const CommandContext& ctx, const Args& args) {
    return with_params(
        [&](const std::string& query, std::optional<std::int64_t> limit) {
            // The lock covers the statement and the reading of every hit's file; the answer is written after
            // it.
            auto hits = with_workspace(ctx.state, [&](Workspace& workspace) {
                return search(workspace, query, limit.value_or(DEFAULT_SEARCH_LIMIT));
            });
            if (!hits)
                return Reply(std::unexpected(hits.error().message()));
            Json answer = Json::array();
            for (const SearchHit& hit : *hits)
                answer.push_back(serialize_search_hit(hit));
            return Reply(std::move(answer));
        },
        args.text("query"), args.optional_i64("limit"));
}

} // namespace klov
