// A workspace open in two processes at once: the second is refused, changes nothing, and cannot disturb the
// first's moves and saves; a process that ends, or leaves the workspace, lets it go.
#include "workspace_commands_fixture.h"

#include <csignal>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace klov {
namespace {

namespace fs = std::filesystem;
using test::files_in;
using test::read_file;

void send_text(int fd, std::string_view text) {
    const auto size = static_cast<std::uint32_t>(text.size());
    ASSERT_EQ(::write(fd, &size, sizeof size), static_cast<ssize_t>(sizeof size));
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// A text sent by send_text, or none when the other end is gone.
std::optional<std::string> receive_text(int fd) {
    std::uint32_t size = 0;
    if (::read(fd, &size, sizeof size) != static_cast<ssize_t>(sizeof size))
        return std::nullopt;
    std::string text(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, text.data() + done, size - done);
        if (n <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return text;
}

// A second Klov: another process, forked before this one holds any workspace or runs any thread, that sends
// `open_workspace` on request and keeps what it opened, as the page of a second window would.
class OtherKlov {
  public:
    OtherKlov() {
        int requests[2], answers[2];
        if (::pipe(requests) != 0 || ::pipe(answers) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(requests[1]);
            ::close(answers[0]);
            serve(requests[0], answers[1]);
        }
        ::close(requests[0]);
        ::close(answers[1]);
        to_ = requests[1];
        from_ = answers[0];
    }
    ~OtherKlov() {
        ::close(to_);
        ::close(from_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    OtherKlov(const OtherKlov&) = delete;
    OtherKlov& operator=(const OtherKlov&) = delete;

    // Opens the workspace at root there; answers "" or the command's error text.
    std::string open(const std::string& root) {
        send_text(to_, "open " + root);
        return receive_text(from_).value_or("(the other process is gone)");
    }
    // Opens the workspace at root there again and again until stop().
    void start_reopening(const std::string& root) { send_text(to_, "reopen " + root); }
    struct Reopened {
        int opened = 0;
        int refused = 0;
        std::string first_error;
    };
    Reopened stop() {
        send_text(to_, "stop");
        Reopened r;
        r.opened = std::stoi(receive_text(from_).value_or("-1"));
        r.refused = std::stoi(receive_text(from_).value_or("-1"));
        r.first_error = receive_text(from_).value_or("");
        return r;
    }
    // Ends it as a crash would.
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    [[noreturn]] static void serve(int in, int out) {
        test::Harness h(workspace_commands());
        auto open = [&](const std::string& root) {
            Reply reply = h.call_json("open_workspace", {{"path", root}});
            return reply ? std::string() : reply.error();
        };
        while (auto request = receive_text(in)) {
            if (request->starts_with("open ")) {
                send_text(out, open(request->substr(5)));
            } else if (request->starts_with("reopen ")) {
                const std::string root = request->substr(7);
                int opened = 0, refused = 0;
                std::string first_error;
                pollfd stop{in, POLLIN, 0};
                while (::poll(&stop, 1, 0) == 0) {
                    std::string error = open(root);
                    (error.empty() ? opened : refused) += 1;
                    if (first_error.empty())
                        first_error = error;
                }
                (void)receive_text(in);
                send_text(out, std::to_string(opened));
                send_text(out, std::to_string(refused));
                send_text(out, first_error);
            }
        }
        _exit(0);
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

std::string refusal(const std::string& root) {
    return "workspace is open in another Klov: " + root;
}

// One process trashes, saves (under new titles, so files are renamed) and creates notes while another
// opens the same workspace over and over. Every answered command holds on disk, and nothing is left behind.
TEST(OtherProcess, CannotOpenAWorkspaceInUseNorDisturbIt) {
    OtherKlov other;
    test::MemoryDir dir;
    const std::string root = (dir.path / "ws").string();
    test::Harness h(workspace_commands());
    ASSERT_TRUE(h.call_json("open_workspace", {{"path", root}}));

    struct Expected {
        std::string text;
        bool trashed = false;
    };
    std::map<std::string, Expected> expected; // by id
    std::vector<std::string> ids;
    auto save = [&](const std::string& id, std::string text) {
        Reply saved = h.call_json("write_note", {{"id", id}, {"content", text}});
        EXPECT_TRUE(saved) << saved.error();
        expected[id].text = std::move(text);
    };
    constexpr int kNotes = 300;
    for (int i = 0; i < kNotes; ++i) {
        Reply created = h.call("create_note");
        ASSERT_TRUE(created) << created.error();
        ids.push_back(created->at("id"));
        save(ids.back(), "# Note " + std::to_string(i) + "\nbody " + std::to_string(i));
    }

    other.start_reopening(root);
    for (int i = 0; i < kNotes; ++i) {
        const std::string& id = ids[i];
        if (i % 3 == 0) {
            Reply trashed = h.call_json("delete_note", {{"id", id}});
            EXPECT_TRUE(trashed) << trashed.error();
            expected[id].trashed = true;
        } else if (i % 3 == 1) {
            save(id, "# Renamed " + std::to_string(i) + "\nbody " + std::to_string(i) + " again");
        } else {
            Reply created = h.call("create_note");
            ASSERT_TRUE(created) << created.error();
            save(created->at("id"), "# New " + std::to_string(i));
        }
    }
    const OtherKlov::Reopened reopened = other.stop();
    EXPECT_EQ(reopened.opened, 0);
    EXPECT_GT(reopened.refused, 0);
    EXPECT_EQ(reopened.first_error, refusal(root));

    int lost = 0;
    for (const auto& [id, note] : expected) {
        Reply read = h.call_json("read_note", {{"id", id}});
        if (!read || read->at("content") != note.text) {
            ++lost;
            ADD_FAILURE() << "note " << id << ": " << (read ? "another text" : read.error());
        }
    }
    EXPECT_EQ(lost, 0) << "notes of " << expected.size() << " lost their text";

    // Nothing is left in either folder beside the files the rows name.
    std::lock_guard lock(h.state.workspace_mutex);
    std::vector<std::string> strays;
    for (const auto& [folder, sql] :
         {std::pair{"notes", "SELECT filename FROM notes WHERE deleted_at_ms IS NULL"},
          std::pair{"trash", "SELECT filename FROM notes WHERE deleted_at_ms IS NOT NULL"}}) {
        auto named = h.state.workspace->conn.query(sql, [](const Row& row) { return row.text(0); });
        ASSERT_TRUE(named) << named.error().message();
        const std::set<std::string> names(named->begin(), named->end());
        for (const std::string& file : files_in(fs::path(root) / folder)) {
            if (!names.contains(file))
                strays.push_back(std::string(folder) + "/" + file);
        }
    }
    EXPECT_EQ(strays, std::vector<std::string>{}) << strays.size() << " stray files";
}

// The refused open looks at nothing but the folder: a workspace emptied under the process that has it open
// stays empty, whichever path leads to it. The folder is free again once that process dies.
TEST(OtherProcess, RefusedOpenMakesNothingAndACrashFreesTheFolder) {
    OtherKlov other;
    test::TempDir dir;
    const fs::path root = dir.path / "ws";
    ASSERT_EQ(other.open(root.string()), "");
    for (const char* made : {"notes", "trash", "workspace.db"})
        fs::remove_all(root / made);
    fs::create_directory_symlink(root, dir.path / "link");

    for (const std::string& path : {root.string(), root.string() + "/", (dir.path / "link").string()}) {
        SCOPED_TRACE(path);
        auto refused = Workspace::open(path);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), refusal(path));
        EXPECT_TRUE(files_in(root).empty());
    }

    // The open command keeps the workspace this process has open.
    test::WorkspaceHarness mine;
    EXPECT_EQ(mine.fails("open_workspace", {{"path", root.string()}}), refusal(root.string()));
    EXPECT_EQ(mine.ok("list_notes"), Json::array());
    EXPECT_EQ(mine.h.state.workspace->root, mine.root);

    other.kill();
    auto opened = Workspace::open(root.string());
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(files_in(root), (std::vector<std::string>{"notes", "trash", "workspace.db"}));
}

// Within one process a workspace opens again while its old handle lives, and a workspace left for another
// is free for other processes at once.
TEST(OtherProcess, SameProcessReopensAndLetsGoOfWhatItLeaves) {
    OtherKlov other;
    test::TempDir dir;
    const std::string a = (dir.path / "a").string();
    const std::string b = (dir.path / "b").string();
    const std::string c = (dir.path / "c").string();
    test::Harness h(workspace_commands());
    auto open = [&](const std::string& root) {
        Reply reply = h.call_json("open_workspace", {{"path", root}});
        EXPECT_TRUE(reply) << root << ": " << reply.error();
    };
    open(a);
    open(a); // the handle being replaced holds the same folder
    EXPECT_EQ(other.open(a), refusal(a));
    open(b); // leaving a for b lets a go
    EXPECT_EQ(other.open(a), "");
    EXPECT_EQ(other.open(c), ""); // and the other process lets a go in turn
    open(a);
    EXPECT_EQ(other.open(b), "");
    EXPECT_EQ(other.open(a), refusal(a));

    // Two handles of one folder side by side: the folder stays held until the last goes.
    {
        auto first = Workspace::open(c);
        ASSERT_TRUE(first) << first.error().message();
        {
            auto second = Workspace::open(c);
            ASSERT_TRUE(second) << second.error().message();
        }
        EXPECT_EQ(other.open(c), refusal(c));
    }
    EXPECT_EQ(other.open(c), "");
}

} // namespace
} // namespace klov
