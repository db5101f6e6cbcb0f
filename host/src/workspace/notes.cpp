// Notes' rows and files: the list and one note's record, whole-file reads, the save that replaces a file,
// and the move of a file within or across file systems.
#include "workspace/notes.h"

#include "platform/unique_fd.h"
#include "platform/uuid.h"
#include "workspace/note_files.h"
#include "workspace/search.h"
#include "workspace/workspace.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace klov {

namespace fs = std::filesystem;

void to_json(Json& json, const Note& note) {
    // Appended straight to the object's members: the keys are distinct, and looking each one up first took
    // about three quarters of the time to convert a workspace's thousands of notes.
    json = Json::object();
    auto& members = *json.get_ptr<Json::object_t*>();
    members.reserve(5);
    members.emplace_back("id", note.id);
    members.emplace_back("title", note.title);
    members.emplace_back("createdMs", note.createdMs);
    members.emplace_back("mtimeMs", note.mtimeMs);
    members.emplace_back("size", note.size);
}

void to_json(Json& json, const NoteContent& content) {
    json = Json::object();
    json["id"] = content.id;
    json["content"] = content.content;
    json["mtimeMs"] = content.mtimeMs;
    json["size"] = content.size;
}

Result<FileStamp> file_stamp(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::unexpected(last_io_error());
    return FileStamp{time_ms(st.st_mtim), static_cast<std::int64_t>(st.st_size)};
}

Result<NoteBytes> read_note_file(const fs::path& path) {
    // Opened without waiting for a FIFO's writer, and tested on what was opened: the name may have been
    // replaced since anyone last looked at it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(last_io_error());
    NoteBytes note;
    Result<void> done;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        done = std::unexpected(last_io_error());
    else if (!S_ISREG(st.st_mode))
        done = std::unexpected(CommandError{CommandError::NotRegularFile{os_str_to_string(path.string())}});
    else
        note.bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    while (done) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            done = std::unexpected(last_io_error());
        if (n <= 0)
            break;
        note.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    // The size answered is that of the file as read, with the time of that same file.
    if (done && ::fstat(fd, &st) != 0)
        done = std::unexpected(last_io_error());
    ::close(fd);
    if (!done)
        return std::unexpected(done.error());
    note.stamp = FileStamp{time_ms(st.st_mtim), static_cast<std::int64_t>(st.st_size)};
    return note;
}

namespace {

constexpr std::string_view kSaveTempPrefix = ".klov-save-";

// Whether the name is one replace_file gives its temporary file: the prefix and a version-4 UUID in its
// lowercase text form.
bool is_save_temp_name(std::string_view name) {
    if (!name.starts_with(kSaveTempPrefix))
        return false;
    std::string_view uuid = name.substr(kSaveTempPrefix.size());
    if (uuid.size() != 36 || uuid[14] != '4' ||
        std::string_view("89ab").find(uuid[19]) == std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = uuid[i];
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

Result<void> replace_file(const fs::path& path, std::string_view text) {
    // Renaming over a file needs only the folder's permission: a note file the user made read-only would be
    // replaced all the same. It is refused as a write into it would be; a missing file is written anew.
    if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT)
        return std::unexpected(last_io_error());
    // Hidden, and unique to this save, so that a save interrupted by a crash leaves at worst a stray file
    // that no note names, and that the next open recognises and removes.
    fs::path temp = path.parent_path() / (std::string(kSaveTempPrefix) + new_uuid_v4());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected(last_io_error());
    Result<void> done = write_all(fd, text);
    // The replacement keeps the permissions the user gave the note's file.
    struct stat old {};
    if (done && ::stat(path.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0)
        done = std::unexpected(last_io_error());
    if (done && ::fsync(fd) != 0)
        done = std::unexpected(last_io_error());
    if (::close(fd) != 0 && done)
        done = std::unexpected(last_io_error());
    if (done && ::rename(temp.c_str(), path.c_str()) != 0)
        done = std::unexpected(last_io_error());
    if (!done)
        ::unlink(temp.c_str());
    return done;
}

namespace {

// Whether both names are links to one file. Links are not followed: a symbolic link at one name pointing at
// the other is a file of its own, and taking it for the same file would remove the only copy of the text.
bool same_file(const fs::path& a, const fs::path& b) {
    struct stat sa {};
    struct stat sb {};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Whether `to` is what a move of `from` cut short left there. On one file system that is the same file under
// both names (between the link and the removal of the old name); across file systems it is a copy with the
// very same bytes (between the copy and the removal of the original).
bool left_by_cut_move(const fs::path& from, const fs::path& to) {
    if (same_file(from, to))
        return true;
    struct stat sa {};
    struct stat sb {};
    // Both regular: a link at `to` leading back to `from` reads the same bytes, yet is no copy at all.
    if (::lstat(from.c_str(), &sa) != 0 || ::lstat(to.c_str(), &sb) != 0 || sa.st_dev == sb.st_dev ||
        !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode))
        return false;
    auto a = read_note_file(from);
    auto b = read_note_file(to);
    return a && b && a->bytes == b->bytes;
}

Result<void> sync_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0)
        return std::unexpected(last_io_error());
    return {};
}

// Writes a copy of the regular file `in` (whose facts are `st`) to the new file `out` and brings it to the
// disk. The copy keeps the permissions and the modification time, as a rename would.
Result<void> copy_to_disk(int in, const struct stat& st, int out) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(last_io_error());
        if (n == 0)
            break;
        if (auto written = write_all(out, std::span(buffer, static_cast<std::size_t>(n))); !written)
            return written;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(out, st.st_mode & 07777) != 0 || ::futimens(out, times) != 0 || ::fsync(out) != 0)
        return std::unexpected(last_io_error());
    return {};
}

