// The record the plain-file commands answer for one file, and the size limit of a small file.
#pragma once

#include "lib/json.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace klov {

// One plain file as the file services report it.
struct FileMeta {
    std::string path;
    std::string name;
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0;
};

void to_json(Json& json, const FileMeta& meta);

// The largest file `read_file` accepts.
inline constexpr std::uint64_t MAX_SMALL_FILE_BYTES = 16 * 1024 * 1024;

// The last component of the path as text, or "" when it has none (the root alone, or a final "..").
std::string file_name(std::string_view path);

FileMeta file_meta(std::string_view path, const struct stat& metadata);

} // namespace klov
