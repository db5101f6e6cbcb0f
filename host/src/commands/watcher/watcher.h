// The folder-watch service behind `start_watching` and `stop_watching`.
#pragma once

#include "commands/state.h"
#include "commands/watcher/folder_watch.h"
#include "lib/app_handle.h"
#include "lib/command_error.h"

#include <chrono>
#include <string>

namespace klov {

// Changes are delivered once the folder has been quiet this long, so a burst of writes arrives as one batch.
inline constexpr std::chrono::milliseconds WATCH_DEBOUNCE_MS{250};

// Builds one complete watch of the path (canonicalised when possible), emitting through `app`; touches no
// state. Fails with Message holding the notifier's error text.
Result<FolderWatch> start_watcher(const std::string& path, AppHandle app);

// Starts a watch and stores it under the path; a watch stored under an equal path is replaced (its key keeps
// its first form) and stopped, after the new one runs. A failure leaves the stored watches as they were.
Result<void> start_watching(AppState& state, const AppHandle& app, const std::string& path);

// Stops and drops the watch stored under an equal path; nothing when there is none.
void stop_watching(AppState& state, const std::string& path);

} // namespace klov
