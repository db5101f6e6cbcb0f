/*
 * Tests note search from end to end. The SearchTest fixture opens a fresh workspace in a temporary
 * directory, and its helpers store each note the way the note commands would: a notes row, a file,
 * then an index row through index_note. Queries then go through search, and the tests check hit
 * order, scores, snippets and limits. Queries below two characters run no statement, two-character
 * queries scan by title and then recency with a score of zero, and longer ones go through the
 * full-text index ranked by BM25. Other tests cover the index repair run at open, build_snippet
 * against a whole-text reading, the JSON form of a hit and the search_notes command through the
 * dispatcher.
 */
#include "commands/workspace/workspace_commands.h"
#include "test_support.h"
#include "workspace/jamo.h"
#include "workspace/search.h"
#include "workspace/workspace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>
#include <fstream>
#include <limits>
#include <random>

namespace klov {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Binary mode writes the text byte for byte, so line breaks, tabs and invalid UTF-8 such as "\xff"
// reach the file exactly as the tests give them.
void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Notes go in as the note commands would leave them: a row, a file under its stored name, an index row.
struct SearchTest : ::testing::Test {
    // Members are initialized in declaration order, so the temporary directory exists before root
    // is built from it, and root is set before the workspace is opened there.
    test::TempDir dir;
    std::string root = (dir.path / "ws").string();
    Workspace ws = Workspace::open(root).value();

    // Stores only the notes row, with no file and no index row; the repair tests rely on this. A
    // trashed note gets deleted_at_ms = 1 and a live note gets NULL, and the stored filename is
    // always the id plus ".md", the same name file_of uses.
    void add_row(const std::string& id, const std::string& title, std::int64_t mtime_ms,
                 bool trashed = false) {
        ASSERT_TRUE(ws.conn
                        .execute("INSERT INTO notes (id, title, created_ms, mtime_ms, size, deleted_at_ms, "
                                 "filename) VALUES (?1, ?2, 0, ?3, 0, ?4, ?5)",
                                 id, title, mtime_ms, trashed ? std::optional<std::int64_t>(1) : std::nullopt,
                                 id + ".md")
                        .has_value());
    }
    // Trashed notes live under trash/ and live notes under notes/, so moving a file between the
    // two is all a restore needs on disk.
    std::filesystem::path file_of(const std::string& id, bool trashed = false) {
        return std::filesystem::path(root) / (trashed ? "trash" : "notes") / (id + ".md");
    }
    // Row first, then file, then index row, the same order the note commands leave them in, so
    // every search path and the snippet reader find the note.
    void add(const std::string& id, const std::string& title, const std::string& body, std::int64_t mtime_ms,
             bool trashed = false) {
        add_row(id, title, mtime_ms, trashed);
        write_file(file_of(id, trashed), body);
        ASSERT_TRUE(index_note(ws, id, title, body).has_value());
    }
    // A limit of -1 means no limit, as LimitIsTakenUnchanged shows. On an error the EXPECT records
    // the failure, and value_or hands back an empty list so the test keeps going.
    std::vector<std::string> ids(std::string_view query, std::int64_t limit = -1) {
        auto hits = search(ws, query, limit);
        EXPECT_TRUE(hits.has_value()) << hits.error().message();
        std::vector<std::string> out;
        for (const SearchHit& hit : hits.value_or(std::vector<SearchHit>{}))
            out.push_back(hit.id);
        return out;
    }
    // Counts index rows. The repair and replacement tests compare this count with the number of
    // notes.
    std::int64_t fts_rows() {
        return ws.conn.query_row("SELECT COUNT(*) FROM notes_fts", [](const Row& r) { return r.i64(0); })
            .value();
    }
};

// Each of these queries counts as fewer than two searchable characters, so search must answer
// without touching the database.
TEST_F(SearchTest, QueriesBelowTwoCharactersRunNoStatement) {
    add("n1", "a", "a é 漢字 ?!", 1);
    // Without the index table any statement would fail, so an empty answer shows that none ran.
    ASSERT_TRUE(ws.conn.execute("DROP TABLE notes_fts").has_value());
    for (std::string_view query : {"", "a", "?!", "é", "漢字", "   ", "a%_\\"}) {
        auto hits = search(ws, query, -1);
        ASSERT_TRUE(hits.has_value()) << query;
        EXPECT_TRUE(hits->empty()) << query;
    }
    // The two-character search asks the index through a view of its entries first.
    EXPECT_EQ(search(ws, "ab", -1).error().message(), "sqlite: no such fts5 table: main.notes_fts");
    // A three-character query fails on the index's content table instead, which shows it takes a
    // different path from the two-character one.
    EXPECT_EQ(search(ws, "abc", -1).error().message(), "sqlite: no such table: notes_fts_content");
}

TEST_F(SearchTest, TwoCharactersScanByTitleThenRecency) {
    add("bag", "가방", "가방 이야기", 1);
    add("angle", "각도", "각도기", 2);
    add("body", "기차", "여기 가자", 3);
    add("none", "기타", "나무", 4);
    // "가" is one syllable of two jamo, so it takes the two-character scan. "none" is left out
    // because neither 기타 nor 나무 holds that jamo pair in that order.
    auto hits = search(ws, "가", -1).value();
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].id, "angle"); // title matches, most recent first
    EXPECT_EQ(hits[1].id, "bag");
    EXPECT_EQ(hits[2].id, "body"); // body only
    // The scan does not rank, so every hit it returns scores exactly zero.
    for (const SearchHit& hit : hits)
        EXPECT_EQ(hit.score, 0.0);
    EXPECT_EQ(hits[0].title, "각도");
    EXPECT_EQ(hits[0].mtimeMs, 2);

    // One syllable with a final consonant is three jamo: the full-text branch, ranked by BM25.
    auto full = search(ws, "각", -1).value();
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].id, "angle");
    // SQLite's bm25 gives negative scores, and a better match is more negative.
    EXPECT_LT(full[0].score, 0.0);
}

