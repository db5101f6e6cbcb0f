/*
 * Checks how notes get their file names and where their files live: the pure naming helpers first,
 * then a fixture that opens a Workspace in a temporary folder and plants raw `notes` rows. Those
 * rows feed `filename_taken` and `unique_filename`, which pick counted names, and
 * `note_path`/`trash_path`, which turn a row into a path or refuse it. `place_note_file` joins a
 * rename on disk to a caller's record step, and the backfill tests open workspaces with an older
 * table so that opening must name every row and move the files that are found.
 */
#include "workspace/note_files.h"
#include "workspace/workspace.h"

#include "test_support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace klov {
namespace {

namespace fs = std::filesystem;

// Its first eight characters, "3f2a9c1e", are the suffix that every expected name below ends with.
const std::string ID = "3f2a9c1e-8b7d-4c2a-9e1f-0a1b2c3d4e5f";
// Shares ID's first eight characters, so both notes get the same suffix and can compete for one
// name.
const std::string ID_SAME_PREFIX = "3f2a9c1e-0000-4000-8000-000000000000";

// Builds the long titles used to probe the slug's length cap.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Binary mode keeps the bytes exactly as written, so the tests can compare file contents byte for
// byte.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, so it flushes and closes at the end of this statement, before any
// later read.
void write_file(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The table shows the rules: each run of characters that are neither letters, digits nor "_"
// becomes one hyphen, and hyphens at either end are dropped. A slug that ends up empty becomes
// "untitled", and the length is capped at 50 characters, not bytes.
TEST(SlugifyTitle, Cases) {
    struct Case {
        std::string title;
        std::string slug;
    };
    // Cap example: 49 "a", a space and "b" make 51 characters, the space turns into a hyphen at
    // position 50, and the cut keeps that hyphen.
    const std::vector<Case> cases = {
        {"Meeting notes: Q3/Q4", "Meeting-notes-Q3-Q4"},
        {"", "untitled"},
        {"---", "untitled"},
        {"!!!", "untitled"},
        {"🙂", "untitled"},
        {"Untitled", "Untitled"},
        {"Q&A!", "Q-A"},
        {"  lead", "lead"},
        {"a_b", "a_b"},
        {"x.y", "x-y"},
        {"a -- b", "a-b"},
        {"회의록 2024", "회의록-2024"},
        {"x\u00b2", "x\u00b2"},                           // superscript two: general category No
        {"\u216b \u00bd \u0663", "\u216b-\u00bd-\u0663"}, // Nl, No, Nd
        {"漢字 かな", "漢字-かな"},
        {"Café", "Café"},
        {"e\u0301x", "e-x"}, // a combining mark without the Alphabetic property
        {"a\tb\nc\rd", "a-b-c-d"},
        {"a🙂b", "a-b"},
        {"abc!!!", "abc"},
        {"_", "_"},
        {repeat("a", 60), repeat("a", 50)},
        {repeat("a", 49) + " b", repeat("a", 49) + "-"},
        {repeat("가", 60), repeat("가", 50)},
        {repeat("𠀀", 51), repeat("𠀀", 50)}, // astral letters count once each
    };
    for (const auto& c : cases)
        EXPECT_EQ(slugify_title(c.title), c.slug) << c.title;
}

// Per the cases, only ASCII letters and digits are kept, in their own case and order, and at most
// eight of them.
TEST(IdSuffix, Cases) {
    struct Case {
        std::string id;
        std::string suffix;
    };
    const std::vector<Case> cases = {
        {ID, "3f2a9c1e"}, {"ab-cd", "abcd"},          {"", ""},
        {"---", ""},      {"ABCDEFGHIJ", "ABCDEFGH"}, {"a-b-c-d-e-f-g-h-i", "abcdefgh"},
        {"한글12", "12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(id_suffix(c.id), c.suffix) << c.id;
}

// An empty suffix leaves the slug without a hyphen. A slug that kept its trailing hyphen after the
// cut gets a second one before the suffix.
TEST(NoteFilename, Cases) {
    EXPECT_EQ(note_filename("Meeting notes: Q3/Q4", ID), "Meeting-notes-Q3-Q4-3f2a9c1e.md");
    EXPECT_EQ(note_filename("x", ""), "x.md");
    EXPECT_EQ(note_filename("", "---"), "untitled.md");
    EXPECT_EQ(note_filename(repeat("a", 49) + " b", ID), repeat("a", 49) + "--3f2a9c1e.md");
}

// Every test that uses this fixture gets a fresh folder and a freshly opened workspace.
struct NoteFilesTest : ::testing::Test {
    // Declared before `ws`, so the folder exists when `ws`'s initializer opens the workspace;
    // members are built in declaration order.
    test::TempDir dir;
    Workspace ws = open_workspace();

    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void.
    Workspace open_workspace() {
        auto opened = Workspace::open(dir.path.string());
        EXPECT_TRUE(opened) << opened.error().message();
        return std::move(*opened);
    }

    // Writes a row directly and skips the workspace's own logic. A nullopt filename binds NULL,
    // and a set `deleted_at_ms` marks the note as trashed.
    void insert(const std::string& id, std::optional<std::string> filename,
                std::optional<std::int64_t> deleted_at_ms = std::nullopt) {
        auto inserted =
            ws.conn.execute("INSERT INTO notes (id, title, created_ms, mtime_ms, size, deleted_at_ms, "
                            "filename) VALUES (?1, 'T', 1, 1, 0, ?2, ?3)",
                            id, deleted_at_ms, filename);
        ASSERT_TRUE(inserted) << inserted.error().message();
    }

    fs::path notes() const { return dir.path / "notes"; }
    fs::path trash() const { return dir.path / "trash"; }
};

// The second argument exempts one note's own row. Any other id, or none, counts every row, trashed
// rows included.
TEST_F(NoteFilesTest, FilenameTakenCountsOtherNotesOnly) {
    insert(ID, "Plan-3f2a9c1e.md");
    insert("trashed", "Old-trashed.md", 5);
    EXPECT_TRUE(ws.filename_taken("Plan-3f2a9c1e.md", std::nullopt));
    EXPECT_FALSE(ws.filename_taken("Plan-3f2a9c1e.md", ID));
    EXPECT_TRUE(ws.filename_taken("Plan-3f2a9c1e.md", "someone-else"));
    EXPECT_TRUE(ws.filename_taken("Old-trashed.md", std::nullopt));    // trashed notes hold their names too
    EXPECT_FALSE(ws.filename_taken("plan-3f2a9c1e.md", std::nullopt)); // byte-exact, case-sensitive
}

// The counter starts at 2. Each candidate is checked against the rows, skipping the excluded id.
TEST_F(NoteFilesTest, UniqueFilenameCountsCollisions) {
    EXPECT_EQ(ws.unique_filename("Plan", ID, std::nullopt), "Plan-3f2a9c1e.md");
    insert(ID, "Plan-3f2a9c1e.md");
    // A note keeps its own base name when it is excluded, and collides with it when not.
    EXPECT_EQ(ws.unique_filename("Plan", ID, ID), "Plan-3f2a9c1e.md");
    EXPECT_EQ(ws.unique_filename("Plan", ID, std::nullopt), "Plan-3f2a9c1e-2.md");
    // Another note with the same first eight digits and the same slug gets the counters in turn.
    EXPECT_EQ(ws.unique_filename("Plan!", ID_SAME_PREFIX, ID_SAME_PREFIX), "Plan-3f2a9c1e-2.md");
    insert(ID_SAME_PREFIX, "Plan-3f2a9c1e-2.md");
    // The base name and "-2" are both held, so the third note gets "-3".
    EXPECT_EQ(ws.unique_filename("Plan", "3f2a9c1e-third", "3f2a9c1e-third"), "Plan-3f2a9c1e-3.md");
    // A free counter below a taken one is found first.
    insert("3f2a9c1e-fourth", "Plan-3f2a9c1e-4.md");
    // "-4" is taken and "-3" is free, so the scan upward from 2 returns "-3" first.
    EXPECT_EQ(ws.unique_filename("Plan", "3f2a9c1e-third", std::nullopt), "Plan-3f2a9c1e-3.md");
    EXPECT_EQ(ws.unique_filename("Other", ID, std::nullopt), "Other-3f2a9c1e.md");
}

// Holds the base name and every counter up to MAX_NAME_COUNTER, then checks that the name given
// still belongs to no row.
TEST_F(NoteFilesTest, UniqueFilenamePastEveryCounterIsStillUnique) {
    // One transaction for the thousand rows keeps the fixture quick.
    auto filled = ws.conn.deferred_transaction([&]() -> Result<void> {
        insert("holder-1", "Plan-3f2a9c1e.md");
        for (int n = 2; n <= MAX_NAME_COUNTER; ++n)
            insert("holder-" + std::to_string(n), "Plan-3f2a9c1e-" + std::to_string(n) + ".md");
        return {};
    });
    ASSERT_TRUE(filled);
    std::string name = ws.unique_filename("Plan", ID, ID);
    EXPECT_EQ(name, "Plan-3f2a9c1e-1000.md");
    EXPECT_FALSE(ws.filename_taken(name, std::nullopt));
    insert(ID, name);
    // Once that name is stored, the next request gets the number after it.
    EXPECT_EQ(ws.unique_filename("Plan", "3f2a9c1e-next", std::nullopt), "Plan-3f2a9c1e-1001.md");
}

// A missing row, a NULL filename and an empty filename all fall back to "<id>.md". A trashed row's
// `note_path` points into the trash, and `trash_path` always points into the trash.
TEST_F(NoteFilesTest, PathsFollowRowsAndTrashState) {
    insert("live-named", "Live-livename.md");
    insert("live-nameless", std::nullopt);
    insert("live-empty", "");
    insert("trashed-named", "Gone-trashedn.md", 7);
    insert("trashed-nameless", std::nullopt, 7);

    struct Case {
        std::string id;
        fs::path note_path;
        fs::path trash_path;
    };
    const std::vector<Case> cases = {
        {ID, notes() / (ID + ".md"), trash() / (ID + ".md")}, // no row
        {"live-named", notes() / "Live-livename.md", trash() / "Live-livename.md"},
        {"live-nameless", notes() / "live-nameless.md", trash() / "live-nameless.md"},
        {"live-empty", notes() / "live-empty.md", trash() / "live-empty.md"},
        {"trashed-named", trash() / "Gone-trashedn.md", trash() / "Gone-trashedn.md"},
        {"trashed-nameless", trash() / "trashed-nameless.md", trash() / "trashed-nameless.md"},
    };
    for (const auto& c : cases) {
        auto note = ws.note_path(c.id);
        auto in_trash = ws.trash_path(c.id);
        ASSERT_TRUE(note && in_trash) << c.id;
        EXPECT_EQ(*note, c.note_path) << c.id;
        EXPECT_EQ(*in_trash, c.trash_path) << c.id;
    }
}

// Ids with separators, dot names, an empty id, an embedded NUL or an absolute path are refused
// with a message error, not an io error. The file outside the notes folder must stay untouched.
TEST_F(NoteFilesTest, UnsafeIdsBuildNoPath) {
    write_file(dir.path / "escape.md", "keep");
    const std::vector<std::string> ids = {"../escape", "a/b", "a\\b", ".", "..", "", std::string("a\0b", 3),
                                          "/abs"};
    for (const auto& id : ids) {
        auto note = ws.note_path(id);
        auto in_trash = ws.trash_path(id);
        ASSERT_FALSE(note) << id;
        ASSERT_FALSE(in_trash) << id;
        EXPECT_TRUE(note.error().message().starts_with("invalid note id \"")) << note.error().message();
        EXPECT_TRUE(std::holds_alternative<CommandError::Message>(note.error().error));
    }
    EXPECT_EQ(read_file(dir.path / "escape.md"), "keep");
}

// The stored name is checked too, not just the id, and both path builders refuse it.
TEST_F(NoteFilesTest, StoredNameThatLeavesTheFolderIsRefused) {
    insert("tampered", "../../outside.md");
    auto note = ws.note_path("tampered");
    ASSERT_FALSE(note);
    EXPECT_EQ(note.error().message(), "stored file name \"../../outside.md\" is not a plain file name");
    EXPECT_FALSE(ws.trash_path("tampered"));
}

// When the target exists, nothing is replaced and both files keep their text. A missing source
// gives an io error.
TEST_F(NoteFilesTest, RenameNoReplaceKeepsAnExistingFile) {
    write_file(notes() / "a.md", "A");
    write_file(notes() / "b.md", "B");
    auto refused = rename_no_replace(notes() / "a.md", notes() / "b.md");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "io: File exists (os error 17)");
    EXPECT_EQ(read_file(notes() / "a.md"), "A");
    EXPECT_EQ(read_file(notes() / "b.md"), "B");

    ASSERT_TRUE(rename_no_replace(notes() / "a.md", notes() / "c.md"));
    EXPECT_FALSE(fs::exists(notes() / "a.md"));
    EXPECT_EQ(read_file(notes() / "c.md"), "A");

    auto missing = rename_no_replace(notes() / "a.md", notes() / "d.md");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(std::holds_alternative<CommandError::Io>(missing.error().error));
}

// Sets up the base name held by a file on disk with no row, and "-2" held by a row with no file.
TEST_F(NoteFilesTest, PlaceNoteFileStepsAroundAHandMadeFile) {
    insert(ID, std::nullopt);
    insert("3f2a9c1e-other", "Plan-3f2a9c1e-2.md");
    write_file(notes() / (ID + ".md"), "note text");
    write_file(notes() / "Plan-3f2a9c1e.md", "hand-made");

    std::vector<std::string> recorded;
    auto record = [&](const std::string& name) -> Result<void> {
        recorded.push_back(name);
        return {};
    };
    // The record callback is called with the name chosen, after the move.
    auto placed = ws.place_note_file(notes() / (ID + ".md"), notes(), "Plan", ID, record);
    ASSERT_TRUE(placed) << placed.error().message();
    // The base name is held on disk, "-2" by another note: the first name free in both is "-3".
    EXPECT_EQ(recorded, std::vector<std::string>{"Plan-3f2a9c1e-3.md"});
    EXPECT_EQ(read_file(notes() / "Plan-3f2a9c1e.md"), "hand-made");
    EXPECT_EQ(read_file(notes() / "Plan-3f2a9c1e-3.md"), "note text");
    EXPECT_FALSE(fs::exists(notes() / (ID + ".md")));

    // Nothing to move: the name is chosen and recorded, and nothing on disk changes.
    recorded.clear();
    // Nothing is moved here, and the base name is recorded even though the hand-made file still
    // holds it on disk.
    ASSERT_TRUE(ws.place_note_file(notes() / "missing.md", notes(), "Plan", ID, record));
    EXPECT_EQ(recorded, std::vector<std::string>{"Plan-3f2a9c1e.md"});

    // A record that fails undoes the move to the counted name: the file keeps its old name and no other.
    write_file(notes() / "from.md", "moving");
    auto refused =
        ws.place_note_file(notes() / "from.md", notes(), "Plan", ID, [](const std::string&) -> Result<void> {
            return std::unexpected(message_error("no"));
        });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "no");
    EXPECT_EQ(read_file(notes() / "from.md"), "moving");
    EXPECT_FALSE(fs::exists(notes() / "Plan-3f2a9c1e-4.md"));
}

// A workspace written before file names were stored: a five-column `notes` table and files under the
// default names.
TEST(BackfillFilenames, RepairsAnOldWorkspace) {
    // Four rows cover a note with a file, its twin with the same slug and suffix, a note without a
    // file, and a note whose target name is already held on disk.
    test::TempDir dir;
    const fs::path notes = dir.path / "notes";
    fs::create_directories(notes);
    const std::string with_file = ID;
    const std::string twin = ID_SAME_PREFIX; // same title, same first eight digits
    const std::string without_file = "7b000000-1111-4222-8333-444444444444";
    const std::string blocked = "9c000000-1111-4222-8333-444444444444";
    {
        auto db = Db::open((dir.path / "workspace.db").string());
        ASSERT_TRUE(db);
        ASSERT_TRUE(
            db->exec("CREATE TABLE notes (id TEXT PRIMARY KEY, title TEXT NOT NULL, created_ms INTEGER NOT "
                     "NULL, mtime_ms INTEGER NOT NULL, size INTEGER NOT NULL);"));
        for (const auto& [id, title] : std::vector<std::pair<std::string, std::string>>{
                 {with_file, "Plan"}, {twin, "Plan"}, {without_file, "Empty"}, {blocked, "Blocked"}}) {
            ASSERT_TRUE(db->execute("INSERT INTO notes VALUES (?1, ?2, 1, 2, 3)", id, title));
        }
    }
    write_file(notes / (with_file + ".md"), "plan one");
    write_file(notes / (twin + ".md"), "plan two");
    write_file(notes / (blocked + ".md"), "blocked note");
    // This hand-made file holds Blocked's base name, which pushes that note to "-2" below.
    write_file(notes / "Blocked-9c000000.md", "put here by hand");
    // These notes count as live, so a file under a default name in the trash is no note's file and stays.
    fs::create_directories(dir.path / "trash");
    write_file(dir.path / "trash" / (without_file + ".md"), "stray");

    auto ws = Workspace::open(dir.path.string());
    ASSERT_TRUE(ws) << ws.error().message();

    auto names = ws->conn.query("SELECT id, filename FROM notes ORDER BY id", [](const Row& row) {
        return std::pair{row.text(0), row.optional_text(1)};
    });
    ASSERT_TRUE(names);
    std::map<std::string, std::optional<std::string>> by_id(names->begin(), names->end());
    // A row without a file still gets a name, but no file is created for it, as a later check
    // confirms.
    EXPECT_EQ(by_id[without_file], "Empty-7b000000.md");
    EXPECT_EQ(by_id[blocked], "Blocked-9c000000-2.md");
    // The twins get the base name and the counter 2, in whichever order the rows came.
    std::set<std::string> plans{*by_id[with_file], *by_id[twin]};
    EXPECT_EQ(plans, (std::set<std::string>{"Plan-3f2a9c1e.md", "Plan-3f2a9c1e-2.md"}));

    // Each file that was moved keeps its text, sits in the notes folder and no longer has its
    // default name.
    for (const auto& [id, text] : std::vector<std::pair<std::string, std::string>>{
             {with_file, "plan one"}, {twin, "plan two"}, {blocked, "blocked note"}}) {
        auto path = ws->note_path(id);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->parent_path(), notes);
        EXPECT_EQ(read_file(*path), text) << id;
        EXPECT_FALSE(fs::exists(notes / (id + ".md"))) << id;
    }
    EXPECT_FALSE(fs::exists(notes / "Empty-7b000000.md"));
    EXPECT_EQ(read_file(dir.path / "trash" / (without_file + ".md")), "stray");
    EXPECT_EQ(read_file(notes / "Blocked-9c000000.md"), "put here by hand");

    // Every row has its name now: a second open finds nothing to repair and moves nothing.
    auto files_before = std::distance(fs::directory_iterator(notes), fs::directory_iterator());
    ws = Workspace::open(dir.path.string());
    ASSERT_TRUE(ws);
    EXPECT_EQ(std::distance(fs::directory_iterator(notes), fs::directory_iterator()), files_before);
    auto again = ws->note_path(blocked);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->filename(), "Blocked-9c000000-2.md");
}