// Puts a copy of `from` at `to`, on another file system, never replacing anything there, so that `to` holds
// the whole copy or does not exist: the copy is made under a hidden name beside `to` (the form of
// replace_file's temporary files, which the next open clears away after a crash), reaches the disk, and only
// then takes its name. A symbolic link is copied as the link it is, as a rename would move it. Anything but a
// file or a link stays where it is (EXDEV).
Result<void> copy_no_replace(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return std::unexpected(last_io_error());
    const fs::path temp = to.parent_path() / (std::string(kSaveTempPrefix) + new_uuid_v4());
    Result<void> done;
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        fs::path target = fs::read_symlink(from, ec);
        if (ec)
            return std::unexpected(io_error(ec.value()));
        if (::symlink(target.c_str(), temp.c_str()) != 0)
            return std::unexpected(last_io_error());
    } else if (S_ISREG(st.st_mode)) {
        UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in)
            return std::unexpected(last_io_error());
        UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!out)
            return std::unexpected(last_io_error());
        done = copy_to_disk(in.get(), st, out.get());
        if (auto closed = out.close(); done && !closed)
            done = closed;
    } else {
        return std::unexpected(io_error(EXDEV));
    }
    if (done)
        done = rename_no_replace(temp, to);
    if (!done) {
        ::unlink(temp.c_str());
        return done;
    }
    return sync_folder(to.parent_path());
}

// A move between file systems, where no link can join the two names: a copy that is whole on the disk under
// the new name, then the record, then the removal of the original, so that at every moment one complete copy
// exists and the database names one.
Result<void> move_across(const fs::path& from, const fs::path& to,
                         const std::function<Result<void>()>& record) {
    if (auto copied = copy_no_replace(from, to); !copied)
        return copied;
    if (auto recorded = record(); !recorded) {
        ::unlink(to.c_str());
        return recorded;
    }
    ::unlink(from.c_str());
    return {};
}

} // namespace

Result<void> move_note_file(const fs::path& from, const fs::path& to,
                            const std::function<Result<void>()>& record) {
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (auto recorded = record(); !recorded) {
            ::unlink(to.c_str());
            return recorded;
        }
        ::unlink(from.c_str());
        return {};
    }
    int error = errno;
    if (error == EEXIST) {
        if (!left_by_cut_move(from, to))
            return std::unexpected(io_error(EEXIST));
        if (auto recorded = record(); !recorded)
            return recorded;
        ::unlink(from.c_str());
        return {};
    }
    if (error == EXDEV)
        return move_across(from, to, record);
    if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EMLINK)
        return std::unexpected(io_error(error));
    // A file system without hard links: an exclusive rename, then the record; a failed record moves it back.
    if (auto moved = rename_no_replace(from, to); !moved)
        return moved;
    if (auto recorded = record(); !recorded) {
        (void)rename_no_replace(to, from);
        return recorded;
    }
    return {};
}

