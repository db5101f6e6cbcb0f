// Finding the query in one row of the full-text index from its phrases' positions, or from the row's text
// for a query of more trigrams than the index is asked for.
#pragma once

#include "workspace/fts_scan.h"

namespace klov {

// The query's occurrences in each column of the row the scan's cursors are at (each at its phrase's first
// position), into `row`; each column's reach is raised as far as the positions read show. `whole`: every
// phrase is in the row. With `first_only`, only whether the row holds the query: the walk stops at the first
// occurrence. Answers SQLite's result code.
int count_in_row(const Fts5ExtensionApi* api, Fts5Context* fts, ScanState& state, bool whole, bool first_only,
                 PhraseRow& row);

} // namespace klov
