// Ranking by BM25 without SQLite's bm25(): the counts of the query in each row holding it, its rows' sizes,
// and the score computed from them as bm25() computes it. The query is found from its trigrams' positions by
// a scan of the rows (fts_scan), split over connections when they are many (fts_parts).
#include "workspace/fts_rank.h"

#include "workspace/fts_format.h"
#include "workspace/fts_parts.h"
#include "workspace/fts_scan.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace klov {

namespace {

// Phrases asked of the index at most; see shape_query.
constexpr std::size_t kMostPhrases = 64;

// Each matching row's size in tokens, from the index's sizes table as the index itself reads it: one lookup
// per row, or, when the rows are many, one walk of the range's part of the table by row id beside them (a
// lookup each costs some twenty rows of the walk).
Result<void> row_sizes(Db& conn, std::span<PhraseRow> matches, RowRange range) {
    sqlite3* db = conn.handle();
    const bool walk = static_cast<std::int64_t>(matches.size()) * 20 > range.last - range.first;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db,
                           walk
                               ? "SELECT id, sz FROM notes_fts_docsize WHERE id BETWEEN ?1 AND ?2 ORDER BY id"
                               : "SELECT id, sz FROM notes_fts_docsize WHERE id = ?1",
                           -1, &raw, nullptr) != SQLITE_OK)
        return std::unexpected(sqlite_error(sqlite3_errmsg(db)));
    std::unique_ptr<sqlite3_stmt, StatementDeleter> stmt(raw);
    auto size_of = [&] {
        return size_record_total(static_cast<const unsigned char*>(sqlite3_column_blob(raw, 1)),
                                 sqlite3_column_bytes(raw, 1));
    };
    if (walk) {
        sqlite3_bind_int64(raw, 1, range.first);
        sqlite3_bind_int64(raw, 2, range.last);
        auto next = matches.begin();
        int rc;
        while (next != matches.end() && (rc = sqlite3_step(raw)) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(raw, 0);
            while (next != matches.end() && next->rowid < id)
                ++next;
            if (next != matches.end() && next->rowid == id)
                (next++)->tokens = size_of();
        }
        if (next != matches.end() && rc != SQLITE_DONE && rc != SQLITE_ROW)
            return std::unexpected(sqlite_error(sqlite3_errmsg(db)));
        return {};
    }
    for (PhraseRow& row : matches) {
        sqlite3_bind_int64(raw, 1, row.rowid);
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_ROW)
            row.tokens = size_of();
        else if (rc != SQLITE_DONE)
            return std::unexpected(sqlite_error(sqlite3_errmsg(db)));
        sqlite3_reset(raw);
    }
    return {};
}

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The query's trigrams, each as its byte range, in order.
std::vector<std::string_view> trigrams(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_continuation(text[i]))
            starts.push_back(i);
    }
    starts.push_back(text.size());
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i + 3 < starts.size(); ++i)
        out.push_back(text.substr(starts[i], starts[i + 3] - starts[i]));
    return out;
}

// The Knuth-Morris-Pratt fallback of a pattern: for each prefix length, the longest proper border of that
// prefix.
template <class T> std::vector<std::size_t> borders(std::span<const T> pattern) {
    std::vector<std::size_t> fallback(pattern.size() + 1, 0);
    for (std::size_t i = 1, k = 0; i < pattern.size(); ++i) {
        while (k > 0 && pattern[i] != pattern[k])
            k = fallback[k];
        if (pattern[i] == pattern[k])
            ++k;
        fallback[i + 1] = k;
    }
    return fallback;
}

// Offsets of trigrams of the query that cover each of its characters, all different, or none when it has no
// such cover. From the left, each is the furthest that covers the first character not yet covered and is not
// taken yet: at every third offset and the last, where those differ.
std::vector<int> distinct_cover(const std::vector<std::string_view>& grams) {
    std::vector<int> cover;
    std::unordered_set<std::string_view> taken;
    for (std::size_t next = 0; next < grams.size() + 2;) {
        const std::size_t lowest = next >= 2 ? next - 2 : 0;
        std::optional<std::size_t> pick;
        for (std::size_t k = std::min(next, grams.size() - 1) + 1; k-- > lowest && !pick;) {
            if (!taken.contains(grams[k]))
                pick = k;
        }
        if (!pick)
            return {};
        taken.insert(grams[*pick]);
        cover.push_back(static_cast<int>(*pick));
        next = *pick + 3;
    }
    return cover;
}

