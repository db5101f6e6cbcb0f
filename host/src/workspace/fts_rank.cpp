#include "workspace/fts_rank.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace klov {

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

constexpr const char* kFunction = "klov_phrase_counts";
constexpr const char* kPointerType = "klov_phrase_counter";

// Row ids from first to last, both included.
struct RowRange {
    std::int64_t first;
    std::int64_t last;
};

using Reach = std::array<int, FTS_COLUMNS>;

// The state of one scan of phrase_stats, handed to the auxiliary function as a pointer parameter.
struct Counter {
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

    // One phrase's instances in the current row, as the index hands them out: by column, then position.
    struct Cursor {
        Fts5PhraseIter iter;
        int column;
        int offset;
        int phrase;
    };
    struct Instance {
        int offset;
        int phrase;
    };
    // Storage kept from row to row.
    std::vector<Cursor> cursors;
    // The covering trigrams' positions in one block of the row (see aligned_counts), one list after another:
    // each list's start in `keys` and its length.
    std::vector<std::uint64_t> keys;
    std::vector<std::size_t> list_starts;
    std::vector<std::size_t> list_sizes;
    std::vector<Instance> window;
    std::vector<std::uint16_t> dense; // kNone everywhere between windows
};

// Phrases asked of the index at most; see phrase_stats.
constexpr std::size_t kMostPhrases = 64;
// Rows known to hold the query that a scan counts before adding them to the count its query's scans share.
constexpr std::int64_t kPublish = 64;
// How much a row's best possible standing must fall short of another's for the row to rank after it for
// certain: far more than the rounding of the scores that multiply them by the same factor.
constexpr double kMargin = 1e-9;

// Positions taken at a time. Each window starts at the earliest instance left, so there are at most one per
// kWindow positions of the column and one per instance, and each asks every phrase once: the cost stays
// linear in the column however many distinct trigrams the query has.
constexpr int kWindow = 4096;
// Below this many instances a window is sorted; above, its instances are placed by position and read in
// order.
constexpr std::size_t kSparse = 64;
constexpr std::uint16_t kNone = 0xFFFF;
// A scan of many row ids, or a reading of many rows' sizes, is split into parts of at least this many rows,
// at most kMaxParts of them, each read on a connection and thread of its own.
constexpr std::int64_t kRowsPerPart = 2000;
constexpr unsigned kMaxParts = 4;
// The row ids scanned first, alone; a query held by fewer than one in kCommon of them has the rest scanned in
// one part.
constexpr std::int64_t kProbeRows = 1024;
constexpr std::int64_t kCommon = 32;

// A varint of SQLite's format, of up to five bytes: a position or a column number.
std::uint32_t read_varint(const unsigned char*& p) {
    std::uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
        const unsigned char byte = *p++;
        value = (value << 7) | (byte & 0x7F);
        if (byte < 0x80)
            break;
    }
    return value;
}

// A phrase's positions in the row, as the buffer its iterator walks holds them and xPhraseNext reads them:
// for each column, a marker (1) and the column's number, then each position as its distance from the one
// before (from 0 at the column's start) plus 2, all varints.
//
// Reads the position at `p`, moving `column` and `offset` to it; when it opens a new column, `ended` is
// called first, while they still hold the last position of the column before. Most positions are a distance
// of one byte: those are read without a call or a loop.
template <class ColumnEnded>
void step_position(const unsigned char*& p, std::uint32_t& column, std::uint32_t& offset,
                   ColumnEnded&& ended) {
    std::uint32_t value = *p;
    if (value < 0x80) [[likely]]
        ++p;
    else
        value = read_varint(p);
    if (value == 1) [[unlikely]] {
        ended();
        column = read_varint(p);
        offset = 0;
        value = read_varint(p);
    }
    offset += value - 2;
}

// The next position of a phrase in the row, read straight from the buffer its iterator walks.
void read_next(Fts5PhraseIter& iter, int& column, int& offset) {
    if (iter.a >= iter.b) {
        column = -1;
        offset = -1;
        return;
    }
    auto col = static_cast<std::uint32_t>(column);
    auto off = static_cast<std::uint32_t>(offset);
    step_position(iter.a, col, off, [] {});
    column = static_cast<int>(col);
    offset = static_cast<int>(off);
}

// Positions of each phrase read both ways at most: the format shows in the first of them, and a row of a
// note of many megabytes would otherwise be read twice over.
constexpr int kCheckedPositions = 1024;

