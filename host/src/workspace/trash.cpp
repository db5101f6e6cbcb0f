// Moving note files into the trash and back, purging expired ones, and listing what the trash holds.
#include "workspace/trash.h"

#include "workspace/notes.h"
#include "workspace/search.h"
#include "workspace/workspace.h"

#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace klov {

namespace fs = std::filesystem;

void to_json(Json& json, const TrashedNote& note) {
    json = Json::object();
    json["id"] = note.id;
    json["title"] = note.title;
    json["deletedAtMs"] = note.deletedAtMs;
    json["size"] = note.size;
}

std::int64_t trash_cutoff(std::int64_t now) {
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    return now < lowest + TRASH_RETENTION_MS ? lowest : now - TRASH_RETENTION_MS;
}

namespace {

bool on_disk(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

Result<void> make_folder(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec)
        return std::unexpected(io_error(ec.value()));
    return {};
}

} // namespace

Result<void> trash_note(Workspace& ws, std::string_view id, std::int64_t now) {
    // The note keeps its file name in the trash, so the source is that name in `notes`.
    auto target = ws.trash_path(id);
    if (!target)
        return std::unexpected(target.error());
    const std::string name = target->filename().string();
    fs::path source = ws.notes_dir() / name;
    auto trashed = ws.conn.query(
        "SELECT deleted_at_ms FROM notes WHERE id = ?1",
        [](const Row& row) { return row.optional_i64(0).has_value(); }, id);
    if (!trashed)
        return std::unexpected(trashed.error());
    // Only a live note's own file moves. A note already in the trash has none in `notes`, so a file there
    // under its name is someone else's; and a file that another note's row names is that note's, even when an
    // id without a row leads to it by its default name.
    const bool in_trash = !trashed->empty() && trashed->front();
    auto record = [&] {
        return ws.conn.execute("UPDATE notes SET deleted_at_ms = ?1 WHERE id = ?2", now, id);
    };
    if (!in_trash && !ws.filename_taken(name, id) && on_disk(source)) {
        if (auto made = make_folder(target->parent_path()); !made)
            return made;
        if (auto moved = move_note_file(source, *target, record); !moved)
            return moved;
    } else if (auto recorded = record(); !recorded) {
        return recorded;
    }
    return ws.conn.execute("DELETE FROM session_tabs WHERE note_id = ?1", id);
}

Result<void> restore_note(Workspace& ws, std::string_view id, std::int64_t now) {
    struct State {
        std::string title;
        bool trashed;
    };
    auto rows = ws.conn.query(
        "SELECT title, deleted_at_ms FROM notes WHERE id = ?1",
        [](const Row& row) {
            return State{row.text(0), row.optional_i64(1).has_value()};
        },
        id);
    if (!rows)
        return std::unexpected(rows.error());
    // Only a trashed note has anything to restore; giving a live note a new name would part it from its file.
    if (rows->empty() || !rows->front().trashed)
        return {};
    auto source = ws.trash_path(id);
    if (!source)
        return std::unexpected(source.error());
    if (auto made = make_folder(ws.notes_dir()); !made)
        return made;
    // Name and trash state change in one statement: the row names the file in `trash` or the one in `notes`,
    // never a mix of the two.
    auto record = [&](const std::string& name) {
        return ws.conn.execute(
            "UPDATE notes SET filename = ?1, deleted_at_ms = NULL, mtime_ms = ?2 WHERE id = ?3", name, now,
            id);
    };
    return ws.place_note_file(*source, ws.notes_dir(), rows->front().title, id, record);
}

Result<std::int64_t> purge_expired_trash(Workspace& ws, std::int64_t cutoff) {
    auto ids = ws.conn.query(
        "SELECT id FROM notes WHERE deleted_at_ms IS NOT NULL AND deleted_at_ms < ?1",
        [](const Row& row) { return row.text(0); }, cutoff);
    if (!ids)
        return std::unexpected(ids.error());
    for (const std::string& id : *ids) {
        if (auto path = ws.note_path(id))
            ::unlink(path->c_str());
        if (auto deleted = ws.conn.execute("DELETE FROM notes WHERE id = ?1", id); !deleted)
            return std::unexpected(deleted.error());
        if (auto deleted = unindex_note(ws, id); !deleted)
            return std::unexpected(deleted.error());
    }
    return static_cast<std::int64_t>(ids->size());
}

Result<void> hard_delete_note(Workspace& ws, std::string_view id) {
    // As in the purge, removing the file is best effort: a name that would lead outside the folders is not
    // removed, and the note's rows go all the same. A file that another note's row names is that note's, even
    // when an id without a row leads to it by its default name: it stays.
    if (auto path = ws.note_path(id); path && !ws.filename_taken(path->filename().string(), id))
        ::unlink(path->c_str());
    for (std::string_view sql :
         {"DELETE FROM notes WHERE id = ?1", "DELETE FROM session_tabs WHERE note_id = ?1"}) {
        if (auto deleted = ws.conn.execute(sql, id); !deleted)
            return deleted;
    }
    // Through the index on the content's id column: the full-text table itself would read every row whole to
    // find the note's.
    return unindex_note(ws, id);
}

Result<std::vector<TrashedNote>> list_trashed_notes(Workspace& ws) {
    return ws.conn.query(
        "SELECT id, title, deleted_at_ms, size FROM notes WHERE deleted_at_ms IS NOT NULL ORDER BY "
        "deleted_at_ms DESC",
        [](const Row& row) {
            return TrashedNote{row.text(0), row.text(1), row.i64(2), row.i64(3)};
        });
}

} // namespace klov
