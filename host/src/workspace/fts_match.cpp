// The query found in a row: its covering trigrams' positions aligned, its trigrams run as a sequence, or its
// text matched in the columns'.
#include "workspace/fts_match.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace klov {

namespace {

// Positions taken at a time. Each window starts at the earliest instance left, so there are at most one per
// kWindow positions of the column and one per instance, and each asks every phrase once: the cost stays
// linear in the column however many distinct trigrams the query has.
constexpr int kWindow = 4096;
// Below this many instances a window is sorted; above, its instances are placed by position and read in
// order.
constexpr std::size_t kSparse = 64;
constexpr std::uint16_t kNone = 0xFFFF;

// A cursor's next position: from the buffer, or through the interface. The row's walks are made for each
// way, so that reading the buffer is inlined into them.
// Each position passed is noted in `reach`: a column holds at least one token more than the offset of any
// trigram in it.
template <bool ReadBuffers>
void advance(const Fts5ExtensionApi* api, Fts5Context* fts, Reach& reach, PhraseCursor& cursor) {
    if (cursor.column >= 0 && cursor.column < static_cast<int>(FTS_COLUMNS))
        reach[static_cast<std::size_t>(cursor.column)] = cursor.offset + 1;
    if constexpr (ReadBuffers)
        read_next(cursor.iter, cursor.column, cursor.offset);
    else
        api->xPhraseNext(fts, &cursor.iter, &cursor.column, &cursor.offset);
}

// The query's trigram sequence run over the instances of one column in position order.
struct Runner {
    const ScanState& state;
    std::size_t matched = 0;
    int last = -2;
    std::int64_t found = 0;

    // A position without any of the query's trigrams.
    void gap() { matched = 0; }
    void feed(int offset, int phrase) {
        if (offset != last + 1)
            matched = 0;
        last = offset;
        const std::vector<int>& pattern = state.pattern;
        while (matched > 0 && (matched == pattern.size() || pattern[matched] != phrase))
            matched = state.fallback[matched];
        if (pattern[matched] == phrase)
            ++matched;
        if (matched == pattern.size())
            ++found;
    }
};

// Whether the row holds the query, from the positions of its covering trigrams (see shape_query): an offset
// p at which the j-th covering trigram is at p + cover[j] for every j. The cursors leapfrog: each step moves
// one of them on, to where the others say the next occurrence could start, and the walk stops at the first
// occurrence, often near the start of the row. The row has that occurrence counted in its column.
template <bool ReadBuffers>
PhraseRow aligned_first(const Fts5ExtensionApi* api, Fts5Context* fts, ScanState& state) {
    auto& cursors = state.cursors;
    const std::vector<int>& cover = state.cover;
    auto next = [&](PhraseCursor& cursor) {
        advance<ReadBuffers>(api, fts, state.reach, cursor);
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
        PhraseCursor& lead = cursors.front();
        bool more = true;
        while (more && lead.column == column) {
            const int start = lead.offset - cover[0];
            bool whole = true;
            for (std::size_t j = 1; j < cursors.size() && whole; ++j) {
                PhraseCursor& cursor = cursors[j];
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
        for (PhraseCursor& cursor : cursors) {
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
std::size_t read_keys(const Fts5ExtensionApi* api, Fts5Context* fts, PhraseCursor& cursor,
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
// shape_query): the offsets p at which the j-th covering trigram is at p + cover[j] for every j. Each
// trigram's positions are read into a list, moved on by how far the trigram stands before the last covering
// one, so that an occurrence is a key every list holds; the shortest list is then narrowed to the keys each
// other list holds too. The lists are read a block of keys at a time, from the furthest key the cursors are
// at, as no occurrence lies before it. The time is linear in the positions.
template <bool ReadBuffers>
PhraseRow aligned_counts(const Fts5ExtensionApi* api, Fts5Context* fts, ScanState& state) {
    auto& cursors = state.cursors;
    const std::vector<int>& cover = state.cover;
    auto& keys = state.keys;
    auto& starts = state.list_starts;
    auto& sizes = state.list_sizes;
    starts.resize(cursors.size());
    sizes.resize(cursors.size());
    auto shift = [&](std::size_t j) {
        return static_cast<std::uint64_t>(cover.back() - cover[j]);
    };
    PhraseRow row;
    while (std::ranges::all_of(cursors, [](const PhraseCursor& cursor) { return cursor.column >= 0; })) {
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
                                              state.reach);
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
        read_keys<ReadBuffers>(api, fts, cursors[j], shift(j), UINT64_MAX, UINT64_MAX, &none, state.reach);
    return row;
}

// The instances of all of the query's distinct trigrams read in position order, a window of positions at a
// time, and the query's sequence run over them: linear however often the query repeats a trigram. With
// `first_only`, stops once a window holds an occurrence.
template <bool ReadBuffers>
PhraseRow sequenced_row(const Fts5ExtensionApi* api, Fts5Context* fts, ScanState& state, bool first_only) {
    auto& cursors = state.cursors;
    auto& window = state.window;
    auto& dense = state.dense;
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
            runner.emplace(Runner{state});
        }
        if (cursors.size() == 1) {
            // One trigram left: its instances are already in order.
            PhraseCursor& cursor = cursors.front();
            while (cursor.column == column) {
                runner->feed(cursor.offset, cursor.phrase);
                advance<ReadBuffers>(api, fts, state.reach, cursor);
            }
            if (cursor.column < 0)
                cursors.clear();
            continue;
        }
        const int start = first->offset;
        const int end = start + kWindow;
        window.clear();
        for (std::size_t i = 0; i < cursors.size();) {
            PhraseCursor& cursor = cursors[i];
            while (cursor.column == column && cursor.offset < end) {
                window.push_back({cursor.offset, cursor.phrase});
                advance<ReadBuffers>(api, fts, state.reach, cursor);
            }
            if (cursor.column < 0) {
                cursor = cursors.back();
                cursors.pop_back();
            } else {
                ++i;
            }
        }
        if (window.size() <= kSparse) {
            std::ranges::sort(window, {}, &ScanState::Instance::offset);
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
int text_counts(const Fts5ExtensionApi* api, Fts5Context* fts, ScanState& state, bool first_only,
                PhraseRow& row) {
    const std::string& q = state.text;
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
                matched = state.text_fallback[matched];
            if (c == q[matched])
                ++matched;
            if (matched == q.size()) {
                ++row.occurrences[column];
                state.reach[column] = chars - 2;
                if (first_only)
                    return SQLITE_OK;
            }
        }
    }
    return SQLITE_OK;
}

} // namespace

int count_in_row(const Fts5ExtensionApi* api, Fts5Context* fts, ScanState& state, bool whole, bool first_only,
                 PhraseRow& row) {
    if (!state.text.empty())
        return text_counts(api, fts, state, first_only, row);
    if (state.cover.empty())
        row = state.read_buffers ? sequenced_row<true>(api, fts, state, first_only)
                                 : sequenced_row<false>(api, fts, state, first_only);
    else if (whole && first_only)
        row =
            state.read_buffers ? aligned_first<true>(api, fts, state) : aligned_first<false>(api, fts, state);
    else if (whole)
        row = state.read_buffers ? aligned_counts<true>(api, fts, state)
                                 : aligned_counts<false>(api, fts, state);
    return SQLITE_OK;
}

} // namespace klov