TEST_F(SearchTest, AsciiCaseDoesNotMatter) {
    add("upper", "Notes", "ABBA and more", 1);
    add("lower", "notes", "abacus", 2);
    // ASCII letters are folded to lower case on both sides, so "AB" finds both "ABBA" and
    // "abacus".
    EXPECT_THAT(ids("AB"), UnorderedElementsAre("upper", "lower"));
    EXPECT_EQ(ids("AB"), ids("ab"));
    EXPECT_EQ(ids("ABBA"), ids("abba"));
    EXPECT_THAT(ids("abba"), ElementsAre("upper"));
}

TEST_F(SearchTest, SeveralWordsRankAsTitleMatchOnlyWithoutSpaceInTitle) {
    add("spaced", "hello world", "hello world\nsome text", 3);
    add("joined", "helloworld", "helloworld\nsome text", 1);
    add("hyphen", "hello-world", "hello-world\nsome text", 2);
    add("other", "unrelated", "nothing here", 4);
    // "joined" and "hyphen" read as "helloworld" once the hyphen is dropped, so they rank as title
    // matches. "spaced" has a space in its title, so it comes last even though it is the most
    // recent note.
    auto found = ids("hello world");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_THAT(std::vector(found.begin(), found.begin() + 2), UnorderedElementsAre("joined", "hyphen"));
    EXPECT_EQ(found[2], "spaced");
}

TEST_F(SearchTest, FullTextRanksWithinWordMatchesAboveCrossBoundaryOnes) {
    add("across", "one", "abc def and some filler words", 2);
    add("within", "two", "abcdef and some filler words", 1);
    // Notes without the term keep its inverse document frequency positive.
    for (int i = 0; i < 3; ++i)
        add("filler" + std::to_string(i), "three", "some filler words", 0);
    // "across" matches only when the space between "abc" and "def" is dropped. The test expects it
    // below "within", which holds the term as one word, and expects the better hit to have the
    // lower score.
    auto hits = search(ws, "abcdef", -1).value();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].id, "within");
    EXPECT_EQ(hits[1].id, "across");
    EXPECT_LT(hits[0].score, hits[1].score);
}

TEST_F(SearchTest, TitleMatchesComeBeforeBetterBodyMatches) {
    add("body", "plain", "zebra zebra zebra zebra", 2);
    add("title", "zebra", "nothing", 1);
    // One title match outranks a body that repeats the term four times.
    EXPECT_THAT(ids("zebra"), ElementsAre("title", "body"));
}

