// The workspace lock as every workspace command takes it.
#pragma once

#include "commands/state.h"
#include "lib/command_error.h"

#include <mutex>
#include <type_traits>

namespace klov {

// The workspace lock rule of every note, trash, search and session command: hold the lock over the whole
// body, and answer "no workspace open" when the slot is empty. body takes Workspace& and answers a Result;
// the lock is released when this returns, before the caller writes the answer.
template <class F> auto with_workspace(AppState& state, F body) -> std::invoke_result_t<F, Workspace&> {
    std::lock_guard lock(state.workspace_mutex);
    if (!state.workspace)
        return std::unexpected(message_error("no workspace open"));
    return body(*state.workspace);
}

} // namespace klov
