/*
 * Tests how Workspace::open turns a folder path into a workspace: it makes the notes and trash
 * folders and workspace.db, lays down the schema, and adds missing notes columns to older
 * databases without losing rows. They also check that the root text is kept as given, even when it
 * looks like a database URI, and which error kind each bad folder or database gives. The last two
 * tests cover with_workspace, which runs a body under AppState's workspace_mutex only when a
 * workspace is held.
 */
#include "commands/workspace/lock.h"
#include "workspace/workspace.h"

#include "test_support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace klov {
namespace {

namespace fs = std::filesystem;

// Reads the notes columns in declared order, since cid is the column's position. On a failed query
// it records a non-fatal failure and returns an empty list, so the caller's comparison fails as
// well.
std::vector<std::string> note_columns(Db& db) {
    auto names = db.query("SELECT name FROM pragma_table_info('notes') ORDER BY cid",
                          [](const Row& row) { return row.text(0); });
    EXPECT_TRUE(names) << names.error().message();
    return names.value_or(std::vector<std::string>{});
}

// Gives one line per schema object as type, name and SQL. IFNULL keeps objects that have no SQL
// text in the list. Sorting by name lets two snapshots compare equal only when nothing was added,
// dropped or redefined.
std::vector<std::string> schema_texts(Db& db) {
    auto texts =
        db.query("SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM sqlite_master ORDER BY name",
                 [](const Row& row) { return row.text(0); });
    EXPECT_TRUE(texts) << texts.error().message();
    return texts.value_or(std::vector<std::string>{});
}

TEST(WorkspaceSchema, IsTheFixedBatch) {
    // Pins the schema batch by its length and its first and last lines, so any edit that changes
    // its length fails here.
    EXPECT_EQ(Workspace::SCHEMA.size(), 974u);
    EXPECT_TRUE(Workspace::SCHEMA.starts_with("\nCREATE TABLE IF NOT EXISTS notes (\n"));
    EXPECT_TRUE(Workspace::SCHEMA.ends_with("    tokenize='trigram'\n);\n"));
}

TEST(WorkspaceOpen, FreshFolderBecomesAWorkspace) {
    test::TempDir dir;
    const std::string root = (dir.path / "a" / "b").string(); // missing parents are made too
    auto ws = Workspace::open(root);
    ASSERT_TRUE(ws) << ws.error().message();
    EXPECT_EQ(ws->root, root);
    EXPECT_TRUE(fs::is_directory(fs::path(root) / "notes"));
    EXPECT_TRUE(fs::is_directory(fs::path(root) / "trash"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(root) / "workspace.db"));

    // The IN list keeps the comparison to these four tables, whatever other tables the database
    // may also hold.
    auto tables = ws->conn.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name IN "
                                 "('notes', 'session_meta', 'session_tabs', 'notes_fts') ORDER BY name",
                                 [](const Row& row) { return row.text(0); });
    ASSERT_TRUE(tables);
    EXPECT_EQ(*tables, (std::vector<std::string>{"notes", "notes_fts", "session_meta", "session_tabs"}));
    // A fresh database already has deleted_at_ms before filename, the same order an old database
    // reaches after both columns are appended.
    EXPECT_EQ(note_columns(ws->conn), (std::vector<std::string>{"id", "title", "created_ms", "mtime_ms",
                                                                "size", "deleted_at_ms", "filename"}));
    EXPECT_TRUE(Workspace::has_column_deleted_at_ms(ws->conn));
    EXPECT_TRUE(Workspace::has_column_filename(ws->conn));
}

// A second open of a set-up folder must leave every schema entry as it was. The inner scope drops
// the first handle before reopening.
TEST(WorkspaceOpen, ReopeningChangesNothingAndKeepsRows) {
    test::TempDir dir;
    const std::string root = dir.path.string();
    std::vector<std::string> before;
    {
        auto ws = Workspace::open(root);
        ASSERT_TRUE(ws) << ws.error().message();
        // filename is given but deleted_at_ms is not, so the row is a live note with deleted_at_ms
        // left NULL.
        ASSERT_TRUE(ws->conn.execute("INSERT INTO notes (id, title, created_ms, mtime_ms, size, filename) "
                                     "VALUES ('n1', 'T', 1, 2, 3, 'T-n1.md')"));
        before = schema_texts(ws->conn);
    }
    auto again = Workspace::open(root);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(schema_texts(again->conn), before);
    auto title = again->conn.query_row("SELECT title FROM notes WHERE id = 'n1'",
                                       [](const Row& row) { return row.text(0); });
    ASSERT_TRUE(title);
    EXPECT_EQ(*title, "T");
}

