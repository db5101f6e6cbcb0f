// The small-file service behind `read_file` and `write_file`.
#pragma once

#include "commands/file_small/file_meta.h"
#include "lib/command_error.h"
#include "lib/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klov {

// The answer of `read_file`: the whole file as text, and its record from the metadata taken before the read.
struct ReadFileResult {
    std::string content;
    FileMeta entry;
};

// Moves the content into the answer: it may run to 16 MiB.
Json serialize_read_file_result(ReadFileResult&& result);

// Reads a regular file of at most MAX_SMALL_FILE_BYTES as strict UTF-8 (a byte-order mark stays in the text).
Result<ReadFileResult> read_small_file(const std::string& path);

// Replaces the file's bytes with the content, creating the file when it is missing, and answers its record
// after the write. With an expected time that is not 0, a file whose time is neither that nor 0 is left
// untouched and the write refused.
Result<FileMeta> write_small_file(const std::string& path, const std::string& content,
                                  std::optional<std::int64_t> expected_mtime_ms);

} // namespace klov