// Whether reading the buffers gives what the interface gives for the positions of the row's phrases: the
// interface promises nothing about their format, so each search reads the first positions of its first row
// both ways and goes through the interface when they differ.
bool buffers_read_alike(const Fts5ExtensionApi* api, Fts5Context* fts,
                        const std::vector<Counter::Cursor>& cursors) {
    for (Counter::Cursor ours : cursors) {
        Counter::Cursor theirs = ours;
        for (int n = 0; n < kCheckedPositions && theirs.column >= 0; ++n) {
            api->xPhraseNext(fts, &theirs.iter, &theirs.column, &theirs.offset);
            read_next(ours.iter, ours.column, ours.offset);
            if (ours.column != theirs.column || (theirs.column >= 0 && ours.offset != theirs.offset))
                return false;
        }
    }
    return true;
}

// A cursor's next position: from the buffer, or through the interface. The row's walks are made for each
// way, so that reading the buffer is inlined into them.
// Each position passed is noted in `reach`: a column holds at least one token more than the offset of any
// trigram in it.
template <bool ReadBuffers>
void advance(const Fts5ExtensionApi* api, Fts5Context* fts, Reach& reach, Counter::Cursor& cursor) {
    if (cursor.column >= 0 && cursor.column < static_cast<int>(FTS_COLUMNS))
        reach[static_cast<std::size_t>(cursor.column)] = cursor.offset + 1;
    if constexpr (ReadBuffers)
        read_next(cursor.iter, cursor.column, cursor.offset);
    else
        api->xPhraseNext(fts, &cursor.iter, &cursor.column, &cursor.offset);
}

// The query's trigram sequence run over the instances of one column in position order.
struct Runner {
    const Counter& counter;
    std::size_t matched = 0;
    int last = -2;
    std::int64_t found = 0;

    // A position without any of the query's trigrams.
    void gap() { matched = 0; }
    void feed(int offset, int phrase) {
        if (offset != last + 1)
            matched = 0;
        last = offset;
        const std::vector<int>& pattern = counter.pattern;
        while (matched > 0 && (matched == pattern.size() || pattern[matched] != phrase))
            matched = counter.fallback[matched];
        if (pattern[matched] == phrase)
            ++matched;
        if (matched == pattern.size())
            ++found;
    }
};

// Whether the row holds the query, from the positions of its covering trigrams (see phrase_stats): an offset
// p at which the j-th covering trigram is at p + cover[j] for every j. The cursors leapfrog: each step moves
// one of them on, to where the others say the next occurrence could start, and the walk stops at the first
// occurrence, often near the start of the row. The row has that occurrence counted in its column.
template <bool ReadBuffers>
PhraseRow aligned_first(const Fts5ExtensionApi* api, Fts5Context* fts, Counter& counter) {
    auto& cursors = counter.cursors;
    const std::vector<int>& cover = counter.cover;
    auto next = [&](Counter::Cursor& cursor) {
        advance<ReadBuffers>(api, fts, counter.reach, cursor);
    };
    PhraseRow row;
    while (true) {
        int column = -1;
        for (const auto& cursor : cursors) {
            if (cursor.column >= 0 && (column < 0 || cursor.column < column))
                column = cursor.column;
        }
        if (column < 0)
            return row;
        Counter::Cursor& lead = cursors.front();
        bool more = true;
        while (more && lead.column == column) {
            const int start = lead.offset - cover[0];
            bool whole = true;
            for (std::size_t j = 1; j < cursors.size() && whole; ++j) {
                Counter::Cursor& cursor = cursors[j];
                const int at = start + cover[j];
                while (cursor.column == column && cursor.offset < at)
                    next(cursor);
                if (cursor.column != column) {
                    more = false; // this trigram has no more places in the column
                    whole = false;
                } else if (cursor.offset != at) {
                    // No occurrence starts before this trigram's place allows.
                    whole = false;
                    const int from = cursor.offset - cover[j] + cover[0];
                    while (lead.column == column && lead.offset < from)
                        next(lead);
                }
            }
            if (whole) {
                if (column < static_cast<int>(FTS_COLUMNS))
                    row.occurrences[static_cast<std::size_t>(column)] = 1;
                return row;
            }
        }
        for (Counter::Cursor& cursor : cursors) {
            while (cursor.column == column)
                next(cursor);
        }
    }
}