// A five-column notes table from before the migration gains deleted_at_ms and then filename at the
// end. The old row keeps its values, and its new deleted_at_ms is NULL, which optional_i64 reads
// as nullopt.
TEST(WorkspaceOpen, OldDatabaseGainsBothColumnsInOrderKeepingRows) {
    test::TempDir dir;
    {
        auto db = Db::open((dir.path / "workspace.db").string());
        ASSERT_TRUE(db);
        ASSERT_TRUE(
            db->exec("CREATE TABLE notes (id TEXT PRIMARY KEY, title TEXT NOT NULL, created_ms INTEGER NOT "
                     "NULL, mtime_ms INTEGER NOT NULL, size INTEGER NOT NULL);"
                     "INSERT INTO notes VALUES ('old-1', 'Old', 10, 20, 30);"));
        EXPECT_FALSE(Workspace::has_column_deleted_at_ms(*db));
        EXPECT_FALSE(Workspace::has_column_filename(*db));
    }
    auto ws = Workspace::open(dir.path.string());
    ASSERT_TRUE(ws) << ws.error().message();
    EXPECT_EQ(note_columns(ws->conn), (std::vector<std::string>{"id", "title", "created_ms", "mtime_ms",
                                                                "size", "deleted_at_ms", "filename"}));
    struct Kept {
        std::string title;
        std::int64_t size;
        std::optional<std::int64_t> deleted_at_ms;
    };
    auto kept = ws->conn.query_row("SELECT title, size, deleted_at_ms FROM notes WHERE id = 'old-1'",
                                   [](const Row& row) {
                                       return Kept{row.text(0), row.i64(1), row.optional_i64(2)};
                                   });
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_EQ(kept->title, "Old");
    EXPECT_EQ(kept->size, 30);
    EXPECT_EQ(kept->deleted_at_ms, std::nullopt);
}

// Columns are only appended, never reordered: with filename already present, deleted_at_ms is
// added after it.
TEST(WorkspaceOpen, OnlyOneColumnMissing) {
    test::TempDir dir;
    {
        auto db = Db::open((dir.path / "workspace.db").string());
        ASSERT_TRUE(db);
        ASSERT_TRUE(
            db->exec("CREATE TABLE notes (id TEXT PRIMARY KEY, title TEXT NOT NULL, created_ms INTEGER NOT "
                     "NULL, mtime_ms INTEGER NOT NULL, size INTEGER NOT NULL, filename TEXT);"));
    }
    auto ws = Workspace::open(dir.path.string());
    ASSERT_TRUE(ws) << ws.error().message();
    EXPECT_EQ(note_columns(ws->conn), (std::vector<std::string>{"id", "title", "created_ms", "mtime_ms",
                                                                "size", "filename", "deleted_at_ms"}));
}

TEST(WorkspaceOpen, RootTextIsKeptAsGiven) {
    test::TempDir dir;
    const fs::path cwd = fs::current_path();
    // The working directory changes so that "rel/ws" resolves under the temp folder. It is put
    // back before any ASSERT, because a failing ASSERT returns at once.
    fs::current_path(dir.path);
    auto relative = Workspace::open("rel/ws");
    auto trailing = Workspace::open((dir.path / "trail").string() + "/");
    fs::current_path(cwd);

    ASSERT_TRUE(relative) << relative.error().message();
    EXPECT_EQ(relative->root, "rel/ws");
    EXPECT_TRUE(fs::is_regular_file(dir.path / "rel" / "ws" / "workspace.db"));

    ASSERT_TRUE(trailing) << trailing.error().message();
    EXPECT_EQ(trailing->root, (dir.path / "trail").string() + "/");
    // The note path is built from the root text, so the trailing slash root gives
    // ".../trail/notes/<id>.md".
    auto path = trailing->note_path("3f2a9c1e-8b7d-4c2a-9e1f-0a1b2c3d4e5f");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->string(),
              (dir.path / "trail").string() + "/notes/3f2a9c1e-8b7d-4c2a-9e1f-0a1b2c3d4e5f.md");
}

