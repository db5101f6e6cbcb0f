/*
 * Tests the small-file commands through the harness. read_file answers a file's text with its
 * record, and get_metadata answers the record alone. write_file replaces content after an optional
 * time check, open_folder lists a folder's visible regular files, and pick_folder answers through
 * a callback given to the app's picker. Records carry path, name, size and mtimeMs in that order,
 * and bytes that are not valid UTF-8 become lossy text. Calls that could block on a FIFO go
 * through call_within, so a hang fails the test instead of stalling it.
 */
#include "commands/file_commands.h"
#include "commands/file_small/file_meta.h"
#include "lib/utf8.h"
#include "platform/file_facts.h"
#include "test_support.h"

#include <chrono>
#include <climits>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klov {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void set_mtime_ms(const fs::path& path, std::int64_t ms) {
    // Floor division, so that times before 1970 get a non-negative nanosecond part.
    std::int64_t seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    std::int64_t nanos = (ms - seconds * 1000) * 1'000'000;
    timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::int64_t mtime_ms(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return system_time_ms(st);
}

// Runs the call on its own thread and fails (instead of hanging) when it does not answer in time; `unblock`
// then releases whatever it waits on, so the test can end.
Reply call_within(test::Harness& h, std::string_view name, const Json& args,
                  const std::function<void()>& unblock) {
    // args is copied into the worker thread. name views the caller's string, which stays alive
    // because get() returns before call_within does. After a timeout, unblock runs and get() waits
    // for the released call.
    auto answer = std::async(std::launch::async, [&h, name, args] { return h.call_json(name, args); });
    if (answer.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << name << " did not answer within 10 s";
        unblock();
    }
    return answer.get();
}

TEST(ReadFile, DecodesStrictUtf8) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> content; // none: the error below
        std::string error;
    };
    // Each offset is where the first bad sequence starts. The incomplete sequence at the end is
    // reported at 3, the overlong one at 10 and the surrogate at 1. After the 16-byte ASCII run
    // the report is 16, not the bad byte after it. A byte-order mark is kept as content.
    const std::vector<Case> cases = {
        {"empty", "", "", ""},
        {"ascii and crlf kept", "a\r\nb\n", "a\r\nb\n", ""},
        {"bom kept", "\xEF\xBB\xBFhi", "\xEF\xBB\xBFhi", ""},
        {"four-byte sequence", "x\xF0\x9F\x98\x80", "x\xF0\x9F\x98\x80", ""},
        {"0xff at offset 2", "ab\xFF", std::nullopt, "invalid utf-8 at offset 2"},
        {"incomplete at the end", "abc\xE2\x82", std::nullopt, "invalid utf-8 at offset 3"},
        {"utf-16 with its bom",
         std::string("\xFF\xFE"
                     "a\0",
                     4),
         std::nullopt, "invalid utf-8 at offset 0"},
        {"overlong", "abcdefghij\xC0\x80", std::nullopt, "invalid utf-8 at offset 10"},
        {"surrogate", "a\xED\xA0\x80", std::nullopt, "invalid utf-8 at offset 1"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, "invalid utf-8 at offset 0"},
        {"bad continuation after ascii run", "0123456789abcdef\xE2\x28\xA1", std::nullopt,
         "invalid utf-8 at offset 16"},
    };
    test::TempDir dir;
    test::Harness h(file_commands());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path / "f.txt";
        write_bytes(path, c.bytes);
        Reply reply = h.call_json("read_file", {{"path", path.string()}});
        if (c.content) {
            ASSERT_TRUE(reply) << reply.error();
            // The answer is compared as dumped text, so the record's key order is checked too.
            Json expected = {{"content", *c.content},
                             {"entry",
                              {{"path", path.string()},
                               {"name", "f.txt"},
                               {"size", c.bytes.size()},
                               {"mtimeMs", mtime_ms(path)}}}};
            EXPECT_EQ(reply->dump(), expected.dump());
        } else {
            EXPECT_EQ(reply.error(), c.error);
        }
    }
}

