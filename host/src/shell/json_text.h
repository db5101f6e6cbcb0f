// The text of the answers and events sent to the page.
#pragma once

#include "lib/json.h"

#include <string>

namespace klov {

// JSON text that is also a safe JavaScript literal: every non-ASCII character escaped, and bytes that are not
// UTF-8 replaced rather than thrown on. The very text of the JSON library's dump(-1, ' ', true, replace),
// written a run of plain bytes at a time: the library escapes a byte at a time, some 10 ms for a 1 MB note.
std::string json_text(const Json& value);

} // namespace klov
