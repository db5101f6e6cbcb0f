// What the full-text index keeps in layouts of SQLite's own, read straight from its buffers: a phrase's
// positions in a row, as the iterator of the extension interface walks them, and a row's record in the
// index's sizes table. SQLite's interface promises neither layout; the scan reads its first row both ways
// (positions_read_alike) and goes through the interface when they differ.
//
// A phrase's positions, as the buffer of its iterator holds them and xPhraseNext reads them: for each column,
// a marker (1) and the column's number, then each position as its distance from the one before (from 0 at the
// column's start) plus 2, all varints.
#pragma once

#include "workspace/fts_rank.h"

#include <sqlite3.h>

#include <cstdint>
#include <vector>

namespace klov {

// One phrase's positions in the current row, as the index hands them out: by column, then position. The
// column is -1 past the last.
struct PhraseCursor {
    Fts5PhraseIter iter;
    int column;
    int offset;
    int phrase;
};

// A varint of SQLite's format, of up to five bytes: a position or a column number.
inline std::uint32_t read_varint(const unsigned char*& p) {
    std::uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
        const unsigned char byte = *p++;
        value = (value << 7) | (byte & 0x7F);
        if (byte < 0x80)
            break;
    }
    return value;
}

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
inline void read_next(Fts5PhraseIter& iter, int& column, int& offset) {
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

// Whether reading the buffers gives what the interface gives for the first positions of each cursor's phrase.
bool positions_read_alike(const Fts5ExtensionApi* api, Fts5Context* fts,
                          const std::vector<PhraseCursor>& cursors);

// Bounds of a row from the positions of one of its covering trigrams, from the one its cursor is at, read
// from the buffer: at most as many occurrences in each column as the trigram has positions there, and at
// least as many tokens as they reach.
PhraseRow position_bounds(const PhraseCursor& cursor);

// Adds up one record of the index's sizes table: a varint per column, in SQLite's varint format.
std::int64_t size_record_total(const unsigned char* p, int n);

} // namespace klov
