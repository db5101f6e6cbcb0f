// Strict UTF-8: how much of a text is valid, and system strings made into valid text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace klov {

// The number of leading bytes that are valid UTF-8: the offset of the first byte of the first invalid or
// incomplete sequence, or the whole length when the text is valid. Strict: overlong forms, surrogates and
// values above U+10FFFF are invalid.
std::size_t valid_utf8_prefix(std::string_view bytes);

// The system's bytes for a path or a name as text: each invalid sequence becomes one U+FFFD, so the result is
// always valid UTF-8 (and can always be written as JSON).
std::string os_str_to_string(std::string_view bytes);

} // namespace klov