// A root is a folder path, even one that reads as a database URI: its database is the file workspace.db
// inside it, never one in memory or elsewhere, and what is stored there is found again at the next open.
TEST(WorkspaceOpen, RootThatReadsAsAUriIsAFolder) {
    test::TempDir dir;
    // The destructor restores the working directory even when an ASSERT inside the loop returns
    // early.
    struct InFolder {
        fs::path before = fs::current_path();
        explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
        ~InFolder() { fs::current_path(before); }
    } in_folder(dir.path);
    const std::string elsewhere = (dir.path / "elsewhere.db").string();
    for (const std::string& root :
         {std::string("file::memory:?"), "file:" + elsewhere + "?x=", std::string("file:ws")}) {
        {
            auto ws = Workspace::open(root);
            ASSERT_TRUE(ws) << root << ": " << ws.error().message();
            ASSERT_TRUE(ws->conn.execute("INSERT INTO session_meta (key, value) VALUES ('k', ?1)", root));
        }
        // Each root is relative, so "file:ws" must become the folder dir/file:ws holding its own
        // workspace.db.
        EXPECT_TRUE(fs::is_regular_file(dir.path / root / "workspace.db")) << root;
        auto again = Workspace::open(root);
        ASSERT_TRUE(again) << root << ": " << again.error().message();
        auto stored = again->conn.query_row("SELECT value FROM session_meta WHERE key = 'k'",
                                            [](const Row& row) { return row.text(0); });
        EXPECT_EQ(stored.value_or("(none)"), root);
    }
    // The file named inside the second root must never be created.
    EXPECT_FALSE(fs::exists(elsewhere));
}

TEST(WorkspaceOpen, FileInThePlaceOfAFolderIsAnIoError) {
    test::TempDir dir;
    // A regular file sits where the notes folder should go. Open fails with an Io error before any
    // database file is made.
    std::ofstream(dir.path / "notes") << "not a folder";
    auto ws = Workspace::open(dir.path.string());
    ASSERT_FALSE(ws);
    EXPECT_TRUE(std::holds_alternative<CommandError::Io>(ws.error().error)) << ws.error().message();
    EXPECT_TRUE(ws.error().message().starts_with("io: ")) << ws.error().message();
    EXPECT_FALSE(fs::exists(dir.path / "workspace.db"));
}

TEST(WorkspaceOpen, RootWithNulMakesNothing) {
    test::TempDir dir;
    // The two-character string puts a NUL byte inside the path. The open is refused with the OS
    // error text, and no folder is made for the part before the NUL.
    auto ws = Workspace::open((dir.path / "a").string() + std::string("\0b", 2));
    ASSERT_FALSE(ws);
    EXPECT_TRUE(std::holds_alternative<CommandError::Io>(ws.error().error)) << ws.error().message();
    EXPECT_EQ(ws.error().message(), "io: Invalid argument (os error 22)");
    EXPECT_FALSE(fs::exists(dir.path / "a"));
}

TEST(WorkspaceOpen, DatabaseThatIsNotADatabase) {
    test::TempDir dir;
    // Four thousand filler bytes are not a SQLite header, so the failure is reported by sqlite and
    // not as an io error.
    std::ofstream(dir.path / "workspace.db") << std::string(4096, '!');
    auto ws = Workspace::open(dir.path.string());
    ASSERT_FALSE(ws);
    EXPECT_EQ(ws.error().message(), "sqlite: file is not a database");
}

// A notes table of another shape already exists, so CREATE IF NOT EXISTS leaves it alone. Open
// then fails with a sqlite error instead of accepting the table.
TEST(WorkspaceOpen, TableOfAnotherShapeFailsLater) {
    test::TempDir dir;
    {
        auto db = Db::open((dir.path / "workspace.db").string());
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("CREATE TABLE notes (something TEXT);"));
    }
    auto ws = Workspace::open(dir.path.string());
    ASSERT_FALSE(ws);
    EXPECT_TRUE(ws.error().message().starts_with("sqlite: ")) << ws.error().message();
}

TEST(WorkspaceLock, EmptySlotAnswersNoWorkspaceOpen) {
    AppState state;
    bool ran = false;
    // With no workspace in the slot, with_workspace answers the error without calling the body.
    auto answer = with_workspace(state, [&](Workspace&) -> Result<int> {
        ran = true;
        return 1;
    });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "no workspace open");
    EXPECT_FALSE(ran);
    // try_lock succeeds only if with_workspace released the mutex on its error path. The unlock
    // afterwards leaves it free again.
    EXPECT_TRUE(state.workspace_mutex.try_lock()); // released again
    state.workspace_mutex.unlock();
}

TEST(WorkspaceLock, BodyRunsUnderTheLock) {
    test::TempDir dir;
    AppState state;
    auto ws = Workspace::open(dir.path.string());
    ASSERT_TRUE(ws);
    // Moves the opened workspace into the AppState slot that with_workspace reads.
    state.workspace.emplace(std::move(*ws));
    auto answer = with_workspace(state, [&](Workspace& open) -> Result<std::string> {
        // try_lock fails here because with_workspace holds workspace_mutex while the body runs.
        EXPECT_FALSE(state.workspace_mutex.try_lock());
        return open.root;
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, dir.path.string());
    // A Result<void> body is accepted too, and its empty success passes through.
    auto none = with_workspace(state, [](Workspace&) -> Result<void> { return {}; });
    EXPECT_TRUE(none);
}

} // namespace
} // namespace klov
