// The command that searches the notes.
#pragma once

#include "commands/command.h"

namespace klov {

// `search_notes`: query (text), limit (optional, 30 when absent or null) → list of search hits.
Reply search_notes(const CommandContext& ctx, const Args& args);

} // namespace klov
