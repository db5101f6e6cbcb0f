// The trash: notes taken out of the list, restorable for 30 days.
#pragma once

#include "lib/command_error.h"
#include "lib/json.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace klov {

struct Workspace;

// How long a trashed note stays restorable before an open of its workspace purges it: 30 days.
inline constexpr std::int64_t TRASH_RETENTION_MS = 2'592'000'000;

// One entry of the trash list.
struct TrashedNote {
    std::string id;
    std::string title;
    std::int64_t deletedAtMs = 0;
    std::int64_t size = 0;

    bool operator==(const TrashedNote&) const = default;
};

void to_json(Json& json, const TrashedNote& note);

// The purge cutoff for a given now: notes trashed before it have expired. Saturates at the smallest value.
std::int64_t trash_cutoff(std::int64_t now);

// Moves the note's file to the trash under the name it has and marks the note trashed at now; a note without
// a file is trashed all the same. Its tab leaves the stored session.
Result<void> trash_note(Workspace& ws, std::string_view id, std::int64_t now);
// Brings a trashed note back under the name its title gives (counted when another note holds it), stamped
// with now. A file that no note names holding that name in `notes` is left as it is, and the note takes the
// first counted name free both among the notes and on disk. A note that is not in the trash is left as it
// is.
Result<void> restore_note(Workspace& ws, std::string_view id, std::int64_t now);
// Removes for good every trashed note trashed before cutoff (strictly) and answers how many were found. A
// file that cannot be removed stays behind.
Result<std::int64_t> purge_expired_trash(Workspace& ws, std::int64_t cutoff);
// Removes a note in either state for good: its file (a failure ignored), its row, its tab and its index
// entry.
Result<void> hard_delete_note(Workspace& ws, std::string_view id);
// The trashed notes, latest deletion first.
Result<std::vector<TrashedNote>> list_trashed_notes(Workspace& ws);

} // namespace klov
