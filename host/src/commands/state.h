// The state every command shares: the open large files, the watched folders and the workspace slot. The
// commands own its shape; start-up only makes it, once, and the shell keeps it until the last command ends.
#pragma once

#include "commands/watcher/folder_watch.h"
#include "lib/path_key.h"
#include "line_index/line_index.h"
#include "workspace/workspace.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace klov {

using LargeFileMap = std::map<std::string, std::shared_ptr<const LargeFile>, PathLess>;
using WatcherMap = std::map<std::string, std::unique_ptr<FolderWatch>, PathLess>;

// The application's shared state. Each part has its own mutex; no operation holds two of them at once, so
// there is no lock order to keep.
struct AppState {
    std::mutex large_files_mutex;
    LargeFileMap large_files;

    std::mutex watchers_mutex;
    WatcherMap watchers;

    std::mutex workspace_mutex; // the workspace lock
    std::optional<Workspace> workspace;

    AppState() = default;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Large files go first (closing the descriptor of each that no read holds), then the watchers (each stops
    // its watch), then the workspace (closing its database).
    ~AppState() {
        large_files.clear();
        watchers.clear();
        workspace.reset();
    }
};

} // namespace klov
