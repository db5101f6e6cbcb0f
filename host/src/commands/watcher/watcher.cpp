#include "commands/watcher/watcher.h"

namespace klov {

void stop_watch(AppState& state, const std::string& path) {
    std::unique_ptr<FolderWatch> dropped; // stopped after the lock is released
    std::lock_guard lock(state.watchers_mutex);
    if (auto it = state.watchers.find(path); it != state.watchers.end()) {
        dropped = std::move(it->second);
        state.watchers.erase(it);
    }
}

} // namespace klov
