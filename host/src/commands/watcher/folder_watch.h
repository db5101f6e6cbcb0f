// What the shared state keeps for each watched folder.
#pragma once

#include "platform/notifier.h"

#include <thread>

namespace klov {

// One watched folder: the debounced notifier, and the thread that forwards its batches as "fs:change" events.
//
// Dropping it stops the debouncer first: its thread ends and drops the sending side of the channel, which
// closes it. Then the forwarding thread is joined; it emits the batches still queued, sees the channel closed
// and ends, so no thread outlives the watch. Members are destroyed in the reverse of their order here, hence
// the forwarding thread comes first.
struct FolderWatch {
    std::jthread event_thread;
    Debouncer debouncer;
};

} // namespace klov
