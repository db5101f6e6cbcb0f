// The auxiliary function that finds and counts the query in each row a MATCH gives, and the statement that
// runs it over a range of rows.
#include "workspace/fts_scan.h"

#include "workspace/fts_match.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace klov {

namespace {

constexpr const char* kFunction = "klov_phrase_counts";
constexpr const char* kPointerType = "klov_phrase_counter";

// Rows known to hold the query that a scan counts before adding them to the count its query's scans share.
constexpr std::int64_t kPublish = 64;
// How much a row's best possible standing must fall short of another's for the row to rank after it for
// certain: far more than the rounding of the scores that multiply them by the same factor.
constexpr double kMargin = 1e-9;

// A row's standing: its score before the phrase's inverse document frequency, the same factor for every row,
// multiplies it and the sign turns. Larger is better.
double standing(const ScanState& state, const PhraseRow& row) {
    PhraseStats unit;
    unit.idf = 1.0;
    unit.average_tokens = state.average_tokens;
    return -phrase_bm25(unit, row);
}

// Notes a row known to hold the query: added to the count the query's scans share a batch at a time.
void note_holding(ScanState& state) {
    if (++state.unpublished < kPublish)
        return;
    const std::int64_t known =
        state.holding->fetch_add(state.unpublished, std::memory_order_relaxed) + state.unpublished;
    state.unpublished = 0;
    state.floored = state.titled_wanted >= 0 && 2 * known >= state.rows;
}

// The index's row count and token total, read once, at the scan's first row.
int read_totals(const Fts5ExtensionApi* api, Fts5Context* fts, ScanState& state) {
    sqlite3_int64 rows = 0;
    sqlite3_int64 total = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK)
        rc = api->xColumnTotalSize(fts, -1, &total);
    if (rc != SQLITE_OK)
        return rc;
    state.out->rows = state.rows = rows;
    state.out->tokens = total;
    state.average_tokens = static_cast<double>(total) / static_cast<double>(rows);
    state.totals_read = true;
    return SQLITE_OK;
}

// Puts a cursor at the first position of each phrase present in the row. A row holds the query in its title
// only if every trigram of the query starts there: positions come by column, the title's first. Once enough
// rows hold it in their title, the others are only checked for holding it at all, for the inverse document
// frequency; once that is floored, not even that: such a row is counted as unchecked and `unchecked` set.
int open_cursors(const Fts5ExtensionApi* api, Fts5Context* fts, ScanState& state, bool& unchecked) {
    const bool leave_unchecked = state.enough_titled && state.floored;
    auto& cursors = state.cursors;
    cursors.clear();
    const int phrases = api->xPhraseCount(fts);
    for (int phrase = 0; phrase < phrases; ++phrase) {
        PhraseCursor cursor{};
        cursor.phrase = phrase;
        if (int rc = api->xPhraseFirst(fts, phrase, &cursor.iter, &cursor.column, &cursor.offset);
            rc != SQLITE_OK)
            return rc;
        if (leave_unchecked && cursor.column != static_cast<int>(TITLE_COLUMN)) {
            ++state.out->unchecked;
            unchecked = true;
            return SQLITE_OK;
        }
        if (cursor.column >= 0)
            cursors.push_back(cursor);
    }
    return SQLITE_OK;
}

// How much of a row the scan needs: its counts, only whether it holds the query, or nothing at all.
enum class Need { counts, holding, nothing };

// Rows that cannot be among the first that hold the query in their title, once enough rows do, are only
// checked for holding it; once its inverse document frequency is floored, not even that. `whole`: every
// phrase is in the row.
Need need_of(const ScanState& state, bool whole) {
    // With enough rows of this scan ranked, a row that may hold the query in its title is left out when even
    // its bounds rank it after all of them. They hold the query in their title, so enough rows do already.
    const bool ranked_enough = state.titled_wanted > 0 && state.read_buffers && whole &&
                               static_cast<std::int64_t>(state.best.size()) == state.titled_wanted;
    const bool outside_title = !std::ranges::all_of(state.cursors, [](const PhraseCursor& cursor) {
        return cursor.column == static_cast<int>(TITLE_COLUMN);
    });
    if (state.enough_titled && outside_title)
        return Need::holding;
    if (!ranked_enough)
        return Need::counts;
    const auto fewest = std::ranges::min_element(
        state.cursors, {}, [](const PhraseCursor& cursor) { return cursor.iter.b - cursor.iter.a; });
    if (standing(state, position_bounds(*fewest)) >= state.best.front() * (1 - kMargin))
        return Need::counts;
    return state.floored ? Need::nothing : Need::holding;
}

// Keeps the standing of a row holding the query in its title among the best of this scan, by its own size.
int rank_titled(const Fts5ExtensionApi* api, Fts5Context* fts, ScanState& state, const PhraseRow& row) {
    int size = 0;
    if (int rc = api->xColumnSize(fts, -1, &size); rc != SQLITE_OK)
        return rc;
    PhraseRow sized = row;
    sized.tokens = size;
    const double value = standing(state, sized);
    auto& best = state.best;
    if (static_cast<std::int64_t>(best.size()) < state.titled_wanted) {
        best.push_back(value);
        std::ranges::push_heap(best, std::greater<>());
    } else if (value > best.front()) {
        std::ranges::pop_heap(best, std::greater<>());
        best.back() = value;
        std::ranges::push_heap(best, std::greater<>());
    }
    return SQLITE_OK;
}

