/*
 * Tests the workspace commands through a command harness by checking the JSON answers and error
 * texts they give, the files they leave on disk and the database rows behind them. Every note and
 * session command decodes its arguments first and only then refuses when no workspace is open.
 * Opening answers the root as sent, the note list and the session, purges expired trash and keeps
 * the previous workspace when it fails. Concurrent opens, commands running during a blocked open
 * and the folder picker's three outcomes are checked against `state.workspace` under
 * `workspace_mutex`.
 */
#include "workspace_commands_fixture.h"

#include "workspace/notes.h"
#include "workspace/trash.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace klov {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::WorkspaceHarness;
using test::write_file;

// One day in milliseconds (86,400,000), the unit of `now_ms()` and of `deleted_at_ms`, used to age
// trashed notes.
constexpr std::int64_t kDay = 24 * 60 * 60 * 1000;

TEST(WorkspaceCommands, EveryNoteCommandNeedsAnOpenWorkspace) {
    test::Harness h(workspace_commands());
    // A tab state is a seven-element array that starts with the note id.
    const Json tab = Json::array({"n", 0, 0, 0, 0, nullptr, nullptr});
    const std::vector<std::pair<std::string, Json>> calls = {
        {"list_notes", {}},
        {"create_note", {}},
        {"read_note", {{"id", "n"}}},
        {"write_note", {{"id", "n"}, {"content", ""}}},
        {"delete_note", {{"id", "n"}}},
        {"hard_delete_note", {{"id", "n"}}},
        {"list_trashed_notes", {}},
        {"restore_note", {{"id", "n"}}},
        {"purge_trashed_note", {{"id", "n"}}},
        {"reveal_note", {{"id", "n"}}},
        {"search_notes", {{"query", "abc"}}},
        {"get_session", {}},
        {"save_session", {{"session", {{"tabs", Json::array()}}}}},
        {"save_tab_state", {{"tab", tab}}},
        {"set_active_tab", {}},
        {"remove_tab_state", {{"id", "n"}}},
    };
    // A `{}` initializer makes a null Json, which becomes an empty object so that no argument
    // error can mask the workspace error. The command's name goes into any failure message.
    for (const auto& [name, args] : calls)
        EXPECT_EQ(h.call_json(name, args.is_null() ? Json::object() : args).error(), "no workspace open")
            << name;
    // Arguments are decoded first.
    EXPECT_EQ(h.call("read_note").error(),
              "invalid args `id` for command `read_note`: command read_note missing "
              "required key id");
    // 2.0 is refused even though its value is whole, because the decoder wants an integer written
    // without a fraction.
    EXPECT_EQ(h.call("write_note", R"({"id":"n","content":"","expectedMtimeMs":2.0})").error(),
              "invalid args `expectedMtimeMs` for command `write_note`: invalid type: found the number 2.0, "
              "expected an integer (i64) written without fraction or exponent");
    EXPECT_EQ(
        h.call("open_workspace", R"({"path":1})").error(),
        "invalid args `path` for command `open_workspace`: invalid type: found the number 1, expected a "
        "string");
}

TEST(WorkspaceCommands, OpenAnswersRootNotesAndSession) {
    WorkspaceHarness w;
    const std::string id = w.ok("create_note")["id"];
    Json note = w.ok("write_note", {{"id", id}, {"content", "# Kept"}});
    // The saved session has one tab and makes it the active tab, so the open below has a non-empty
    // session to answer.
    w.ok("save_session",
         {{"session", {{"tabs", {Json::array({id, 0, 1, 2, 3, "draft", nullptr})}}, {"activeTab", id}}}});

    // The root comes back as sent, trailing separator and all; the same folder opens afresh.
    const std::string sent = w.root + "//";
    Json opened = w.ok("open_workspace", {{"path", sent}});
    EXPECT_EQ(opened["root"], sent);
    EXPECT_EQ(opened["notes"], Json::array({note}));
    EXPECT_EQ(opened["session"], w.ok("get_session"));
    EXPECT_EQ(opened["session"]["activeTab"], id);
    // The root must be the first key of the dumped answer.
    EXPECT_EQ(opened.dump().substr(0, 9), R"({"root":")");
    // Reads of `state.workspace` hold `workspace_mutex`, as the commands do.
    std::lock_guard lock(w.h.state.workspace_mutex);
    EXPECT_EQ(w.h.state.workspace->root, sent);
}

TEST(WorkspaceCommands, FailedOpenKeepsThePreviousWorkspace) {
    WorkspaceHarness w;
    const std::string id = w.ok("create_note")["id"];
    w.ok("write_note", {{"id", id}, {"content", "still here"}});
    test::TempDir other;
    // A plain file named `notes` where the notes folder belongs makes the open fail with an io
    // error.
    write_file(other.path / "notes", "a file where the folder goes");
    EXPECT_TRUE(w.fails("open_workspace", {{"path", other.path.string()}}).starts_with("io: "));
    // No database is created in the folder that failed, and the earlier workspace still answers
    // reads.
    EXPECT_FALSE(fs::exists(other.path / "workspace.db"));
    EXPECT_EQ(w.ok("read_note", {{"id", id}})["content"], "still here");
}

