// Opening a workspace folder: its lock, its folders, and its database made or brought up to the current
// schema.
#include "workspace/workspace.h"

#include "workspace/fts_rank.h"
#include "workspace/search.h"

#include <cerrno>
#include <fmt/format.h>
#include <system_error>

namespace klov {

const std::string Workspace::SCHEMA = R"(
CREATE TABLE IF NOT EXISTS notes (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    mtime_ms INTEGER NOT NULL,
    size INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS session_meta (
    key TEXT PRIMARY KEY,
    value TEXT
);

CREATE TABLE IF NOT EXISTS session_tabs (
    note_id TEXT PRIMARY KEY,
    position INTEGER NOT NULL,
    cursor_line INTEGER NOT NULL DEFAULT 0,
    cursor_col INTEGER NOT NULL DEFAULT 0,
    scroll_top INTEGER NOT NULL DEFAULT 0,
    unsaved_content TEXT,
    undo_log TEXT
);

-- Jamo-normalized full-text index. Three indexed columns give BM25 a signal
-- to rank matches: title hits rank highest, body_loose (spaces preserved)
-- marks within-word matches, body_tight (spaces stripped) catches
-- cross-boundary substrings at a lower weight.
CREATE VIRTUAL TABLE IF NOT EXISTS notes_fts USING fts5(
    id UNINDEXED,
    title_jamo,
    body_jamo_tight,
    body_jamo_loose,
    tokenize='trigram'
);
)";

namespace {

Result<void> make_folder(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec)
        return std::unexpected(io_error(ec.value()));
    return {};
}

bool has_column(Db& conn, std::string_view probe) {
    auto count = conn.query_row(probe, [](const Row& row) { return row.i64(0); });
    return count && *count > 0;
}

} // namespace

bool Workspace::has_column_deleted_at_ms(Db& conn) {
    return has_column(conn, "SELECT COUNT(*) FROM pragma_table_info('notes') WHERE name = 'deleted_at_ms'");
}

bool Workspace::has_column_filename(Db& conn) {
    return has_column(conn, "SELECT COUNT(*) FROM pragma_table_info('notes') WHERE name = 'filename'");
}

std::filesystem::path Workspace::notes_dir() const {
    return std::filesystem::path(root) / "notes";
}

std::filesystem::path Workspace::trash_dir() const {
    return std::filesystem::path(root) / "trash";
}

Result<Workspace> Workspace::open(std::string_view root) {
    // The system would stop reading the path at a NUL and make or open another folder than the one named.
    if (root.find('\0') != std::string_view::npos)
        return std::unexpected(io_error(EINVAL));
    const std::filesystem::path base(root);
    // The root is taken before anything is made in it. Making a missing root first changes nothing that
    // matters: no other process can have a folder open that did not exist.
    if (auto made = make_folder(base); !made)
        return std::unexpected(made.error());
    auto folder_lock = lock_folder(base);
    if (!folder_lock) {
        const auto* io = std::get_if<CommandError::Io>(&folder_lock.error().error);
        if (io != nullptr && io->code == EWOULDBLOCK)
            return std::unexpected(message_error(fmt::format("workspace is open in another Klov: {}", root)));
        return std::unexpected(folder_lock.error());
    }
    for (const auto& folder : {base / "notes", base / "trash"}) {
        if (auto made = make_folder(folder); !made)
            return std::unexpected(made.error());
    }

    // The connection takes URI file names, and SQLite reads any name that begins with "file:" as one: a root
    // such as "file::memory:?" would give a database in memory, "file:/x.db?" one outside the root. A root is
    // a folder path, so such a name is made a plain relative path, which names the very same file.
    std::string db_path = (base / "workspace.db").string();
    if (db_path.starts_with("file:"))
        db_path.insert(0, "./");
    auto conn = Db::open(db_path);
    if (!conn)
        return std::unexpected(conn.error());
    if (auto schema = conn->exec(SCHEMA); !schema)
        return std::unexpected(schema.error());
    if (!has_column_deleted_at_ms(*conn)) {
        if (auto added = conn->execute("ALTER TABLE notes ADD COLUMN deleted_at_ms INTEGER"); !added)
            return std::unexpected(added.error());
    }
    if (!has_column_filename(*conn)) {
        if (auto added = conn->execute("ALTER TABLE notes ADD COLUMN filename TEXT"); !added)
            return std::unexpected(added.error());
    }

    // Lookups that would otherwise read every row. SQLite keeps these indexes current on every write, whoever
    // writes, and builds them here for a database that lacks them.
    // - A note's full-text rows by id (FTS5 keeps its unindexed id column in the content table without an
    //   index), with the title form beside it: the two-character search reads every title from it, without
    //   the bodies stored next to them. It replaces an index on the id alone.
    // - The notes holding a file name (asked at every create and rename).
    // - The live notes by recency, for the two-character search.
    // - The last two characters of the tight body form: a pair at its end starts no trigram, and a form
    //   shorter than three characters holds no trigram at all.
    for (const char* index :
         {"CREATE INDEX IF NOT EXISTS notes_fts_content_id_title ON notes_fts_content(c0, c1)",
          "DROP INDEX IF EXISTS notes_fts_content_id",
          "CREATE INDEX IF NOT EXISTS notes_filename ON notes(filename)",
          "CREATE INDEX IF NOT EXISTS notes_live_mtime ON notes(deleted_at_ms, mtime_ms, id)",
          "CREATE INDEX IF NOT EXISTS notes_fts_content_end ON notes_fts_content(substr(c2, -2))"}) {
        if (auto indexed = conn->execute(index); !indexed)
            return std::unexpected(indexed.error());
    }

    if (auto registered = register_phrase_counter(*conn); !registered)
        return std::unexpected(registered.error());

    Workspace workspace{.root = std::string(root),
                        .conn = std::move(*conn),
                        .ranking_helpers = {},
                        .folder_lock = std::move(*folder_lock)};
    if (auto rebuilt = rebuild_fts_if_stale(workspace); !rebuilt)
        return std::unexpected(rebuilt.error());
    if (auto named = workspace.backfill_filenames(); !named)
        return std::unexpected(named.error());
    return workspace;
}

} // namespace klov
