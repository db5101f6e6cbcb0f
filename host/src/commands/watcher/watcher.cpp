// Folder watching: a debounced notifier per folder, and a thread that forwards its batches to the page.
#include "commands/watcher/watcher.h"

#include "commands/watcher/fs_change.h"
#include "lib/utf8.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <optional>

namespace klov {

namespace {

// The unbounded queue from the debouncer's thread to the forwarding thread, one batch per message.
class BatchChannel {
  public:
    void send(NotifierBatch batch) {
        {
            std::lock_guard lock(mutex_);
            batches_.push_back(std::move(batch));
        }
        ready_.notify_one();
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_one();
    }

    // The next batch; none once the channel is closed and empty.
    std::optional<NotifierBatch> receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !batches_.empty() || closed_; });
        if (batches_.empty())
            return std::nullopt;
        NotifierBatch batch = std::move(batches_.front());
        batches_.pop_front();
        return batch;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<NotifierBatch> batches_;
    bool closed_ = false;
};

// The sending side, held by the debouncer's handler: the channel closes when the handler is dropped.
struct BatchSender {
    std::shared_ptr<BatchChannel> channel;
    ~BatchSender() { channel->close(); }
};

void trace(const FsEvent& event) {
    Json paths = Json::array();
    for (const std::string& path : event.paths)
        paths.push_back(os_str_to_string(path));
    std::string line = fmt::format("[watcher] kind={} paths={}\n", kind_name(event.kind), paths.dump());
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void emit_change(const AppHandle& app, const FsChange& change) {
    // A failed emit loses this one record only; an exception must not end the forwarding thread (and with it
    // the process).
    try {
        app.emit("fs:change", Json(change));
    } catch (...) {
    }
}

void watch_event_thread(std::shared_ptr<BatchChannel> channel, std::string root, AppHandle app) {
    while (auto batch = channel->receive()) {
        const auto* events = std::get_if<FsEventBatch>(&*batch);
        if (events == nullptr) // a batch of notifier errors: the watch goes on
            continue;
        std::optional<std::string> pending_rename_from;
        for (const FsEvent& event : *events) {
            if (std::getenv("WATCHER_DEBUG") != nullptr)
                trace(event);
            for (const FsChange& change : map_fs_event(event.kind, event.paths, root, pending_rename_from))
                emit_change(app, change);
        }
    }
}

std::string canonical_or_given(const std::string& path) {
    if (path.find('\0') != std::string::npos) // the notifier refuses it with the system's text
        return path;
    std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(path.c_str(), nullptr), std::free);
    return canonical ? std::string(canonical.get()) : path;
}

} // namespace

Result<FolderWatch> start_watcher(const std::string& path, AppHandle app) {
    std::string root = canonical_or_given(path);
    auto channel = std::make_shared<BatchChannel>();
    auto sender = std::make_shared<BatchSender>(channel);
    auto debouncer = watch_debounced(
        root, WATCH_DEBOUNCE_MS, [sender](NotifierBatch batch) { sender->channel->send(std::move(batch)); });
    if (!debouncer)
        return std::unexpected(message_error(os_str_to_string(debouncer.error())));
    try {
        return FolderWatch{
            std::jthread(watch_event_thread, std::move(channel), std::move(root), std::move(app)),
            std::move(*debouncer)};
    } catch (const std::system_error& e) {
        return std::unexpected(message_error(fmt::format("cannot start the watcher thread: {}", e.what())));
    }
}

Result<void> start_watching(AppState& state, const AppHandle& app, const std::string& path) {
    auto watch = start_watcher(path, app);
    if (!watch)
        return std::unexpected(watch.error());
    auto fresh = std::make_unique<FolderWatch>(std::move(*watch));
    std::unique_ptr<FolderWatch> replaced; // stopped after the lock is released
    std::lock_guard lock(state.watchers_mutex);
    auto [it, inserted] = state.watchers.try_emplace(path, std::move(fresh));
    if (!inserted)
        replaced = std::exchange(it->second, std::move(fresh));
    return {};
}

void stop_watching(AppState& state, const std::string& path) {
    std::unique_ptr<FolderWatch> dropped; // stopped after the lock is released
    std::lock_guard lock(state.watchers_mutex);
    if (auto it = state.watchers.find(path); it != state.watchers.end()) {
        dropped = std::move(it->second);
        state.watchers.erase(it);
    }
}

} // namespace klov