// A position as one number that sorts as the index orders positions, by column, then offset.
std::uint64_t position_key(std::uint64_t column, std::uint32_t offset) {
    return (column << 32) | offset;
}

// Reads the positions of a cursor's phrase in the row, from the one it is at, as keys plus `shift`, until
// one reaches `limit`, where the cursor stays: those below `from` are passed over, the others written at
// `out`. Answers how many were written. Each column's reach is raised to past its last position.
template <bool ReadBuffers>
std::size_t read_keys(const Fts5ExtensionApi* api, Fts5Context* fts, Counter::Cursor& cursor,
                      std::uint64_t shift, std::uint64_t from, std::uint64_t limit, std::uint64_t* out,
                      Reach& reach) {
    auto reached = [&](std::uint64_t column, std::uint32_t offset) {
        if (column < FTS_COLUMNS)
            reach[column] = std::max(reach[column], static_cast<int>(offset) + 1);
    };
    std::uint64_t* put = out;
    if constexpr (ReadBuffers) {
        const unsigned char* p = cursor.iter.a;
        const unsigned char* const end = cursor.iter.b;
        auto column = static_cast<std::uint32_t>(cursor.column);
        auto offset = static_cast<std::uint32_t>(cursor.offset);
        while (true) {
            const std::uint64_t key = position_key(column, offset) + shift;
            if (key >= limit)
                break;
            *put = key;
            put += key >= from;
            if (p >= end) {
                reached(column, offset);
                cursor.column = -1;
                cursor.iter.a = p;
                return static_cast<std::size_t>(put - out);
            }
            step_position(p, column, offset, [&] { reached(column, offset); });
        }
        cursor.iter.a = p;
        cursor.column = static_cast<int>(column);
        cursor.offset = static_cast<int>(offset);
    } else {
        while (cursor.column >= 0) {
            const std::uint64_t key = position_key(static_cast<std::uint64_t>(cursor.column),
                                                   static_cast<std::uint32_t>(cursor.offset)) +
                                      shift;
            if (key >= limit)
                break;
            *put = key;
            put += key >= from;
            reached(static_cast<std::uint64_t>(cursor.column), static_cast<std::uint32_t>(cursor.offset));
            api->xPhraseNext(fts, &cursor.iter, &cursor.column, &cursor.offset);
        }
    }
    return static_cast<std::size_t>(put - out);
}

// Keeps in `kept` (sorted) the first `n` keys that `other` (sorted) holds too: their number. The lists of a
// query's trigrams are mostly alike, so four keys at a time are compared while they agree; otherwise each
// step moves on one list or both, without a branch that depends on the keys.
std::size_t keep_shared(std::uint64_t* kept, std::size_t n, const std::uint64_t* other, std::size_t m) {
    constexpr std::size_t kRun = 4;
    std::uint64_t* put = kept;
    const std::uint64_t* a = kept;
    const std::uint64_t* const a_end = kept + n;
    const std::uint64_t* const b_end = other + m;
    while (a < a_end && other < b_end) {
        if (a_end - a >= static_cast<std::ptrdiff_t>(kRun) &&
            b_end - other >= static_cast<std::ptrdiff_t>(kRun) &&
            std::memcmp(a, other, kRun * sizeof *a) == 0) {
            std::memmove(put, a, kRun * sizeof *a);
            put += kRun;
            a += kRun;
            other += kRun;
            continue;
        }
        const std::uint64_t x = *a;
        const std::uint64_t y = *other;
        *put = x;
        put += x == y;
        a += x <= y;
        other += y <= x;
    }
    return static_cast<std::size_t>(put - kept);
}

// Keys of positions read at a time: each covering trigram's positions in a block of kBlock keys are read
// into lists. No position holds two of the trigrams, so the lists together hold little more than kBlock
// keys, whatever the row's size.
constexpr std::uint64_t kBlock = 1 << 16;