TEST(ReadFile, SizeLimitIsInclusive) {
    test::TempDir dir;
    test::Harness h(file_commands());
    const fs::path path = dir.path / "big.txt";
    write_bytes(path, std::string(MAX_SMALL_FILE_BYTES, 'a'));
    Reply reply = h.call_json("read_file", {{"path", path.string()}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["content"].get_ref<const std::string&>().size(), MAX_SMALL_FILE_BYTES);
    EXPECT_EQ((*reply)["entry"]["size"], MAX_SMALL_FILE_BYTES);

    // Growing the file by one byte pushes it over, and the message compares that size,
    // MAX_SMALL_FILE_BYTES + 1, with the limit.
    fs::resize_file(path, MAX_SMALL_FILE_BYTES + 1);
    EXPECT_EQ(h.call_json("read_file", {{"path", path.string()}}).error(),
              "file too large: 16777217 bytes > limit 16777216");
}

TEST(ReadFile, RefusesWhatIsNotARegularFile) {
    test::TempDir dir;
    test::Harness h(file_commands());
    const fs::path file = dir.path / "target.txt";
    write_bytes(file, "target");
    fs::create_directory(dir.path / "folder");
    fs::create_symlink(file, dir.path / "link-to-file");
    fs::create_symlink(dir.path / "folder", dir.path / "link-to-folder");
    fs::create_symlink(dir.path / "gone", dir.path / "dangling");
    const fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A non-blocking open of the FIFO for reading and writing gives a call blocked on it its
    // partner, so the call can return. The descriptor is closed at once.
    auto release_fifo = [&fifo] {
        ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
    };

    auto not_regular = [](const fs::path& p) {
        return "file is not a regular file: " + p.string();
    };
    // Both commands follow links. A link to a folder is therefore refused like the folder, and a
    // dangling link fails as missing. Errors keep the path as it was passed.
    for (const char* command : {"read_file", "get_metadata"}) {
        SCOPED_TRACE(command);
        auto call = [&](const fs::path& p) {
            return call_within(h, command, {{"path", p.string()}}, release_fifo);
        };
        EXPECT_EQ(call(dir.path / "folder").error(), not_regular(dir.path / "folder"));
        EXPECT_EQ(call(dir.path / "link-to-folder").error(), not_regular(dir.path / "link-to-folder"));
        EXPECT_EQ(call(fifo).error(), not_regular(fifo));
        EXPECT_EQ(call("/dev/zero").error(), "file is not a regular file: /dev/zero");
        EXPECT_EQ(call(dir.path / "dangling").error(), "io: No such file or directory (os error 2)");
        EXPECT_EQ(call(dir.path / "missing").error(), "io: No such file or directory (os error 2)");
        // A path holding a NUL byte is refused with error 22. It touches no FIFO, so it is called
        // without call_within.
        EXPECT_EQ(h.call_json(command, {{"path", file.string() + std::string(1, '\0') + "x"}}).error(),
                  "io: Invalid argument (os error 22)");
        // A link to a file is followed; the answer keeps the path as given.
        Reply linked = call(dir.path / "link-to-file");
        ASSERT_TRUE(linked) << linked.error();
        // read_file nests the record under "entry", while get_metadata answers the record itself.
        // Size 6 is the target's, so the link was followed.
        const Json& entry = std::string_view(command) == "read_file" ? (*linked)["entry"] : *linked;
        EXPECT_EQ(entry["path"], (dir.path / "link-to-file").string());
        EXPECT_EQ(entry["name"], "link-to-file");
        EXPECT_EQ(entry["size"], 6);
    }
}

TEST(WriteFile, ChecksTheTimeUnlessZero) {
    constexpr std::int64_t kDisk = 1'700'000'000'123;
    struct Case {
        const char* name;
        std::int64_t disk;            // the file's time before the write
        std::optional<Json> expected; // the expectedMtimeMs argument; none: absent
        bool writes;
    };
    // An absent, null or zero expectedMtimeMs skips the check, and a file whose time is 0 is
    // written whatever is expected. Otherwise the expected time must equal the file's in
    // milliseconds, before 1970 too, or nothing is written.
    const std::vector<Case> cases = {
        {"absent", kDisk, std::nullopt, true},
        {"null", kDisk, Json(nullptr), true},
        {"zero skips the check", kDisk, 0, true},
        {"equal", kDisk, kDisk, true},
        {"different", kDisk, 5, false},
        {"a second off", kDisk, kDisk - 1000, false},
        {"file time 0 never conflicts", 0, 5, true},
        {"file time before 1970", -1500, -1500, true},
        {"file time before 1970, different", -1500, -1000, false},
    };
    test::TempDir dir;
    test::Harness h(file_commands());
    const fs::path path = dir.path / "note.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(path, "old");
        // Each case first restores the old content and sets its time on disk, since the previous
        // case's write changed both.
        set_mtime_ms(path, c.disk);
        Json args = {{"path", path.string()}, {"content", "new\r\n"}};
        if (c.expected)
            args["expectedMtimeMs"] = *c.expected;
        Reply reply = h.call_json("write_file", args);
        if (c.writes) {
            ASSERT_TRUE(reply) << reply.error();
            EXPECT_EQ(read_bytes(path), "new\r\n");
            Json expected = {
                {"path", path.string()}, {"name", "note.txt"}, {"size", 5}, {"mtimeMs", mtime_ms(path)}};
            EXPECT_EQ(reply->dump(), expected.dump());
        } else {
            // The message shows the disk time and the argument as JSON text, so an expected value
            // of 5 reads "expected=5".
            EXPECT_EQ(reply.error(),
                      fmt::format("mtime mismatch: disk={}, expected={}", c.disk, c.expected->dump()));
            EXPECT_EQ(read_bytes(path), "old");
        }
    }
}

