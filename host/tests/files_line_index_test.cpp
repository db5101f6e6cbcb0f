/*
 * Tests the line index behind large files. open_large scans a file once and records its size, its
 * line count and a checkpoint offset after every LINES_PER_CHECKPOINT-th line feed. read_lines and
 * line_start later start from those checkpoints. The table fixes how lines are counted and cut.
 * The other tests check the checkpoints, the offset given for invalid UTF-8, the bound on a range,
 * which files open at all, and reads of a file that changed after indexing.
 */
#include "line_index/line_index.h"
#include "test_support.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klov {
namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

// What a read answers: its text, or the error's display text.
std::string read(const LargeFile& file, std::uint64_t start, std::uint64_t end) {
    auto text = read_lines(file, start, end);
    return text ? *text : "error: " + text.error().message();
}

TEST(LineIndex, IndexesAndReadsLines) {
    struct Read {
        std::uint64_t start, end;
        std::string answer;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t line_count;
        std::vector<std::uint64_t> checkpoints;
        std::vector<Read> reads;
    };
    const std::string lines256 = numbered_lines(256);
    const std::string lines600 = numbered_lines(600);
    // A final LF closes the last line instead of starting an empty one, so "a\nb" and "a\nb\n"
    // both have two lines and "\n" has one. The last line's LF, and a CR just before it, are
    // dropped, while a CR without an LF stays. A start equal to the end answers empty even at the
    // line count, and an end past the count or a start past the end is refused.
    const std::vector<Case> cases = {
        {"empty", "", 0, {0}, {{0, 0, ""}, {0, 1, "error: invalid line range: 0..1"}}},
        {"no final LF", "a\nb", 2, {0}, {{0, 2, "a\nb"}, {1, 2, "b"}, {0, 1, "a"}, {2, 2, ""}}},
        {"final LF",
         "a\nb\n",
         2,
         {0},
         {{0, 2, "a\nb"}, {1, 2, "b"}, {2, 2, ""}, {0, 3, "error: invalid line range: 0..3"}}},
        {"CR LF", "a\r\nb\r\n", 2, {0}, {{0, 2, "a\r\nb"}, {0, 1, "a"}, {1, 2, "b"}}},
        {"a lone LF", "\n", 1, {0}, {{0, 1, ""}}},
        {"a lone CR LF", "\r\n", 1, {0}, {{0, 1, ""}}},
        {"empty middle line", "a\n\nb", 3, {0}, {{0, 2, "a\n"}, {1, 2, ""}, {1, 3, "\nb"}}},
        {"final CR without LF", "a\nb\r", 2, {0}, {{1, 2, "b\r"}, {0, 2, "a\nb\r"}}},
        {"backwards", "a\nb\nc\nd\ne\n", 5, {0}, {{5, 3, "error: invalid line range: 5..3"}, {5, 5, ""}}},
        {"256 lines",
         lines256,
         256,
         {0, lines256.size()},
         {{255, 256, "line 255"}, {0, 1, "line 0"}, {256, 256, ""}}},
        {"600 lines",
         lines600,
         600,
         {0, numbered_lines(256).size(), numbered_lines(512).size()},
         {{300, 301, "line 300"},
          {255, 257, "line 255\nline 256"},
          {511, 513, "line 511\nline 512"},
          {599, 600, "line 599"},
          {0, 601, "error: invalid line range: 0..601"}}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case rewrites the same file and opens it afresh, so the index reflects that case's
        // bytes.
        const fs::path path = dir.path / "f.log";
        write_bytes(path, c.bytes);
        auto file = open_large(path.string());
        ASSERT_TRUE(file) << file.error().message();
        EXPECT_EQ(file->size, c.bytes.size());
        EXPECT_EQ(file->line_count, c.line_count);
        // The expected lists hold with a checkpoint after every 256th line feed. 256 lines get a
        // second checkpoint at the end of the text, and 600 lines get checkpoints after line feeds
        // 256 and 512.
        EXPECT_EQ(file->checkpoints, c.checkpoints);
        for (const Read& r : c.reads)
            EXPECT_EQ(read(*file, r.start, r.end), r.answer) << r.start << ".." << r.end;
    }
}

TEST(LineIndex, LineStartIsTheOffsetAfterTheNthLineFeed) {
    test::TempDir dir;
    const std::string text = numbered_lines(600);
    write_bytes(dir.path / "f.log", text);
    auto file = open_large((dir.path / "f.log").string());
    ASSERT_TRUE(file);
    std::vector<std::uint64_t> starts = {0};
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            starts.push_back(i + 1);
    for (std::uint64_t n = 0; n < starts.size(); ++n)
        ASSERT_EQ(line_start(*file, n).value(), starts[n]) << n;
    // Past the last LF every answer is the size, even far past the checkpoints.
    EXPECT_EQ(line_start(*file, 601).value(), text.size());
    EXPECT_EQ(line_start(*file, 1'000'000).value(), text.size());

    write_bytes(dir.path / "g.log", "a\nb");
    auto short_file = open_large((dir.path / "g.log").string());
    EXPECT_EQ(line_start(*short_file, 2).value(), 3u);
}

TEST(LineIndex, CheckpointsMatchALineByLineCount) {
    // Several scan chunks of lines from 0 to 199 bytes, so that checkpoints fall at every place of the blocks
    // the scan counts in, on chunk edges, and in runs of empty lines.
    std::string text;
    for (std::uint32_t i = 0; text.size() < 700'000; ++i) {
        // The 32-bit product wraps, and its top eight bits give 0 to 255. Subtracting 56 and
        // clamping at zero leaves lines of 0 to 199 bytes, about a fifth of them empty.
        std::uint32_t length = (i * 2654435761u) >> 24; // 0 to 255, scattered
        text.append(length < 56 ? 0 : length - 56, static_cast<char>('a' + i % 26));
        text += '\n';
    }
    text += "no final LF";
    std::vector<std::uint64_t> checkpoints = {0};
    std::uint64_t line_feeds = 0;
    // The reference checkpoints come from a plain byte-by-byte count: 0, then one past every
    // LINES_PER_CHECKPOINT-th LF.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && ++line_feeds % LINES_PER_CHECKPOINT == 0)
            checkpoints.push_back(i + 1);

    test::TempDir dir;
    write_bytes(dir.path / "f.log", text);
    auto file = open_large((dir.path / "f.log").string());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->line_count, line_feeds + 1);
    EXPECT_EQ(file->checkpoints, checkpoints);
    EXPECT_EQ(read(*file, line_feeds, line_feeds + 1), "no final LF");
}

