// The search form of a text, in which Korean matches syllable by syllable and letter by letter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace klov {

// The search form of a text: Hangul syllables and conjoining jamo become Hangul Compatibility Jamo, ASCII
// letters are lowercased, ASCII digits and compatibility jamo are kept, and everything else is dropped. White
// space gives one space per character in the loose form (`keep_spaces`), nothing in the tight form. The input
// is UTF-8; a byte that does not start a valid UTF-8 sequence counts as one character and is dropped.
std::string jamo_normalize(std::string_view text, bool keep_spaces);

struct JamoMapped {
    std::string text;
    // One entry per character (Unicode scalar value) of `text`: the index, in characters, of the input
    // character it came from. Never decreases.
    std::vector<std::size_t> map;
};

// The same text as `jamo_normalize`, with the source of every output character.
JamoMapped jamo_normalize_with_map(std::string_view text, bool keep_spaces);

} // namespace klov
