#include "workspace_commands_fixture.h"

#include "lib/utf8.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sys/stat.h>

namespace klov {
namespace {

namespace fs = std::filesystem;

// However a command is sent, its answer must come within this time: no shape of arguments and no state of the
// files may hang the host or hold the workspace lock for ever.
constexpr auto kAnswerBound = std::chrono::seconds(10);

// Every file under a folder with its kind and content: what must stay as it is.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string kind = entry.is_symlink()        ? "link " + fs::read_symlink(entry.path()).string()
                           : entry.is_regular_file() ? "file " + test::read_file(entry.path())
                                                     : "other";
        files[entry.path().string()] = std::move(kind);
    }
    return files;
}

struct RandomCommands {
    std::mt19937 random{20261216};
    test::TempDir dir;
    test::Harness h{workspace_commands()};
    std::string root = (dir.path / "ws").string();
    std::string other_root = (dir.path / "ws2").string();
    fs::path outside = dir.path / "outside";
    std::vector<std::string> ids; // every id a create answered
    int answered = 0;

    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }
    bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

    // Sends the command and waits, at most the bound, for its answer; none when it did not come.
    std::optional<Reply> send(std::string_view name, const std::string& args) {
        auto promise = std::make_shared<std::promise<Reply>>();
        auto answer = promise->get_future();
        Request request{std::string(name), args, [promise](Reply r) {
                            promise->set_value(std::move(r));
                        }};
        if (!invoke_handler(h.dispatcher, std::move(request)))
            return std::nullopt;
        if (answer.wait_for(kAnswerBound) != std::future_status::ready)
            return std::nullopt;
        ++answered;
        return answer.get();
    }

    std::string word() {
        static const char* words[] = {"plan", "note",   "회의록", "alpha", "a",
                                      "aa",   "한국어", "x-y",    "Q3",    "é"};
        return words[pick(std::size(words))];
    }
    std::string text() {
        std::string t = chance(80) ? "# " : "";
        for (std::size_t n = pick(40); n > 0; --n)
            t += word() + (chance(15) ? "\n" : " ");
        if (chance(3))
            t += std::string(64 * 1024, 'a');
        return t;
    }
    // Ids of notes that exist, or may have existed, and ids that reach elsewhere.
    Json id() {
        if (!ids.empty() && chance(75))
            return ids[pick(ids.size())];
        static const char* odd[] = {"",
                                    ".",
                                    "..",
                                    "../outside/keep",
                                    "../../etc/passwd",
                                    "/etc/passwd",
                                    "a\\..\\b",
                                    "3f2a9c1e-8b7d-4c2a-9e1f-0a1b2c3d4e5f",
                                    "Untitled-00000000"};
        if (chance(20) && !ids.empty())
            return "Untitled-" + ids[pick(ids.size())].substr(0, 8); // another note's default-looking name
        return odd[pick(std::size(odd))];
    }
    Json tab() {
        Json t = {{"noteId", id()},  {"position", static_cast<int>(pick(5))},
                  {"cursorLine", 0}, {"cursorCol", 0},
                  {"scrollTop", 0},  {"unsavedContent", nullptr},
                  {"undoLog", "{}"}};
        if (chance(20))
            t["scrollTop"] = 1.5;
        if (chance(10))
            t.erase("noteId");
        return t;
    }
    // The arguments of a command as the page would send them, or now and then a broken shape of them.
    std::string args_for(std::string_view name) {
        if (chance(8)) {
            static const char* broken[] = {"[]",
                                           "null",
                                           "{",
                                           "\"x\"",
                                           R"({"id":5})",
                                           R"({"id":null})",
                                           R"({"id":["x"]})",
                                           R"({"query":{}})",
                                           R"({"path":false})",
                                           R"({"session":[[],null,1]})",
                                           R"({"tab":[1,2,3]})"};
            if (chance(10))
                return std::string(5000, '[') + std::string(5000, ']');
            return broken[pick(std::size(broken))];
        }
        Json a = Json::object();
        if (name == "read_note" || name == "delete_note" || name == "hard_delete_note" ||
            name == "restore_note" || name == "purge_trashed_note" || name == "remove_tab_state") {
            a["id"] = id();
        } else if (name == "write_note") {
            a["id"] = id();
            a["content"] = text();
            if (chance(30))
                a["expectedMtimeMs"] =
                    chance(50) ? Json(nullptr) : Json(static_cast<std::int64_t>(pick(1000)));
        } else if (name == "search_notes") {
            std::string q = word();
            if (chance(30))
                q += word();
            if (chance(5))
                q = std::string(300, 'a');
            a["query"] = q;
            if (chance(50))
                a["limit"] = static_cast<int>(pick(5)) - 1;
        } else if (name == "save_session") {
            Json tabs = Json::array();
            for (std::size_t n = pick(4); n > 0; --n)
                tabs.push_back(tab());
            a["session"] = {{"tabs", tabs}, {"activeTab", chance(50) ? id() : Json(nullptr)}};
        } else if (name == "save_tab_state") {
            a["tab"] = tab();
        } else if (name == "set_active_tab") {
            if (chance(70))
                a["active"] = id();
        } else if (name == "open_workspace") {
            const std::string roots[] = {root, root + "/", root + "/.", other_root};
            a["path"] = chance(90) ? roots[pick(3)] : roots[3];
        }
        return a.dump(-1, ' ', false, Json::error_handler_t::replace);
    }

    // A change made underneath the host, as another program or the user might: a note file removed, cut
    // short, replaced by a FIFO, a folder or a link to an endless device.
    void change_files_underneath() {
        std::vector<fs::path> files;
        for (const char* folder : {"notes", "trash"}) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(fs::path(root) / folder, ec))
                files.push_back(entry.path());
        }
        if (files.empty())
            return;
        const fs::path file = files[pick(files.size())];
        std::error_code ec;
        switch (pick(5)) {
        case 0:
            fs::remove_all(file, ec);
            break;
        case 1:
            if (fs::is_regular_file(file))
                fs::resize_file(file, fs::file_size(file) / 2, ec);
            break;
        case 2:
            fs::remove_all(file, ec);
            ::mkfifo(file.c_str(), 0600);
            break;
        case 3:
            fs::remove_all(file, ec);
            fs::create_symlink("/dev/zero", file, ec);
            break;
        case 4:
            fs::remove_all(file, ec);
            fs::create_directory(file, ec);
            break;
        }
    }
};

