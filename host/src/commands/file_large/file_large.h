#pragma once

#include "lib/state.h"

#include <string>

namespace klov {

// Drops the table's entry for the path; a read still running keeps its own reference to the file.
void close_large(AppState& state, const std::string& path);

} // namespace klov
