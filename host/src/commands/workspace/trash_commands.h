// The commands that move notes to the trash and back, purge them, and show their files.
#pragma once

#include "commands/command.h"

namespace klov {

// `delete_note`, `restore_note`, `purge_trashed_note`, `hard_delete_note`, `list_trashed_notes` and
// `reveal_note`.
Reply delete_note(const CommandContext& ctx, const Args& args);
Reply restore_note(const CommandContext& ctx, const Args& args);
Reply purge_trashed_note(const CommandContext& ctx, const Args& args);
Reply hard_delete_note(const CommandContext& ctx, const Args& args);
Reply list_trashed_notes(const CommandContext& ctx, const Args& args);
Reply reveal_note(const CommandContext& ctx, const Args& args);

} // namespace klov
