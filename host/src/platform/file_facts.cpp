// The file facts over stat and fstat.
#include "platform/file_facts.h"

#include "lib/time_rule.h"
#include "lib/utf8.h"

#include <cerrno>

namespace klov {

std::int64_t system_time_ms(const struct stat& metadata) {
    return time_ms(metadata.st_mtim);
}

CommandError not_regular_file(std::string_view path) {
    return CommandError{CommandError::NotRegularFile{os_str_to_string(path)}};
}

Result<void> check_path(std::string_view path) {
    // Only an embedded NUL is refused here; an empty path passes and is left to the system call,
    // where stat fails with ENOENT.
    if (path.find('\0') != std::string_view::npos)
        return std::unexpected(io_error(EINVAL));
    return {};
}

Result<struct stat> regular_file_metadata(const std::string& path) {
    if (auto ok = check_path(path); !ok)
        return std::unexpected(ok.error());
    struct stat metadata {};
    // stat follows symbolic links, so a link to a regular file passes and the metadata returned
    // are the target's, not the link's.
    if (::stat(path.c_str(), &metadata) != 0)
        return std::unexpected(last_io_error());
    if (!is_regular_file(metadata))
        return std::unexpected(not_regular_file(path));
    return metadata;
}

Result<struct stat> opened_regular_file_metadata(int fd, std::string_view path) {
    struct stat metadata {};
    // No check_path is needed here: the path only names the file in a NotRegularFile error, never
    // reaches the system.
    if (::fstat(fd, &metadata) != 0)
        return std::unexpected(last_io_error());
    if (!is_regular_file(metadata))
        return std::unexpected(not_regular_file(path));
    return metadata;
}

} // namespace klov