void remove_save_leftovers(Workspace& ws) {
    struct Place {
        std::string id;
        std::optional<std::string> filename;
        bool trashed;
    };
    auto places = ws.conn.query("SELECT id, filename, deleted_at_ms FROM notes", [](const Row& row) {
        return Place{row.text(0), row.optional_text(1), row.optional_i64(2).has_value()};
    });
    // Without the names the rows hold, nothing can be known to be a leftover.
    if (!places)
        return;
    // By folder and plain name: a workspace opens with thousands of notes, and whole paths compare part by
    // part.
    std::unordered_set<std::string> named_notes, named_trash;
    for (const Place& place : *places) {
        std::string name = place.filename && !place.filename->empty() ? *place.filename : place.id + ".md";
        (place.trashed ? named_trash : named_notes).insert(std::move(name));
    }
    const std::pair<fs::path, const std::unordered_set<std::string>*> folders[] = {
        {ws.notes_dir(), &named_notes}, {ws.trash_dir(), &named_trash}};

    struct Link {
        fs::path path;
        dev_t dev;
        ino_t ino;
    };
    std::vector<Link> spare; // files of several links under names no row names
    for (const auto& [folder, named] : folders) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& path = it->path();
            const std::string name = path.filename().string();
            struct stat st {};
            if (named->contains(name) || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (is_save_temp_name(name))
                ::unlink(path.c_str());
            else if (st.st_nlink > 1)
                spare.push_back({path, st.st_dev, st.st_ino});
        }
    }
    if (spare.empty())
        return;
    // A second name of a note's file goes; the text stays under the name the row holds.
    std::set<std::pair<dev_t, ino_t>> note_files;
    for (const auto& [folder, named] : folders) {
        for (const std::string& name : *named) {
            struct stat st {};
            if (::lstat((folder / name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                note_files.emplace(st.st_dev, st.st_ino);
        }
    }
    for (const Link& link : spare) {
        if (note_files.contains({link.dev, link.ino}))
            ::unlink(link.path.c_str());
    }
}

Result<std::vector<Note>> list_notes(Workspace& ws) {
    // Ties broken by id as the sidebar breaks them, so that the page finds the list in its order.
    return ws.conn.query("SELECT id, title, created_ms, mtime_ms, size FROM notes WHERE deleted_at_ms IS "
                         "NULL ORDER BY mtime_ms DESC, id",
                         [](const Row& row) {
                             return Note{row.text(0), row.text(1), row.i64(2), row.i64(3), row.i64(4)};
                         });
}

Result<Note> get_note(Workspace& ws, std::string_view id) {
    return ws.conn.query_row(
        "SELECT id, title, created_ms, mtime_ms, size FROM notes WHERE id = ?1",
        [](const Row& row) {
            return Note{row.text(0), row.text(1), row.i64(2), row.i64(3), row.i64(4)};
        },
        id);
}

Result<void> insert_note(Workspace& ws, const Note& note, std::string_view body) {
    std::string name = ws.unique_filename(note.title, note.id, std::nullopt);
    auto inserted =
        ws.conn.execute("INSERT INTO notes (id, title, created_ms, mtime_ms, size, filename) VALUES (?1, "
                        "?2, ?3, ?4, ?5, ?6)",
                        note.id, note.title, note.createdMs, note.mtimeMs, note.size, name);
    if (!inserted)
        return inserted;
    return index_note(ws, note.id, note.title, body);
}

Result<void> update_note_meta(Workspace& ws, std::string_view id, std::string_view title,
                              std::int64_t mtime_ms, std::int64_t size, std::string_view content) {
    auto updated = ws.conn.execute("UPDATE notes SET title = ?1, mtime_ms = ?2, size = ?3 WHERE id = ?4",
                                   title, mtime_ms, size, id);
    if (!updated)
        return updated;
    return index_note(ws, id, title, content);
}

Result<fs::path> rename_for_title(Workspace& ws, std::string_view id, std::string_view title) {
    auto current = ws.note_path(id);
    if (!current)
        return current;
    std::string desired = note_filename(title, id);
    auto stored = ws.conn.query_row(
        "SELECT filename FROM notes WHERE id = ?1", [](const Row& row) { return row.optional_text(0); }, id);
    if (stored && *stored == desired)
        return current;
    std::string name = ws.unique_filename(title, id, id);
    // The file stays in its folder: `trash` for a trashed note, so that its row and its file never part.
    fs::path target = current->parent_path() / name;
    auto record = [&] {
        return ws.conn.execute("UPDATE notes SET filename = ?1 WHERE id = ?2", name, id);
    };
    struct stat st {};
    if (current->filename() == name || ::stat(current->c_str(), &st) != 0) {
        if (auto recorded = record(); !recorded)
            return std::unexpected(recorded.error());
        return target;
    }
    if (auto moved = move_note_file(*current, target, record); !moved) {
        // A file that no note names holds the new name (put there by hand, or left by a crash): it is not
        // ours to replace, and the name is only cosmetic, so the note keeps its present name and the save
        // goes on.
        const auto* io = std::get_if<CommandError::Io>(&moved.error().error);
        if (io != nullptr && io->code == EEXIST)
            return current;
        return std::unexpected(moved.error());
    }
    return target;
}

} // namespace klov