// The occurrences of the query in each column, from the positions of its covering trigrams (see
// phrase_stats): the offsets p at which the j-th covering trigram is at p + cover[j] for every j. Each
// trigram's positions are read into a list, moved on by how far the trigram stands before the last covering
// one, so that an occurrence is a key every list holds; the shortest list is then narrowed to the keys each
// other list holds too. The lists are read a block of keys at a time, from the furthest key the cursors are
// at, as no occurrence lies before it. The time is linear in the positions.
template <bool ReadBuffers>
PhraseRow aligned_counts(const Fts5ExtensionApi* api, Fts5Context* fts, Counter& counter) {
    auto& cursors = counter.cursors;
    const std::vector<int>& cover = counter.cover;
    auto& keys = counter.keys;
    auto& starts = counter.list_starts;
    auto& sizes = counter.list_sizes;
    starts.resize(cursors.size());
    sizes.resize(cursors.size());
    auto shift = [&](std::size_t j) {
        return static_cast<std::uint64_t>(cover.back() - cover[j]);
    };
    PhraseRow row;
    while (std::ranges::all_of(cursors, [](const Counter::Cursor& cursor) { return cursor.column >= 0; })) {
        std::uint64_t from = 0;
        for (std::size_t j = 0; j < cursors.size(); ++j)
            from = std::max(from, position_key(static_cast<std::uint64_t>(cursors[j].column),
                                               static_cast<std::uint32_t>(cursors[j].offset)) +
                                      shift(j));
        // Within the column of `from`: no offset comes near the end of a column's keys.
        const std::uint64_t limit = from + kBlock;
        std::size_t used = 0;
        std::size_t shortest = 0;
        for (std::size_t j = 0; j < cursors.size(); ++j) {
            // A trigram's positions differ, so no more than kBlock of them fall in the block.
            if (keys.size() < used + kBlock)
                keys.resize(used + kBlock);
            starts[j] = used;
            sizes[j] = read_keys<ReadBuffers>(api, fts, cursors[j], shift(j), from, limit, keys.data() + used,
                                              counter.reach);
            used += sizes[j];
            if (sizes[j] < sizes[shortest])
                shortest = j;
        }
        std::uint64_t* const shared = keys.data() + starts[shortest];
        std::size_t n = sizes[shortest];
        for (std::size_t j = 0; j < cursors.size() && n > 0; ++j) {
            if (j != shortest)
                n = keep_shared(shared, n, keys.data() + starts[j], sizes[j]);
        }
        row.occurrences[from >> 32] += static_cast<std::int64_t>(n);
    }
    // The rest of the positions still raise the columns' reach; none is kept.
    std::uint64_t none;
    for (std::size_t j = 0; j < cursors.size(); ++j)
        read_keys<ReadBuffers>(api, fts, cursors[j], shift(j), UINT64_MAX, UINT64_MAX, &none, counter.reach);
    return row;
}

// Bounds of a row from the positions of one of its covering trigrams, from the one its cursor is at, read
// from the buffer: at most as many occurrences in each column as the trigram has positions there, and at
// least as many tokens as they reach.
PhraseRow bounds(const Counter::Cursor& cursor) {
    PhraseRow row;
    auto column = static_cast<std::uint32_t>(cursor.column);
    auto offset = static_cast<std::uint32_t>(cursor.offset);
    std::int64_t count = 1;
    auto close_column = [&] {
        if (column < FTS_COLUMNS) {
            row.occurrences[column] = count;
            row.tokens += static_cast<std::int64_t>(offset) + 1;
        }
    };
    const unsigned char* p = cursor.iter.a;
    const unsigned char* const end = cursor.iter.b;
    while (p < end) {
        // Eight positions of one byte each at a time, when no byte ends a column: their distances added up
        // as four sums of two bytes.
        constexpr std::uint64_t kOnes = 0x0101010101010101;
        constexpr std::uint64_t kHighs = 0x8080808080808080;
        constexpr std::uint64_t kEvens = 0x00FF00FF00FF00FF;
        if (end - p >= 8) {
            std::uint64_t bytes;
            std::memcpy(&bytes, p, sizeof bytes);
            const std::uint64_t markers = bytes ^ kOnes; // a zero byte where a byte is 1
            if (((bytes & kHighs) | ((markers - kOnes) & ~markers & kHighs)) == 0) {
                const std::uint64_t pairs = (bytes & kEvens) + ((bytes >> 8) & kEvens);
                offset += static_cast<std::uint32_t>((pairs * 0x0001000100010001) >> 48) - 2 * 8;
                count += 8;
                p += 8;
                continue;
            }
        }
        step_position(p, column, offset, [&] {
            close_column();
            count = 0;
        });
        ++count;
    }
    close_column();
    return row;
}

