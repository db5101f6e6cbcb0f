// The payload of the "fs:change" event and how a notifier's batch becomes one.
#pragma once

#include "lib/json.h"
#include "platform/notifier.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace klov {

// One change of one file, the payload of the event "fs:change".
struct FsChange {
    struct Created {
        std::string path;
        std::int64_t mtime_ms;
        std::uint64_t size;
    };
    struct Modified {
        std::string path;
        std::int64_t mtime_ms;
        std::uint64_t size;
    };
    struct Removed {
        std::string path;
    };
    struct Renamed {
        std::string from;
        std::string to;
        std::int64_t mtime_ms;
        std::uint64_t size;
    };

    std::variant<Created, Modified, Removed, Renamed> change;
};

// The JSON object, its key "kind" first.
void to_json(Json& json, const FsChange& change);

// Turns one notifier event into the changes it means for the files directly in `root`. Renames are passed on
// without that test. `pending_rename_from` carries an old name to the new-name event that follows it within
// one batch. Never fails: a path whose metadata cannot be read is skipped, reported as removed, or (for a
// rename) reported with time and size 0.
std::vector<FsChange> map_fs_event(FsEventKind kind, const std::vector<std::string>& paths,
                                   std::string_view root, std::optional<std::string>& pending_rename_from);

// Whether the path's parent is the root, compared component by component; failing that, whether the parent's
// canonical form is.
bool is_direct_child(std::string_view path, std::string_view root);

} // namespace klov
