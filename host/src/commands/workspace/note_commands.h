// The commands that make, read and save one note.
#pragma once

#include "commands/command.h"

namespace klov {

// `create_note`, `read_note` and `write_note`.
Reply create_note(const CommandContext& ctx, const Args& args);
Reply read_note(const CommandContext& ctx, const Args& args);
Reply write_note(const CommandContext& ctx, const Args& args);

} // namespace klov
