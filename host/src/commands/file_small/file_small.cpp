// Reading and writing a small text file whole, the write checked against the time the page last saw.
#include "commands/file_small/file_small.h"

#include "lib/utf8.h"
#include "platform/file_facts.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace klov {

namespace {

CommandError too_large(std::uint64_t size) {
    return CommandError{CommandError::TooLarge{size, MAX_SMALL_FILE_BYTES}};
}

// Reads to the end of the file. The size from the metadata is only the first guess: a file that grows past
// the limit while it is read is refused rather than read without bound.
Result<std::string> read_to_end(int fd, std::size_t expected) {
    std::string data;
    // One byte beyond the expected size shows at once whether the file ends where the metadata said.
    std::size_t capacity = std::min<std::size_t>(expected + 1, MAX_SMALL_FILE_BYTES + 1);
    while (true) {
        int error = 0;
        std::size_t done = data.size();
        // The callback is handed the buffer's capacity, which may exceed the size asked for; only up to
        // `capacity` bytes are read.
        data.resize_and_overwrite(capacity, [fd, capacity, &done, &error](char* bytes, std::size_t) {
            while (done < capacity) {
                ssize_t n = ::read(fd, bytes + done, capacity - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    error = errno;
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            return done;
        });
        if (error != 0)
            return std::unexpected(io_error(error));
        if (data.size() < capacity)
            return data;
        if (data.size() > MAX_SMALL_FILE_BYTES)
            return std::unexpected(too_large(data.size()));
        capacity = std::min<std::size_t>(capacity * 2, MAX_SMALL_FILE_BYTES + 1);
    }
}

} // namespace

Json serialize_read_file_result(ReadFileResult&& result) {
    Json json = Json::object();
    // Both slots first: the object keeps its members in a vector of pairs with const keys, which a growing
    // vector copies rather than moves, and the content may run to 16 MiB.
    json.get_ref<Json::object_t&>().reserve(2);
    json["content"] = std::move(result.content);
    json["entry"] = result.entry;
    return json;
}

Result<ReadFileResult> read_small_file(const std::string& path) {
    auto found = regular_file_metadata(path);
    if (!found)
        return std::unexpected(found.error());
    const struct stat& metadata = *found;
    if (static_cast<std::uint64_t>(metadata.st_size) > MAX_SMALL_FILE_BYTES)
        return std::unexpected(too_large(static_cast<std::uint64_t>(metadata.st_size)));

    // The path may have been replaced since the stat: O_NONBLOCK keeps the open from waiting for a FIFO's
    // writer, and the test is repeated on what was actually opened.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return std::unexpected(last_io_error());
    if (auto opened = opened_regular_file_metadata(file.get(), path); !opened)
        return std::unexpected(opened.error());

    auto bytes = read_to_end(file.get(), static_cast<std::size_t>(metadata.st_size));
    if (!bytes)
        return std::unexpected(bytes.error());
    std::size_t valid = valid_utf8_prefix(*bytes);
    if (valid != bytes->size())
        return std::unexpected(CommandError{CommandError::InvalidUtf8{valid}});
    return ReadFileResult{std::move(*bytes), file_meta(path, metadata)};
}

Result<FileMeta> write_small_file(const std::string& path, const std::string& content,
                                  std::optional<std::int64_t> expected_mtime_ms) {
    if (auto ok = check_path(path); !ok)
        return std::unexpected(ok.error());
    if (expected_mtime_ms) {
        // A file that cannot be looked at (most often: not there yet) has no time to conflict with.
        struct stat before {};
        if (::stat(path.c_str(), &before) == 0) {
            std::int64_t disk = system_time_ms(before);
            if (disk != *expected_mtime_ms && *expected_mtime_ms != 0 && disk != 0)
                return std::unexpected(CommandError{CommandError::MtimeMismatch{disk, *expected_mtime_ms}});
        }
    }

    // Opened without truncating and without waiting (a FIFO would otherwise hold the open until a reader
    // comes); only a regular file is then emptied and written, so nothing else is touched.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!file)
        return std::unexpected(last_io_error());
    if (auto opened = opened_regular_file_metadata(file.get(), path); !opened)
        return std::unexpected(opened.error());
    if (::ftruncate(file.get(), 0) != 0)
        return std::unexpected(last_io_error());
    if (auto written = write_all(file.get(), content); !written)
        return std::unexpected(written.error());
    struct stat after {};
    if (::fstat(file.get(), &after) != 0)
        return std::unexpected(last_io_error());
    if (auto closed = file.close(); !closed)
        return std::unexpected(closed.error());
    return file_meta(path, after);
}

} // namespace klov
