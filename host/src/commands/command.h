// The context every command body takes, and the dispatcher's types bound to it.
#pragma once

#include "commands/state.h"
#include "lib/app_handle.h"
#include "lib/dispatcher.h"

namespace klov {

// What a body may reach besides its arguments: the state the commands share, and the shell's handle (events
// to the page, the folder picker).
struct CommandContext {
    AppState& state;
    AppHandle& app;
};

using Command = BasicCommand<CommandContext>;
using Dispatcher = BasicDispatcher<CommandContext>;

} // namespace klov
