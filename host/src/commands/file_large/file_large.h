// The large-file viewer's service: files opened once, indexed by line, then read by lines or bytes through
// the table of open files in the shared state.
#pragma once

#include "commands/state.h"
#include "lib/command_error.h"
#include "lib/json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace klov {

// The answer of `open_large_file`.
struct LargeFileInfo {
    std::string path;
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0;
    std::uint64_t line_count = 0;
};

void to_json(Json& json, const LargeFileInfo& info);

// The most bytes one `read_byte_range` answers. Each byte travels as a JSON number (up to four characters and
// a full JSON value in memory while the answer is built), so the bound is far below that of a text answer.
inline constexpr std::uint64_t MAX_BYTE_RANGE_LEN = 1024 * 1024;

// Opens and indexes the file, then stores it under the path, replacing the record of an equal path (whose key
// keeps its first form). The table's lock is not held while the file is opened and scanned; a failed open
// leaves the table as it was.
Result<LargeFileInfo> register_large_file(AppState& state, const std::string& path);

// Lines [start, end) of the open file. The record is taken under the lock and read after it, so a close or a
// re-open meanwhile does not disturb this read.
Result<std::string> read_open_lines(AppState& state, const std::string& path, std::uint64_t start,
                                    std::uint64_t end);

// The bytes [offset, offset + len) of the open file, the end clipped to its size; an offset beyond the size
// is refused with InvalidLineRange {offset, size}, and a clipped range of more than MAX_BYTE_RANGE_LEN bytes
// with Message "range too large".
Result<std::vector<std::uint8_t>> copy_byte_range(AppState& state, const std::string& path,
                                                  std::uint64_t offset, std::uint64_t len);

// Drops the table's entry for the path; a read still running keeps its own reference to the file.
void unregister_large_file(AppState& state, const std::string& path);

} // namespace klov
