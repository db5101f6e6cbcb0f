// Finding notes by their text. Everything is matched on the notes' normalized forms (jamo.h): the title in
// its loose form, the body in its loose and tight forms, each a column of the full-text index, whose tokens
// are the trigrams of the text. A query is normalized to its tight form, and then:
// - from three characters on it is a full-text search ranked by BM25, title matches first (fts_rank.h): the
//   index gives the rows holding trigrams that cover the query with their positions, and the query is found
//   where those positions line up, or, for a long query, in the text of the rows holding some of them;
// - two characters are shorter than a trigram: the pair is found by a scan of the titles and the index's
// terms
//   that begin with it, and by recency (pair_search.h);
// - fewer find nothing.
// Most searches want the first 30 hits only, so the ranking stops early: once that many rows hold the query
// in their title, the others are only checked for holding it (their score cannot come first), rows that
// cannot rank among the first are left unscored, and a row's size is read only when it nears the front.
// Each hit then gets a snippet from its note's file, around the first match of the query as typed.
#pragma once

#include "lib/command_error.h"
#include "lib/json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klov {

struct Workspace;

inline constexpr std::int64_t DEFAULT_SEARCH_LIMIT = 30;
inline constexpr std::size_t SNIPPET_CONTEXT_CHARS = 30;
// The longest query searched, in characters as typed: room for a passage of a page or two pasted from a note.
// The search's cost grows with the query's trigrams and the rows that hold them, never with their product,
// and a longer query is refused rather than read against every note while the workspace lock is held.
inline constexpr std::size_t MAX_SEARCH_QUERY_CHARS = 4096;

// The text around the first match in a note's file. Tabs, line feeds and carriage returns show as spaces.
struct SearchSnippet {
    std::string before;  // up to 30 characters before the match
    std::string matched; // the characters the match covers, whole
    std::string after;   // up to 30 characters after it
    bool prefixEllipsis = false;
    bool suffixEllipsis = false;

    bool operator==(const SearchSnippet&) const = default;
};

struct SearchHit {
    std::string id;
    std::string title; // as stored, not normalized
    std::int64_t mtimeMs = 0;
    double score = 0.0; // full-text rank, smaller is better; 0.0 from the two-character scan
    std::optional<SearchSnippet> snippet;
};

// Replaces the note's row in the full-text index: the title's loose form and both forms of the body.
Result<void> index_note(Workspace& workspace, std::string_view id, std::string_view title,
                        std::string_view body);

// Removes the note's row from the full-text index, if it has one.
Result<void> unindex_note(Workspace& workspace, std::string_view id);

// The start-up repair of the full-text index: when it holds fewer rows than there are notes, indexes every
// note again (live and trashed) from its stored title and its file.
Result<void> rebuild_fts_if_stale(Workspace& workspace);

// The live notes whose normalized title or text holds the query's tight form: full-text ranked from three
// characters on, a substring scan by recency at two, nothing below. Title matches come first. A negative
// limit answers every match. A query of more than MAX_SEARCH_QUERY_CHARS characters is refused.
Result<std::vector<SearchHit>> search(Workspace& workspace, std::string_view query, std::int64_t limit);

// The context of the first match of the query (raw, as typed) in a note's text (UTF-8); none when the query
// has nothing searchable or the text does not hold it.
std::optional<SearchSnippet> build_snippet(std::string_view text, std::string_view query);

// Each tab, line feed and carriage return as one space; nothing else changes.
std::string snippet_text(std::string_view run);

// The JSON writers of the search answer: a snippet, the `snippet` key of a hit (the snippet, or null for
// none), and a hit, whose score is written as null when it is not finite.
Json serialize_search_snippet(const SearchSnippet& snippet);
Json serialize_search_snippet_field(const std::optional<SearchSnippet>& snippet);
Json serialize_search_hit(const SearchHit& hit);

} // namespace klov
