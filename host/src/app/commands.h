// The whole table of commands the page can call.
#pragma once

#include "commands/command.h"

#include <span>

namespace klov {

// Every command the page can call.
std::span<const Command> command_table();

} // namespace klov
