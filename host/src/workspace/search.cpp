// The search itself: the index kept in step with the notes, the branch a query takes by its length, and the
// snippet around each hit's first match.
#include "workspace/search.h"

#include "workspace/fts_rank.h"
#include "workspace/jamo.h"
#include "workspace/notes.h"
#include "workspace/pair_search.h"
#include "workspace/workspace.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <utility>

namespace klov {

namespace {

// Rows whose size is looked up one at a time while ranking, at most; past them, every size is read at once.
// A ranking of up to kFewRows rows reads every size at once from the start: that costs about what the
// lookups would, which may not do.
constexpr std::size_t kSizeLookups = 128;
constexpr std::size_t kFewRows = 1024;

// A full-text row's note, when it is live: the join and the filter of the ranked search, for one row.
constexpr std::string_view kLiveNoteSql =
    "SELECT notes.id, notes.title, notes.mtime_ms FROM notes_fts_content JOIN notes ON notes.id = "
    "notes_fts_content.c0 WHERE notes_fts_content.id = ?1 AND notes.deleted_at_ms IS NULL";

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t count_chars(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        n += !is_continuation(c);
    return n;
}

// A note file's whole text; the empty text when it is not a regular file, cannot be read, or is not valid
// UTF-8.
std::string read_text_or_empty(const std::filesystem::path& path) {
    auto file = read_note_file(path);
    if (!file || valid_utf8_prefix(file->bytes) != file->bytes.size())
        return {};
    return std::move(file->bytes);
}

std::string note_text(Workspace& workspace, std::string_view id) {
    auto path = workspace.note_path(id);
    return path ? read_text_or_empty(*path) : std::string();
}

// The first occurrence of a pattern in text that arrives in pieces, found in time linear in both (Knuth,
// Morris and Pratt): a note of repeated characters and a query of them cost no more than any other.
struct StreamMatcher {
    std::string_view pattern;
    std::vector<std::size_t> fallback; // for each prefix length, the longest proper border of that prefix
    std::size_t matched = 0;

