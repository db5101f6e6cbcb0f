// The JSON value type of the whole host, and the nesting limit on what the page sends.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace klov {

// Every JSON value the host writes keeps the key order its records declare.
using Json = nlohmann::ordered_json;

// Far deeper than any message from the page goes. The JSON library builds, copies and frees nested values
// recursively, so a value nested some ten thousand levels deep overflows a thread's stack; such a text is
// refused before anything is built from it.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Whether the JSON text opens more than `limit` arrays and objects inside each other. Brackets inside strings
// are text and do not count.
bool nested_deeper_than(std::string_view text, std::size_t limit);

} // namespace klov
