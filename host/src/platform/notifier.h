// A debounced watch of one folder and the events it delivers.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace klov {

// What happened to the paths of one event. The consumer of the events depends only on these roles; a
// notifier reports those it can tell apart.
enum class FsEventKind {
    Create,
    ModifyData,
    ModifyMetadata,
    ModifyOther, // a modification of unspecified or other sort
    RenameFrom,  // a rename, the old name only
    RenameTo,    // a rename, the new name only
    RenameBoth,  // a rename, [old name, new name]
    RenameOther, // a rename whose names cannot be told apart
    Remove,
    Access,
    Other,
};

// A short rendering of the kind for traces ("Create", "Modify(Data)", "Rename(Both)", ...).
std::string_view kind_name(FsEventKind kind);

// One file-system event; its paths are built from the watched root.
struct FsEvent {
    FsEventKind kind;
    std::vector<std::string> paths;
};

// One delivery of the debouncer: the events of one quiet period, or the errors the notifier met.
using FsEventBatch = std::vector<FsEvent>;
using FsErrorBatch = std::vector<std::string>;
using NotifierBatch = std::variant<FsEventBatch, FsErrorBatch>;
using BatchHandler = std::function<void(NotifierBatch)>;

// A debounced notifier watching one path, not recursively. Its thread gathers the kernel's events and hands
// them to the handler in batches, in order, once the path has been quiet for the timeout (or, under a steady
// stream of changes, once the batch's first event has waited four timeouts, so that a busy folder still
// reports). Dropping it stops the watch and joins the thread, which drops the handler as it ends; events not
// yet delivered are discarded.
struct Debouncer {
    std::jthread thread;
};

// Watches the path (a folder or a file). Fails with the system's error text when the path cannot be watched.
std::expected<Debouncer, std::string>
watch_debounced(const std::string& root, std::chrono::milliseconds timeout, BatchHandler handler);

} // namespace klov