// A few thousand commands, valid and broken, in a seeded random order, over a workspace whose files are also
// changed underneath. Each must answer in time; at the end the database is whole, every listed note whose
// file is still a text file reads back as that file, and nothing outside the workspace has changed.
TEST(RandomCommands, AnswerInTimeAndKeepTheWorkspaceWhole) {
    RandomCommands r;
    fs::create_directories(r.outside);
    test::write_file(r.outside / "keep", "outside text");
    test::write_file(r.outside / "keep.md", "outside note");
    const auto before = snapshot(r.outside);
    auto opened = r.send("open_workspace", Json({{"path", r.root}}).dump());
    ASSERT_TRUE(opened && *opened);

    const std::vector<std::string> names = {
        "create_note",  "create_note",        "read_note",        "write_note",       "write_note",
        "write_note",   "delete_note",        "hard_delete_note", "restore_note",     "purge_trashed_note",
        "list_notes",   "list_trashed_notes", "search_notes",     "search_notes",     "get_session",
        "save_session", "save_tab_state",     "set_active_tab",   "remove_tab_state", "open_workspace"};
    for (int i = 0; i < 3000; ++i) {
        if (i % 25 == 24)
            r.change_files_underneath();
        const std::string& name = names[r.pick(names.size())];
        const std::string args = r.args_for(name);
        auto reply = r.send(name, args);
        ASSERT_TRUE(reply) << "command " << i << ": " << name << " " << args.substr(0, 200)
                           << " did not answer";
        if (name == "create_note" && *reply)
            r.ids.push_back((**reply)["id"]);
    }
    // The checks below are about the first workspace, which the commands may have left for the second.
    opened = r.send("open_workspace", Json({{"path", r.root}}).dump());
    ASSERT_TRUE(opened && *opened) << (opened ? opened->error() : "no answer");
    auto listed = r.send("list_notes", "{}");
    ASSERT_TRUE(listed && *listed) << (listed ? listed->error() : "no answer");
    int read_back = 0;
    {
        std::lock_guard lock(r.h.state.workspace_mutex);
        auto check = r.h.state.workspace->conn.query_row("PRAGMA integrity_check",
                                                         [](const Row& row) { return row.text(0); });
        ASSERT_TRUE(check) << check.error().message();
        EXPECT_EQ(*check, "ok");
    }
    for (const Json& note : **listed) {
        const std::string id = note["id"];
        auto read = r.send("read_note", Json({{"id", id}}).dump());
        ASSERT_TRUE(read) << "read_note " << id << " did not answer";
        std::string name;
        {
            std::lock_guard lock(r.h.state.workspace_mutex);
            name = r.h.state.workspace->conn
                       .query_row(
                           "SELECT filename FROM notes WHERE id = ?1",
                           [](const Row& row) { return row.text(0); }, id)
                       .value_or("");
        }
        const fs::path file = fs::path(r.root) / "notes" / name;
        struct stat st {};
        const bool text_file =
            ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            valid_utf8_prefix(test::read_file(file)) == static_cast<std::size_t>(st.st_size);
        if (text_file) {
            ASSERT_TRUE(*read) << id << ": " << read->error();
            EXPECT_EQ((**read)["content"], test::read_file(file));
            ++read_back;
        } else {
            EXPECT_FALSE(*read) << id << " has no text file, yet reads";
        }
    }
    EXPECT_GT(read_back, 0);
    EXPECT_EQ(snapshot(r.outside), before);
    for (const std::string& name : test::files_in(r.dir.path))
        EXPECT_TRUE(name == "outside" || name == "ws" || name == "ws2") << name;
    EXPECT_GT(r.answered, 3000);
}

} // namespace
} // namespace klov
