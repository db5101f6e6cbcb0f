// The two-character search: recent notes read first, then the titles and the index's terms that begin with
// the pair.
#include "workspace/pair_search.h"

#include "workspace/workspace.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

namespace klov {

namespace {

// Index rows of live notes by recency, each with its title form; the index on the notes' state and time gives
// them in order without sorting, the index on the content's id column and title gives the rows.
constexpr std::string_view kWalkSql =
    "SELECT notes.mtime_ms, notes_fts_content.id, CAST(notes_fts_content.c1 AS TEXT) FROM notes JOIN "
    "notes_fts_content ON notes_fts_content.c0 = notes.id WHERE notes.deleted_at_ms IS NULL ORDER BY "
    "notes.mtime_ms DESC LIMIT ?1";
constexpr std::string_view kRowHoldsSql =
    "SELECT 1 FROM notes_fts_content WHERE id = ?1 AND (c1 LIKE ?2 ESCAPE '\\' OR c2 LIKE ?2 ESCAPE '\\' OR "
    "c3 LIKE ?2 ESCAPE '\\')";
// Every title form, read from the index on the content's id column and title without the bodies stored
// beside them; only the matching rows look up their note. The CROSS JOIN keeps that order: left to itself,
// SQLite walks every live note and looks up its rows, three times slower.
constexpr std::string_view kTitleSql =
    "SELECT notes_fts_content.id, notes.mtime_ms FROM notes_fts_content CROSS JOIN notes ON notes.id = "
    "notes_fts_content.c0 WHERE instr(notes_fts_content.c1, ?1) > 0 AND notes.deleted_at_ms IS NULL";
// A column of three or more characters holds the pair exactly when one of its trigrams starts with it or the
// column ends with it; a shorter column holds no trigram at all. Past the titles (read whole above), the pair
// is in a body form; the loose form is the tight one with spaces, so the pair is in the tight form wherever
// it is in the loose one. So the rows are those of the trigrams that start with the pair (one walk over a
// range of the index's terms, through a per-connection view of its entries), and those whose tight form ends
// with it (an index on its last two characters, see Workspace::open), short forms included.
constexpr std::string_view kInstancesSql =
    "CREATE VIRTUAL TABLE IF NOT EXISTS temp.notes_fts_instances USING fts5vocab(main, notes_fts, instance)";
constexpr std::string_view kPrefixedSql =
    "SELECT doc FROM temp.notes_fts_instances WHERE term > ?1 AND term < ?1 || char(1114111) LIMIT ?2";
constexpr std::string_view kEndingSql = "SELECT id FROM notes_fts_content WHERE substr(c2, -2) = ?1";
constexpr std::string_view kLiveNoteSql =
    "SELECT notes.id, notes.title, notes.mtime_ms FROM notes_fts_content JOIN notes ON notes.id = "
    "notes_fts_content.c0 WHERE notes_fts_content.id = ?1 AND notes.deleted_at_ms IS NULL";

// Entries of the index under which a pair counts as rare: reading them costs about as much as the walk.
constexpr std::int64_t kRareEntries = 4000;
// Rows of live notes walked by recency before the titles are scanned and the index is asked: enough that a
// pair in a few percent of the notes is answered from the walk alone.
constexpr std::int64_t kWalkRows = 4000;
// Index rows read whole during the walk, at most: each costs about as much as 3 of the index's answers for
// the pair, which is the quicker way once the pair is in fewer than a few percent of the notes.
constexpr std::size_t kRowChecks = 500;

// Where a row stands in the answer's order within its title rank: most recent first, then by row id, which is
// how the single statement over the index returned rows that tie: it walks the index by row id, and SQLite's
// sort for an ORDER BY with a LIMIT keeps rows of equal keys in the order they came.
struct Place {
    std::int64_t mtime = 0;
    std::int64_t rowid = 0;
};

bool before(const Place& a, const Place& b) {
    return a.mtime != b.mtime ? a.mtime > b.mtime : a.rowid < b.rowid;
}

struct Hit {
    Place place;
    std::optional<SearchHit> note; // once looked up
};

// What the steps of pair_hits have found so far.
struct PairScan {
    std::vector<Hit> titles;
    std::vector<Hit> others;
    std::unordered_set<std::int64_t> title_rows;
    bool walked_all = false;         // the walk by recency read every live note's row
    Place walked_to{INT64_MAX, 0};   // the last row of the walk
    std::optional<Place> checked_to; // every row up to here has been read; nullopt: none
    bool checking = true;            // the walk read rows up to its end
};

SearchHit live_note(const Row& row) {
    return SearchHit{row.text(0), row.text(1), row.i64(2), 0.0, std::nullopt};
}

// The most recent rows, in the answer's order, each tried for the pair; a last group of equal times may be
// cut by the limit and is left to the later steps.
Result<void> walk_recent(Db& conn, std::string_view tight, std::size_t wanted, PairScan& scan) {
    struct Walked {
        Place place;
        std::optional<std::string> title;
    };
    auto walked = conn.query(
        kWalkSql,
        [](const Row& row) {
            return Walked{Place{row.i64(0), row.i64(1)}, row.optional_text(2)};
        },
        kWalkRows);
    if (!walked)
        return std::unexpected(walked.error());
    scan.walked_all = static_cast<std::int64_t>(walked->size()) < kWalkRows;
    if (!scan.walked_all && !walked->empty()) {
        const std::int64_t cut = walked->back().place.mtime;
        std::erase_if(*walked, [&](const Walked& w) { return w.place.mtime == cut; });
    }
    std::ranges::sort(*walked, before, &Walked::place);
    if (!walked->empty())
        scan.walked_to = walked->back().place;

    const std::string pattern = like_pattern(tight);
    std::size_t checks = 0;
    for (const Walked& w : *walked) {
        if (w.title && w.title->find(tight) != std::string::npos) {
            scan.titles.push_back({w.place, std::nullopt});
            scan.title_rows.insert(w.place.rowid);
            continue;
        }
        if (!scan.checking || scan.others.size() >= wanted)
            continue;
        if (checks++ == kRowChecks) {
            scan.checking = false;
            continue;
        }
        auto holds = conn.query(
            kRowHoldsSql, [](const Row&) { return true; }, w.place.rowid, pattern);
        if (!holds)
            return std::unexpected(holds.error());
        if (!holds->empty())
            scan.others.push_back({w.place, std::nullopt});
        scan.checked_to = w.place;
    }
    return {};
}

// The title matches beyond the walk.
Result<void> titles_beyond(Db& conn, std::string_view tight, PairScan& scan) {
    auto rows = conn.query(
        kTitleSql,
        [](const Row& row) {
            return Place{row.i64(1), row.i64(0)};
        },
        tight);
    if (!rows)
        return std::unexpected(rows.error());
    for (const Place& place : *rows) {
        if (!before(scan.walked_to, place))
            continue;
        scan.titles.push_back({place, std::nullopt});
        scan.title_rows.insert(place.rowid);
    }
    std::ranges::sort(scan.titles, before, &Hit::place);
    return {};
}

// The other matches beyond the rows read, from the index: the rows of `candidates` (those of the trigrams
// that start with the pair) and of the rows whose tight form ends with it.
Result<void> others_beyond(Db& conn, std::string_view tight, std::vector<std::int64_t> candidates,
                           PairScan& scan) {
    auto ending = conn.query(
        kEndingSql, [](const Row& row) { return row.i64(0); }, tight);
    if (!ending)
        return std::unexpected(ending.error());
    candidates.insert(candidates.end(), ending->begin(), ending->end());
    std::ranges::sort(candidates);
    candidates.erase(std::ranges::unique(candidates).begin(), candidates.end());
    for (std::int64_t rowid : candidates) {
        if (scan.title_rows.contains(rowid))
            continue;
        auto live = conn.query(kLiveNoteSql, live_note, rowid);
        if (!live)
            return std::unexpected(live.error());
        if (live->empty())
            continue;
        const Place place{live->front().mtimeMs, rowid};
        if (scan.checked_to && !before(*scan.checked_to, place))
            continue;
        scan.others.push_back({place, std::move(live->front())});
    }
    std::ranges::sort(scan.others, before, &Hit::place);
    return {};
}

// The title matches, then the others, each with its note looked up when it has not been yet; at most
// `wanted`, leaving out rows whose note is gone or trashed.
Result<std::vector<SearchHit>> live_hits(Db& conn, PairScan& scan, std::size_t wanted) {
    std::vector<SearchHit> hits;
    for (std::vector<Hit>* group : {&scan.titles, &scan.others}) {
        for (Hit& hit : *group) {
            if (hits.size() >= wanted)
                break;
            if (!hit.note) {
                auto live = conn.query(kLiveNoteSql, live_note, hit.place.rowid);
                if (!live)
                    return std::unexpected(live.error());
                if (live->empty())
                    continue;
                hit.note = std::move(live->front());
            }
            hits.push_back(std::move(*hit.note));
        }
    }
    return hits;
}

} // namespace

Result<std::vector<SearchHit>> pair_hits(Workspace& workspace, std::string_view tight, std::int64_t limit) {
    Db& conn = workspace.conn;
    const std::size_t wanted = limit < 0 ? SIZE_MAX : static_cast<std::size_t>(limit);

    // 1. The index's entries of the trigrams that start with the pair, up to a bound: under it the pair is
    //    rare, and the titles and the index answer at once, without reading any note's rows by recency.
    if (auto made = conn.execute(kInstancesSql); !made)
        return std::unexpected(made.error());
    auto prefixed = conn.query(
        kPrefixedSql, [](const Row& row) { return row.i64(0); }, tight, kRareEntries + 1);
    if (!prefixed)
        return std::unexpected(prefixed.error());
    const bool rare = static_cast<std::int64_t>(prefixed->size()) <= kRareEntries;

    // 2. The most recent rows, unless the pair is rare.
    PairScan scan;
    if (!rare) {
        if (auto walked = walk_recent(conn, tight, wanted, scan); !walked)
            return std::unexpected(walked.error());
    }

    // 3. The title matches beyond the walk.
    if (!scan.walked_all && scan.titles.size() < wanted) {
        if (auto found = titles_beyond(conn, tight, scan); !found)
            return std::unexpected(found.error());
    }

    // 4. The other matches beyond the rows read, from the index.
    const bool others_done = scan.others.size() >= wanted || (scan.walked_all && scan.checking);
    if (scan.titles.size() < wanted && !others_done) {
        if (!rare) {
            prefixed = conn.query(
                kPrefixedSql, [](const Row& row) { return row.i64(0); }, tight, -1);
            if (!prefixed)
                return std::unexpected(prefixed.error());
        }
        if (auto found = others_beyond(conn, tight, std::move(*prefixed), scan); !found)
            return std::unexpected(found.error());
    }

    return live_hits(conn, scan, wanted);
}

// The backslash pass comes first, so that the escapes the later passes add before % and _ stay single.
std::string like_pattern(std::string_view literal) {
    std::string escaped(literal);
    for (char special : {'\\', '%', '_'}) {
        std::string pass;
        for (char c : escaped) {
            if (c == special)
                pass += '\\';
            pass += c;
        }
        escaped = std::move(pass);
    }
    return "%" + escaped + "%";
}

} // namespace klov
