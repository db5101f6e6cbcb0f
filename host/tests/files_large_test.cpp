/*
 * Drives the large-file commands through the test harness. open_large_file indexes a file and
 * keeps it under a key made from the path; read_line_range and read_byte_range read from that
 * entry, and close_large_file drops it. A read on a path without an entry fails with "no large
 * file open", so open must come first. Keys ignore repeated slashes, "." parts and a trailing
 * slash, but not case or "..", and a failed reopen leaves the earlier entry in place.
 */
#include "commands/file_commands.h"
#include "test_support.h"

#include <fstream>
#include <future>
#include <gtest/gtest.h>

namespace klov {
namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, std::string_view bytes, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream out(path, std::ios::binary | mode);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Each test gets logs/a.log holding "first\nsecond\r\nthird": 19 bytes and three lines, the last
// one without a final LF.
struct LargeFiles : ::testing::Test {
    test::TempDir dir;
    test::Harness h{file_commands()};
    fs::path path = dir.path / "logs" / "a.log";

    void SetUp() override {
        fs::create_directory(dir.path / "logs");
        write_bytes(path, "first\nsecond\r\nthird");
    }
    Reply open(const std::string& p) { return h.call_json("open_large_file", {{"path", p}}); }
    Reply lines(const std::string& p, std::uint64_t start, std::uint64_t end) {
        return h.call_json("read_line_range", {{"path", p}, {"startLine", start}, {"endLine", end}});
    }
    Reply bytes(const std::string& p, std::uint64_t offset, std::uint64_t len) {
        return h.call_json("read_byte_range", {{"path", p}, {"offset", offset}, {"len", len}});
    }
    Reply close(const std::string& p) { return h.call_json("close_large_file", {{"path", p}}); }
};

TEST_F(LargeFiles, OpenReadAndClose) {
    const std::string p = path.string();
    EXPECT_EQ(lines(p, 0, 1).error(), "no large file open: " + p);
    EXPECT_EQ(bytes(p, 0, 1).error(), "no large file open: " + p);

    Reply info = open(p);
    ASSERT_TRUE(info) << info.error();
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // The path is echoed as given, and the time is the stat time cut to milliseconds.
    EXPECT_EQ(info->dump(), Json({{"path", p},
                                  {"size", 19},
                                  {"mtimeMs", st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1'000'000},
                                  {"lineCount", 3}})
                                .dump());
    // Line ranges end before their end line. The terminator of the last line read is dropped,
    // including a CR before its LF, while inner terminators are kept. An empty range at the line
    // count is allowed, but an end one past the count is not.
    EXPECT_EQ(lines(p, 0, 3).value(), "first\nsecond\r\nthird");
    EXPECT_EQ(lines(p, 1, 2).value(), "second");
    EXPECT_EQ(lines(p, 3, 3).value(), "");
    EXPECT_EQ(lines(p, 0, 4).error(), "invalid line range: 0..4");
    // Offset 6 is just after "first\n", so the six bytes are those of "second", answered as a JSON
    // array of numbers.
    EXPECT_EQ(bytes(p, 6, 6).value().dump(), "[115,101,99,111,110,100]");

    EXPECT_EQ(close(p).value(), nullptr);
    EXPECT_EQ(lines(p, 0, 1).error(), "no large file open: " + p);
    EXPECT_EQ(close(p).value(), nullptr); // not open: no error
}

TEST_F(LargeFiles, KeysCompareAsPaths) {
    const std::string p = path.string();
    ASSERT_TRUE(open(p));
    for (const std::string& same : {dir.path.string() + "//logs/./a.log", p + "/"})
        EXPECT_EQ(lines(same, 2, 3).value(), "third") << same;
    const std::string other_case = dir.path.string() + "/LOGS/a.log";
    EXPECT_EQ(lines(other_case, 0, 1).error(), "no large file open: " + other_case);
    // A ".." part is not collapsed, so this form misses the entry even though it names the same
    // file.
    const std::string dotted = dir.path.string() + "/logs/../logs/a.log";
    EXPECT_EQ(lines(dotted, 0, 1).error(), "no large file open: " + dotted);
    EXPECT_EQ(close(p + "/").value(), nullptr);
    EXPECT_EQ(lines(p, 0, 1).error(), "no large file open: " + p);
}

// A backslash is an ordinary character of a file name here: "x\y" and "x/y" are two files, each with its own
// entry.
TEST_F(LargeFiles, BackslashIsNoSeparator) {
    fs::create_directory(dir.path / "x");
    const std::string slashed = (dir.path / "x" / "y").string();
    const std::string backslashed = (dir.path / "x\\y").string();
    write_bytes(slashed, "slash");
    write_bytes(backslashed, "backslash");
    ASSERT_TRUE(open(backslashed));
    EXPECT_EQ(lines(slashed, 0, 1).error(), "no large file open: " + slashed);
    ASSERT_TRUE(open(slashed));
    EXPECT_EQ(lines(backslashed, 0, 1).value(), "backslash");
    EXPECT_EQ(lines(slashed, 0, 1).value(), "slash");
    EXPECT_EQ(close(slashed).value(), nullptr);
    EXPECT_EQ(lines(backslashed, 0, 1).value(), "backslash");
}

TEST_F(LargeFiles, ByteRangesClipAtTheEnd) {
    const std::string p = path.string();
    ASSERT_TRUE(open(p));
    // Offset 19 equals the size and answers an empty array. Offset 20 is past the end and fails,
    // with a message shaped like a line range. A huge length is cut to the bytes that remain,
    // which from offset 14 are those of "third".
    EXPECT_EQ(bytes(p, 19, 5).value(), Json::array());
    EXPECT_EQ(bytes(p, 20, 5).error(), "invalid line range: 20..19");
    EXPECT_EQ(bytes(p, 14, UINT64_MAX).value().dump(), "[116,104,105,114,100]");
    EXPECT_EQ(bytes(p, UINT64_MAX, UINT64_MAX).error(), "invalid line range: 18446744073709551615..19");
    EXPECT_EQ(bytes(p, 0, 0).value(), Json::array());
    // Undecodable numbers never reach the body.
    EXPECT_TRUE(h.call("read_byte_range", R"({"path":"x","offset":-1,"len":1})")
                    .error()
                    .starts_with("invalid args `offset` for command `read_byte_range`"));
    EXPECT_TRUE(h.call("read_byte_range", R"({"path":"x","offset":0,"len":5.0})")
                    .error()
                    .starts_with("invalid args `len` for command `read_byte_range`"));

    write_bytes(dir.path / "empty.log", "");
    ASSERT_TRUE(open((dir.path / "empty.log").string()));
    EXPECT_EQ(bytes((dir.path / "empty.log").string(), 0, 10).value(), Json::array());
    EXPECT_EQ(lines((dir.path / "empty.log").string(), 0, 0).value(), "");
}

TEST_F(LargeFiles, ByteRangesAreBounded) {
    const fs::path big = dir.path / "big.bin";
    write_bytes(big, std::string(2 * 1024 * 1024, 'z'));
    ASSERT_TRUE(open(big.string()));
    EXPECT_EQ(bytes(big.string(), 0, 1024 * 1024).value().size(), 1024u * 1024u);
    // Lengths are clipped before the 1 MiB bound is checked. From offset 10 of a 2097152-byte
    // file, 2097142 bytes remain, which is over the limit. From offset 1048577, only 1048575
    // remain, and they are answered.
    EXPECT_EQ(bytes(big.string(), 10, UINT64_MAX).error(), "range too large: 2097142 bytes > limit 1048576");
    EXPECT_EQ(bytes(big.string(), 1024 * 1024 + 1, UINT64_MAX).value().size(), 1024u * 1024u - 1);
}

TEST_F(LargeFiles, ReopenShowsTheFileAsItIsNowAndKeepsTheFirstKey) {
    const std::string p = path.string();
    ASSERT_EQ(open(p).value()["lineCount"], 3);
    // Appending 8 bytes makes 27. The final LF ends the fourth line without starting a fifth, so
    // lineCount becomes 4.
    write_bytes(path, "\nfourth\n", std::ios::app);
    const std::string second_form = dir.path.string() + "/logs//a.log";
    Reply info = open(second_form);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ((*info)["path"], second_form);
    EXPECT_EQ((*info)["size"], 27);
    EXPECT_EQ((*info)["lineCount"], 4);
    EXPECT_EQ(lines(p, 2, 4).value(), "third\nfourth");
    // Holding the state's mutex while reading the map shows one entry. The reopen under another
    // form refreshed its contents but kept the first key.
    std::lock_guard lock(h.state.large_files_mutex);
    ASSERT_EQ(h.state.large_files.size(), 1u);
    EXPECT_EQ(h.state.large_files.begin()->first, p);
}

TEST_F(LargeFiles, FailedReopenKeepsTheEarlierEntry) {
    const std::string p = path.string();
    ASSERT_TRUE(open(p));
    // The path now names a folder, so the reopen fails. The entry opened before still answers from
    // the file it opened.
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_EQ(open(p).error(), "file is not a regular file: " + p);
    EXPECT_EQ(lines(p, 0, 1).value(), "first");
}

TEST_F(LargeFiles, ShortenedFileIsReadWithoutFaulting) {
    const std::string p = path.string();
    ASSERT_TRUE(open(p));
    // After the file is cut to zero bytes, ranges indexed earlier answer empty text or an empty
    // array instead of failing.
    fs::resize_file(path, 0);
    EXPECT_EQ(lines(p, 0, 3).value(), "");
    EXPECT_EQ(lines(p, 2, 3).value(), "");
    EXPECT_EQ(bytes(p, 0, 100).value(), Json::array());
    EXPECT_EQ(bytes(p, 19, 1).value(), Json::array());
}

TEST_F(LargeFiles, ReadRunningDuringCloseAnswersItsText) {
    // A range of a few MiB takes long enough that closes and re-opens land while reads are under way.
    const fs::path big = dir.path / "big.log";
    std::string text;
    for (int i = 0; i < 100'000; ++i)
        text += "some line of text number " + std::to_string(i) + "\n";
    write_bytes(big, text);
    // The range 0..100000 ends with the last line, whose final LF a read leaves out.
    text.pop_back();
    const std::string p = big.string();
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(open(p));
        auto read = std::async(std::launch::async, [&] { return lines(p, 0, 100'000); });
        auto reopen = std::async(std::launch::async, [&] { return open(p); });
        EXPECT_EQ(close(p).value(), nullptr);
        Reply answer = read.get();
        // Either the read took its record before the close, and then answers the whole text, or it came
        // after.
        if (answer)
            EXPECT_EQ(answer->get_ref<const std::string&>(), text);
        else
            EXPECT_EQ(answer.error(), "no large file open: " + p);
        EXPECT_TRUE(reopen.get());
        // Whether reopen ran before or after the close, this close leaves no entry, so the next
        // round starts from an unopened path.
        close(p);
    }
}

} // namespace
} // namespace klov
