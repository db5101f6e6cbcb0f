// File descriptors owned by a value, and reads and writes that go all the way.
#pragma once

#include "lib/command_error.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <unistd.h>
#include <utility>

namespace klov {

// An owned file descriptor, closed when dropped. Header-only on purpose: records that hold one (the large
// files, the watches) are released by the application state in every module, whatever it links.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Closes now and reports the system's verdict, which for a written file may carry a deferred write error.
    Result<void> close() {
        int fd = std::exchange(fd_, -1);
        if (fd >= 0 && ::close(fd) != 0)
            return std::unexpected(last_io_error());
        return {};
    }

  private:
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
};

// Reads at the offset until the buffer is full or the file ends, whichever comes first; answers the number of
// bytes read, which is short only at the end of the file. Does not move the descriptor's own position, so any
// number of threads may read one descriptor at once.
Result<std::size_t> read_at(int fd, std::uint64_t offset, std::span<char> buffer);

// Writes every byte at the descriptor's position, resuming after partial writes and interruptions.
Result<void> write_all(int fd, std::span<const char> bytes);

} // namespace klov
