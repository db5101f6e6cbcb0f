// Opening a large file with one scan that records every 256th line start, and reading lines and bytes back
// through the descriptor.
#include "line_index/line_index.h"

#include "lib/utf8.h"
#include "platform/file_facts.h"

#include <bit>
#include <cstring>
#include <emmintrin.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <memory>

namespace klov {

namespace {

// The open-time scan reads this much at a time: large enough that the system calls cost little, small enough
// to stay in the processor's cache between the copy and the search.
constexpr std::size_t kScanChunk = 128 * 1024;
// A line start is found from its checkpoint within 255 lines, usually a few KiB.
constexpr std::size_t kSeekChunk = 16 * 1024;

// Bit i is set where p[i] is an LF, for the 64 bytes at p (SSE2 is part of every x86-64 processor).
inline std::uint64_t line_feed_mask(const char* p) {
    const __m128i lf = _mm_set1_epi8('\n');
    auto part = [&](int k) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        return static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf))));
    };
    return part(0) | part(1) << 16 | part(2) << 32 | part(3) << 48;
}

// Counts the LF bytes of one chunk (at file offset `base`) into `line_feeds`, appending a checkpoint after
// every 256th. Lines are short next to a checkpoint's span, so rather than stopping at each LF (as memchr
// would) it counts 64 bytes at a time and looks for the exact byte only in the block where a checkpoint
// falls. The clone with the POPCNT instruction is chosen at run time where the processor has it.
__attribute__((target_clones("popcnt", "default"))) void
index_chunk(const char* chunk, std::size_t size, std::uint64_t base, std::uint64_t& line_feeds,
            std::vector<std::uint64_t>& checkpoints) {
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        std::uint64_t mask = line_feed_mask(chunk + i);
        const auto count = static_cast<std::uint64_t>(std::popcount(mask));
        // A block holds at most 64 LF bytes, so at most one checkpoint.
        const std::uint64_t until_checkpoint = LINES_PER_CHECKPOINT - line_feeds % LINES_PER_CHECKPOINT;
        if (count >= until_checkpoint) {
            for (std::uint64_t k = 1; k < until_checkpoint; ++k)
                mask &= mask - 1; // drop the lowest LF
            checkpoints.push_back(base + i + static_cast<std::uint64_t>(std::countr_zero(mask)) + 1);
        }
        line_feeds += count;
    }
    for (; i < size; ++i)
        if (chunk[i] == '\n' && ++line_feeds % LINES_PER_CHECKPOINT == 0)
            checkpoints.push_back(base + i + 1);
}

} // namespace

CommandError range_too_large(std::uint64_t size, std::uint64_t limit) {
    return message_error(fmt::format("range too large: {} bytes > limit {}", size, limit));
}

Result<LargeFile> open_large(const std::string& path) {
    if (auto ok = check_path(path); !ok)
        return std::unexpected(ok.error());
    // O_NONBLOCK: a FIFO must not hold the open until a writer comes; the regular-file test then refuses it.
    LargeFile file{UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), path, {0}};
    if (!file.file)
        return std::unexpected(last_io_error());
    struct stat metadata {};
    if (::fstat(file.file.get(), &metadata) != 0)
        return std::unexpected(last_io_error());
    if (!is_regular_file(metadata))
        return std::unexpected(not_regular_file(path));
    file.size = static_cast<std::uint64_t>(metadata.st_size);
    file.modified_ms = system_time_ms(metadata);

    std::unique_ptr<char[]> buffer(new char[kScanChunk]);
    std::uint64_t offset = 0;
    std::uint64_t line_feeds = 0;
    char last = 0;
    while (offset < file.size) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kScanChunk, file.size - offset));
        auto got = read_at(file.file.get(), offset, {buffer.get(), want});
        if (!got)
            return std::unexpected(got.error());
        if (*got == 0) {
            // Shortened while being scanned: the index describes the bytes that were there.
            file.size = offset;
            break;
        }
        index_chunk(buffer.get(), *got, offset, line_feeds, file.checkpoints);
        last = buffer[*got - 1];
        offset += *got;
    }
    file.line_count = file.size == 0 ? 0 : line_feeds + 1 - (last == '\n' ? 1 : 0);
    return file;
}

Result<std::uint64_t> line_start(const LargeFile& file, std::uint64_t n) {
    if (n == 0)
        return 0;
    const std::uint64_t k = n - 1;
    const std::uint64_t checkpoint = k / LINES_PER_CHECKPOINT;
    if (checkpoint >= file.checkpoints.size()) // more lines asked for than the file has LF bytes
        return file.size;
    // From the start of line 256 * checkpoint, line n lies past (k mod 256) + 1 more LF bytes.
    std::uint64_t remaining = k % LINES_PER_CHECKPOINT + 1;
    std::uint64_t offset = file.checkpoints[checkpoint];
    char buffer[kSeekChunk];
    while (offset < file.size) {
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, file.size - offset));
        auto got = read_at(file.file.get(), offset, {buffer, want});
        if (!got)
            return std::unexpected(got.error());
        if (*got == 0)
            break;
        const char* end = buffer + *got;
        for (const char* p = buffer;
             (p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr;) {
            ++p;
            if (--remaining == 0)
                return offset + static_cast<std::uint64_t>(p - buffer);
        }
        offset += *got;
    }
    return file.size;
}

Result<std::string> read_lines(const LargeFile& file, std::uint64_t start, std::uint64_t end) {
    if (start > end || end > file.line_count)
        return std::unexpected(CommandError{CommandError::InvalidLineRange{start, end}});
    auto from = line_start(file, start);
    if (!from)
        return std::unexpected(from.error());
    auto to = end == file.line_count ? Result<std::uint64_t>(file.size) : line_start(file, end);
    if (!to)
        return std::unexpected(to.error());
    // The two ends are found in the bytes as they are now, through checkpoints taken at open: a file
    // rewritten in place since then can put the end before the start, which then reads as the empty range.
    const std::uint64_t length = *to > *from ? *to - *from : 0;
    if (length > MAX_LINE_RANGE_BYTES)
        return std::unexpected(range_too_large(length, MAX_LINE_RANGE_BYTES));

    std::string text;
    Result<std::size_t> got;
    // The callback is handed the buffer's capacity, which may exceed the length asked for; only `length`
    // bytes are read.
    text.resize_and_overwrite(static_cast<std::size_t>(length), [&](char* bytes, std::size_t) {
        got = read_at(file.file.get(), *from, {bytes, static_cast<std::size_t>(length)});
        return got ? *got : 0;
    });
    if (!got)
        return std::unexpected(got.error());
    if (std::size_t valid = valid_utf8_prefix(text); valid != text.size())
        return std::unexpected(CommandError{CommandError::InvalidUtf8{*from + valid}});
    if (text.ends_with('\n')) {
        text.pop_back();
        if (text.ends_with('\r'))
            text.pop_back();
    }
    return text;
}

} // namespace klov
