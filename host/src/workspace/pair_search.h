// The search for a query of two characters, which no trigram of the index holds whole.
#pragma once

#include "lib/command_error.h"
#include "workspace/search.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace klov {

struct Workspace;

// The two-character branch of the search: the live notes whose index row holds the tight query (two
// characters) in its title or either body form, the title matches first, then by most recent change, then by
// the index's row id; at most `limit` of them (every one when negative). Snippets are left to the caller.
Result<std::vector<SearchHit>> pair_hits(Workspace& workspace, std::string_view tight, std::int64_t limit);

// The LIKE pattern that finds a literal anywhere, for ESCAPE '\'.
std::string like_pattern(std::string_view literal);

} // namespace klov
