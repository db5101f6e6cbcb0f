// Making, reading and saving one note: its row and its file kept in step under the workspace lock.
#include "commands/workspace/note_commands.h"

#include "commands/workspace/lock.h"
#include "platform/uuid.h"
#include "workspace/note_files.h"
#include "workspace/notes.h"
#include "workspace/search.h"
#include "workspace/workspace.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klov {

namespace {

Result<Note> create_note_in(Workspace& ws) {
    std::int64_t now = now_ms();
    Note note{new_uuid_v4(), std::string(DEFAULT_TITLE), now, now, 0};
    if (auto inserted = insert_note(ws, note, ""); !inserted)
        return std::unexpected(inserted.error());
    auto path = ws.note_path(note.id);
    if (!path)
        return std::unexpected(path.error());
    // A fresh name never holds a file of ours; should one be there anyway, it is left alone rather than
    // emptied.
    int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        CommandError error = last_io_error();
        // No file, no note: a row without its file would be listed and found, and fail every read.
        (void)ws.conn.execute("DELETE FROM notes WHERE id = ?1", note.id);
        (void)unindex_note(ws, note.id);
        return std::unexpected(error);
    }
    struct stat st {};
    Result<void> stamped;
    if (::fstat(fd, &st) != 0)
        stamped = std::unexpected(last_io_error());
    ::close(fd);
    if (!stamped)
        return std::unexpected(stamped.error());
    // The stored times are the file's own, so that the first save's conflict check compares like with like.
    note.createdMs = note.mtimeMs = time_ms(st.st_mtim);
    if (auto updated = ws.conn.execute("UPDATE notes SET created_ms = ?1, mtime_ms = ?2 WHERE id = ?3",
                                       note.createdMs, note.mtimeMs, note.id);
        !updated)
        return std::unexpected(updated.error());
    return note;
}

Result<NoteContent> read_note_in(Workspace& ws, const std::string& id) {
    auto path = ws.note_path(id);
    if (!path)
        return std::unexpected(path.error());
    auto file = read_note_file(*path);
    if (!file)
        return std::unexpected(file.error());
    if (std::size_t valid = valid_utf8_prefix(file->bytes); valid != file->bytes.size())
        return std::unexpected(CommandError{CommandError::InvalidUtf8{valid}});
    return NoteContent{id, std::move(file->bytes), file->stamp.mtime_ms, file->stamp.size};
}

Result<Note> write_note_in(Workspace& ws, const std::string& id, const std::string& content,
                           std::optional<std::int64_t> expected_mtime_ms) {
    // A save needs the note's row: without one there is no creation time to answer, and the text would land
    // in a file that no note names.
    auto created = ws.conn.query(
        "SELECT created_ms FROM notes WHERE id = ?1", [](const Row& row) { return row.i64(0); }, id);
    if (!created)
        return std::unexpected(created.error());
    if (created->empty())
        return std::unexpected(message_error(fmt::format("note {} does not exist", id)));
    auto path = ws.note_path(id);
    if (!path)
        return std::unexpected(path.error());
    if (expected_mtime_ms) {
        if (auto disk = file_stamp(*path); disk && disk->mtime_ms != *expected_mtime_ms)
            return std::unexpected(
                CommandError{CommandError::MtimeMismatch{disk->mtime_ms, *expected_mtime_ms}});
    }
    if (auto written = replace_file(*path, content); !written)
        return std::unexpected(written.error());
    std::string title = first_line_title(content, DEFAULT_TITLE);
    auto new_path = rename_for_title(ws, id, title);
    if (!new_path)
        return std::unexpected(new_path.error());
    auto stamp = file_stamp(*new_path);
    if (!stamp)
        return std::unexpected(stamp.error());
    if (auto updated = update_note_meta(ws, id, title, stamp->mtime_ms, stamp->size, content); !updated)
        return std::unexpected(updated.error());
    return Note{id, title, created->front(), stamp->mtime_ms, stamp->size};
}

} // namespace

Reply create_note(const CommandContext& ctx, const Args&) {
    return to_reply(with_workspace(ctx.state, create_note_in));
}

Reply read_note(const CommandContext& ctx, const Args& args) {
    return with_params(
        [&](const std::string& id) {
            return to_reply(with_workspace(ctx.state, [&](Workspace& ws) { return read_note_in(ws, id); }));
        },
        args.text("id"));
}

Reply write_note(const CommandContext& ctx, const Args& args) {
    return with_params(
        [&](const std::string& id, const std::string& content, std::optional<std::int64_t> expected) {
            return to_reply(with_workspace(
                ctx.state, [&](Workspace& ws) { return write_note_in(ws, id, content, expected); }));
        },
        args.text("id"), args.text("content"), args.optional_i64("expectedMtimeMs"));
}

} // namespace klov