// A row's standing: its score before the phrase's inverse document frequency, the same factor for every row,
// multiplies it and the sign turns. Larger is better.
double standing(const Counter& counter, const PhraseRow& row) {
    PhraseStats unit;
    unit.idf = 1.0;
    unit.average_tokens = counter.average_tokens;
    return -phrase_bm25(unit, row);
}

// Notes a row known to hold the query: added to the count the query's scans share a batch at a time.
void note_holding(Counter& counter) {
    if (++counter.unpublished < kPublish)
        return;
    const std::int64_t known =
        counter.holding->fetch_add(counter.unpublished, std::memory_order_relaxed) + counter.unpublished;
    counter.unpublished = 0;
    counter.floored = counter.titled_wanted >= 0 && 2 * known >= counter.rows;
}

// The instances of all of the query's distinct trigrams read in position order, a window of positions at a
// time, and the query's sequence run over them: linear however often the query repeats a trigram. With
// `first_only`, stops once a window holds an occurrence.
template <bool ReadBuffers>
PhraseRow sequenced_row(const Fts5ExtensionApi* api, Fts5Context* fts, Counter& counter, bool first_only) {
    auto& cursors = counter.cursors;
    auto& window = counter.window;
    auto& dense = counter.dense;
    if (dense.empty())
        dense.assign(kWindow, kNone);
    PhraseRow row;
    std::optional<Runner> runner;
    int column = -1;
    while (!cursors.empty() && !(first_only && runner && runner->found > 0)) {
        const auto first = std::ranges::min_element(cursors, [](const auto& a, const auto& b) {
            return a.column != b.column ? a.column < b.column : a.offset < b.offset;
        });
        if (first->column != column) {
            if (runner && column >= 0 && column < static_cast<int>(FTS_COLUMNS))
                row.occurrences[static_cast<std::size_t>(column)] += runner->found;
            column = first->column;
            runner.emplace(Runner{counter});
        }
        if (cursors.size() == 1) {
            // One trigram left: its instances are already in order.
            Counter::Cursor& cursor = cursors.front();
            while (cursor.column == column) {
                runner->feed(cursor.offset, cursor.phrase);
                advance<ReadBuffers>(api, fts, counter.reach, cursor);
            }
            if (cursor.column < 0)
                cursors.clear();
            continue;
        }
        const int start = first->offset;
        const int end = start + kWindow;
        window.clear();
        for (std::size_t i = 0; i < cursors.size();) {
            Counter::Cursor& cursor = cursors[i];
            while (cursor.column == column && cursor.offset < end) {
                window.push_back({cursor.offset, cursor.phrase});
                advance<ReadBuffers>(api, fts, counter.reach, cursor);
            }
            if (cursor.column < 0) {
                cursor = cursors.back();
                cursors.pop_back();
            } else {
                ++i;
            }
        }
        if (window.size() <= kSparse) {
            std::ranges::sort(window, {}, &Counter::Instance::offset);
            for (const auto& instance : window)
                runner->feed(instance.offset, instance.phrase);
            continue;
        }
        int last = start;
        for (const auto& instance : window) {
            dense[static_cast<std::size_t>(instance.offset - start)] =
                static_cast<std::uint16_t>(instance.phrase);
            last = std::max(last, instance.offset);
        }
        for (int offset = start; offset <= last; ++offset) {
            std::uint16_t& phrase = dense[static_cast<std::size_t>(offset - start)];
            if (phrase == kNone)
                runner->gap();
            else
                runner->feed(offset, phrase);
            phrase = kNone;
        }
    }
    if (runner && column >= 0 && column < static_cast<int>(FTS_COLUMNS))
        row.occurrences[static_cast<std::size_t>(column)] += runner->found;
    return row;
}

// The occurrences of the query in each indexed column, overlapping ones counted, found in the columns' text:
// for a query of more trigrams than are asked of the index, whose positions alone would not show it. With
// `first_only`, stops at the first. A byte of valid UTF-8 text starts a match of a UTF-8 query only where a
// character starts. Each column's reach is raised to past the last occurrence's last trigram. Answers
// SQLite's result code.
int text_counts(const Fts5ExtensionApi* api, Fts5Context* fts, Counter& counter, bool first_only,
                PhraseRow& row) {
    const std::string& q = counter.text;
    for (std::size_t column = 0; column < FTS_COLUMNS; ++column) {
        if (FTS_COLUMN_WEIGHTS[column] == 0.0)
            continue; // the unindexed note id
        const char* z = nullptr;
        int n = 0;
        if (const int rc = api->xColumnText(fts, static_cast<int>(column), &z, &n); rc != SQLITE_OK)
            return rc;
        std::size_t matched = 0;
        int chars = 0;
        for (int i = 0; i < n; ++i) {
            const char c = z[i];
            chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            while (matched > 0 && (matched == q.size() || c != q[matched]))
                matched = counter.text_fallback[matched];
            if (c == q[matched])
                ++matched;
            if (matched == q.size()) {
                ++row.occurrences[column];
                counter.reach[column] = chars - 2;
                if (first_only)
                    return SQLITE_OK;
            }
        }
    }
    return SQLITE_OK;
}

