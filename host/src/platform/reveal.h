// Showing a file in the desktop's file manager.
#pragma once

#include "lib/command_error.h"

#include <filesystem>

namespace klov {

// Shows a file in the desktop's file manager with the file selected, or, where no file manager answers on the
// session bus, opens its folder. The file manager is started and not awaited; no shell is involved. Fails
// only when nothing could be started.
Result<void> reveal_in_file_manager(const std::filesystem::path& path);

} // namespace klov
