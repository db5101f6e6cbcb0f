// Ranking the rows of the full-text index that hold a query of three or more characters by BM25, to the bit
// as SQLite's bm25() ranks them, without reading every matching row's positions once per trigram.
#pragma once

#include "lib/command_error.h"
#include "workspace/db.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace klov {

// The full-text index's columns in declared order; the first is the unindexed note id.
inline constexpr std::size_t FTS_COLUMNS = 4;
inline constexpr std::array<double, FTS_COLUMNS> FTS_COLUMN_WEIGHTS = {0.0, 5.0, 1.0, 2.5};
inline constexpr std::size_t TITLE_COLUMN = 1;

// A row of the full-text index that holds the phrase: its occurrences in each column (overlapping ones
// counted, as the index counts phrase instances) and the row's size in tokens, all columns together, once
// read (read_sizes, row_tokens); before, as phrase_stats leaves it, a bound it is at least, from the
// positions read.
struct PhraseRow {
    std::int64_t rowid = 0;
    std::array<std::int64_t, FTS_COLUMNS> occurrences{};
    std::int64_t tokens = 0;
};

// What ranking a phrase needs from the index: its row count and token total over all rows and columns (the
// index's own statistics), and the rows holding the phrase, trashed notes and rows without a note included.
struct PhraseStats {
    std::int64_t rows = 0;
    std::int64_t tokens = 0;
    std::vector<PhraseRow> matches; // by row id, ascending
    // Rows holding the phrase that are not in `matches`: those left uncounted once enough rows held it in
    // their title, and those holding it in their title that rank after enough others.
    std::int64_t uncounted = 0;
    // Rows not in `matches` and not checked for holding the phrase: left once the rows known to hold it were
    // so many that its inverse document frequency is floored, whatever the others hold.
    std::int64_t unchecked = 0;
    // Whether some of the rows left out (uncounted or unchecked) may hold the phrase in their title.
    bool titled_left_out = false;
    double idf = 0.0;
    double average_tokens = 0.0;
};

// Registers the auxiliary function phrase_stats reads its counts through; once per connection.
Result<void> register_phrase_counter(Db& conn);

// Every row of notes_fts in which the tight query (three or more characters) occurs in an indexed column.
// The index is asked for the rows holding trigrams that cover the query (distinct ones, at every third offset
// and the last where those differ; every distinct trigram when the query has no such cover), with their
// positions, and the query is matched over those positions in one pass: the time is linear in the positions,
// however often the query repeats itself, where a phrase query would walk the positions once per trigram. A
// query of more than a few dozen such trigrams asks for some of them only and is matched in the text of the
// rows that hold those.
// Once `titled_wanted` rows (when not negative) hold the query in their title, the rows that do not are only
// checked for holding it (a search of them stops at the first occurrence) and counted in `uncounted`: with
// that many title matches ranked first, a search for that many needs no other row's score. Of the rows
// holding it in their title, those whose best possible score ranks them after `titled_wanted` others of the
// same part are only checked too: the first `titled_wanted` title matches are all in `matches`. Once the rows
// known to hold the query are half of all rows, the rows left out are no longer checked at all (`unchecked`).
// An index of many rows is scanned in parts of its row ids at once, each on a read-only connection of
// `helpers`, opened there when missing and kept for later scans. No one may write to the database meanwhile,
// so that all read one state.
Result<PhraseStats> phrase_stats(Db& conn, std::vector<Db>& helpers, std::string_view tight_query,
                                 std::int64_t titled_wanted);

// Reads the size of each of the rows (by row id, ascending) from the index's sizes table: one lookup per row
// or, when they are many, one walk of the table beside them; in parts at once, as phrase_stats scans.
Result<void> read_sizes(Db& conn, std::vector<Db>& helpers, std::vector<PhraseRow>& rows);

// A row's size in tokens, all columns together, from the index's sizes table; 0 when it has no record.
Result<std::int64_t> row_tokens(Db& conn, std::int64_t rowid);

// The index's BM25 of one row, computed as SQLite's bm25() does, to the bit: k1 = 1.2, b = 0.75, the inverse
// document frequency of the phrase floored at 1e-6, the row's size against the average over all columns, and
// the phrase's frequency weighted per column. Smaller is better.
double phrase_bm25(const PhraseStats& stats, const PhraseRow& row);

} // namespace klov