TEST_F(SearchTest, TrashedNotesAreNeverHitsAndComeBackWhenRestored) {
    add("live", "live kiwi", "kiwi", 1);
    add("gone", "gone kiwi", "kiwi", 2, true);
    EXPECT_THAT(ids("kiwi"), ElementsAre("live"));
    // The trashed note is left out on both the full-text path and the two-character path.
    EXPECT_THAT(ids("ki"), ElementsAre("live"));
    ASSERT_TRUE(ws.conn.execute("UPDATE notes SET deleted_at_ms = NULL WHERE id = 'gone'").has_value());
    // The index row was never removed, so clearing deleted_at_ms and moving the file back is
    // enough for the note to be found again without reindexing.
    std::filesystem::rename(file_of("gone", true), file_of("gone"));
    EXPECT_THAT(ids("kiwi"), UnorderedElementsAre("live", "gone"));
}

TEST_F(SearchTest, LimitIsTakenUnchanged) {
    for (int i = 0; i < 5; ++i)
        add("n" + std::to_string(i), "title", "mango" + std::to_string(i), i);
    struct Case {
        std::string_view query;
        std::int64_t limit;
        std::size_t hits;
    };
    // A limit of 0 gives no hits. Any negative limit, even the smallest int64, gives every hit,
    // and a limit above the number of matches gives them all. Both query paths are checked.
    for (Case c : {Case{"mango", 0, 0}, Case{"mango", 2, 2}, Case{"mango", -1, 5}, Case{"mango", 30, 5},
                   Case{"ma", 0, 0}, Case{"ma", 2, 2}, Case{"ma", -1, 5},
                   Case{"ma", std::numeric_limits<std::int64_t>::min(), 5}}) {
        EXPECT_EQ(ids(c.query, c.limit).size(), c.hits) << c.query << " limit " << c.limit;
    }
    // The two-character scan keeps the most recent under a limit.
    EXPECT_THAT(ids("ma", 2), ElementsAre("n4", "n3"));
}

TEST_F(SearchTest, LikeWildcardsInAQueryAreLiteral) {
    add("plain", "one", "ab", 1);
    add("gap", "two", "axb", 2);
    add("percent", "three", "a%b a_b", 3);
    // Punctuation is dropped from both sides, so "a%b" and "a_b" look for "ab" itself, never for "a?b".
    EXPECT_THAT(ids("a%b"), UnorderedElementsAre("plain", "percent"));
    EXPECT_THAT(ids("a_b"), UnorderedElementsAre("plain", "percent"));
    // "%%" has no searchable characters left once punctuation is dropped, so it finds nothing.
    EXPECT_THAT(ids("%%"), ElementsAre());
    // Quotes, OR and * are not read as FTS5 query syntax. The query is searched as plain words,
    // and no note holds them.
    EXPECT_THAT(ids("\"ab\" OR x*"), ElementsAre());
}

TEST_F(SearchTest, SnippetsComeFromTheNoteFile) {
    add("saved", "Groceries", "Groceries\nbuy\tmilk and bread", 3);
    add("untitled", "Untitled", "", 2);
    add("missing", "milk list", "milk", 1);
    std::filesystem::remove(file_of("missing"));

    auto hits = search(ws, "milk", -1).value();
    ASSERT_EQ(hits.size(), 2u);
    // The title match still ranks first after its file is deleted. Its snippet is empty because
    // there is no file to read it from.
    EXPECT_EQ(hits[0].id, "missing"); // title match, kept with no snippet
    EXPECT_EQ(hits[0].snippet, std::nullopt);
    EXPECT_EQ(hits[1].id, "saved");
    // The newline after "Groceries" and the tab before "milk" both come out as single spaces.
    EXPECT_EQ(hits[1].snippet, (SearchSnippet{"Groceries buy ", "milk", " and bread", false, false}));

    // Created and never saved: found through its title, with an empty file and so no snippet.
    auto untitled = search(ws, "untitled", -1).value();
    ASSERT_EQ(untitled.size(), 1u);
    EXPECT_EQ(untitled[0].id, "untitled");
    EXPECT_EQ(untitled[0].snippet, std::nullopt);

    // A file changed outside the program: no longer holding the query, or not UTF-8 at all.
    write_file(file_of("saved"), "something else");
    // The hit still comes from the index, but the changed file no longer holds "milk", so it has
    // no snippet.
    EXPECT_EQ(search(ws, "milk", -1).value()[1].snippet, std::nullopt);
    write_file(file_of("saved"), "milk \xff");
    // The file holds "milk" but ends in a byte that is not valid UTF-8, and the hit comes back
    // with no snippet.
    EXPECT_EQ(search(ws, "milk", -1).value()[1].snippet, std::nullopt);
}

