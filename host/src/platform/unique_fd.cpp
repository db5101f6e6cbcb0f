// Whole reads and writes through a descriptor, retried where the system stops short.
#include "platform/unique_fd.h"

#include <cerrno>
#include <sys/types.h>

namespace klov {

Result<std::size_t> read_at(int fd, std::uint64_t offset, std::span<char> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n =
            ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_io_error());
        }
        // Zero means end of file: a file with 10 bytes left and a 4096-byte buffer yields 10, the
        // short count the caller sees.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

Result<void> write_all(int fd, std::span<const char> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_io_error());
        }
        // Drops the bytes the system accepted, so a partial write of 3 of 10 bytes retries with
        // the last 7.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

} // namespace klov