// Called for each row the MATCH gives. An occurrence of the query is a run of consecutive positions holding
// its trigrams in order; the row is recorded with its count per column when it holds any.
void count_phrase(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc,
                  sqlite3_value** argv) {
    auto* counter = argc == 1 ? static_cast<Counter*>(sqlite3_value_pointer(argv[0], kPointerType)) : nullptr;
    if (counter == nullptr) {
        sqlite3_result_error(result, "klov_phrase_counts: no counter", -1);
        return;
    }
    if (!counter->totals_read) {
        sqlite3_int64 rows = 0;
        sqlite3_int64 total = 0;
        int rc = api->xRowCount(fts, &rows);
        if (rc == SQLITE_OK)
            rc = api->xColumnTotalSize(fts, -1, &total);
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(result, rc);
            return;
        }
        counter->out->rows = counter->rows = rows;
        counter->out->tokens = total;
        counter->average_tokens = static_cast<double>(total) / static_cast<double>(rows);
        counter->totals_read = true;
    }

    // A row holds the query in its title only if every trigram of the query starts there: positions come by
    // column, the title's first. Once enough rows hold it in their title, the others are only checked for
    // holding it at all, for the inverse document frequency; once that is floored, not even that.
    if (!counter->enough_titled)
        counter->enough_titled = counter->titled_wanted >= 0 &&
                                 counter->titled->load(std::memory_order_relaxed) >= counter->titled_wanted;
    const bool leave_unchecked = counter->enough_titled && counter->floored;
    auto& cursors = counter->cursors;
    cursors.clear();
    const int phrases = api->xPhraseCount(fts);
    for (int phrase = 0; phrase < phrases; ++phrase) {
        Counter::Cursor cursor{};
        cursor.phrase = phrase;
        if (int rc = api->xPhraseFirst(fts, phrase, &cursor.iter, &cursor.column, &cursor.offset);
            rc != SQLITE_OK) {
            sqlite3_result_error_code(result, rc);
            return;
        }
        if (leave_unchecked && cursor.column != static_cast<int>(TITLE_COLUMN)) {
            ++counter->out->unchecked;
            sqlite3_result_null(result);
            return;
        }
        if (cursor.column >= 0)
            cursors.push_back(cursor);
    }

    if (!counter->buffers_checked) {
        counter->read_buffers = buffers_read_alike(api, fts, cursors);
        counter->buffers_checked = true;
    }

    const bool whole = static_cast<int>(cursors.size()) == phrases;
    // With enough rows of this scan ranked, a row that may hold the query in its title is left out when even
    // its bounds rank it after all of them. They hold the query in their title, so enough rows do already.
    const bool ranked_enough = counter->titled_wanted > 0 && counter->read_buffers && whole &&
                               static_cast<std::int64_t>(counter->best.size()) == counter->titled_wanted;
    bool left_out =
        counter->enough_titled && !std::ranges::all_of(cursors, [](const Counter::Cursor& cursor) {
            return cursor.column == static_cast<int>(TITLE_COLUMN);
        });
    if (!left_out && ranked_enough) {
        const auto fewest = std::ranges::min_element(
            cursors, {}, [](const Counter::Cursor& cursor) { return cursor.iter.b - cursor.iter.a; });
        left_out = standing(*counter, bounds(*fewest)) < counter->best.front() * (1 - kMargin);
        if (left_out && counter->floored) {
            ++counter->out->unchecked;
            counter->out->titled_left_out = true;
            sqlite3_result_null(result);
            return;
        }
    }
    counter->reach = {};
    PhraseRow row;
    if (!counter->text.empty()) {
        if (int rc = text_counts(api, fts, *counter, left_out, row); rc != SQLITE_OK) {
            sqlite3_result_error_code(result, rc);
            return;
        }
    } else if (counter->cover.empty())
        row = counter->read_buffers ? sequenced_row<true>(api, fts, *counter, left_out)
                                    : sequenced_row<false>(api, fts, *counter, left_out);
    else if (whole && left_out)
        row = counter->read_buffers ? aligned_first<true>(api, fts, *counter)
                                    : aligned_first<false>(api, fts, *counter);
    else if (whole)
        row = counter->read_buffers ? aligned_counts<true>(api, fts, *counter)
                                    : aligned_counts<false>(api, fts, *counter);

    if (std::ranges::all_of(row.occurrences, [](std::int64_t n) { return n == 0; })) {
        sqlite3_result_null(result);
        return;
    }
    note_holding(*counter);
    if (left_out) {
        ++counter->out->uncounted;
        if (row.occurrences[TITLE_COLUMN] > 0)
            counter->out->titled_left_out = true;
        sqlite3_result_null(result);
        return;
    }
    if (row.occurrences[TITLE_COLUMN] > 0 && !counter->enough_titled)
        counter->titled->fetch_add(1, std::memory_order_relaxed);
    if (row.occurrences[TITLE_COLUMN] > 0 && counter->titled_wanted > 0 && counter->read_buffers) {
        // The best of this scan's rows holding the query in their title, by their own sizes.
        int size = 0;
        if (int rc = api->xColumnSize(fts, -1, &size); rc != SQLITE_OK) {
            sqlite3_result_error_code(result, rc);
            return;
        }
        PhraseRow sized = row;
        sized.tokens = size;
        const double value = standing(*counter, sized);
        auto& best = counter->best;
        if (static_cast<std::int64_t>(best.size()) < counter->titled_wanted) {
            best.push_back(value);
            std::ranges::push_heap(best, std::greater<>());
        } else if (value > best.front()) {
            std::ranges::pop_heap(best, std::greater<>());
            best.back() = value;
            std::ranges::push_heap(best, std::greater<>());
        }
    }
    // Every position was read: the row is at least as long as they reach. Its size is read afterwards, for
    // every row at once (see row_sizes) or only for those that may rank near the top.
    for (const int reach : counter->reach)
        row.tokens += reach;
    row.rowid = api->xRowid(fts);
    counter->out->matches.push_back(row);
    sqlite3_result_null(result);
}