TEST_F(SearchTest, IndexNoteReplacesTheRow) {
    add("n1", "Old", "old text", 1);
    ASSERT_TRUE(index_note(ws, "n1", "New 제목", "Hello,\tWorld").has_value());
    auto row = ws.conn.query_row(
        "SELECT title_jamo, body_jamo_tight, body_jamo_loose FROM notes_fts WHERE id = 'n1'",
        [](const Row& r) {
            return std::vector{r.text(0), r.text(1), r.text(2)};
        });
    // The title is lower-cased and its Hangul split into jamo. The tight body form drops
    // punctuation and white space, and the loose form keeps a single space between words.
    EXPECT_THAT(row.value(), ElementsAre("new ㅈㅔㅁㅗㄱ", "helloworld", "hello world"));
    // The old row was replaced, not added to, so the index still holds one row.
    EXPECT_EQ(fts_rows(), 1);
    EXPECT_THAT(ids("old"), ElementsAre());
}

TEST_F(SearchTest, IndexNoteReplacesEveryRowOfTheIdWhateverItsRowId) {
    // Rows written by another writer, under row ids of its own choosing, and one of another note.
    ASSERT_TRUE(ws.conn
                    .execute("INSERT INTO notes_fts (rowid, id, title_jamo) VALUES (900, 'n1', 'a'), "
                             "(901, 'n1', 'b'), (902, 'n2', 'c')")
                    .has_value());
    // index_note deletes by note id, so both rows of n1 are replaced by one fresh row, whatever
    // their row ids, and the row of n2 is left alone.
    ASSERT_TRUE(index_note(ws, "n1", "fresh", "").has_value());
    auto titles = ws.conn.query("SELECT id, title_jamo FROM notes_fts ORDER BY id",
                                [](const Row& r) { return r.text(0) + ":" + r.text(1); });
    EXPECT_THAT(titles.value(), ElementsAre("n1:fresh", "n2:c"));
}

TEST_F(SearchTest, RepairAtOpenIndexesEveryNoteFromItsFile) {
    add_row("live", "Live note", 1);
    write_file(file_of("live"), "apple pie");
    add_row("trashed", "Trashed note", 2, true);
    write_file(file_of("trashed", true), "banana bread");
    add_row("nofile", "No file", 3);
    // add_row writes no index row, so three notes sit against an empty index and the next open
    // must repair it.
    ASSERT_EQ(fts_rows(), 0);

    ws = Workspace::open(root).value();
    // The repair indexes the trashed note from its file in trash/, and the note with no file with
    // an empty body.
    EXPECT_EQ(fts_rows(), 3);
    auto body = [&](std::string_view id) {
        return ws.conn
            .query_row(
                "SELECT title_jamo, body_jamo_tight FROM notes_fts WHERE id = ?1",
                [](const Row& r) { return r.text(0) + "|" + r.text(1); }, id)
            .value();
    };
    EXPECT_EQ(body("live"), "live note|applepie");
    EXPECT_EQ(body("trashed"), "trashed note|bananabread");
    EXPECT_EQ(body("nofile"), "no file|");

    // With as many index rows as notes, opening again leaves the index alone.
    write_file(file_of("live"), "cherry");
    ws = Workspace::open(root).value();
    // The new file text "cherry" is not read, so the index keeps the old body.
    EXPECT_EQ(body("live"), "live note|applepie");
}

TEST_F(SearchTest, RepairReindexesAllNotesWhenOneRowIsMissing) {
    add("a", "Alpha", "first", 1);
    add("b", "Beta", "second", 2);
    ASSERT_TRUE(ws.conn.execute("DELETE FROM notes_fts WHERE id = 'a'").has_value());
    write_file(file_of("b"), "changed");
    // One missing row makes the repair reindex every note: b's new text "changed" is now found
    // even though b's row was still present.
    ASSERT_TRUE(rebuild_fts_if_stale(ws).has_value());
    EXPECT_EQ(fts_rows(), 2);
    EXPECT_THAT(ids("first"), ElementsAre("a"));
    EXPECT_THAT(ids("changed"), ElementsAre("b"));
}

