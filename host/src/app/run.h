// The one start-up routine the process entry calls.
#pragma once

namespace klov {

// Start-up: builds the state, wires the shell, builds the application context and runs the event loop until
// the window closes. Every failure ends the process with status 101 and a message on standard error.
void run();

// Called by the process entry.
int app_main();

} // namespace klov
