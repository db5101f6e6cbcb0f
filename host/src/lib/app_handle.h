// The handle through which a command reaches the shell.
#pragma once

#include "lib/json.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace klov {

// What command bodies may ask of the shell: send an event to the page, and show the folder picker. The shell
// fills these in; tests supply their own.
struct AppHandle {
    // Sends the event to every listener of the page. Callable from any thread.
    std::function<void(std::string_view event, const Json& payload)> emit;
    // Shows the folder picker on the main thread and calls `done` once with the chosen folder, or nothing
    // when the picker was cancelled. Callable from any thread; `done` runs on the main thread.
    std::function<void(std::function<void(std::optional<std::string>)> done)> pick_folder;
};

} // namespace klov
