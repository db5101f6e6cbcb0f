#include "lib/command_error.h"

namespace klov {

struct Workspace;

// Stands in for the full-text repair until the search module's definition, which replaces this weak one.
[[gnu::weak]] Result<void> rebuild_fts_if_stale(Workspace&) {
    return {};
}

} // namespace klov
