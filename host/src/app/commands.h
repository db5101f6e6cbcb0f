#pragma once

#include "lib/dispatcher.h"

#include <span>

namespace klov {

// Every command the page can call.
std::span<const Command> command_table();

} // namespace klov