TEST(WriteFile, CreatesAndAnswersTheNewRecord) {
    test::TempDir dir;
    test::Harness h(file_commands());
    const fs::path path = dir.path / "fresh.md";
    // A missing file has no time to conflict with.
    Reply created =
        h.call_json("write_file", {{"path", path.string()}, {"content", "é"}, {"expectedMtimeMs", 5}});
    ASSERT_TRUE(created) << created.error();
    // "é" takes two bytes in UTF-8, hence size 2.
    EXPECT_EQ((*created)["size"], 2);
    EXPECT_EQ(read_bytes(path), "é");
    // The answered time passes the next check.
    Reply again = h.call_json(
        "write_file", {{"path", path.string()}, {"content", ""}, {"expectedMtimeMs", (*created)["mtimeMs"]}});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)["size"], 0);
    EXPECT_EQ(read_bytes(path), "");
}

TEST(WriteFile, FailsWithoutCreatingFoldersOrWaitingOnFifos) {
    test::TempDir dir;
    test::Harness h(file_commands());
    // Parent folders are not created, so the write fails with error 2 and leaves no folder behind.
    EXPECT_EQ(h.call_json("write_file", {{"path", (dir.path / "no/such/a.txt").string()}, {"content", "x"}})
                  .error(),
              "io: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir.path / "no"));
    fs::create_directory(dir.path / "folder");
    EXPECT_EQ(h.call_json("write_file", {{"path", (dir.path / "folder").string()}, {"content", "x"}}).error(),
              "io: Is a directory (os error 21)");

    const fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // release opens the FIFO both ways if a write open blocks anyway, so call_within can end.
    auto release = [&fifo] {
        ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
    };
    // No reader: the open is refused at once instead of waiting for one.
    EXPECT_EQ(call_within(h, "write_file", {{"path", fifo.string()}, {"content", "x"}}, release).error(),
              "io: No such device or address (os error 6)");
    // With a reader it opens, and is refused as no regular file before anything is written.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(call_within(h, "write_file", {{"path", fifo.string()}, {"content", "x"}}, release).error(),
              "file is not a regular file: " + fifo.string());
    char byte;
    // A read of 0 bytes means end of file with no writer left, so the refused write put nothing
    // into the FIFO.
    EXPECT_EQ(::read(reader, &byte, 1), 0);
    ::close(reader);
}

