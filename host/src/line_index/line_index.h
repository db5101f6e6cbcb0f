// The large-file line index: a sparse table of line starts, so that any range of lines is found without
// reading the file from the top.
#pragma once

#include "lib/command_error.h"
#include "platform/unique_fd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace klov {

inline constexpr std::uint64_t LINES_PER_CHECKPOINT = 256;

// The most bytes one `read_lines` copies out: the answer is one text in memory, so a range of lines is held
// to the same bound as a small file.
inline constexpr std::uint64_t MAX_LINE_RANGE_BYTES = 16 * 1024 * 1024;

// One large file, opened read-only, with its sparse line index. Built once by `open_large`, never changed
// after; shared by the table of open files and by every read in progress.
//
// The bytes are read through the open descriptor (pread) rather than through a memory mapping. On Linux
// another process may shorten a file at any time, and touching a mapped page past the new end raises SIGBUS,
// which no check before the access can rule out (the file may shrink right after the check). A read through
// the descriptor just comes back short: the reads then answer the bytes still there. The descriptor stays
// open for the life of the record, as a mapping would, so the file stays reachable even when it is renamed
// or removed meanwhile.
struct LargeFile {
    UniqueFd file;
    std::string path;
    // Offsets of the starts of lines 0, 256, 512, ...: entry j lies just after the (256 * j)-th LF.
    std::vector<std::uint64_t> checkpoints;
    std::uint64_t size = 0; // the length indexed at open; every offset is bounded by it
    std::int64_t modified_ms = 0;
    std::uint64_t line_count = 0;
};

// Opens the file and indexes its lines in one sequential pass. Errors: Io, NotRegularFile.
Result<LargeFile> open_large(const std::string& path);

// The offset of the start of line n: just after the n-th LF, or `size` when the file has fewer. Fails only
// when the system fails a read (Io).
Result<std::uint64_t> line_start(const LargeFile& file, std::uint64_t n);

// The text of lines [start, end), with the final LF (and one CR before it) removed. Errors: InvalidLineRange,
// InvalidUtf8 (with the file offset of the first bad byte), Message for a range of more than
// MAX_LINE_RANGE_BYTES, Io. A file shortened since it was opened gives the bytes still there.
Result<std::string> read_lines(const LargeFile& file, std::uint64_t start, std::uint64_t end);

// "range too large: {} bytes > limit {}", the refusal of an answer bigger than a read may return.
CommandError range_too_large(std::uint64_t size, std::uint64_t limit);

} // namespace klov
