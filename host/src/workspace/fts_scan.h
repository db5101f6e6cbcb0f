// The scan behind phrase_stats: an auxiliary function of the full-text index, called for each row a MATCH of
// the query's phrases gives, finds the query in the row and counts it; a statement runs it over a range of
// row ids on one connection.
#pragma once

#include "lib/command_error.h"
#include "workspace/db.h"
#include "workspace/fts_format.h"
#include "workspace/fts_rank.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace klov {

// Row ids from first to last, both included.
struct RowRange {
    std::int64_t first;
    std::int64_t last;
};

struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

using Reach = std::array<int, FTS_COLUMNS>;

// The whole state of one scan of phrase_stats over a range of rows, handed to the auxiliary function as a
// pointer parameter: how the query is found in a row, what the scan has counted so far, and storage the row
// walks keep from row to row.
struct ScanState {
    // How the query is found in a row (see shape_query).
    // For each trigram of the query in order, the index of its phrase (one phrase per distinct trigram) in
    // the MATCH expression.
    std::vector<int> pattern;
    // Knuth-Morris-Pratt fallback over `pattern`: for each matched length, the longest proper border.
    std::vector<std::size_t> fallback;
    // When the query is matched by aligning lists: for each phrase of the MATCH expression, the offset of its
    // trigram in the query. Empty when the query is matched as a sequence of `pattern`.
    std::vector<int> cover;
    // When the query has more trigrams than are asked of the index: the tight query, matched in the columns'
    // text, and its Knuth-Morris-Pratt fallback by byte. Empty otherwise.
    std::string text;
    std::vector<std::size_t> text_fallback;

    // What the scan has found and counted.
    PhraseStats* out = nullptr;
    bool totals_read = false;
    // Rows holding the query in their title wanted before the others are no longer counted; negative: all
    // rows are counted.
    std::int64_t titled_wanted = -1;
    std::atomic<std::int64_t>* titled = nullptr; // shared by the scans of one query
    // Set once `titled` has reached `titled_wanted`: from then on the shared count is neither read nor
    // written, which would make the scans' threads take its memory from each other at every row.
    bool enough_titled = false;
    // Rows known to hold the query, shared by the scans of one query: each scan adds its own a batch at a
    // time (`unpublished` not yet added), for the same reason.
    std::atomic<std::int64_t>* holding = nullptr;
    std::int64_t unpublished = 0;
    // Set once `holding` reaches half of the index's rows: the phrase's inverse document frequency is then
    // floored whatever the other rows hold, so the rows left out of `matches` are no longer checked.
    bool floored = false;
    // The index's row count and average row size, read at the scan's first row.
    std::int64_t rows = 0;
    double average_tokens = 0.0;
    // The standings (see standing) of the best rows of this scan holding the query in their title, at most
    // `titled_wanted` of them: a heap, the worst on top.
    std::vector<double> best;
    // Whether positions are read from the iterators' buffers, once the first row has shown that they read
    // alike.
    bool read_buffers = false;
    bool buffers_checked = false;

    // For each column of the current row, one more than the furthest position read there.
    Reach reach{};
    // The walk of the current row, and storage kept from row to row.
    struct Instance {
        int offset;
        int phrase;
    };
    std::vector<PhraseCursor> cursors;
    // The covering trigrams' positions in one block of the row (see aligned_counts), one list after another:
    // each list's start in `keys` and its length.
    std::vector<std::uint64_t> keys;
    std::vector<std::size_t> list_starts;
    std::vector<std::size_t> list_sizes;
    std::vector<Instance> window;
    std::vector<std::uint16_t> dense; // no phrase everywhere between windows (see sequenced_row)
};

// The rows of `range` that the MATCH expression `match` gives and that hold the query, found and counted as
// `setup` says, on `conn` (where the auxiliary function is registered).
Result<PhraseStats> scan_range(Db& conn, const std::string& match, const ScanState& setup, RowRange range);

} // namespace klov
