// The commands of the stored session of open tabs.
#pragma once

#include "commands/command.h"

namespace klov {

// `get_session`, `save_session`, `save_tab_state`, `set_active_tab` and `remove_tab_state`.
Reply get_session(const CommandContext& ctx, const Args& args);
Reply save_session(const CommandContext& ctx, const Args& args);
Reply save_tab_state(const CommandContext& ctx, const Args& args);
Reply set_active_tab(const CommandContext& ctx, const Args& args);
Reply remove_tab_state(const CommandContext& ctx, const Args& args);

} // namespace klov