// Adds up one record of the index's sizes table: a varint per column, in SQLite's varint format.
std::int64_t total_size(const unsigned char* p, int n) {
    std::int64_t total = 0;
    for (int i = 0; i < n;) {
        std::uint64_t value = 0;
        int length = 0;
        while (i < n && length < 8 && (p[i] & 0x80)) {
            value = (value << 7) | (p[i++] & 0x7F);
            ++length;
        }
        if (i < n)
            value = length == 8 ? (value << 8) | p[i++] : (value << 7) | p[i++];
        total += static_cast<std::int64_t>(value);
    }
    return total;
}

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
        return total_size(static_cast<const unsigned char*>(sqlite3_column_blob(raw, 1)),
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

// One part of phrase_stats on one connection: the rows of the range holding the query.
Result<PhraseStats> scan(Db& conn, const std::string& match, const Counter& setup, RowRange range) {
    PhraseStats stats;
    Counter counter = setup;
    counter.out = &stats;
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
        sqlite3_bind_pointer(raw, 2, &counter, kPointerType, nullptr) != SQLITE_OK ||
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

// Read-only connections to the database of `conn` until there are `wanted` of them.
Result<void> open_helpers(Db& conn, std::vector<Db>& helpers, std::size_t wanted) {
    while (helpers.size() < wanted) {
        auto helper = Db::open_read_only(sqlite3_db_filename(conn.handle(), "main"));
        if (!helper)
            return std::unexpected(helper.error());
        if (auto registered = register_phrase_counter(*helper); !registered)
            return std::unexpected(registered.error());
        helpers.push_back(std::move(*helper));
    }
    return {};
}

// Into how many parts a task over rows is split: one per kRowsPerPart of them, up to kMaxParts and the
// processor's threads.
std::size_t parts_for(std::int64_t rows) {
    const std::int64_t most = std::max(1U, std::min(kMaxParts, std::thread::hardware_concurrency()));
    return static_cast<std::size_t>(std::clamp<std::int64_t>(rows / kRowsPerPart, 1, most));
}

// Runs work(connection, part) for each of the parts at once. A single part is read on `conn`; of several,
// each is read on a helper (opened when missing), whose pages are mapped rather than copied through the
// kernel, the first in this thread and each other in a thread of its own. The workspace's lock is held
// throughout, so every connection reads the same state.
template <class Work>
Result<void> in_parts(Db& conn, std::vector<Db>& helpers, std::size_t parts, Work work) {
    if (parts == 1) {
        work(conn, std::size_t{0});
        return {};
    }
    if (auto opened = open_helpers(conn, helpers, parts); !opened)
        return opened;
    std::vector<std::jthread> threads;
    for (std::size_t part = 1; part < parts; ++part) {
        try {
            threads.emplace_back([&, part] { work(helpers[part], part); });
        } catch (const std::system_error&) {
            work(helpers[part], part); // no thread to be had: the part is read in this one
        }
    }
    work(helpers[0], std::size_t{0});
    return {};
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

Result<PhraseStats> phrase_stats(Db& conn, std::vector<Db>& helpers, std::string_view tight_query,
                                 std::int64_t titled_wanted) {
    const std::vector<std::string_view> grams = trigrams(tight_query);
    PhraseStats stats;
    if (grams.empty())
        return stats;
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
    Counter counter;
    std::vector<std::string_view> phrases;
    counter.cover = distinct_cover(grams);
    if (!counter.cover.empty()) {
        for (const int k : counter.cover)
            phrases.push_back(grams[static_cast<std::size_t>(k)]);
    } else {
        std::unordered_map<std::string_view, int> index;
        for (std::string_view gram : grams) {
            const auto [at, fresh] = index.try_emplace(gram, static_cast<int>(phrases.size()));
            if (fresh)
                phrases.push_back(gram);
            counter.pattern.push_back(at->second);
        }
        counter.fallback = borders(std::span<const int>(counter.pattern));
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
        counter.cover.clear();
        counter.pattern.clear();
        counter.fallback.clear();
        counter.text = tight_query;
        counter.text_fallback = borders(std::span<const char>(tight_query));
    }
    for (std::string_view phrase : phrases)
        add_phrase(phrase);
    counter.titled_wanted = titled_wanted;
    std::atomic<std::int64_t> titled = 0;
    counter.titled = &titled;
    std::atomic<std::int64_t> holding = 0;
    counter.holding = &holding;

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

    // The first row ids are scanned alone. A query in few of them is in few rows: the rest is scanned in one
    // go, as splitting it would cost more than it saves. Otherwise the rest is scanned in parts at once.
    const RowRange probe{all.first, std::min(all.last, all.first + kProbeRows - 1)};
    std::vector<Result<PhraseStats>> scans;
    scans.push_back(scan(conn, match, counter, probe));
    if (!scans.front())
        return std::unexpected(scans.front().error());
    if (probe.last < all.last) {
        const RowRange rest{probe.last + 1, all.last};
        const std::int64_t holding = static_cast<std::int64_t>(scans.front()->matches.size()) +
                                     scans.front()->uncounted + scans.front()->unchecked;
        const std::size_t parts =
            holding * kCommon < probe.last - probe.first + 1 ? 1 : parts_for(rest.last - rest.first + 1);
        const std::int64_t width =
            (rest.last - rest.first + static_cast<std::int64_t>(parts)) / static_cast<std::int64_t>(parts);
        scans.resize(parts + 1);
        auto ran = in_parts(conn, helpers, parts, [&](Db& on, std::size_t part) {
            const std::int64_t from = rest.first + static_cast<std::int64_t>(part) * width;
            scans[part + 1] = scan(on, match, counter, RowRange{from, std::min(rest.last, from + width - 1)});
        });
        if (!ran)
            return std::unexpected(ran.error());
    }
    for (Result<PhraseStats>& part : scans) {
        if (!part)
            return std::unexpected(part.error());
        if (part->rows > 0) {
            stats.rows = part->rows;
            stats.tokens = part->tokens;
        }
        stats.matches.insert(stats.matches.end(), part->matches.begin(), part->matches.end());
        stats.uncounted += part->uncounted;
        stats.unchecked += part->unchecked;
        stats.titled_left_out = stats.titled_left_out || part->titled_left_out;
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
            return total_size(reinterpret_cast<const unsigned char*>(record.data()),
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