TEST_F(SearchTest, RepairAnswersTheIndexWriteThatFailed) {
    add_row("a", "Alpha", 1);
    add_row("b", "Beta", 2);
    // A failing index write, once as a failed statement and once as one that also ends the transaction.
    for (std::string_view raise : {"ABORT", "ROLLBACK"}) {
        SCOPED_TRACE(raise);
        // The trigger refuses the index write for note b only. The first content column of the
        // index table holds the note id.
        ASSERT_TRUE(ws.conn
                        .exec(fmt::format("CREATE TRIGGER fail_b BEFORE INSERT ON notes_fts_content WHEN "
                                          "NEW.c0 = 'b' BEGIN SELECT RAISE({}, 'index write refused'); END;",
                                          raise))
                        .has_value());
        auto repaired = rebuild_fts_if_stale(ws);
        ASSERT_FALSE(repaired);
        EXPECT_EQ(repaired.error().message(), "sqlite: constraint failed");
        // Whether the failure only fails the statement or also rolls back the transaction, the
        // repair leaves no transaction open.
        EXPECT_FALSE(ws.conn.in_transaction());
        // The trigger is dropped so the next round can create it again under the same name.
        ASSERT_TRUE(ws.conn.exec("DROP TRIGGER fail_b;").has_value());
    }
    // The failed attempts left the index short of the notes, so this call rebuilds it, and both
    // notes end up indexed.
    ASSERT_TRUE(rebuild_fts_if_stale(ws).has_value());
    EXPECT_EQ(fts_rows(), 2);
}

// Words of English and Korean between single spaces and line breaks, as a note holds them: a passage of many
// characters taken from it occurs nowhere else.
std::string prose(std::size_t chars) {
    static const char* const words[] = {"meeting", "notes", "plan", "review", "draft", "summary", "회의록",
                                        "계획",    "검토",  "초안", "요약",   "정리",  "budget",  "팀"};
    // A fixed seed gives the same text on every run, so the passage chosen below is the same each
    // time.
    std::mt19937 random(11);
    std::string text;
    // n counts UTF-8 lead bytes, one per character, plus one for each separator. The loop can
    // overshoot chars by up to one word.
    for (std::size_t n = 0; n < chars;) {
        const std::string word = words[random() % std::size(words)];
        text += word;
        // About one separator in twelve is a line break. The rest are single spaces.
        text += random() % 12 == 0 ? '\n' : ' ';
        n += static_cast<std::size_t>(std::ranges::count_if(
                 word, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; })) +
             1;
    }
    return text;
}

// A passage pasted from a note, far longer than anything typed, finds that note with its snippet, and not a
// note holding the same passage with one letter changed in its middle.
TEST_F(SearchTest, PastedPassagesFindTheirNote) {
    // Three times the query limit, so a passage of the full limit taken from a third of the way in
    // fits with text on both sides.
    const std::string text = prose(3 * MAX_SEARCH_QUERY_CHARS);
    std::vector<std::size_t> starts; // of each character
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    // The end offset is appended so starts[first + length] is valid even when the passage runs to
    // the last character.
    starts.push_back(text.size());
    for (const std::size_t length : {std::size_t{300}, MAX_SEARCH_QUERY_CHARS}) {
        // `length` characters from the middle, starting and ending on a letter, as the palette trims them.
        std::size_t first = starts.size() / 3;
        auto is_space = [&](std::size_t ch) {
            return text[starts[ch]] == ' ' || text[starts[ch]] == '\n';
        };
        // Moves forward one character at a time until neither the first nor the last character of
        // the passage is a space or a line break.
        while (is_space(first) || is_space(first + length - 1))
            ++first;
        const std::string passage = text.substr(starts[first], starts[first + length] - starts[first]);
        std::string changed = text;
        // The first lowercase ASCII letter at or after the passage's middle becomes '9' in the
        // other note's copy only, so that note no longer holds the passage. Korean bytes are never
        // in 'a' to 'z', so they are skipped.
        std::size_t middle = starts[first + length / 2];
        while (changed[middle] < 'a' || changed[middle] > 'z')
            ++middle;
        changed[middle] = '9';

        // Each length gets its own workspace directory, so the two rounds do not share notes named
        // "holder" and "near".
        root = (dir.path / fmt::format("ws{}", length)).string();
        ws = Workspace::open(root).value();
        add("holder", "Holder", text, 1);
        add("near", "Near", changed, 2);
        auto hits = search(ws, passage, 30);
        ASSERT_TRUE(hits.has_value()) << length << ": " << hits.error().message();
        ASSERT_EQ(hits->size(), 1u) << length;
        EXPECT_EQ(hits->front().id, "holder");
        ASSERT_TRUE(hits->front().snippet.has_value());
        // The matched part is the passage with its line breaks turned into spaces by snippet_text.
        EXPECT_EQ(hits->front().snippet->matched, snippet_text(passage));
        // first starts a third of the way into the text, far more than 30 characters in, so the
        // snippet holds exactly the 30 characters before the passage.
        EXPECT_EQ(hits->front().snippet->before,
                  snippet_text(text.substr(starts[first - 30], starts[first] - starts[first - 30])));
    }
}

