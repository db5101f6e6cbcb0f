// Hangul decomposition into compatibility jamo, and the search form of a text built from it.
#include "workspace/jamo.h"

#include <array>
#include <cstdint>

namespace klov {

namespace {

// Hangul Compatibility Jamo for the modern conjoining jamo, in the order of U+1100..U+1112, U+1161..U+1175
// and (after the empty slot 0 of a syllable without a final consonant) U+11A8..U+11C2.
constexpr std::array<char16_t, 19> JAMO_CHOSEONG = {
    0x3131, 0x3132, 0x3134, 0x3137, 0x3138, 0x3139, 0x3141, 0x3142, 0x3143, 0x3145,
    0x3146, 0x3147, 0x3148, 0x3149, 0x314A, 0x314B, 0x314C, 0x314D, 0x314E,
};
constexpr std::array<char16_t, 21> JAMO_JUNGSEONG = {
    0x314F, 0x3150, 0x3151, 0x3152, 0x3153, 0x3154, 0x3155, 0x3156, 0x3157, 0x3158, 0x3159,
    0x315A, 0x315B, 0x315C, 0x315D, 0x315E, 0x315F, 0x3160, 0x3161, 0x3162, 0x3163,
};
constexpr std::array<char16_t, 28> JAMO_JONGSEONG = {
    0,      0x3131, 0x3132, 0x3133, 0x3134, 0x3135, 0x3136, 0x3137, 0x3139, 0x313A,
    0x313B, 0x313C, 0x313D, 0x313E, 0x313F, 0x3140, 0x3141, 0x3142, 0x3144, 0x3145,
    0x3146, 0x3147, 0x3148, 0x314A, 0x314B, 0x314C, 0x314D, 0x314E,
};

constexpr char32_t kSyllableBase = 0xAC00;
constexpr char32_t kSyllableCount = 11172;
constexpr char32_t kPerLead = 588; // 21 vowels x 28 final slots
constexpr char32_t kPerVowel = 28;

// The most one input character produces: a syllable with a final consonant, three jamo of three bytes each.
constexpr std::size_t kMaxCharOutput = 9;

// Output byte of each ASCII character: the lowercase letter, the digit, a space for white space, 0 for
// nothing.
struct AsciiTable {
    std::array<char, 128> byte{};
    constexpr explicit AsciiTable(bool keep_spaces) {
        for (int c = 0; c < 128; ++c) {
            if (c >= '0' && c <= '9')
                byte[c] = static_cast<char>(c);
            else if (c >= 'a' && c <= 'z')
                byte[c] = static_cast<char>(c);
            else if (c >= 'A' && c <= 'Z')
                byte[c] = static_cast<char>(c - 'A' + 'a');
            else if (keep_spaces && ((c >= 0x09 && c <= 0x0D) || c == ' '))
                byte[c] = ' ';
        }
    }
};
constexpr AsciiTable kLooseAscii(true);
constexpr AsciiTable kTightAscii(false);

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Decodes the UTF-8 character at `p` (before `end`) into `cp` and answers its length in bytes. An invalid
// sequence (stray continuation byte, truncated, overlong, surrogate, beyond U+10FFFF) is one byte long and
// decodes to U+FFFD, which normalization drops.
std::size_t decode_utf8(const unsigned char* p, const unsigned char* end, char32_t& cp) {
    const unsigned char b0 = p[0];
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        cp = 0xFFFD;
        return 1;
    }
    if (static_cast<std::size_t>(end - p) < len) {
        cp = 0xFFFD;
        return 1;
    }
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            cp = 0xFFFD;
            return 1;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
        return 1;
    }
    return len;
}