    explicit StreamMatcher(std::string_view p) : pattern(p), fallback(p.size() + 1, 0) {
        for (std::size_t i = 1, k = 0; i < p.size(); ++i) {
            while (k > 0 && p[i] != p[k])
                k = fallback[k];
            if (p[i] == p[k])
                ++k;
            fallback[i + 1] = k;
        }
    }
    // Takes the next byte; true when it ends an occurrence.
    bool feed(char c) {
        while (matched > 0 && (matched == pattern.size() || c != pattern[matched]))
            matched = fallback[matched];
        if (c == pattern[matched])
            ++matched;
        return matched == pattern.size();
    }
};

// Source characters that a match covers, first and last, as indices into the text's characters.
struct SourceSpan {
    std::size_t first;
    std::size_t last;
};

// Where the normalized form of the text first holds q (a normalized query form), mapped back onto the text.
// The text is normalized a piece at a time, so the memory used does not grow with the note: normalization
// works character by character, and a piece ends between characters.
std::optional<SourceSpan> first_match_source(std::string_view text, std::string_view q, bool keep_spaces) {
    constexpr std::size_t kPieceBytes = 64 * 1024;
    StreamMatcher matcher(q);
    // The source character of each of the last q.size() bytes of normalized text, by position modulo size.
    std::vector<std::size_t> sources(q.size());
    std::size_t produced = 0; // normalized bytes so far
    std::size_t offset = 0;   // characters of the text before the current piece
    while (!text.empty()) {
        std::size_t cut = std::min(kPieceBytes, text.size());
        while (cut < text.size() && is_continuation(text[cut]))
            ++cut;
        const JamoMapped piece = jamo_normalize_with_map(text.substr(0, cut), keep_spaces);
        std::size_t ch = 0; // character of piece.text that the byte belongs to
        for (std::size_t i = 0; i < piece.text.size(); ++i) {
            if (i > 0 && !is_continuation(piece.text[i]))
                ++ch;
            const std::size_t source = offset + piece.map[ch];
            sources[produced % q.size()] = source;
            ++produced;
            if (matcher.feed(piece.text[i]))
                return SourceSpan{sources[produced % q.size()], source};
        }
        offset += count_chars(text.substr(0, cut));
        text.remove_prefix(cut);
    }
    return std::nullopt;
}

// A row's place in the ranked answer: title matches first, then by score ascending, then by row id.
struct Ranked {
    int title_rank;
    double score;
    std::int64_t rowid;
    std::size_t row; // in PhraseStats::matches
    bool sized;      // the score is the row's; otherwise the best its size allows
};

bool after(const Ranked& a, const Ranked& b) {
    if (a.title_rank != b.title_rank)
        return a.title_rank > b.title_rank;
    if (a.score != b.score)
        return a.score > b.score;
    return a.rowid > b.rowid;
}

// The rows of `stats` in a heap of the ranking, best on top; `sized`: their sizes have been read.
std::vector<Ranked> ranking(const PhraseStats& stats, bool sized) {
    std::vector<Ranked> order;
    order.reserve(stats.matches.size());
    for (std::size_t i = 0; i < stats.matches.size(); ++i) {
        const PhraseRow& row = stats.matches[i];
        order.push_back(
            Ranked{row.occurrences[TITLE_COLUMN] > 0 ? 0 : 1, phrase_bm25(stats, row), row.rowid, i, sized});
    }
    std::ranges::make_heap(order, after);
    return order;
}

// Takes the best row off the heap, with its own score: none when the heap is empty. A larger size gives a
// worse score, so a score reckoned from a row's least size is at least as good as its own: when a row whose
// own score is known comes out on top, no other row can come before it. A row that comes out on top without
// it has its size looked up and goes back; past kSizeLookups of those, every size is read at once.
Result<std::optional<Ranked>> take_best(Workspace& workspace, PhraseStats& stats, std::vector<Ranked>& order,
                                        std::size_t& lookups) {
    while (!order.empty()) {
        std::ranges::pop_heap(order, after);
        Ranked& best = order.back();
        if (best.sized) {
            const Ranked taken = best;
            order.pop_back();
            return taken;
        }
        if (++lookups > kSizeLookups) {
            // The sizes bound the scores too loosely to tell the front from the rest: every size is read.
            std::ranges::push_heap(order, after);
            if (auto sized = read_sizes(workspace.conn, workspace.ranking_helpers, stats.matches); !sized)
                return std::unexpected(sized.error());
            for (Ranked& ranked : order) {
                ranked.score = phrase_bm25(stats, stats.matches[ranked.row]);
                ranked.sized = true;
            }
            std::ranges::make_heap(order, after);
            continue;
        }
        PhraseRow& row = stats.matches[best.row];
        auto tokens = row_tokens(workspace.conn, row.rowid);
        if (!tokens)
            return std::unexpected(tokens.error());
        row.tokens = *tokens;
        best.score = phrase_bm25(stats, row);
        best.sized = true;
        std::ranges::push_heap(order, after);
    }
    return std::nullopt;
}

// The full-text branch: the rows holding the query, ranked title matches first, then by BM25 ascending, then
// by row id. The row id is the order a single query over the index would give ties: it walks the matching
// rows by row id, and SQLite's sort for an ORDER BY with a LIMIT keeps rows of equal keys in the order they
// came. Rows are taken from the front of that order until `limit` of them belong to live notes. The rows
// holding the query only outside their title are first left unscored once `limit` rows hold it in theirs,
// and so are those holding it in their title that rank after the first `limit` of them; should too many of
// those first rows be trashed notes' to fill the answer, every row is scored after all.
Result<std::vector<SearchHit>> ranked_hits(Workspace& workspace, std::string_view tight, std::int64_t limit) {
    std::vector<SearchHit> hits;
    for (const std::int64_t titled_wanted : {limit, std::int64_t{-1}}) {
        auto stats = phrase_stats(workspace.conn, workspace.ranking_helpers, tight, titled_wanted);
        if (!stats)
            return std::unexpected(stats.error());
        // An answer of every row needs every row's size, and so may one of few rows; a short answer of many
        // reads the sizes of the rows that come near its front. A heap hands out the best rows one at a time:
        // most searches stop after the first few.
        const bool every_size = limit < 0 || stats->matches.size() <= kFewRows;
        if (every_size) {
            if (auto sized = read_sizes(workspace.conn, workspace.ranking_helpers, stats->matches); !sized)
                return std::unexpected(sized.error());
        }
        std::vector<Ranked> order = ranking(*stats, every_size);
        hits.clear();
        const bool left_out = stats->uncounted > 0 || stats->unchecked > 0;
        std::int64_t taken_rows = 0;
        std::size_t lookups = 0;
        while (limit < 0 || static_cast<std::int64_t>(hits.size()) < limit) {
            auto taken = take_best(workspace, *stats, order, lookups);
            if (!taken)
                return std::unexpected(taken.error());
            // Past the first `limit` title matches, or the title matches, the next row may be one left out.
            if (!*taken ||
                (left_out && ((*taken)->title_rank > 0 || (stats->titled_left_out && taken_rows >= limit))))
                break;
            ++taken_rows;
            auto live = workspace.conn.query(
                kLiveNoteSql,
                [&](const Row& row) {
                    return SearchHit{row.text(0), row.text(1), row.i64(2), (*taken)->score, std::nullopt};
                },
                (*taken)->rowid);
            if (!live)
                return std::unexpected(live.error());
            for (SearchHit& hit : *live)
                hits.push_back(std::move(hit));
        }
        if (!left_out || static_cast<std::int64_t>(hits.size()) >= limit)
            break;
    }
    return hits;
}

} // namespace

Result<void> unindex_note(Workspace& workspace, std::string_view id) {
    // Deletes the rows whose id column holds the id, through the index on the content table's id column
    // (see Workspace::open), whatever their row ids; a plain "WHERE id = ?1" would read the whole table.
    return workspace.conn.execute(
        "DELETE FROM notes_fts WHERE rowid IN (SELECT id FROM notes_fts_content WHERE c0 = ?1)", id);
}

Result<void> index_note(Workspace& workspace, std::string_view id, std::string_view title,
                        std::string_view body) {
    const std::string title_loose = jamo_normalize(title, true);
    const std::string body_tight = jamo_normalize(body, false);
    const std::string body_loose = jamo_normalize(body, true);
    if (auto deleted = unindex_note(workspace, id); !deleted)
        return deleted;
    return workspace.conn.execute(
        "INSERT INTO notes_fts (id, title_jamo, body_jamo_tight, body_jamo_loose) VALUES (?1, ?2, ?3, ?4)",
        id, title_loose, body_tight, body_loose);
}

Result<void> rebuild_fts_if_stale(Workspace& workspace) {
    auto count = [&](std::string_view sql) {
        return workspace.conn.query_row(sql, [](const Row& row) { return row.i64(0); }).value_or(0);
    };
    // The full-text table's rows are its content table's: counted there, SQLite counts the rows of one
    // b-tree, where the full-text table would read every row whole, bodies included, at every open.
    const std::int64_t indexed = count("SELECT COUNT(*) FROM notes_fts_content");
    const std::int64_t notes = count("SELECT COUNT(*) FROM notes");
    if (notes == 0 || indexed >= notes)
        return {};

    auto rows = workspace.conn.query("SELECT id, title FROM notes",
                                     [](const Row& row) { return std::pair(row.text(0), row.text(1)); });
    if (!rows)
        return std::unexpected(rows.error());
    // One transaction instead of one per statement: the repair writes every note, and a commit each would
    // sync the disk twice per note. On a failure the notes indexed so far are still committed.
    if (auto begun = workspace.conn.execute("BEGIN"); !begun)
        return begun;
    Result<void> result;
    for (const auto& [id, title] : *rows) {
        result = index_note(workspace, id, title, note_text(workspace, id));
        if (!result)
            break;
    }
    // A failure that already ended the transaction makes the COMMIT fail too; the first failure is the one
    // answered.
    if (auto committed = workspace.conn.execute("COMMIT"); !committed) {
        if (workspace.conn.in_transaction())
            (void)workspace.conn.execute("ROLLBACK");
        if (result)
            return committed;
    }
    return result;
}

Result<std::vector<SearchHit>> search(Workspace& workspace, std::string_view query, std::int64_t limit) {
    // The tight query holds only compatibility jamo, ASCII digits and lowercase letters: nothing that LIKE or
    // an FTS5 phrase would read as syntax. Every value still goes in as a bound parameter.
    if (const std::size_t typed = count_chars(query); typed > MAX_SEARCH_QUERY_CHARS)
        return std::unexpected(message_error(
            fmt::format("search query too long: {} characters > limit {}", typed, MAX_SEARCH_QUERY_CHARS)));
    const std::string tight = jamo_normalize(query, false);
    const std::size_t length = count_chars(tight);
    if (length < 2)
        return std::vector<SearchHit>{};

    // The search runs many small statements; in one read transaction the database is locked, and its cache
    // checked against the file, once instead of before each. Nothing is written, so the COMMIT only ends it.
    // Two characters are shorter than one trigram: the index finds them only through the trigrams around.
    Result<std::vector<SearchHit>> hits;
    auto read = workspace.conn.deferred_transaction([&]() -> Result<void> {
        hits = length == 2 ? pair_hits(workspace, tight, limit) : ranked_hits(workspace, tight, limit);
        return hits ? Result<void>{} : std::unexpected(hits.error());
    });
    if (!read)
        return std::unexpected(read.error());
    for (SearchHit& hit : *hits)
        hit.snippet = build_snippet(note_text(workspace, hit.id), query);
    return hits;
}

std::optional<SearchSnippet> build_snippet(std::string_view text, std::string_view query) {
    const std::string query_tight = jamo_normalize(query, false);
    if (query_tight.empty())
        return std::nullopt;
    const std::string query_loose = jamo_normalize(query, true);

    // The loose pair first: a match that keeps the query's spacing. The tight pair catches one that only
    // exists once white space is ignored.
    std::optional<SourceSpan> span;
    for (bool keep_spaces : {true, false}) {
        const std::string& q = keep_spaces ? query_loose : query_tight;
        if (!q.empty() && (span = first_match_source(text, q, keep_spaces)))
            break;
    }
    if (!span)
        return std::nullopt;

    // Byte offsets of the characters that bound before, matched and after, found in one walk.
    const std::size_t context = SNIPPET_CONTEXT_CHARS;
    const std::size_t first = span->first;
    const std::size_t last = span->last;
    const std::size_t from = first > context ? first - context : 0;
    const std::size_t marks[] = {from, first, last + 1, last + 1 + context};
    std::size_t at[4];
    std::size_t found = 0;
    std::size_t index = 0;
    for (std::size_t i = 0; i <= text.size() && found < 4; ++i) {
        if (i < text.size() && is_continuation(text[i]))
            continue;
        while (found < 4 && marks[found] == index)
            at[found++] = i;
        ++index;
    }
    if (found < 3)
        return std::nullopt; // only for a text that is not valid UTF-8
    const bool cut_after = found == 4 && at[3] < text.size();
    if (found < 4)
        at[3] = text.size();
    return SearchSnippet{
        .before = snippet_text(text.substr(at[0], at[1] - at[0])),
        .matched = snippet_text(text.substr(at[1], at[2] - at[1])),
        .after = snippet_text(text.substr(at[2], at[3] - at[2])),
        .prefixEllipsis = first > context,
        .suffixEllipsis = cut_after,
    };
}

std::string snippet_text(std::string_view run) {
    std::string out(run);
    for (char& c : out) {
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    }
    return out;
}

Json serialize_search_snippet(const SearchSnippet& snippet) {
    return Json{
        {"before", snippet.before},
        {"matched", snippet.matched},
        {"after", snippet.after},
        {"prefixEllipsis", snippet.prefixEllipsis},
        {"suffixEllipsis", snippet.suffixEllipsis},
    };
}

Json serialize_search_snippet_field(const std::optional<SearchSnippet>& snippet) {
    return snippet ? serialize_search_snippet(*snippet) : Json(nullptr);
}

Json serialize_search_hit(const SearchHit& hit) {
    return Json{
        {"id", hit.id},
        {"title", hit.title},
        {"mtimeMs", hit.mtimeMs},
        {"score", std::isfinite(hit.score) ? Json(hit.score) : Json(nullptr)},
        {"snippet", serialize_search_snippet_field(hit.snippet)},
    };
}

} // namespace klov