// The MATCH expression that asks the index for the query's rows, with the positions of its phrases, and the
// way `state` finds the query in a row from them.
std::string shape_query(std::string_view tight_query, const std::vector<std::string_view>& grams,
                        ScanState& state) {
    // The tight query holds only jamo, digits and lowercase letters: never a quote or other syntax.
    std::string match;
    auto add_phrase = [&](std::string_view gram) {
        match += match.empty() ? "\"" : " AND \"";
        match += gram;
        match += '"';
    };
    // Trigrams that cover every character of the query, and a trigram is its three characters: where the
    // covering trigrams sit at their offsets from p, all the others do too, and the query occurs at p. So
    // only those are asked of the index and read, a third of the positions of a long query. When they all
    // differ, each list is walked once; a query that has no such cover of distinct trigrams (a run of one
    // character, say) is matched as a sequence of all its trigrams, each distinct trigram read once.
    std::vector<std::string_view> phrases;
    state.cover = distinct_cover(grams);
    if (!state.cover.empty()) {
        for (const int k : state.cover)
            phrases.push_back(grams[static_cast<std::size_t>(k)]);
    } else {
        std::unordered_map<std::string_view, int> index;
        for (std::string_view gram : grams) {
            const auto [at, fresh] = index.try_emplace(gram, static_cast<int>(phrases.size()));
            if (fresh)
                phrases.push_back(gram);
            state.pattern.push_back(at->second);
        }
        state.fallback = borders(std::span<const int>(state.pattern));
    }
    // The index walks the rows holding every phrase asked by advancing each phrase's list in turn: when all
    // are common, it reads every list nearly whole. A query of more phrases than kMostPhrases asks for that
    // many of them, spread over it; rows without those cannot hold it, and those with them are checked
    // against their text.
    if (phrases.size() > kMostPhrases) {
        std::vector<std::string_view> some;
        for (std::size_t i = 0; i < kMostPhrases; ++i)
            some.push_back(phrases[i * (phrases.size() - 1) / (kMostPhrases - 1)]);
        phrases = std::move(some);
        state.cover.clear();
        state.pattern.clear();
        state.fallback.clear();
        state.text = tight_query;
        state.text_fallback = borders(std::span<const char>(tight_query));
    }
    for (std::string_view phrase : phrases)
        add_phrase(phrase);
    return match;
}

} // namespace

Result<PhraseStats> phrase_stats(Db& conn, std::vector<Db>& helpers, std::string_view tight_query,
                                 std::int64_t titled_wanted) {
    const std::vector<std::string_view> grams = trigrams(tight_query);
    PhraseStats stats;
    if (grams.empty())
        return stats;
    ScanState state;
    const std::string match = shape_query(tight_query, grams, state);
    state.titled_wanted = titled_wanted;
    std::atomic<std::int64_t> titled = 0;
    state.titled = &titled;
    std::atomic<std::int64_t> holding = 0;
    state.holding = &holding;

    // Each in a statement of its own, which reads one end of the table's b-tree; together in one, SQLite
    // would read the whole of an index.
    auto span = conn.query_row(
        "SELECT (SELECT min(id) FROM notes_fts_content), (SELECT max(id) FROM notes_fts_content)",
        [](const Row& row) { return std::pair(row.optional_i64(0), row.optional_i64(1)); });
    if (!span)
        return std::unexpected(span.error());
    if (!span->first || !span->second)
        return stats;
    const RowRange all{*span->first, *span->second};

    auto scans = scan_in_parts(conn, helpers, match, state, all);
    if (!scans)
        return std::unexpected(scans.error());
    for (const PhraseStats& part : *scans) {
        if (part.rows > 0) {
            stats.rows = part.rows;
            stats.tokens = part.tokens;
        }
        stats.matches.insert(stats.matches.end(), part.matches.begin(), part.matches.end());
        stats.uncounted += part.uncounted;
        stats.unchecked += part.unchecked;
        stats.titled_left_out = stats.titled_left_out || part.titled_left_out;
    }

    // As bm25() reckons them, once per query: the phrase's inverse document frequency, floored at a small
    // positive value when the phrase is in half of the rows or more, and the average row size. Rows are left
    // unchecked only once the rows known to hold the phrase are half of them.
    const std::int64_t hits = static_cast<std::int64_t>(stats.matches.size()) + stats.uncounted;
    stats.idf = std::log((stats.rows - hits + 0.5) / (hits + 0.5));
    if (stats.idf <= 0.0)
        stats.idf = 1e-6;
    stats.average_tokens = static_cast<double>(stats.tokens) / static_cast<double>(stats.rows);
    return stats;
}

Result<void> read_sizes(Db& conn, std::vector<Db>& helpers, std::vector<PhraseRow>& rows) {
    if (rows.empty())
        return {};
    const std::size_t parts = parts_for(static_cast<std::int64_t>(rows.size()));
    std::vector<Result<void>> results(parts);
    auto ran = in_parts(conn, helpers, parts, [&](Db& on, std::size_t part) {
        const std::span<PhraseRow> some = std::span(rows).subspan(
            part * rows.size() / parts, (part + 1) * rows.size() / parts - part * rows.size() / parts);
        if (!some.empty())
            results[part] = row_sizes(on, some, RowRange{some.front().rowid, some.back().rowid});
    });
    if (!ran)
        return ran;
    for (const Result<void>& result : results) {
        if (!result)
            return result;
    }
    return {};
}

Result<std::int64_t> row_tokens(Db& conn, std::int64_t rowid) {
    auto sizes = conn.query(
        "SELECT sz FROM notes_fts_docsize WHERE id = ?1",
        [](const Row& row) {
            const std::string record = row.blob(0);
            return size_record_total(reinterpret_cast<const unsigned char*>(record.data()),
                                     static_cast<int>(record.size()));
        },
        rowid);
    if (!sizes)
        return std::unexpected(sizes.error());
    return sizes->empty() ? 0 : sizes->front();
}

double phrase_bm25(const PhraseStats& stats, const PhraseRow& row) {
    // The operations in the order SQLite's bm25() performs them, so that the rounding is the same.
    const double k1 = 1.2;
    const double b = 0.75;
    double freq = 0.0;
    for (std::size_t column = 0; column < FTS_COLUMNS; ++column)
        freq += static_cast<double>(row.occurrences[column]) * FTS_COLUMN_WEIGHTS[column];
    const double size = static_cast<double>(row.tokens);
    double score = 0.0;
    score += stats.idf * ((freq * (k1 + 1.0)) / (freq + k1 * (1 - b + b * size / stats.average_tokens)));
    return -1.0 * score;
}

} // namespace klov
