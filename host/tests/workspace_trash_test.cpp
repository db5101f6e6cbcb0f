#include "workspace_commands_fixture.h"

#include "workspace/notes.h"
#include "workspace/trash.h"

#include <gtest/gtest.h>

namespace klov {
namespace {

namespace fs = std::filesystem;
using test::files_in;
using test::read_file;
using test::WorkspaceHarness;
using test::write_file;

constexpr std::int64_t kDay = 24 * 60 * 60 * 1000;

// A note saved with the given text; answers its id.
std::string saved_note(WorkspaceHarness& w, const std::string& content) {
    std::string id = w.ok("create_note")["id"];
    w.ok("write_note", {{"id", id}, {"content", content}});
    return id;
}

TEST(Trash, DeleteMovesTheFileAndForgetsTheTab) {
    WorkspaceHarness w;
    const std::string id = saved_note(w, "# Gone\nbody");
    const std::string name = "Gone-" + id.substr(0, 8) + ".md";
    w.ok("save_tab_state", {{"tab", Json::array({id, 0, 0, 0, 0, nullptr, nullptr})}});
    const std::int64_t before = now_ms();
    EXPECT_EQ(w.ok("delete_note", {{"id", id}}), nullptr);
    EXPECT_TRUE(files_in(w.notes()).empty());
    EXPECT_EQ(read_file(w.trash() / name), "# Gone\nbody");
    EXPECT_EQ(w.ok("list_notes"), Json::array());
    EXPECT_EQ(w.ok("get_session")["tabs"], Json::array());
    Json trashed = w.ok("list_trashed_notes");
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_EQ(trashed[0]["id"], id);
    EXPECT_EQ(trashed[0]["title"], "Gone");
    EXPECT_EQ(trashed[0]["size"], 11);
    EXPECT_GE(trashed[0]["deletedAtMs"].get<std::int64_t>(), before);
    EXPECT_EQ(w.ok("search_notes", {{"query", "gone"}}), Json::array());

    // Trashing again moves nothing and stamps a new time.
    w.sql("UPDATE notes SET deleted_at_ms = 5 WHERE id = ?1", id);
    w.ok("delete_note", {{"id", id}});
    EXPECT_GE(w.ok("list_trashed_notes")[0]["deletedAtMs"].get<std::int64_t>(), before);
    EXPECT_EQ(files_in(w.trash()), std::vector<std::string>{name});
}

TEST(Trash, DeleteWithoutAFileOrARow) {
    WorkspaceHarness w;
    const std::string id = saved_note(w, "# Missing");
    fs::remove(w.notes() / ("Missing-" + id.substr(0, 8) + ".md"));
    EXPECT_EQ(w.ok("delete_note", {{"id", id}}), nullptr);
    EXPECT_EQ(w.ok("list_trashed_notes").size(), 1u);

    // An id without a row moves only a file named after the id.
    const std::string stray = "3f2a9c1e-8b7d-4c2a-9e1f-0a1b2c3d4e5f";
    write_file(w.notes() / (stray + ".md"), "stray");
    EXPECT_EQ(w.ok("delete_note", {{"id", stray}}), nullptr);
    EXPECT_EQ(read_file(w.trash() / (stray + ".md")), "stray");
    EXPECT_EQ(w.ok("list_trashed_notes").size(), 1u);
}

// An id without a row leads to the file named after it. When a row names that file as another note's, it is
// that note's file: no command on the stray id moves or removes it. Nor does trashing a note that is already
// in the trash take a file of its name from `notes`: that file is not the note's.
TEST(Trash, AnotherNotesFileIsNeverTaken) {
    WorkspaceHarness w;
    const std::string a = saved_note(w, "# hello\nA's text");
    const std::string name = "hello-" + a.substr(0, 8) + ".md";
    for (const char* command : {"delete_note", "hard_delete_note", "purge_trashed_note"}) {
        EXPECT_EQ(w.ok(command, {{"id", "hello-" + a.substr(0, 8)}}), nullptr) << command;
        EXPECT_EQ(read_file(w.notes() / name), "# hello\nA's text") << command;
    }
    EXPECT_TRUE(files_in(w.trash()).empty());
    EXPECT_EQ(w.ok("read_note", {{"id", a}})["content"], "# hello\nA's text");

    w.ok("delete_note", {{"id", a}});
    fs::remove(w.trash() / name);
    write_file(w.notes() / name, "someone else's");
    EXPECT_EQ(w.ok("delete_note", {{"id", a}}), nullptr);
    EXPECT_EQ(read_file(w.notes() / name), "someone else's");
    EXPECT_TRUE(files_in(w.trash()).empty());
    EXPECT_EQ(w.ok("list_trashed_notes").size(), 1u);
}

TEST(Trash, DeleteNeverReplacesAFileInTheTrash) {
    WorkspaceHarness w;
    const std::string id = saved_note(w, "# Keep");
    const std::string name = "Keep-" + id.substr(0, 8) + ".md";
    write_file(w.trash() / name, "put there by hand");
    EXPECT_EQ(w.fails("delete_note", {{"id", id}}), io_error(EEXIST).message());
    EXPECT_EQ(read_file(w.trash() / name), "put there by hand");
    EXPECT_EQ(read_file(w.notes() / name), "# Keep");
    EXPECT_EQ(w.ok("list_notes").size(), 1u);
}

TEST(Trash, RestoreTakesACountedNameWhenItsOwnIsHeld) {
    WorkspaceHarness w;
    const std::string id = saved_note(w, "# Plan");
    const std::string suffix = id.substr(0, 8);
    w.ok("delete_note", {{"id", id}});
    // The trashed note's file is under an older name, and another note (its id sharing the first eight
    // digits) has since taken the name the title gives.
    w.sql("UPDATE notes SET filename = ?1 WHERE id = ?2", "Old-" + suffix + ".md", id);
    fs::rename(w.trash() / ("Plan-" + suffix + ".md"), w.trash() / ("Old-" + suffix + ".md"));
    const std::string other = suffix + "-0000-4000-8000-000000000000";
    {
        std::lock_guard lock(w.h.state.workspace_mutex);
        ASSERT_TRUE(insert_note(*w.h.state.workspace, Note{other, "Plan", 1, 1, 0}, ""));
    }
    write_file(w.notes() / ("Plan-" + suffix + ".md"), "other");
    const std::int64_t before = now_ms();
    Json restored = w.ok("restore_note", {{"id", id}});
    EXPECT_EQ(restored["id"], id);
    EXPECT_EQ(restored["title"], "Plan");
    EXPECT_GE(restored["mtimeMs"].get<std::int64_t>(), before);
    EXPECT_EQ(w.filename(id), "Plan-" + suffix + "-2.md");
    EXPECT_EQ(read_file(w.notes() / ("Plan-" + suffix + "-2.md")), "# Plan");
    EXPECT_EQ(read_file(w.notes() / ("Plan-" + suffix + ".md")), "other");
    EXPECT_TRUE(files_in(w.trash()).empty());
    EXPECT_EQ(w.ok("list_notes")[0]["id"], id);
    EXPECT_EQ(w.ok("list_trashed_notes"), Json::array());
}

// Files that no note names (a copy, another program's) hold the name the restored note's title gives and its
// first counted variant: they stay as they are, and the note comes back under the first name free both among
// the notes and on disk.
TEST(Trash, RestoreStepsAroundFilesNoNoteNames) {
    WorkspaceHarness w;
    const std::string id = saved_note(w, "# Plan\ntext");
    const std::string stem = "Plan-" + id.substr(0, 8);
    w.ok("delete_note", {{"id", id}});
    write_file(w.notes() / (stem + ".md"), "a copy");
    write_file(w.notes() / (stem + "-2.md"), "another copy");
    EXPECT_EQ(w.ok("restore_note", {{"id", id}})["title"], "Plan");
    EXPECT_EQ(w.filename(id), stem + "-3.md");
    EXPECT_EQ(read_file(w.notes() / (stem + "-3.md")), "# Plan\ntext");
    EXPECT_EQ(w.ok("read_note", {{"id", id}})["content"], "# Plan\ntext");
    EXPECT_TRUE(files_in(w.trash()).empty());
    EXPECT_EQ(w.ok("list_trashed_notes"), Json::array());

    // The note's saves keep to its own file.
    w.ok("write_note", {{"id", id}, {"content", "# Plan\nmore"}});
    EXPECT_EQ(read_file(w.notes() / (stem + "-3.md")), "# Plan\nmore");
    EXPECT_EQ(read_file(w.notes() / (stem + ".md")), "a copy");
    EXPECT_EQ(read_file(w.notes() / (stem + "-2.md")), "another copy");
    EXPECT_EQ(files_in(w.notes()).size(), 3u);
}

TEST(Trash, RestoreWithoutAFileAndOfALiveNote) {
    WorkspaceHarness w;
    const std::string id = saved_note(w, "# Here");
    const std::string name = "Here-" + id.substr(0, 8) + ".md";
    w.ok("delete_note", {{"id", id}});
    fs::remove(w.trash() / name);
    EXPECT_EQ(w.ok("restore_note", {{"id", id}})["title"], "Here");
    EXPECT_EQ(w.ok("list_notes").size(), 1u);

    // A live note whose stored name no longer matches its title keeps its file and name.
    const std::string live = saved_note(w, "# Live");
    w.sql("UPDATE notes SET title = 'Renamed' WHERE id = ?1", live);
    const std::string live_name = w.filename(live);
    Json answered = w.ok("restore_note", {{"id", live}});
    EXPECT_EQ(answered["title"], "Renamed");
    EXPECT_EQ(w.filename(live), live_name);
    EXPECT_EQ(w.ok("read_note", {{"id", live}})["content"], "# Live");

    EXPECT_EQ(w.fails("restore_note", {{"id", "nobody"}}), "sqlite: Query returned no rows");
}

TEST(Trash, PurgeAndHardDeleteEndNotesInEitherState) {
    WorkspaceHarness w;
    const std::string live = saved_note(w, "# Live");
    const std::string trashed = saved_note(w, "# Trashed");
    w.ok("save_tab_state", {{"tab", Json::array({live, 0, 0, 0, 0, nullptr, nullptr})}});
    w.ok("delete_note", {{"id", trashed}});
    EXPECT_EQ(w.ok("purge_trashed_note", {{"id", live}}), nullptr);
    EXPECT_EQ(w.ok("hard_delete_note", {{"id", trashed}}), nullptr);
    EXPECT_TRUE(files_in(w.notes()).empty());
    EXPECT_TRUE(files_in(w.trash()).empty());
    EXPECT_EQ(w.ok("list_notes"), Json::array());
    EXPECT_EQ(w.ok("list_trashed_notes"), Json::array());
    EXPECT_EQ(w.ok("get_session")["tabs"], Json::array());
    EXPECT_EQ(w.ok("hard_delete_note", {{"id", "nobody"}}), nullptr);
    EXPECT_EQ(w.ok("search_notes", {{"query", "live"}}), Json::array());

    // A name that would lead outside the folders removes no file, yet the note still goes.
    const std::string odd = saved_note(w, "# Odd");
    const fs::path outside = fs::path(w.root) / "outside.md";
    write_file(outside, "not a note");
    w.sql("UPDATE notes SET filename = '../outside.md' WHERE id = ?1", odd);
    for (const char* command : {"hard_delete_note", "purge_trashed_note"})
        EXPECT_EQ(w.ok(command, {{"id", "../outside"}}), nullptr) << command;
    EXPECT_EQ(w.ok("hard_delete_note", {{"id", odd}}), nullptr);
    EXPECT_EQ(w.ok("list_notes"), Json::array());
    EXPECT_EQ(read_file(outside), "not a note");
}

TEST(Trash, PurgeCutoffIsStrict) {
    WorkspaceHarness w;
    const std::int64_t now = 100 * kDay;
    std::vector<std::string> ids;
    for (std::int64_t age : {31 * kDay, 30 * kDay, 29 * kDay}) {
        ids.push_back(saved_note(w, "# Note"));
        w.ok("delete_note", {{"id", ids.back()}});
        w.sql("UPDATE notes SET deleted_at_ms = ?1 WHERE id = ?2", now - age, ids.back());
    }
    std::lock_guard lock(w.h.state.workspace_mutex);
    Workspace& ws = *w.h.state.workspace;
    EXPECT_EQ(purge_expired_trash(ws, trash_cutoff(now)), 1);
    auto left = list_trashed_notes(ws);
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 2u);
    EXPECT_EQ((*left)[0].id, ids[2]);
    EXPECT_EQ((*left)[1].id, ids[1]);
    EXPECT_EQ(files_in(w.trash()).size(), 2u);
    // The cutoff saturates instead of wrapping.
    EXPECT_EQ(trash_cutoff(std::numeric_limits<std::int64_t>::min() + 5),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(trash_cutoff(0), -TRASH_RETENTION_MS);
}

TEST(Trash, RevealOfAMissingFile) {
    WorkspaceHarness w;
    const std::string id = saved_note(w, "# Shown");
    const fs::path file = w.notes() / ("Shown-" + id.substr(0, 8) + ".md");
    fs::remove(file);
    EXPECT_EQ(w.fails("reveal_note", {{"id", id}}), "note " + file.string() + " is not on disk");
    w.ok("delete_note", {{"id", id}});
    EXPECT_EQ(w.fails("reveal_note", {{"id", id}}),
              "note " + (w.trash() / file.filename()).string() + " is not on disk");
}

TEST(Trash, TrashedNoteJsonKeepsItsKeyOrder) {
    EXPECT_EQ(Json(TrashedNote{"i", "t", -5, 7}).dump(),
              R"({"id":"i","title":"t","deletedAtMs":-5,"size":7})");
}

} // namespace
} // namespace klov
