#pragma once

#include "lib/state.h"

#include <string>

namespace klov {

// Drops the watcher of the path, which stops its watch; nothing when there is none.
void stop_watch(AppState& state, const std::string& path);

} // namespace klov
