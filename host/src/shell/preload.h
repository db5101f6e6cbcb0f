#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace klov {

// The libraries that WebKit's processes load at start-up in any case (Mesa's LLVM for the GL set-up, a speech
// voice of WebKit's) and that look up tens of thousands of their own symbols while being relocated. The
// dynamic loader searches every loaded library in load order for each lookup, and by the time these come in
// (as a dependency of WebKit's, or opened by Mesa) there are some 170 ahead of them; placed first, their
// lookups end at once. Our executable names them first among its libraries (app.cmake); the web
// process gets them through LD_PRELOAD. A colon-separated list of absolute paths, empty where the build
// found none of them.
std::string_view early_libraries();

// LD_PRELOAD as the program found it, to be put back once the web process has been started.
struct Preload {
    std::optional<std::string> inherited;
};

// `early` ahead of the inherited list, which keeps its own order. Empty `early` leaves the inherited list as
// it was.
std::optional<std::string> preload_list(std::string_view early, const std::optional<std::string>& inherited);

// Notes LD_PRELOAD as inherited and makes sure the variable exists (empty if it did not, which the loader
// takes as no list), so that the changes below only replace or remove it in place: other threads may read the
// environment meanwhile, and adding a variable may move the whole table. Called while the program has a
// single thread.
Preload reserve_preload();

// The early libraries ahead in LD_PRELOAD, for the next process WebKit starts: the web process. The network
// process, started before, is left as it was: it sets up no GL, and LLVM mapped into it cost 40 MiB of RSS.
void preload_early_libraries(const Preload& preload);

// LD_PRELOAD as the program found it (empty where it had none), so that nothing the program starts later (a
// file manager) inherits the list.
void restore_preload(const Preload& preload);

} // namespace klov
