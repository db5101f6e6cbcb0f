// The commands that concern the workspace as a whole, and the answer of an open.
#pragma once

#include "commands/command.h"
#include "workspace/notes.h"
#include "workspace/session.h"
#include "workspace/workspace.h"

#include <string>
#include <string_view>
#include <vector>

namespace klov {

// The answer of `open_workspace`.
struct OpenWorkspaceResult {
    std::string root; // exactly as sent
    std::vector<Note> notes;
    Session session;
};

void to_json(Json& json, const OpenWorkspaceResult& result);

// A freshly opened workspace with what its answer needs, made before anything is shared.
struct OpenedWorkspace {
    Workspace workspace;
    std::vector<Note> notes;
    Session session;
};

// Opens and repairs the workspace at root, purges its expired trash (a failed purge does not stop the open),
// and reads its notes and session. Takes no lock of the state and touches no state; the workspace it answers
// holds its folder against other processes (a folder another process holds is refused before anything).
Result<OpenedWorkspace> open_workspace_state(std::string_view root);

// `open_workspace`, `pick_workspace` and `list_notes`.
Reply open_workspace(const CommandContext& ctx, const Args& args);
Reply pick_workspace(const CommandContext& ctx, const Args& args);
Reply list_notes(const CommandContext& ctx, const Args& args);

} // namespace klov
