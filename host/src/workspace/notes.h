// Notes as records, and the reads, saves and moves of their rows and files.
#pragma once

#include "lib/command_error.h"
#include "lib/json.h"
#include "lib/time_rule.h"
#include "lib/utf8.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace klov {

struct Workspace;

// A live note as the page sees it.
struct Note {
    std::string id;
    std::string title;
    std::int64_t createdMs = 0;
    std::int64_t mtimeMs = 0;
    std::int64_t size = 0;

    bool operator==(const Note&) const = default;
};

// A note's text as read from its file.
struct NoteContent {
    std::string id;
    std::string content;
    std::int64_t mtimeMs = 0;
    std::int64_t size = 0;
};

void to_json(Json& json, const Note& note);
void to_json(Json& json, const NoteContent& content);

// A file's modification time (by the rule above) and size.
struct FileStamp {
    std::int64_t mtime_ms = 0;
    std::int64_t size = 0;
};
Result<FileStamp> file_stamp(const std::filesystem::path& path);

// A note file's bytes and, taken from the file that was read, its time and size.
struct NoteBytes {
    std::string bytes;
    FileStamp stamp;
};
// Reads a note file whole. Only a regular file is read, with NotRegularFile for anything else: a FIFO would
// wait for a writer while the workspace lock is held, and a device such as /dev/zero would never end.
Result<NoteBytes> read_note_file(const std::filesystem::path& path);

// Replaces the file at path with text so that whatever stops it halfway (a killed process, a full disk), the
// file holds either its complete old text or the complete new one: the text goes to a new file beside it,
// reaches the disk, and is then renamed over it. No folder is created, and a file this process may not write
// is left as it is.
Result<void> replace_file(const std::filesystem::path& path, std::string_view text);

// Moves a note's file from `from` to `to` and runs `record`, which stores the move in the database, such that
// at every moment the file the database names exists: the file is first linked under its new name, then the
// move is recorded, and only then the old name removed. Between file systems a copy takes the link's place,
// complete on the disk before it gets its name. An existing file at `to` is never replaced: the move fails
// with EEXIST (unless it is what an interrupted move left: the same file, or across file systems a copy with
// the same bytes). When `record` fails, the new name is removed again and the file stays where it was.
Result<void> move_note_file(const std::filesystem::path& from, const std::filesystem::path& to,
                            const std::function<Result<void>()>& record);

// Removes what saves and moves cut short (by a killed process) left in `notes` and `trash`: the hidden
// temporary files of replace_file, and second links of a note's file under a name that no row names. Only
// what is provably ours goes: a name of exactly the temporary files' form, or a name that shares its file
// with the file a row names. Failures only leave the debris for the next open. The caller has the workspace
// to itself (no save of this process can be under way).
void remove_save_leftovers(Workspace& ws);

// The note rows. Every database failure answers "sqlite: {}".

// Every live note, latest modification first.
Result<std::vector<Note>> list_notes(Workspace& ws);
// One note's row, live or trashed; no row fails with "sqlite: Query returned no rows".
Result<Note> get_note(Workspace& ws, std::string_view id);
// Stores a new note's row under a fresh file name and indexes its title and body.
Result<void> insert_note(Workspace& ws, const Note& note, std::string_view body);
// Stores the results of a save and indexes the text again.
Result<void> update_note_meta(Workspace& ws, std::string_view id, std::string_view title,
                              std::int64_t mtime_ms, std::int64_t size, std::string_view content);
// Gives the note the file name its title calls for, in the folder its file is in, and answers the note file's
// path afterwards. When a file that no note names holds that name, the note keeps the name it has.
Result<std::filesystem::path> rename_for_title(Workspace& ws, std::string_view id, std::string_view title);

} // namespace klov
