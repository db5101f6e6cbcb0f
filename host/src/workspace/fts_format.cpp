// Reading the index's position lists and size records as SQLite lays them out.
#include "workspace/fts_format.h"

#include <cstring>

namespace klov {

namespace {

// Positions of each phrase read both ways at most: the format shows in the first of them, and a row of a
// note of many megabytes would otherwise be read twice over.
constexpr int kCheckedPositions = 1024;

} // namespace

bool positions_read_alike(const Fts5ExtensionApi* api, Fts5Context* fts,
                          const std::vector<PhraseCursor>& cursors) {
    for (PhraseCursor ours : cursors) {
        PhraseCursor theirs = ours;
        for (int n = 0; n < kCheckedPositions && theirs.column >= 0; ++n) {
            api->xPhraseNext(fts, &theirs.iter, &theirs.column, &theirs.offset);
            read_next(ours.iter, ours.column, ours.offset);
            if (ours.column != theirs.column || (theirs.column >= 0 && ours.offset != theirs.offset))
                return false;
        }
    }
    return true;
}

PhraseRow position_bounds(const PhraseCursor& cursor) {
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

std::int64_t size_record_total(const unsigned char* p, int n) {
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

} // namespace klov