// One row of the MATCH. An occurrence of the query is a run of consecutive positions holding its trigrams in
// order; the row is recorded with its count per column when it holds any, or only counted when the scan
// needs no more of it. Answers SQLite's result code.
int count_row(const Fts5ExtensionApi* api, Fts5Context* fts, ScanState& state) {
    if (!state.totals_read) {
        if (int rc = read_totals(api, fts, state); rc != SQLITE_OK)
            return rc;
    }
    if (!state.enough_titled)
        state.enough_titled =
            state.titled_wanted >= 0 && state.titled->load(std::memory_order_relaxed) >= state.titled_wanted;
    bool unchecked = false;
    if (int rc = open_cursors(api, fts, state, unchecked); rc != SQLITE_OK || unchecked)
        return rc;
    if (!state.buffers_checked) {
        state.read_buffers = positions_read_alike(api, fts, state.cursors);
        state.buffers_checked = true;
    }

    const bool whole = static_cast<int>(state.cursors.size()) == api->xPhraseCount(fts);
    const Need need = need_of(state, whole);
    if (need == Need::nothing) {
        ++state.out->unchecked;
        state.out->titled_left_out = true;
        return SQLITE_OK;
    }
    state.reach = {};
    PhraseRow row;
    if (int rc = count_in_row(api, fts, state, whole, need == Need::holding, row); rc != SQLITE_OK)
        return rc;
    if (std::ranges::all_of(row.occurrences, [](std::int64_t n) { return n == 0; }))
        return SQLITE_OK;
    note_holding(state);
    if (need == Need::holding) {
        ++state.out->uncounted;
        if (row.occurrences[TITLE_COLUMN] > 0)
            state.out->titled_left_out = true;
        return SQLITE_OK;
    }

    if (row.occurrences[TITLE_COLUMN] > 0 && !state.enough_titled)
        state.titled->fetch_add(1, std::memory_order_relaxed);
    if (row.occurrences[TITLE_COLUMN] > 0 && state.titled_wanted > 0 && state.read_buffers) {
        if (int rc = rank_titled(api, fts, state, row); rc != SQLITE_OK)
            return rc;
    }
    // Every position was read: the row is at least as long as they reach. Its size is read afterwards, for
    // every row at once (see read_sizes) or only for those that may rank near the top.
    for (const int reach : state.reach)
        row.tokens += reach;
    row.rowid = api->xRowid(fts);
    state.out->matches.push_back(row);
    return SQLITE_OK;
}

// The auxiliary function: counts the row into the scan state passed as its pointer argument.
void count_phrase(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc,
                  sqlite3_value** argv) {
    auto* state = argc == 1 ? static_cast<ScanState*>(sqlite3_value_pointer(argv[0], kPointerType)) : nullptr;
    if (state == nullptr) {
        sqlite3_result_error(result, "klov_phrase_counts: no counter", -1);
        return;
    }
    if (int rc = count_row(api, fts, *state); rc != SQLITE_OK)
        sqlite3_result_error_code(result, rc);
    else
        sqlite3_result_null(result);
}

} // namespace

Result<void> register_phrase_counter(Db& conn) {
    sqlite3* db = conn.handle();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &raw, nullptr) != SQLITE_OK)
        return std::unexpected(sqlite_error(sqlite3_errmsg(db)));
    std::unique_ptr<sqlite3_stmt, StatementDeleter> stmt(raw);
    fts5_api* api = nullptr;
    sqlite3_bind_pointer(raw, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(raw);
    if (api == nullptr || api->iVersion < 2)
        return std::unexpected(sqlite_error("no fts5 extension api"));
    if (api->xCreateFunction(api, kFunction, nullptr, &count_phrase, nullptr) != SQLITE_OK)
        return std::unexpected(sqlite_error(sqlite3_errmsg(db)));
    return {};
}

Result<PhraseStats> scan_range(Db& conn, const std::string& match, const ScanState& setup, RowRange range) {
    PhraseStats stats;
    ScanState state = setup;
    state.out = &stats;
    // Prepared afresh rather than through the statement cache: its second parameter is a pointer.
    sqlite3* db = conn.handle();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT 1 FROM notes_fts WHERE notes_fts MATCH ?1 AND rowid BETWEEN ?3 AND ?4 AND "
                           "klov_phrase_counts(notes_fts, ?2)",
                           -1, &raw, nullptr) != SQLITE_OK)
        return std::unexpected(sqlite_error(sqlite3_errmsg(db)));
    std::unique_ptr<sqlite3_stmt, StatementDeleter> stmt(raw);
    if (sqlite3_bind_text64(raw, 1, match.data(), match.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK ||
        sqlite3_bind_pointer(raw, 2, &state, kPointerType, nullptr) != SQLITE_OK ||
        sqlite3_bind_int64(raw, 3, range.first) != SQLITE_OK ||
        sqlite3_bind_int64(raw, 4, range.last) != SQLITE_OK)
        return std::unexpected(sqlite_error(sqlite3_errmsg(db)));
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        return std::unexpected(sqlite_error(sqlite3_errmsg(db)));
    return stats;
}

} // namespace klov