// Every compatibility jamo lies in U+3131..U+318E: three UTF-8 bytes.
inline char* put_jamo(char* out, char16_t jamo) {
    out[0] = static_cast<char>(0xE0 | (jamo >> 12));
    out[1] = static_cast<char>(0x80 | ((jamo >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (jamo & 0x3F));
    return out + 3;
}

// A precomposed syllable, s counted from U+AC00: its leading consonant, its vowel and its final consonant if
// any.
inline char* put_syllable(char* out, char32_t s) {
    out = put_jamo(out, JAMO_CHOSEONG[s / kPerLead]);
    out = put_jamo(out, JAMO_JUNGSEONG[(s % kPerLead) / kPerVowel]);
    if (s % kPerVowel != 0)
        out = put_jamo(out, JAMO_JONGSEONG[s % kPerVowel]);
    return out;
}

// Writes the normalization of one character (at most kMaxCharOutput bytes) and answers the end of what it
// wrote. `out` advances by whole output characters; `count` receives their number.
char* normalize_char(char32_t cp, const AsciiTable& ascii, bool keep_spaces, char* out, std::size_t& count) {
    if (cp < 0x80) {
        const char c = ascii.byte[cp];
        count = c != 0 ? 1 : 0;
        if (c != 0)
            *out++ = c;
        return out;
    }
    if (cp - kSyllableBase < kSyllableCount) {
        const char32_t s = cp - kSyllableBase;
        count = s % kPerVowel != 0 ? 3 : 2;
        return put_syllable(out, s);
    }
    count = 1;
    if (cp >= 0x1100 && cp <= 0x1112)
        return put_jamo(out, JAMO_CHOSEONG[cp - 0x1100]);
    if (cp >= 0x1161 && cp <= 0x1175)
        return put_jamo(out, JAMO_JUNGSEONG[cp - 0x1161]);
    if (cp >= 0x11A8 && cp <= 0x11C2)
        return put_jamo(out, JAMO_JONGSEONG[cp - 0x11A8 + 1]);
    if (cp >= 0x3131 && cp <= 0x318E)
        return put_jamo(out, static_cast<char16_t>(cp));
    if (keep_spaces && is_white_space(cp)) {
        *out++ = ' ';
        return out;
    }
    count = 0;
    return out;
}

} // namespace

std::string jamo_normalize(std::string_view text, bool keep_spaces) {
    const AsciiTable& ascii = keep_spaces ? kLooseAscii : kTightAscii;
    // Twice the input suits most text (a three-byte syllable gives six or nine bytes, ASCII at most one);
    // the buffer grows when a run of syllables with final consonants outgrows it.
    std::string out(text.size() * 2 + kMaxCharOutput, '\0');
    char* w = out.data();
    char* limit = out.data() + out.size();
    auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (static_cast<std::size_t>(limit - w) < kMaxCharOutput) {
            const std::size_t used = static_cast<std::size_t>(w - out.data());
            out.resize(out.size() * 2);
            w = out.data() + used;
            limit = out.data() + out.size();
        }
        if (*p < 0x80) {
            // ASCII is most of many notes: no decoding, one table look-up.
            const char c = ascii.byte[*p++];
            *w = c;
            w += c != 0;
            continue;
        }
        char32_t cp;
        p += decode_utf8(p, end, cp);
        if (cp - kSyllableBase < kSyllableCount) {
            w = put_syllable(w, cp - kSyllableBase);
            continue;
        }
        std::size_t count;
        w = normalize_char(cp, ascii, keep_spaces, w, count);
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    return out;
}

JamoMapped jamo_normalize_with_map(std::string_view text, bool keep_spaces) {
    const AsciiTable& ascii = keep_spaces ? kLooseAscii : kTightAscii;
    JamoMapped result;
    result.text.reserve(text.size() * 2);
    result.map.reserve(text.size());
    auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    for (std::size_t k = 0; p < end; ++k) {
        if (*p < 0x80) {
            const char c = ascii.byte[*p++];
            if (c != 0) {
                result.text.push_back(c);
                result.map.push_back(k);
            }
            continue;
        }
        char32_t cp;
        p += decode_utf8(p, end, cp);
        char buffer[kMaxCharOutput];
        std::size_t count;
        const char* written = normalize_char(cp, ascii, keep_spaces, buffer, count);
        result.text.append(buffer, static_cast<std::size_t>(written - buffer));
        result.map.insert(result.map.end(), count, k);
    }
    return result;
}

} // namespace klov
