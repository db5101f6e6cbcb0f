#include "workspace_commands_fixture.h"

#include "workspace/note_files.h"
#include "workspace/notes.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace klov {
namespace {

namespace fs = std::filesystem;
using test::files_in;
using test::read_file;
using test::WorkspaceHarness;
using test::write_file;

std::int64_t mtime_of(const fs::path& path) {
    auto stamp = file_stamp(path);
    EXPECT_TRUE(stamp) << path;
    return stamp ? stamp->mtime_ms : -1;
}

void set_mtime_ms(const fs::path& path, std::int64_t ms) {
    std::timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000}, {ms / 1000, (ms % 1000) * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(TimeRule, CutsTowardZero) {
    EXPECT_EQ(time_ms({1'700'000'000, 123'999'999}), 1'700'000'000'123);
    EXPECT_EQ(time_ms({0, 999'999}), 0);
    EXPECT_EQ(time_ms({-2, 500'000'000}), -1'500); // 1.5 s before 1970
    EXPECT_EQ(time_ms({-1, 999'999}), -999);       // 0.999000001 s before 1970
    EXPECT_EQ(time_ms({std::numeric_limits<std::time_t>::max(), 0}), 0);
    EXPECT_EQ(time_ms({std::numeric_limits<std::time_t>::min(), 0}), 0);
}

TEST(Utf8, LongestValidPrefix) {
    struct Case {
        std::string bytes;
        std::size_t valid;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"plain", 5},
        {"\xEF\xBB\xBFhi", 5},        // a byte-order mark is text
        {"h\xED\x9F\xBF", 4},         // U+D7FF
        {"h\xED\xA0\x80", 1},         // a surrogate
        {"h\xC0\xAF", 1},             // overlong "/"
        {"h\xE0\x9F\xBF", 1},         // overlong three-byte form
        {"h\xF4\x8F\xBF\xBF", 5},     // U+10FFFF
        {"h\xF4\x90\x80\x80", 1},     // beyond U+10FFFF
        {"h\xE2\x82", 1},             // cut short at the end
        {"\xF0\x9F\x99\x82x\x80", 5}, // a lone continuation byte
        {std::string("a\0b", 3), 3},  // NUL is text
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_utf8_prefix(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Notes, CreateAnswersTheEmptyFilesTime) {
    WorkspaceHarness w;
    Json note = w.ok("create_note");
    const std::string id = note["id"];
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(note["title"], "Untitled");
    EXPECT_EQ(note["size"], 0);
    const fs::path file = w.notes() / ("Untitled-" + id.substr(0, 8) + ".md");
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(note["createdMs"], mtime_of(file));
    EXPECT_EQ(note["mtimeMs"], mtime_of(file));
    EXPECT_EQ(w.ok("list_notes"), Json::array({note}));
    EXPECT_EQ(w.ok("read_note", {{"id", id}}),
              (Json{{"id", id}, {"content", ""}, {"mtimeMs", note["mtimeMs"]}, {"size", 0}}));
}

// Newest first, and notes of one time by id, the page's own order, which it then need not sort again.
TEST(Notes, ListIsNewestFirstThenById) {
    WorkspaceHarness w;
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(w.ok("create_note")["id"]);
    w.sql("UPDATE notes SET mtime_ms = 5");
    w.sql("UPDATE notes SET mtime_ms = 9 WHERE id = ?1", ids[2]);
    std::vector<std::string> tied = {ids[0], ids[1], ids[3]};
    std::ranges::sort(tied);
    std::vector<std::string> listed;
    for (const Json& note : w.ok("list_notes"))
        listed.push_back(note["id"]);
    EXPECT_EQ(listed, (std::vector<std::string>{ids[2], tied[0], tied[1], tied[2]}));
}

// A note is its row and its file: when the file cannot be made, the row and its index entry go again, rather
// than leave a note that is listed and found but can never be read.
TEST(Notes, CreateWithoutAFileLeavesNoNote) {
    WorkspaceHarness w;
    fs::remove_all(w.notes());
    EXPECT_TRUE(w.fails("create_note").starts_with("io: "));
    write_file(w.notes(), "a file in the folder's place");
    EXPECT_TRUE(w.fails("create_note").starts_with("io: "));
    EXPECT_EQ(w.ok("list_notes"), Json::array());
    EXPECT_EQ(w.ok("search_notes", {{"query", "untitled"}}), Json::array());

    fs::remove(w.notes());
    fs::create_directory(w.notes());
    Json note = w.ok("create_note");
    EXPECT_EQ(w.ok("list_notes"), Json::array({note}));
}

TEST(Notes, WriteChecksTheModificationTime) {
    WorkspaceHarness w;
    const std::string id = w.ok("create_note")["id"];
    Json saved = w.ok("write_note", {{"id", id}, {"content", "one"}});
    saved = w.ok("write_note", {{"id", id}, {"content", "two"}, {"expectedMtimeMs", nullptr}});
    const fs::path file = w.notes() / ("two-" + id.substr(0, 8) + ".md");
    EXPECT_EQ(saved["mtimeMs"], mtime_of(file));
    saved = w.ok("write_note", {{"id", id}, {"content", "three"}, {"expectedMtimeMs", saved["mtimeMs"]}});
    const fs::path three = w.notes() / ("three-" + id.substr(0, 8) + ".md");

    // Any other time is a conflict, 0 included, and nothing is written.
    std::int64_t disk = saved["mtimeMs"];
    for (std::int64_t expected : {disk - 1, disk + 1, std::int64_t{0}}) {
        EXPECT_EQ(w.fails("write_note", {{"id", id}, {"content", "lost"}, {"expectedMtimeMs", expected}}),
                  "mtime mismatch: disk=" + std::to_string(disk) + ", expected=" + std::to_string(expected));
        EXPECT_EQ(read_file(three), "three");
    }
    // 0 is compared like any other time: a file stamped at 1970 matches it.
    set_mtime_ms(three, 0);
    EXPECT_EQ(w.ok("write_note", {{"id", id}, {"content", "three"}, {"expectedMtimeMs", 0}})["size"], 5);
}

TEST(Notes, WriteFollowsTheTitle) {
    WorkspaceHarness w;
    const std::string id = w.ok("create_note")["id"];
    const std::string suffix = id.substr(0, 8);
    Json saved = w.ok("write_note", {{"id", id}, {"content", "# Groceries\nmilk"}});
    EXPECT_EQ(saved["title"], "Groceries");
    EXPECT_EQ(saved["size"], 16);
    EXPECT_EQ(files_in(w.notes()), std::vector<std::string>{"Groceries-" + suffix + ".md"});
    EXPECT_EQ(read_file(w.notes() / ("Groceries-" + suffix + ".md")), "# Groceries\nmilk");

    // The same first line moves nothing; an empty title falls back to "Untitled".
    w.ok("write_note", {{"id", id}, {"content", "# Groceries\nmilk\neggs"}});
    EXPECT_EQ(files_in(w.notes()), std::vector<std::string>{"Groceries-" + suffix + ".md"});
    for (const char* content : {"#\nbody", "", "   \t\n"}) {
        EXPECT_EQ(w.ok("write_note", {{"id", id}, {"content", content}})["title"], "Untitled");
        EXPECT_EQ(files_in(w.notes()), std::vector<std::string>{"Untitled-" + suffix + ".md"});
    }
    // The answer carries the stored creation time and the file's own time.
    Json listed = w.ok("list_notes")[0];
    EXPECT_EQ(listed["mtimeMs"], mtime_of(w.notes() / ("Untitled-" + suffix + ".md")));
}

TEST(Notes, WriteWhenTheFileOrFolderIsGone) {
    WorkspaceHarness w;
    const std::string id = w.ok("create_note")["id"];
    fs::remove(w.notes() / ("Untitled-" + id.substr(0, 8) + ".md"));
    // No file: the check is skipped and the file is written anew.
    EXPECT_EQ(w.ok("write_note", {{"id", id}, {"content", "back"}, {"expectedMtimeMs", 5}})["title"], "back");
    EXPECT_EQ(read_file(w.notes() / ("back-" + id.substr(0, 8) + ".md")), "back");

    fs::remove_all(w.notes());
    EXPECT_TRUE(w.fails("write_note", {{"id", id}, {"content", "x"}}).starts_with("io: "));
    EXPECT_FALSE(fs::exists(w.notes()));
}

TEST(Notes, FailedWriteKeepsTheOldTextAndLeavesNoTemporaryFile) {
    WorkspaceHarness w;
    const std::string id = w.ok("create_note")["id"];
    w.ok("write_note", {{"id", id}, {"content", "kept"}});
    const fs::path file = w.notes() / ("kept-" + id.substr(0, 8) + ".md");
    // A folder in the file's place cannot be replaced by a file.
    fs::remove(file);
    fs::create_directory(file);
    write_file(file / "inside", "untouched");
    EXPECT_TRUE(w.fails("write_note", {{"id", id}, {"content", "new"}}).starts_with("io: "));
    EXPECT_EQ(files_in(w.notes()), std::vector<std::string>{file.filename().string()});
    EXPECT_EQ(read_file(file / "inside"), "untouched");
}

// A file its user made read-only stays as it is. Root may write any file, so as root the save runs as nobody.
TEST(Notes, WriteLeavesAFileItMayNotWrite) {
    test::TempDir dir;
    const fs::path file = dir.path / "note.md";
    write_file(file, "read-only");
    ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    auto refused = [&] {
        auto replaced = replace_file(file, "new");
        const auto* io = replaced ? nullptr : std::get_if<CommandError::Io>(&replaced.error().error);
        return io != nullptr && io->code == EACCES;
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(refused());
    } else {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const bool dropped =
                ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0;
            ::_exit(dropped && refused() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(read_file(file), "read-only");
    EXPECT_EQ(files_in(dir.path), std::vector<std::string>{"note.md"});
}

TEST(Notes, WriteRefusesANoteWithoutARow) {
    WorkspaceHarness w;
    const std::string id = "3f2a9c1e-8b7d-4c2a-9e1f-0a1b2c3d4e5f";
    EXPECT_EQ(w.fails("write_note", {{"id", id}, {"content", "# Lost"}}), "note " + id + " does not exist");
    EXPECT_TRUE(files_in(w.notes()).empty());
    EXPECT_EQ(w.ok("list_notes"), Json::array());
}

TEST(Notes, WriteOfATrashedNoteStaysInTheTrash) {
    WorkspaceHarness w;
    const std::string id = w.ok("create_note")["id"];
    const std::string suffix = id.substr(0, 8);
    w.ok("write_note", {{"id", id}, {"content", "# Old"}});
    w.ok("delete_note", {{"id", id}});
    w.ok("write_note", {{"id", id}, {"content", "# New\ntext"}});
    EXPECT_TRUE(files_in(w.notes()).empty());
    EXPECT_EQ(files_in(w.trash()), std::vector<std::string>{"New-" + suffix + ".md"});
    EXPECT_EQ(w.ok("read_note", {{"id", id}})["content"], "# New\ntext");
    EXPECT_EQ(w.ok("list_trashed_notes")[0]["title"], "New");
}

TEST(Notes, CountedNamesAndAStrayFileInTheWay) {
    WorkspaceHarness w;
    // Two notes whose ids share their first eight digits compete for one name.
    const std::string a = "3f2a9c1e-0000-4000-8000-00000000000a";
    const std::string b = "3f2a9c1e-0000-4000-8000-00000000000b";
    {
        std::lock_guard lock(w.h.state.workspace_mutex);
        Workspace& ws = *w.h.state.workspace;
        for (const auto& id : {a, b}) {
            ASSERT_TRUE(insert_note(ws, Note{id, "Untitled", 1, 1, 0}, ""));
            write_file(*ws.note_path(id), "");
        }
    }
    w.ok("write_note", {{"id", a}, {"content", "# Plan"}});
    w.ok("write_note", {{"id", b}, {"content", "# Plan"}});
    EXPECT_EQ(w.filename(a), "Plan-3f2a9c1e.md");
    EXPECT_EQ(w.filename(b), "Plan-3f2a9c1e-2.md");
    // A counted name is chosen again on each save, moving nothing.
    w.ok("write_note", {{"id", b}, {"content", "# Plan\nmore"}});
    EXPECT_EQ(w.filename(b), "Plan-3f2a9c1e-2.md");
    EXPECT_EQ(read_file(w.notes() / "Plan-3f2a9c1e-2.md"), "# Plan\nmore");

    // A file that no note names holds the name a title calls for: it is left alone, and the note keeps its
    // name.
    write_file(w.notes() / "Idea-3f2a9c1e.md", "someone else's");
    Json saved = w.ok("write_note", {{"id", a}, {"content", "# Idea"}});
    EXPECT_EQ(saved["title"], "Idea");
    EXPECT_EQ(w.filename(a), "Plan-3f2a9c1e.md");
    EXPECT_EQ(read_file(w.notes() / "Plan-3f2a9c1e.md"), "# Idea");
    EXPECT_EQ(read_file(w.notes() / "Idea-3f2a9c1e.md"), "someone else's");

    // A link put by hand under the new name, pointing at the note's own file, is not the note's file under
    // two names: the save keeps the text under the note's name.
    fs::create_symlink("Plan-3f2a9c1e.md", w.notes() / "Link-3f2a9c1e.md");
    saved = w.ok("write_note", {{"id", a}, {"content", "# Link\nkept"}});
    EXPECT_EQ(saved["title"], "Link");
    EXPECT_EQ(w.filename(a), "Plan-3f2a9c1e.md");
    EXPECT_EQ(w.ok("read_note", {{"id", a}})["content"], "# Link\nkept");
    EXPECT_TRUE(fs::is_symlink(w.notes() / "Link-3f2a9c1e.md"));
}

// What a save killed halfway leaves: its hidden temporary file, or a second link of a note's file under a
// name no row names (a rename or trash move cut short between its link and its unlink). Opening the workspace
// removes exactly these, and nothing that is not provably ours.
TEST(Notes, OpenRemovesWhatASaveCutShortLeft) {
    WorkspaceHarness w;
    const std::string a = w.ok("create_note")["id"];
    w.ok("write_note", {{"id", a}, {"content", "# Plan\ntext"}});
    const std::string b = w.ok("create_note")["id"];
    w.ok("write_note", {{"id", b}, {"content", "# Old\ngone"}});
    w.ok("delete_note", {{"id", b}});
    const std::string a_name = "Plan-" + a.substr(0, 8) + ".md";
    const std::string b_name = "Old-" + b.substr(0, 8) + ".md";

    const std::string temp = ".klov-save-3f2a9c1e-8b7d-4c2a-9e1f-0a1b2c3d4e5f";
    write_file(w.notes() / temp, "# half a sa");
    write_file(w.trash() / ".klov-save-0a1b2c3d-8b7d-4c2a-af1f-0a1b2c3d4e5f", "");
    fs::create_hard_link(w.notes() / a_name, w.notes() / ("Untitled-" + a.substr(0, 8) + ".md"));
    fs::create_hard_link(w.trash() / b_name, w.notes() / b_name);
    fs::create_hard_link(w.notes() / a_name, w.trash() / "Elsewhere.md");
    // Not ours: names off the pattern, a link that is no hard link, two links of a file that no row names,
    // and a folder that merely has the pattern's name.
    const std::vector<std::string> kept = {".klov-save-3f2a9c1e-8b7d-4c2a-9e1f-0a1b2c3d4e5f.md",
                                           ".klov-save-not-a-uuid",
                                           ".klov-save-3F2A9C1E-8B7D-4C2A-9E1F-0A1B2C3D4E5F",
                                           "mine.md",
                                           "mine-too.md",
                                           "link.md"};
    for (const std::string& name : std::vector(kept.begin(), kept.begin() + 4))
        write_file(w.notes() / name, "mine");
    fs::create_hard_link(w.notes() / "mine.md", w.notes() / "mine-too.md");
    fs::create_symlink(a_name, w.notes() / "link.md");
    fs::create_directory(w.trash() / ".klov-save-1a1b2c3d-8b7d-4c2a-9e1f-0a1b2c3d4e5f");

    w.ok("open_workspace", {{"path", w.root}});
    std::vector<std::string> expected = kept;
    expected.push_back(a_name);
    std::ranges::sort(expected);
    EXPECT_EQ(files_in(w.notes()), expected);
    EXPECT_EQ(files_in(w.trash()),
              (std::vector<std::string>{".klov-save-1a1b2c3d-8b7d-4c2a-9e1f-0a1b2c3d4e5f", b_name}));
    EXPECT_EQ(w.ok("read_note", {{"id", a}})["content"], "# Plan\ntext");
    EXPECT_EQ(read_file(w.trash() / b_name), "# Old\ngone");
}

TEST(Notes, ReadDecodesStrictUtf8) {
    WorkspaceHarness w;
    const std::string id = w.ok("create_note")["id"];
    const fs::path file = w.notes() / ("Untitled-" + id.substr(0, 8) + ".md");
    write_file(file, "0123456789\xFF rest");
    EXPECT_EQ(w.fails("read_note", {{"id", id}}), "invalid utf-8 at offset 10");
    write_file(file, "\xEF\xBB\xBF# Title");
    Json read = w.ok("read_note", {{"id", id}, {"limit", 1}});
    EXPECT_EQ(read["content"], "\xEF\xBB\xBF# Title");
    EXPECT_EQ(read["size"], 10);
    fs::remove(file);
    EXPECT_TRUE(w.fails("read_note", {{"id", id}}).starts_with("io: "));
}

// A note file replaced by something that is not a regular file must neither hold the workspace lock for ever
// (a FIFO without a writer) nor be read without end (a link to an endless device): it answers the
// not-a-regular-file error, and the other commands, search included, go on.
TEST(Notes, ReadRefusesWhatIsNotARegularFile) {
    WorkspaceHarness w;
    const std::string id = w.ok("create_note")["id"];
    w.ok("write_note", {{"id", id}, {"content", "# Odd\nbody"}});
    const fs::path file = w.notes() / ("Odd-" + id.substr(0, 8) + ".md");
    const std::string expected = "file is not a regular file: " + file.string();
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    auto read = std::async(std::launch::async, [&] { return w.h.call_json("read_note", {{"id", id}}); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "read_note hangs on a FIFO";
    EXPECT_EQ(read.get().error(), expected);
    EXPECT_EQ(w.ok("search_notes", {{"query", "odd"}}).size(), 1u);
    EXPECT_EQ(w.ok("list_notes").size(), 1u);

    fs::remove(file);
    fs::create_symlink("/dev/zero", file);
    EXPECT_EQ(w.fails("read_note", {{"id", id}}), expected);
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(w.fails("read_note", {{"id", id}}), expected);
}

TEST(Notes, ListLeavesTrashOutLatestFirst) {
    WorkspaceHarness w;
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(w.ok("create_note")["id"]);
    w.sql("UPDATE notes SET mtime_ms = 100 WHERE id = ?1", ids[0]);
    w.sql("UPDATE notes SET mtime_ms = 300 WHERE id = ?1", ids[1]);
    w.sql("UPDATE notes SET mtime_ms = 200 WHERE id = ?1", ids[2]);
    w.ok("delete_note", {{"id", ids[2]}});
    Json listed = w.ok("list_notes");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], ids[1]);
    EXPECT_EQ(listed[1]["id"], ids[0]);

    std::lock_guard lock(w.h.state.workspace_mutex);
    auto missing = get_note(*w.h.state.workspace, "nobody");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "sqlite: Query returned no rows");
}

TEST(Notes, NoteJsonKeepsItsKeyOrder) {
    EXPECT_EQ(Json(Note{"i", "t", -1, 2, 3}).dump(),
              R"({"id":"i","title":"t","createdMs":-1,"mtimeMs":2,"size":3})");
}

} // namespace
} // namespace klov