// A query longer than the limit is refused at once with a clear error, rather than read against every note
// while the workspace lock is held.
TEST_F(SearchTest, QueryLongerThanTheLimitIsRefused) {
    // The body is longer than the query limit, so a query at the limit can still match it.
    add("a", "notes", std::string(MAX_SEARCH_QUERY_CHARS + 1000, 'a'), 1);
    const std::string longest(MAX_SEARCH_QUERY_CHARS, 'a');
    EXPECT_THAT(ids(longest), ElementsAre("a"));
    std::string korean;
    for (std::size_t i = 0; i < MAX_SEARCH_QUERY_CHARS; ++i)
        korean += "각";
    // The limit counts characters as typed, so this query of syllables is accepted even though
    // each 각 stands for three jamo. No note holds it, so it finds nothing and raises no error.
    EXPECT_THAT(ids(korean), ElementsAre());
    // Each query is one character over the limit, counting the trailing space, or far over it. The
    // error reports the exact count either way, even for a query of a million characters.
    const std::pair<std::string, std::size_t> too_long[] = {
        {longest + "a", MAX_SEARCH_QUERY_CHARS + 1},
        {korean + " ", MAX_SEARCH_QUERY_CHARS + 1},
        {std::string(1 << 20, 'a'), 1 << 20},
    };
    for (const auto& [query, chars] : too_long) {
        auto refused = search(ws, query, 30);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), fmt::format("search query too long: {} characters > limit {}",
                                                         chars, MAX_SEARCH_QUERY_CHARS));
    }
}

