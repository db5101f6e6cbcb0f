// The open workspace and its opening.
#pragma once

#include "lib/command_error.h"
#include "platform/folder_lock.h"
#include "workspace/db.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klov {

// The open workspace: its root exactly as given, and its database connections. Held in the workspace slot of
// the application state; after it is put there, every use goes through the workspace lock. Movable, never
// copied; releasing it closes its connections.
struct Workspace {
    std::string root;
    Db conn;
    // Read-only connections over which the ranking of a query found in many notes is split, opened by the
    // first such search and closed with the workspace.
    std::vector<Db> ranking_helpers;
    // The root folder kept from other processes for as long as the handle lives: two processes in one
    // workspace would each take the other's moves and saves under way for debris and repair them away.
    FolderLock folder_lock;

    // Opens (creating and upgrading as needed) the workspace at root; touches no application state. A root
    // that another process has open answers "workspace is open in another Klov: {root}" and is left as it is.
    static Result<Workspace> open(std::string_view root);

    // The schema batch that every open runs, exactly as the database keeps it.
    static const std::string SCHEMA;

    // The column probes; a probe that fails answers false, so the column's addition is attempted.
    static bool has_column_deleted_at_ms(Db& conn);
    static bool has_column_filename(Db& conn);

    // Note files: names, paths and the name repair at open (note_files.cpp).

    // Whether a note other than exclude_id holds name in its stored file name. A failing count counts as
    // not taken.
    bool filename_taken(std::string_view name, std::optional<std::string_view> exclude_id);
    // The name a note with this title and id is to get: its base name, or the first counted variant no other
    // note holds. Never a name another note holds.
    std::string unique_filename(std::string_view title, std::string_view id,
                                std::optional<std::string_view> exclude_id);
    // The current file of a note, live or trashed. Fails only for an id, or a stored file name, that is not a
    // plain file name.
    Result<std::filesystem::path> note_path(std::string_view id);
    // Where the note's file lies, or is to lie, in the trash. Fails only for an id, or a stored file name,
    // that is not a plain file name.
    Result<std::filesystem::path> trash_path(std::string_view id);
    // Gives a note's file, now at `from`, the name its title calls for inside `folder`, and stores that name
    // with `record`: unique_filename excluding the note itself. When `from` exists and is another path, it is
    // moved there with move_note_file, so that the row always names a file on disk and nothing is ever
    // replaced: if a file no note names (put there by another program or by hand) already holds the name, the
    // first counted name free both among the notes and on disk is used instead, and that file stays as it is.
    // Otherwise the name is only recorded. Answers the Io error of a failed move (then nothing moved and
    // nothing was recorded) or the error of `record`.
    Result<void> place_note_file(const std::filesystem::path& from, const std::filesystem::path& folder,
                                 std::string_view title, std::string_view id,
                                 const std::function<Result<void>(const std::string& name)>& record);
    // Gives every note without a stored file name one, moving its file from the default name.
    Result<void> backfill_filenames();

    std::filesystem::path notes_dir() const;
    std::filesystem::path trash_dir() const;
};

} // namespace klov
