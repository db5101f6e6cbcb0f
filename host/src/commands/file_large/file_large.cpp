#include "commands/file_large/file_large.h"

namespace klov {

void close_large(AppState& state, const std::string& path) {
    std::shared_ptr<const LargeFile> dropped; // released after the lock
    std::lock_guard lock(state.large_files_mutex);
    if (auto it = state.large_files.find(path); it != state.large_files.end()) {
        dropped = std::move(it->second);
        state.large_files.erase(it);
    }
}

} // namespace klov
