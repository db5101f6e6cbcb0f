// The notifier over inotify: a thread that reads the kernel's events, batches them and delivers a batch once
// the folder is quiet.
#include "platform/notifier.h"

#include "platform/event_batch.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <optional>
#include <poll.h>
#include <stop_token>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>

namespace klov {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// Under a steady stream of changes the quiet period never comes; a batch is then delivered once its first
// event has waited this many timeouts.
constexpr int kMaxWaitTimeouts = 4;

std::string system_text(int code) {
    return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

std::string join(const std::string& root, std::string_view name) {
    if (name.empty()) // an event about the watched path itself
        return root;
    return root.ends_with('/') ? root + std::string(name) : root + '/' + std::string(name);
}

struct Pending {
    EventBatch batch;
    Clock::time_point first;
    Clock::time_point last;

    void add(RawFsEvent event, Clock::time_point now) {
        if (batch.empty())
            first = now;
        last = now;
        batch.add(event);
    }
    Clock::time_point due(std::chrono::milliseconds timeout) const {
        return std::min(last + timeout, first + kMaxWaitTimeouts * timeout);
    }
};

void run(std::stop_token stop, UniqueFd inotify, UniqueFd wake, std::string root,
         std::chrono::milliseconds timeout, BatchHandler handler) {
    // A stop request wakes the poll below; the callback runs in the thread that asks for the stop.
    std::stop_callback wake_on_stop(stop, [fd = wake.get()] {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
    });

    Pending pending;
    bool reading = true;
    auto flush = [&] {
        // Changes that cancel out (a file created and removed again) leave nothing to deliver.
        if (FsEventBatch events = pending.batch.take(); !events.empty())
            handler(std::move(events));
    };
    auto fail = [&](std::string text) {
        flush(); // the events before the error keep their place in the order
        handler(FsErrorBatch{std::move(text)});
    };

    alignas(inotify_event) char buffer[64 * 1024];
    while (!stop.stop_requested()) {
        int wait_ms = -1;
        if (!pending.batch.empty()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(pending.due(timeout) - Clock::now());
            wait_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
        pollfd fds[2] = {{wake.get(), POLLIN, 0},
                         {inotify.get(), static_cast<short>(reading ? POLLIN : 0), 0}};
        if (::poll(fds, 2, wait_ms) < 0 && errno != EINTR) {
            fail(system_text(errno));
            return;
        }
        if (stop.stop_requested())
            return;
        // One read per round, so that a folder changing faster than it is read still gets its batches out.
        if (reading && (fds[1].revents & POLLIN) != 0) {
            ssize_t n = ::read(inotify.get(), buffer, sizeof buffer);
            if (n < 0 && errno != EINTR && errno != EAGAIN) {
                fail(system_text(errno));
                reading = false;
            }
            const auto now = Clock::now();
            for (ssize_t at = 0; at < n;) {
                inotify_event header;
                std::memcpy(&header, buffer + at, sizeof header);
                const char* name = buffer + at + sizeof header;
                at += static_cast<ssize_t>(sizeof header + header.len);
                if (header.mask & IN_Q_OVERFLOW)
                    fail("the event queue overflowed; changes were lost");
                else if (header.mask & IN_IGNORED)
                    fail(fmt::format("the watch of {} ended: the path was removed or unmounted", root));
                else
                    pending.add({header.mask, header.cookie, join(root, {name, ::strnlen(name, header.len)})},
                                now);
            }
        }
        if (!pending.batch.empty() && Clock::now() >= pending.due(timeout))
            flush();
    }
}

} // namespace

std::string_view kind_name(FsEventKind kind) {
    switch (kind) {
    case FsEventKind::Create:
        return "Create";
    case FsEventKind::ModifyData:
        return "Modify(Data)";
    case FsEventKind::ModifyMetadata:
        return "Modify(Metadata)";
    case FsEventKind::ModifyOther:
        return "Modify(Other)";
    case FsEventKind::RenameFrom:
        return "Rename(From)";
    case FsEventKind::RenameTo:
        return "Rename(To)";
    case FsEventKind::RenameBoth:
        return "Rename(Both)";
    case FsEventKind::RenameOther:
        return "Rename(Other)";
    case FsEventKind::Remove:
        return "Remove";
    case FsEventKind::Access:
        return "Access";
    case FsEventKind::Other:
        return "Other";
    }
    return "Other";
}

std::expected<Debouncer, std::string>
watch_debounced(const std::string& root, std::chrono::milliseconds timeout, BatchHandler handler) {
    if (root.find('\0') != std::string::npos) // would name another path as a C string
        return std::unexpected(system_text(EINVAL));
    UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify)
        return std::unexpected(system_text(errno));
    if (::inotify_add_watch(inotify.get(), root.c_str(), kWatchMask) < 0)
        return std::unexpected(system_text(errno));
    UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake)
        return std::unexpected(system_text(errno));
    try {
        return Debouncer{
            std::jthread(run, std::move(inotify), std::move(wake), root, timeout, std::move(handler))};
    } catch (const std::system_error& e) {
        return std::unexpected(fmt::format("cannot start the notifier thread: {}", e.what()));
    }
}

} // namespace klov
