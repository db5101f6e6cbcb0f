// What the system says about one file: whether it is a regular file, its metadata and its last-write time,
// and the check every path passes before it reaches a system call. The file services and the large-file
// index both go by these.
#pragma once

#include "lib/command_error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace klov {

// The file's last-write time in whole milliseconds since 1970, cut toward zero: negative before 1970, and 0
// when the value does not fit in a signed 64-bit number.
std::int64_t system_time_ms(const struct stat& metadata);

// The regular-file test, on metadata taken with links followed (or, for listings, without): folders, links,
// devices, FIFOs and sockets fail it. Reading a FIFO or a device could wait or run without end.
inline bool is_regular_file(const struct stat& metadata) {
    return S_ISREG(metadata.st_mode);
}

CommandError not_regular_file(std::string_view path);

// A path goes to the system as a C string, which would silently end at an embedded NUL and name another file;
// such a path is refused as the invalid argument it is.
Result<void> check_path(std::string_view path);

// The metadata of the file at the path (links followed), or NotRegularFile when it is no regular file.
Result<struct stat> regular_file_metadata(const std::string& path);
// The same for a file already opened: what was opened may differ from what the path named a moment before.
Result<struct stat> opened_regular_file_metadata(int fd, std::string_view path);

} // namespace klov