TEST(Snippet, ContextAndEllipses) {
    const std::string d30(30, '-');
    struct Case {
        std::string name, text, query;
        std::optional<SearchSnippet> expected;
    };
    std::string korean31;
    for (int i = 0; i < 31; ++i)
        korean31 += "가";
    // Dropping the first three bytes removes one 가 syllable, leaving 30 characters.
    const std::string korean30 = korean31.substr(3);
    const std::string digits31 = "0123456789012345678901234567890";
    // Up to 30 characters of context are kept on each side, counted as characters, not bytes. An
    // ellipsis flag is set on a side only when more text lies beyond those 30 characters.
    const Case cases[] = {
        {"match at character 30", d30 + "zz", "zz", SearchSnippet{d30, "zz", "", false, false}},
        {"match at character 31", "x" + d30 + "zz", "zz", SearchSnippet{d30, "zz", "", true, false}},
        {"31 characters before, counted as characters", korean31 + "zz", "zz",
         SearchSnippet{korean30, "zz", "", true, false}},
        {"exactly 30 after", "zz" + d30, "zz", SearchSnippet{"", "zz", d30, false, false}},
        {"31 after", "zz" + digits31, "zz", SearchSnippet{"", "zz", digits31.substr(0, 30), false, true}},
        {"punctuation inside the match", "x a-b y", "ab", SearchSnippet{"x ", "a-b", " y", false, false}},
        {"white space inside the match", "a b", "ab", SearchSnippet{"", "a b", "", false, false}},
        {"loose pair keeps the query's spacing", "ab a b", "a b",
         SearchSnippet{"ab ", "a b", "", false, false}},
        {"part of a syllable shows it whole", "한국어", "구", SearchSnippet{"한", "국", "어", false, false}},
        {"line breaks and tabs become spaces", "one\r\ntwo\tab\r\nend", "ab",
         SearchSnippet{"one  two ", "ab", "  end", false, false}},
        {"query in a different case", "Hello World", "WORLD",
         SearchSnippet{"Hello ", "World", "", false, false}},
        {"first occurrence", "ab x ab", "ab", SearchSnippet{"", "ab", " x ab", false, false}},
        {"not in the text", "hello", "xy", std::nullopt},
        {"nothing searchable in the query", "a-b", "-  ", std::nullopt},
        {"empty text", "", "ab", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(build_snippet(c.text, c.query), c.expected) << c.name;
}

// The snippet as the plain reading of its rule finds it: both forms normalized whole with their maps, and the
// first occurrence looked up in them. The search itself reads a note a piece at a time.
std::optional<SearchSnippet> reference_snippet(std::string_view text, std::string_view query) {
    // A query with nothing searchable gives no snippet, whatever the text holds.
    if (jamo_normalize(query, false).empty())
        return std::nullopt;
    // The form with spaces is tried first, so a spaced query matches text that keeps its spacing
    // before the tight form is tried, as in the "loose pair" case.
    for (bool keep_spaces : {true, false}) {
        const std::string q = jamo_normalize(query, keep_spaces);
        const JamoMapped normalized = jamo_normalize_with_map(text, keep_spaces);
        const std::size_t at = normalized.text.find(q);
        if (q.empty() || at == std::string::npos)
            continue;
        auto chars = [](std::string_view t) {
            return static_cast<std::size_t>(std::ranges::count_if(
                t, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
        };
        // m is the match's start counted in characters of the normalized text, which is the index
        // map is keyed by.
        const std::size_t m = chars(std::string_view(normalized.text).substr(0, at));
        // The map gives, for each normalized character, the character of the original text it came
        // from. For "한국어" and "구", the jamo ㅜ sits at normalized index 4, and its source is
        // character 1, so s = e = 1 and the match shows "국" whole.
        const std::size_t s = normalized.map[m], e = normalized.map[m + chars(q) - 1];
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
                starts.push_back(i);
        const std::size_t n = starts.size();
        starts.push_back(text.size());
        auto run = [&](std::size_t a, std::size_t b) {
            return snippet_text(text.substr(starts[a], starts[b] - starts[a]));
        };
        // Starts 30 characters before s, clamped at 0, and stops 30 characters after e, clamped at
        // n. Each ellipsis flag is set when text lies beyond its side.
        return SearchSnippet{run(s > 30 ? s - 30 : 0, s), run(s, e + 1), run(e + 1, std::min(n, e + 31)),
                             s > 30, e + 31 < n};
    }
    return std::nullopt;
}

// Long texts of few distinct characters, Hangul among them, so that matches are many, fall across the pieces
// a note is read in, and the matcher has to fall back inside partial matches.
TEST(Snippet, AgreesWithTheWholeTextReadingOnLongTexts) {
    std::mt19937 random(7);
    const std::vector<std::string> alphabet = {"a", "b", "A", " ", "-", "\n", "가", "각", "ㄱ", "ㅏ"};
    for (int round = 0; round < 60; ++round) {
        std::string text;
        // Every third round builds a 200,000-byte text, long enough to span many pieces; the other
        // rounds stay at 300 bytes.
        const std::size_t target = round % 3 == 0 ? 200'000 : 300;
        while (text.size() < target)
            text += alphabet[random() % (round % 2 == 0 ? 3 : alphabet.size())];
        std::string query;
        // Queries are 1 to 12 draws long, and may hold spaces, hyphens and loose jamo.
        for (std::size_t n = 1 + random() % 12; n > 0; --n)
            query += alphabet[random() % alphabet.size()];
        EXPECT_EQ(build_snippet(text, query), reference_snippet(text, query))
            << "round " << round << ", query " << query;
    }
    // One match exactly across the first piece's end, in the middle of a run that nearly matches.
    const std::string text = std::string(64 * 1024 - 2, 'a') + "가ab" + std::string(100, 'a');
    EXPECT_EQ(build_snippet(text, "aa가a"), reference_snippet(text, "aa가a"));
    EXPECT_EQ(build_snippet(text, "aa가a")->matched, "aa가a");
}

TEST(Snippet, TextTurnsEachControlIntoOneSpace) {
    // "\r\n" becomes two spaces, one for each control character.
    EXPECT_EQ(snippet_text("a\tb\r\nc\n\nd  e"), "a b  c  d  e");
}

TEST(SearchJson, KeysInOrderAndNonFiniteScoreAsNull) {
    // The fields in order are id, title, mtimeMs, score and snippet.
    SearchHit hit{"id1", "Title", -5, 0.0, SearchSnippet{"b", "m", "a", true, false}};
    EXPECT_EQ(serialize_search_hit(hit).dump(),
              R"({"id":"id1","title":"Title","mtimeMs":-5,"score":0.0,"snippet":{"before":"b","matched":"m",)"
              R"("after":"a","prefixEllipsis":true,"suffixEllipsis":false}})");
    // NaN and both infinities serialize as null, since JSON cannot hold them. A hit with no
    // snippet serializes its snippet as null.
    for (double score :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        hit.score = score;
        hit.snippet.reset();
        EXPECT_EQ(serialize_search_hit(hit).dump(),
                  R"({"id":"id1","title":"Title","mtimeMs":-5,"score":null,"snippet":null})");
    }
    hit.score = -1.25;
    EXPECT_EQ(serialize_search_hit(hit).dump(),
              R"({"id":"id1","title":"Title","mtimeMs":-5,"score":-1.25,"snippet":null})");
}

TEST(SearchNotesCommand, ThroughTheDispatcher) {
    test::Harness h(workspace_commands());
    // Arguments are decoded before the workspace is looked at.
    EXPECT_EQ(h.call("search_notes", R"({"query":"ab"})").error(), "no workspace open");
    EXPECT_THAT(h.call("search_notes", R"({})").error(), ::testing::StartsWith("invalid args `query`"));
    EXPECT_THAT(h.call("search_notes", R"({"query":"ab","limit":2.5})").error(),
                ::testing::StartsWith("invalid args `limit`"));

    test::TempDir dir;
    const std::string root = (dir.path / "ws").string();
    {
        // The workspace is set while holding the state's mutex, and the lock is released at the
        // end of the block, before the calls below.
        std::lock_guard lock(h.state.workspace_mutex);
        h.state.workspace = Workspace::open(root).value();
        Workspace& ws = *h.state.workspace;
        for (int i = 0; i < 35; ++i) {
            const std::string id = "note-" + std::to_string(i);
            ASSERT_TRUE(
                ws.conn
                    .execute("INSERT INTO notes (id, title, created_ms, mtime_ms, size, filename) VALUES "
                             "(?1, ?2, 0, ?3, 0, ?4)",
                             id, "Day " + std::to_string(i), i, id + ".md")
                    .has_value());
            // A saved note's first line is its title.
            const std::string body = "Day " + std::to_string(i) + "\nDaily log: 회의 " + std::to_string(i);
            write_file(std::filesystem::path(root) / "notes" / (id + ".md"), body);
            ASSERT_TRUE(index_note(ws, id, "Day " + std::to_string(i), body).has_value());
        }
    }

    auto answer = h.call("search_notes", R"({"query":"회의"})").value();
    // With no limit given, 30 of the 35 matching notes come back.
    ASSERT_EQ(answer.size(), 30u); // the default limit
    EXPECT_EQ(h.call("search_notes", R"({"query":"회의","limit":null})").value().size(), 30u);
    // -1 lifts the limit, and 0 gives an empty array.
    EXPECT_EQ(h.call("search_notes", R"({"query":"회의","limit":-1})").value().size(), 35u);
    EXPECT_EQ(h.call("search_notes", R"({"query":"회의","limit":0})").value(), Json::array());
    // "?" has nothing searchable, so the answer is an empty array, not an error.
    EXPECT_EQ(h.call("search_notes", R"({"query":"?"})").value(), Json::array());

    auto one = h.call("search_notes", R"({"query":"Day 7","limit":1})").value();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]["id"], "note-7");
    EXPECT_EQ(one[0]["title"], "Day 7");
    EXPECT_EQ(one[0]["mtimeMs"], 7);
    EXPECT_TRUE(one[0]["score"].is_number());
    // The title line is part of the body, so the match starts at the first character and the
    // newline after it shows as a space.
    EXPECT_EQ(one[0]["snippet"], Json::parse(R"({"before":"","matched":"Day 7","after":" Daily log: 회의 7",)"
                                             R"("prefixEllipsis":false,"suffixEllipsis":false})"));
}

} // namespace
} // namespace klov