TEST(LineIndex, ReportsTheFileOffsetOfInvalidUtf8) {
    test::TempDir dir;
    std::string text = numbered_lines(200);
    text[1000] = '\xFF';
    write_bytes(dir.path / "f.log", text);
    auto file = open_large((dir.path / "f.log").string());
    ASSERT_TRUE(file);
    // Line of byte 1000, and the ranges that start before it.
    std::uint64_t line = 0;
    while (line_start(*file, line + 1).value() <= 1000)
        ++line;
    for (std::uint64_t start : {std::uint64_t{0}, line - 3, line})
        EXPECT_EQ(read(*file, start, line + 1), "error: invalid utf-8 at offset 1000") << start;
    EXPECT_EQ(read(*file, line + 1, line + 2), "line " + std::to_string(line + 1));
}

TEST(LineIndex, RefusesRangesBeyondTheAnswerBound) {
    test::TempDir dir;
    const fs::path path = dir.path / "wide.log";
    // One line just over the bound, then a short one.
    write_bytes(path, std::string(MAX_LINE_RANGE_BYTES, 'x') + "\nshort\n");
    auto file = open_large(path.string());
    ASSERT_TRUE(file);
    // A range runs from the start of its first line to the start of the line after its last, so
    // the LF counts. That makes MAX_LINE_RANGE_BYTES + 1 bytes, which is refused, while the next
    // line alone reads fine.
    EXPECT_EQ(read(*file, 0, 1), "error: range too large: 16777217 bytes > limit 16777216");
    EXPECT_EQ(read(*file, 1, 2), "short");
}

TEST(LineIndex, OpenFailsOnWhatIsNotARegularFile) {
    test::TempDir dir;
    // System errors show the system's message and error number. A folder, a FIFO and a character
    // device are each refused as not a regular file.
    EXPECT_EQ(open_large((dir.path / "missing").string()).error().message(),
              "io: No such file or directory (os error 2)");
    EXPECT_EQ(open_large(dir.path.string()).error().message(),
              "file is not a regular file: " + dir.path.string());
    const fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Would wait for a writer without O_NONBLOCK.
    EXPECT_EQ(open_large(fifo.string()).error().message(), "file is not a regular file: " + fifo.string());
    EXPECT_EQ(open_large("/dev/zero").error().message(), "file is not a regular file: /dev/zero");
}

TEST(LineIndex, ReadsOfAShortenedFileAnswerTheBytesStillThere) {
    test::TempDir dir;
    const fs::path path = dir.path / "f.log";
    write_bytes(path, numbered_lines(600));
    auto file = open_large(path.string());
    ASSERT_TRUE(file);
    fs::resize_file(path, 0);
    EXPECT_EQ(read(*file, 0, 600), "");
    EXPECT_EQ(read(*file, 300, 302), "");
    // The index is not rescanned, so line_start still answers the size recorded at open.
    EXPECT_EQ(line_start(*file, 300).value(), file->size);

    write_bytes(path, numbered_lines(600));
    file = open_large(path.string());
    fs::resize_file(path, 11); // "line 0\nline"
    EXPECT_EQ(read(*file, 0, 3), "line 0\nline");
}

TEST(LineIndex, ReadsOfAFileRewrittenInPlaceStayWithinTheFile) {
    test::TempDir dir;
    const fs::path path = dir.path / "f.log";
    // 256 two-byte lines, so that the second checkpoint is at 512, then long lines.
    std::string text;
    for (int i = 0; i < 256; ++i)
        text += "a\n";
    while (text.size() < 30'000)
        text += std::string(99, 'x') + "\n";
    write_bytes(path, text);
    auto file = open_large(path.string());
    ASSERT_TRUE(file);
    // Same length, an LF every 100 bytes: line 255 now starts far beyond the new start of line 257, which the
    // stale checkpoint at 512 gives.
    std::string rewritten;
    while (rewritten.size() < text.size())
        rewritten += std::string(99, 'y') + "\n";
    rewritten.resize(text.size());
    write_bytes(path, rewritten);
    EXPECT_EQ(read(*file, 255, 257), "");
}

TEST(LineIndex, KeepsReadingARemovedFile) {
    test::TempDir dir;
    const fs::path path = dir.path / "f.log";
    write_bytes(path, "one\ntwo\n");
    auto file = open_large(path.string());
    ASSERT_TRUE(file);
    fs::remove(path);
    EXPECT_EQ(read(*file, 0, 2), "one\ntwo");
}

} // namespace
} // namespace klov
