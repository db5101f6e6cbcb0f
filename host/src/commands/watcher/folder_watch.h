#pragma once

namespace klov {

// One watched folder: the debounced notifier and the thread forwarding its batches as events.
struct FolderWatch {};

} // namespace klov