TEST(FileRecords, TimeRuleCutsTowardZero) {
    struct Case {
        std::int64_t seconds;
        long nanos;
        std::int64_t ms;
    };
    // Milliseconds are cut toward zero, so 0.5 ms before 1970 gives 0. A time that does not fit in
    // 64-bit milliseconds also gives 0. INT64_MAX ms is 9223372036854775 s and 807 ms, so one more
    // millisecond overflows, and so does 2^63 ms before 1970.
    const std::vector<Case> cases = {
        {0, 0, 0},
        {0, 999'999, 0},
        {1, 500'000'000, 1500},
        {-1, 0, -1000},
        {-1, 500'000'000, -500},  // 0.5 s before 1970
        {-2, 500'000'000, -1500}, // 1.5 s before
        {-1, 999'500'000, 0},     // 0.5 ms before: cut toward zero
        {9'223'372'036'854'775, 807'000'000, INT64_MAX},
        {9'223'372'036'854'775, 808'000'000, 0}, // 2^63 ms does not fit
        {-9'223'372'036'854'775, 193'000'000, -9'223'372'036'854'774'807},
        {-9'223'372'036'854'776, 192'000'000, 0}, // 2^63 ms before 1970
        {INT64_MAX, 0, 0},
        {INT64_MIN, 0, 0},
    };
    for (const Case& c : cases) {
        struct stat st {};
        st.st_mtim.tv_sec = c.seconds;
        st.st_mtim.tv_nsec = c.nanos;
        EXPECT_EQ(system_time_ms(st), c.ms) << c.seconds << " s " << c.nanos << " ns";
    }

    test::TempDir dir;
    test::Harness h(file_commands());
    const fs::path path = dir.path / "old.txt";
    write_bytes(path, "x");
    // -86400500 ms is one day and half a second before 1970. It is set through the floor division
    // in set_mtime_ms, and get_metadata reads it back unchanged.
    set_mtime_ms(path, -86'400'500);
    EXPECT_EQ(h.call_json("get_metadata", {{"path", path.string()}}).value()["mtimeMs"], -86'400'500);
}

TEST(FileRecords, NameIsTheLastComponent) {
    // The name is the last component once trailing slashes and a final "." are dropped. A path
    // ending in "..", the root, "." and the empty path have no name, and invalid bytes become
    // lossy text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.txt", "a.txt"},
        {"dir/a.txt", "a.txt"},
        {"dir//a.txt//", "a.txt"},
        {"dir/a.txt/.", "a.txt"},
        {"/", ""},
        {".", ""},
        {"dir/..", ""},
        {"", ""},
        {"dir/\xFF.txt", "\xEF\xBF\xBD.txt"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(file_name(path), name) << path;
}

TEST(FileRecords, LossyTextReplacesEachBadSequence) {
    EXPECT_EQ(os_str_to_string("ok"), "ok");
    // Each invalid byte is replaced on its own, so two bad bytes give two replacement characters.
    // An incomplete sequence counts as one replacement, whether it ends the text or is cut short
    // by an ASCII byte.
    EXPECT_EQ(os_str_to_string("a\xFF\xFE"
                               "b"),
              "a\xEF\xBF\xBD\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(os_str_to_string("a\xE2\x82"), "a\xEF\xBF\xBD"); // an incomplete sequence is one replacement
    EXPECT_EQ(os_str_to_string("\xE2\x82(x"), "\xEF\xBF\xBD(x");
}

TEST(OpenFolder, ListsOnlyVisibleRegularFiles) {
    test::TempDir dir;
    test::Harness h(file_commands());
    const fs::path folder = dir.path / "data";
    fs::create_directory(folder);
    write_bytes(folder / "a.txt", "abc");
    set_mtime_ms(folder / "a.txt", 1'000'000'000'000);
    write_bytes(folder / ".hidden", "h");
    fs::create_directory(folder / "sub");
    write_bytes(folder / "sub" / "inner.txt", "i");
    fs::create_symlink(folder / "a.txt", folder / "link.txt");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

    // Only a.txt is listed. The dot file, the sub-folder, the symbolic link to a.txt and the FIFO
    // are all left out, so links are not followed here.
    const Json expected = Json::array({{{"path", folder.string() + "/a.txt"},
                                        {"name", "a.txt"},
                                        {"size", 3},
                                        {"mtimeMs", 1'000'000'000'000}}});
    EXPECT_EQ(h.call_json("open_folder", {{"path", folder.string()}}).value().dump(), expected.dump());
    // A trailing separator is not doubled.
    EXPECT_EQ(h.call_json("open_folder", {{"path", folder.string() + "/"}}).value().dump(), expected.dump());
}

TEST(OpenFolder, GivesNamesAsLossyText) {
    test::TempDir dir;
    test::Harness h(file_commands());
    write_bytes(dir.path / "b\xFF.txt", "");
    Reply reply = h.call_json("open_folder", {{"path", dir.path.string()}});
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_EQ(reply->size(), 1u);
    EXPECT_EQ((*reply)[0]["name"], "b\xEF\xBF\xBD.txt");
    EXPECT_EQ((*reply)[0]["path"], dir.path.string() + "/b\xEF\xBF\xBD.txt");
}

TEST(OpenFolder, FailsOnFilesAndMissingFolders) {
    test::TempDir dir;
    test::Harness h(file_commands());
    write_bytes(dir.path / "a.txt", "");
    EXPECT_EQ(h.call_json("open_folder", {{"path", (dir.path / "a.txt").string()}}).error(),
              "io: Not a directory (os error 20)");
    EXPECT_EQ(h.call_json("open_folder", {{"path", (dir.path / "none").string()}}).error(),
              "io: No such file or directory (os error 2)");
}

TEST(PickFolder, AnswersWhenThePickerCloses) {
    test::Harness h(file_commands());
    // This picker calls done at once. A chosen folder answers as a string, a cancelled pick
    // (nullopt) as null, and invalid bytes as lossy text.
    h.app.pick_folder = [](auto done) {
        done("/home/me/notes");
    };
    EXPECT_EQ(h.call("pick_folder").value(), "/home/me/notes");
    h.app.pick_folder = [](auto done) {
        done(std::nullopt);
    };
    EXPECT_EQ(h.call("pick_folder").value(), nullptr);
    h.app.pick_folder = [](auto done) {
        done("/bad\xFF");
    };
    EXPECT_EQ(h.call("pick_folder").value(), "/bad\xEF\xBF\xBD");
    // A picker that goes away without answering.
    h.app.pick_folder = [](auto) {
    };
    // The picker dropped done without calling it, and the call answers "channel closed" instead of
    // waiting for ever.
    EXPECT_EQ(h.call("pick_folder").error(), "channel closed");
}

TEST(PickFolder, DoesNotHoldAThreadWhileThePickerIsOpen) {
    test::Harness h(file_commands());
    std::promise<std::function<void(std::optional<std::string>)>> shown;
    // The picker hands its done callback out through the promise instead of calling it, so the
    // test decides when the answer comes.
    h.app.pick_folder = [&shown](auto done) {
        shown.set_value(std::move(done));
    };
    auto answer = std::async(std::launch::async, [&h] { return h.call("pick_folder"); });
    // Receiving the callback means the picker was shown while the call still waits for its answer.
    auto done = shown.get_future().get();
    // The command has returned to the runtime; the picker answers later, from its own thread.
    std::thread([done = std::move(done)] { done("/later"); }).join();
    EXPECT_EQ(answer.get().value(), "/later");
}

} // namespace
} // namespace klov
