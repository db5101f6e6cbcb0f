// The way onto the main thread for work that touches GTK or WebKit.
#pragma once

#include <functional>

namespace klov {

// Runs `task` on the main thread: at once when called there, otherwise from the event loop's next turn.
// Everything that touches GTK or WebKit after start-up goes through here.
void on_main_thread(std::function<void()> task);

} // namespace klov
