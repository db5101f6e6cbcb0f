// UTF-8 validation and repair.
#include "lib/utf8.h"

#include <cstdint>
#include <cstring>

namespace klov {

namespace {

// The length of the well-formed sequence at the start of `bytes` (not empty), or 0 when there is none; then
// `bad` is the length of the invalid part to replace: the lead byte with the continuation bytes that were
// still acceptable.
std::size_t sequence_length(std::string_view bytes, std::size_t& bad) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80)
        return 1;
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong below U+0800
        else if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong below U+10000
        else if (lead == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k < need; ++k) {
        if (k >= bytes.size()) {
            bad = k;
            return 0;
        }
        const auto byte = static_cast<unsigned char>(bytes[k]);
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (byte < lo || byte > hi) {
            bad = k;
            return 0;
        }
    }
    return need;
}

// Skips ASCII eight bytes at a time: most text is ASCII, and the files checked here run to 16 MiB.
std::size_t ascii_run(std::string_view bytes, std::size_t i) {
    while (i + 8 <= bytes.size()) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0)
            break;
        i += 8;
    }
    return i;
}

} // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) {
    std::size_t i = 0;
    while (true) {
        i = ascii_run(bytes, i);
        if (i >= bytes.size())
            return bytes.size();
        std::size_t bad = 0;
        std::size_t length = sequence_length(bytes.substr(i), bad);
        if (length == 0)
            return i;
        i += length;
    }
}

std::string os_str_to_string(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t valid = valid_utf8_prefix(bytes);
        text.append(bytes.substr(0, valid));
        bytes.remove_prefix(valid);
        if (bytes.empty())
            break;
        std::size_t bad = 0;
        sequence_length(bytes, bad);
        text.append("\xEF\xBF\xBD");
        bytes.remove_prefix(bad);
    }
    return text;
}

} // namespace klov
