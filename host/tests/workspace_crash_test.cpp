#include "workspace_commands_fixture.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace klov {
namespace {

namespace fs = std::filesystem;

constexpr int kNotes = 3;
constexpr int kKills = 25; // in each of the two folders
constexpr std::size_t kBodyBytes = 2 << 20;

// The text of note `note` at save number `seq`. Its title changes with every save, so that every save also
// moves the file to a new name. The body is punctuation, which the search index leaves out: the time of a
// save goes to the file and the database, where a kill can do harm, rather than to the index.
std::string text_for(int note, int seq) {
    std::string text = "# Note " + std::to_string(note) + " v" + std::to_string(seq) + "\n";
    const std::string line = std::string(63, note % 2 == 0 ? '.' : '-') + "\n";
    text.reserve(text.size() + kBodyBytes);
    while (text.size() < kBodyBytes)
        text += line;
    return text;
}

struct Whole {
    int note;
    int seq;
};

// The note and save number whose complete text this is, or none for anything else (a cut or mixed text).
std::optional<Whole> whole_text(const std::string& text) {
    int note = 0, seq = 0;
    if (std::sscanf(text.c_str(), "# Note %d v%d\n", &note, &seq) != 2)
        return std::nullopt;
    if (text != text_for(note, seq))
        return std::nullopt;
    return Whole{note, seq};
}

// The child: saves the notes in turn, forever, and reports each answered save on the pipe.
[[noreturn]] void save_until_killed(const std::string& root, const std::vector<std::string>& ids,
                                    int first_seq, int out) {
    test::Harness h(workspace_commands());
    if (!h.call_json("open_workspace", {{"path", root}}))
        _exit(2);
    char ready = 'r';
    if (::write(out, &ready, 1) != 1)
        _exit(2);
    for (int seq = first_seq;; ++seq) {
        int note = seq % kNotes;
        if (!h.call_json("write_note", {{"id", ids[note]}, {"content", text_for(note, seq)}}))
            _exit(3);
        int done[2] = {note, seq};
        if (::write(out, done, sizeof done) != sizeof done)
            _exit(2);
    }
}

// Kills the saving child kKills times and checks the workspace after each kill.
void kill_saves_in(const fs::path& folder) {
    const std::string root = (folder / "ws").string();
    std::vector<std::string> ids;
    std::vector<int> acked(kNotes, 0); // the last save answered for each note
    std::chrono::steady_clock::duration save_time{};
    {
        test::Harness h(workspace_commands());
        ASSERT_TRUE(h.call_json("open_workspace", {{"path", root}}));
        for (int note = 0; note < kNotes; ++note) {
            ids.push_back(h.call("create_note")->at("id"));
            auto start = std::chrono::steady_clock::now();
            ASSERT_TRUE(h.call_json("write_note", {{"id", ids[note]}, {"content", text_for(note, 0)}}));
            save_time += (std::chrono::steady_clock::now() - start) / kNotes;
        }
    }
    std::mt19937 random(std::random_device{}());
    // The kill comes anywhere within about four saves' time after the child is ready, so it falls on every
    // step of a save in turn.
    std::uniform_int_distribution<std::int64_t> delay_us(
        0, 4 * std::chrono::duration_cast<std::chrono::microseconds>(save_time).count());
    int next_seq = kNotes;
    int answered = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        // No harness is alive in this process here, so the child starts from a process without other threads.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipe_fds[0]);
            save_until_killed(root, ids, next_seq, pipe_fds[1]);
        }
        ::close(pipe_fds[1]);
        char ready = 0;
        ASSERT_EQ(::read(pipe_fds[0], &ready, 1), 1) << "the child did not open the workspace";
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped on its own with " << WEXITSTATUS(status);
        int done[2];
        ssize_t n;
        while ((n = ::read(pipe_fds[0], done, sizeof done)) == sizeof done) {
            acked[done[0]] = done[1];
            next_seq = done[1] + 1;
            ++answered;
        }
        ::close(pipe_fds[0]);
        // A save under way when the kill came may have reached its file; the next run starts past it.
        next_seq += kNotes;

        test::Harness h(workspace_commands());
        ASSERT_TRUE(h.call_json("open_workspace", {{"path", root}}));
        for (int note = 0; note < kNotes; ++note) {
            Reply read = h.call_json("read_note", {{"id", ids[note]}});
            ASSERT_TRUE(read) << "kill " << kill << ", note " << note << ": " << read.error();
            auto whole = whole_text(read->at("content"));
            ASSERT_TRUE(whole) << "kill " << kill << ": note " << note << " holds a cut text";
            EXPECT_EQ(whole->note, note);
            EXPECT_GE(whole->seq, acked[note]) << "an answered save was lost";
        }
        for (const auto& entry : fs::directory_iterator(fs::path(root) / "notes")) {
            if (entry.path().extension() == ".md") {
                EXPECT_TRUE(whole_text(test::read_file(entry.path()))) << entry.path();
            }
        }
        std::lock_guard lock(h.state.workspace_mutex);
        // The open cleared what a save cut short left behind: each file in `notes` is a note's.
        auto names = h.state.workspace->conn.query("SELECT filename FROM notes ORDER BY filename",
                                                   [](const Row& row) { return row.text(0); });
        ASSERT_TRUE(names) << names.error().message();
        EXPECT_EQ(test::files_in(fs::path(root) / "notes"), *names) << "kill " << kill;
        auto check = h.state.workspace->conn.query_row("PRAGMA integrity_check",
                                                       [](const Row& row) { return row.text(0); });
        ASSERT_TRUE(check) << check.error().message();
        EXPECT_EQ(*check, "ok");
        if (testing::Test::HasFailure())
            return;
    }
    // Not every kill lands on a save, but the run as a whole must have saved. How many did depends on the
    // machine's load (the kills' delays come from saves timed before it), so the check asks for some only.
    EXPECT_GT(answered, 0);
}

// In memory the file writes take a large share of a save, so kills often fall inside them.
TEST(CrashSafety, KilledSavesInMemoryLeaveWholeTexts) {
    test::MemoryDir dir;
    kill_saves_in(dir.path);
}

// On disk the database's commits take a large share, so kills often fall between a file's move and its
// record.
TEST(CrashSafety, KilledSavesOnDiskLeaveWholeTexts) {
    test::TempDir dir;
    kill_saves_in(dir.path);
}

} // namespace
} // namespace klov
