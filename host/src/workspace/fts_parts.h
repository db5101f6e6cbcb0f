// Work over the full-text index's rows split by row id into parts read at once: each part on a connection and
// a thread of its own, the workspace's connection for a single part and read-only helper connections beside
// it for several.
#pragma once

#include "lib/command_error.h"
#include "workspace/db.h"
#include "workspace/fts_scan.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace klov {

// Into how many parts a task over rows is split: one per some thousands of them, up to a few and the
// processor's threads.
std::size_t parts_for(std::int64_t rows);

// Runs work(connection, part) for each of the parts at once. A single part is read on `conn`; of several,
// each is read on a helper (opened when missing, and kept in `helpers` for later tasks), whose pages are
// mapped rather than copied through the kernel, the first in this thread and each other in a thread of its
// own. The workspace's lock is held throughout, so every connection reads the same state.
Result<void> in_parts(Db& conn, std::vector<Db>& helpers, std::size_t parts,
                      const std::function<void(Db&, std::size_t)>& work);

// The scans of the rows of `all` (see scan_range), in row id order: the first row ids alone, then the rest in
// one part or, when the query is common in the first, in parts at once.
Result<std::vector<PhraseStats>> scan_in_parts(Db& conn, std::vector<Db>& helpers, const std::string& match,
                                               const ScanState& setup, RowRange all);

} // namespace klov
