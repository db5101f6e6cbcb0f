#include "commands/file_small/file_meta.h"

#include "lib/utf8.h"

#include <cerrno>

namespace klov {

void to_json(Json& json, const FileMeta& meta) {
    json = Json::object();
    json["path"] = meta.path;
    json["name"] = meta.name;
    json["size"] = meta.size;
    json["mtimeMs"] = meta.mtime_ms;
}

std::int64_t system_time_ms(const struct stat& metadata) {
    const std::int64_t seconds = metadata.st_mtim.tv_sec;
    const std::int64_t nanos = metadata.st_mtim.tv_nsec; // 0 to 999,999,999, also before 1970
    // The distance to 1970 as whole seconds and nanoseconds, unsigned so that every seconds value fits.
    const bool before = seconds < 0;
    std::uint64_t whole = static_cast<std::uint64_t>(seconds);
    std::uint64_t part = static_cast<std::uint64_t>(nanos);
    if (before) {
        whole = 0 - static_cast<std::uint64_t>(seconds);
        if (part != 0) {
            whole -= 1;
            part = 1'000'000'000 - part;
        }
    }
    std::uint64_t ms = 0;
    if (__builtin_mul_overflow(whole, std::uint64_t{1000}, &ms) ||
        __builtin_add_overflow(ms, part / 1'000'000, &ms) || ms >= (std::uint64_t{1} << 63))
        return 0;
    return before ? -static_cast<std::int64_t>(ms) : static_cast<std::int64_t>(ms);
}

std::string file_name(std::string_view path) {
    std::string_view last;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos)
            j = path.size();
        std::string_view component = path.substr(i, j - i);
        if (!component.empty() && component != ".")
            last = component;
        i = j + 1;
    }
    if (last == "..")
        return "";
    return os_str_to_string(last);
}

FileMeta file_meta(std::string_view path, const struct stat& metadata) {
    return FileMeta{os_str_to_string(path), file_name(path), static_cast<std::uint64_t>(metadata.st_size),
                    system_time_ms(metadata)};
}

CommandError not_regular_file(std::string_view path) {
    return CommandError{CommandError::NotRegularFile{os_str_to_string(path)}};
}

Result<void> check_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        return std::unexpected(io_error(EINVAL));
    return {};
}

} // namespace klov