TEST(WorkspaceCommands, OpenPurgesOnlyExpiredTrash) {
    WorkspaceHarness w;
    const std::int64_t now = now_ms();
    std::vector<std::string> ids;
    // Notes trashed 31 and 29 days ago are backdated directly in the database, and after the open
    // only the 29-day one remains.
    for (std::int64_t age : {31 * kDay, 29 * kDay}) {
        ids.push_back(w.ok("create_note")["id"]);
        w.ok("delete_note", {{"id", ids.back()}});
        w.sql("UPDATE notes SET deleted_at_ms = ?1 WHERE id = ?2", now - age, ids.back());
    }
    // A trash file that cannot be removed (a folder in its place) does not stop the open.
    const std::string stuck = w.ok("create_note")["id"];
    w.ok("delete_note", {{"id", stuck}});
    w.sql("UPDATE notes SET deleted_at_ms = ?1 WHERE id = ?2", now - 40 * kDay, stuck);
    // The 40-day note's trash file is replaced by a non-empty folder that cannot be removed as a
    // file. The open still succeeds, the note drops out of the trash list and the folder stays on
    // disk.
    const fs::path stuck_file = w.trash() / w.filename(stuck);
    fs::remove(stuck_file);
    fs::create_directory(stuck_file);
    write_file(stuck_file / "inside", "x");

    w.ok("open_workspace", {{"path", w.root}});
    Json trashed = w.ok("list_trashed_notes");
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_EQ(trashed[0]["id"], ids[1]);
    EXPECT_TRUE(fs::is_directory(stuck_file));
}

// Both concurrent opens succeed and the slot ends up holding one of the two roots. New notes land
// in that root's `notes` folder as "Untitled-" plus the first eight characters of the id.
TEST(WorkspaceCommands, TwoOpensInFlight) {
    WorkspaceHarness w;
    test::TempDir a, b;
    auto first = std::async(std::launch::async, [&] {
        return w.h.call_json("open_workspace", {{"path", a.path}});
    });
    auto second = std::async(std::launch::async, [&] {
        return w.h.call_json("open_workspace", {{"path", b.path}});
    });
    ASSERT_TRUE(first.get().has_value());
    ASSERT_TRUE(second.get().has_value());
    std::string root;
    {
        std::lock_guard lock(w.h.state.workspace_mutex);
        root = w.h.state.workspace->root;
    }
    EXPECT_TRUE(root == a.path.string() || root == b.path.string()) << root;
    // The slot's workspace works; the other handle is gone.
    const std::string id = w.ok("create_note")["id"];
    EXPECT_EQ(w.ok("list_notes")[0]["id"], id);
    EXPECT_TRUE(fs::exists(fs::path(root) / "notes" / ("Untitled-" + id.substr(0, 8) + ".md")));
}

TEST(WorkspaceCommands, CommandsGoOnWithThePreviousWorkspaceWhileAnOpenRuns) {
    WorkspaceHarness w;
    test::TempDir next;
    // Opening the folder once first creates its database, so the blocker below has a file to lock.
    ASSERT_TRUE(Workspace::open(next.path.string()));
    // Another connection holds the next workspace's database, so its open waits on the busy timeout.
    auto blocker = Db::open((next.path / "workspace.db").string());
    ASSERT_TRUE(blocker);
    // The exclusive transaction holds the lock, so the async open waits. Meanwhile a command on
    // the old workspace succeeds, and after COMMIT the open completes and replaces the session.
    ASSERT_TRUE(blocker->execute("BEGIN EXCLUSIVE"));
    auto opening = std::async(std::launch::async, [&] {
        return w.h.call_json("open_workspace", {{"path", next.path}});
    });

    w.ok("save_tab_state", {{"tab", Json::array({"n", 0, 0, 0, 0, nullptr, nullptr})}});
    EXPECT_EQ(w.ok("get_session")["tabs"].size(), 1u);
    ASSERT_TRUE(blocker->execute("COMMIT"));
    Json opened = opening.get().value();
    EXPECT_EQ(opened["session"]["tabs"], Json::array());
    EXPECT_EQ(w.ok("get_session")["tabs"], Json::array());
}

TEST(WorkspaceCommands, PickAnswersTheFolderNullOrAClosedChannel) {
    test::Harness h(workspace_commands());
    EXPECT_EQ(h.call("pick_workspace").value(), nullptr); // the harness's picker is cancelled
    // A picker that calls `done` twice gets its first answer used. A picker that drops `done`
    // without calling it answers with the closed-channel error.
    h.app.pick_folder = [](std::function<void(std::optional<std::string>)> done) {
        done(std::string("/some/folder"));
        done(std::string("/again")); // nobody is listening any more
    };
    EXPECT_EQ(h.call("pick_workspace").value(), "/some/folder");
    h.app.pick_folder = [](std::function<void(std::optional<std::string>)>) {
    };
    EXPECT_EQ(h.call("pick_workspace").error(), "receiving on a closed channel");
    // Picking opens nothing.
    EXPECT_EQ(h.call("list_notes").error(), "no workspace open");
}

} // namespace
} // namespace klov