// A row with `deleted_at_ms` set is named like any other, but its file is renamed inside the trash
// and never moved to the notes folder.
TEST(BackfillFilenames, TrashedNoteMovesInsideTheTrash) {
    test::TempDir dir;
    fs::create_directories(dir.path / "trash");
    {
        auto db = Db::open((dir.path / "workspace.db").string());
        ASSERT_TRUE(db);
        ASSERT_TRUE(
            db->exec("CREATE TABLE notes (id TEXT PRIMARY KEY, title TEXT NOT NULL, created_ms INTEGER NOT "
                     "NULL, mtime_ms INTEGER NOT NULL, size INTEGER NOT NULL, deleted_at_ms INTEGER);"));
        ASSERT_TRUE(db->execute("INSERT INTO notes VALUES (?1, 'Old plan', 1, 2, 3, 99)", ID));
        // An id that is no plain file name: its "default file" would lie outside the folder.
        ASSERT_TRUE(db->execute("INSERT INTO notes VALUES ('../escape', 'Escape', 1, 2, 3, NULL)"));
    }
    write_file(dir.path / "trash" / (ID + ".md"), "trashed text");
    // Where the '../escape' row's default file would resolve; it must keep its text.
    write_file(dir.path / "escape.md", "outside");

    auto ws = Workspace::open(dir.path.string());
    ASSERT_TRUE(ws) << ws.error().message();
    EXPECT_EQ(read_file(dir.path / "trash" / "Old-plan-3f2a9c1e.md"), "trashed text");
    EXPECT_FALSE(fs::exists(dir.path / "trash" / (ID + ".md")));
    EXPECT_FALSE(fs::exists(dir.path / "notes" / "Old-plan-3f2a9c1e.md"));
    auto path = ws->note_path(ID);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir.path / "trash" / "Old-plan-3f2a9c1e.md");

    EXPECT_EQ(read_file(dir.path / "escape.md"), "outside");
    auto escape = ws->conn.query_row("SELECT filename FROM notes WHERE id = '../escape'",
                                     [](const Row& row) { return row.optional_text(0); });
    ASSERT_TRUE(escape);
    // The slug "Escape" plus id_suffix("../escape"), which drops the dots and the slash to leave
    // "escape".
    EXPECT_EQ(*escape, "Escape-escape.md");
}

} // namespace
} // namespace klov
