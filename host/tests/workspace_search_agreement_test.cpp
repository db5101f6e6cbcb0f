// The search against the two plain statements it answers for: a substring scan of the index's columns by
// recency for two characters, and a phrase match ranked by SQLite's own bm25() from three on. Generated
// workspaces, every query answered both ways and compared hit by hit: ids, titles, times, scores to the bit,
// snippets and order, ties included.
#include "test_support.h"
#include "workspace/jamo.h"
#include "workspace/pair_search.h"
#include "workspace/search.h"
#include "workspace/workspace.h"

#include <gtest/gtest.h>

#include <bit>
#include <fmt/format.h>
#include <fstream>
#include <random>
#include <set>

namespace klov {
namespace {

constexpr std::string_view kSubstringSql =
    "SELECT notes.id, notes.title, notes.mtime_ms, 0.0 AS score, CASE WHEN instr(notes_fts.title_jamo, ?1) > "
    "0 THEN 0 ELSE 1 END AS title_rank FROM notes_fts JOIN notes ON notes.id = notes_fts.id WHERE "
    "(notes_fts.title_jamo LIKE ?2 ESCAPE '\\' OR notes_fts.body_jamo_tight LIKE ?2 ESCAPE '\\' OR "
    "notes_fts.body_jamo_loose LIKE ?2 ESCAPE '\\') AND notes.deleted_at_ms IS NULL ORDER BY title_rank, "
    "notes.mtime_ms DESC LIMIT ?3";

constexpr std::string_view kFullTextSql =
    "SELECT notes.id, notes.title, notes.mtime_ms, bm25(notes_fts, 0.0, 5.0, 1.0, 2.5) AS score, CASE WHEN "
    "instr(notes_fts.title_jamo, ?1) > 0 THEN 0 ELSE 1 END AS title_rank FROM notes_fts JOIN notes ON "
    "notes.id = notes_fts.id WHERE notes_fts MATCH ?2 AND notes.deleted_at_ms IS NULL ORDER BY title_rank, "
    "score LIMIT ?3";

std::size_t chars(std::string_view text) {
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The answer as the plain statements give it, with each hit's snippet from its file.
std::vector<SearchHit> reference_search(Workspace& ws, std::string_view query, std::int64_t limit) {
    const std::string tight = jamo_normalize(query, false);
    if (chars(tight) < 2)
        return {};
    auto read_hit = [](const Row& row) {
        return SearchHit{row.text(0), row.text(1), row.i64(2), row.f64(3), std::nullopt};
    };
    auto hits = chars(tight) == 2 ? ws.conn.query(kSubstringSql, read_hit, tight, like_pattern(tight), limit)
                                  : ws.conn.query(kFullTextSql, read_hit, tight, "\"" + tight + "\"", limit);
    EXPECT_TRUE(hits.has_value()) << hits.error().message();
    for (SearchHit& hit : hits.value())
        if (auto path = ws.note_path(hit.id)) {
            std::ifstream in(*path, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            hit.snippet = build_snippet(text, query);
        }
    return hits.value_or(std::vector<SearchHit>{});
}

std::string describe(const std::vector<SearchHit>& hits) {
    std::string out;
    for (const SearchHit& hit : hits)
        out += fmt::format("  {} {:?} {} {:a} {}\n", hit.id, hit.title, hit.mtimeMs, hit.score,
                           hit.snippet ? hit.snippet->matched : "(none)");
    return out;
}

bool same(const std::vector<SearchHit>& a, const std::vector<SearchHit>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].title != b[i].title || a[i].mtimeMs != b[i].mtimeMs ||
            std::bit_cast<std::uint64_t>(a[i].score) != std::bit_cast<std::uint64_t>(b[i].score) ||
            a[i].snippet != b[i].snippet)
            return false;
    }
    return true;
}

// Notes made of a few words, so that queries hit many notes, repeat inside them and tie: English, Korean,
// runs of one or two characters, punctuation and white space that normalization drops or keeps.
struct Generator {
    std::mt19937 random;
    std::vector<std::string> words;

    explicit Generator(unsigned seed, std::vector<std::string> vocabulary)
        : random(seed), words(std::move(vocabulary)) {}

    std::string pick() { return words[random() % words.size()]; }
    std::string text(std::size_t max_words) {
        std::string out;
        for (std::size_t n = random() % (max_words + 1); n > 0; --n) {
            out += pick();
            const char* gaps[] = {" ", " ", " ", "\n", "\t", "", "-", ", ", "  "};
            out += gaps[random() % std::size(gaps)];
        }
        return out;
    }
};

// A note saved as the note commands save it: its row, its file (under trash/ once trashed) and its index row.
void save_note(Workspace& ws, const std::string& id, const std::string& title, const std::string& body,
               std::int64_t mtime_ms, std::optional<std::int64_t> deleted_at_ms = std::nullopt) {
    EXPECT_TRUE(
        ws.conn
            .execute("INSERT INTO notes (id, title, created_ms, mtime_ms, size, deleted_at_ms, filename) "
                     "VALUES (?1, ?2, 0, ?3, 0, ?4, ?5)",
                     id, title, mtime_ms, deleted_at_ms, id + ".md")
            .has_value());
    std::ofstream(std::filesystem::path(ws.root) / (deleted_at_ms ? "trash" : "notes") / (id + ".md"),
                  std::ios::binary)
        << body;
    EXPECT_TRUE(index_note(ws, id, title, body).has_value());
}

struct Workspaces : ::testing::Test {
    test::TempDir dir;

    // A workspace whose notes were saved as the note commands save them, in an order of their own (so row
    // ids and times disagree), with some trashed, some saved twice, some sharing one time, some identical to
    // another, an index row left without a note and a note with two index rows.
    Workspace make(const std::string& name, Generator& gen, int notes) {
        const std::string root = (dir.path / name).string();
        Workspace ws = Workspace::open(root).value();
        std::vector<std::string> ids;
        for (int i = 0; i < notes; ++i) {
            const std::string id = fmt::format("note-{:03}", i);
            std::string body = gen.random() % 10 == 0 && !ids.empty() ? std::string() : gen.text(12);
            if (gen.random() % 8 == 0)
                body = gen.pick(); // one word, down to two characters or fewer
            std::string title = body.substr(0, body.find('\n'));
            if (title.empty() || gen.random() % 6 == 0)
                title = gen.text(3);
            if (title.empty())
                title = "Untitled";
            const bool trashed = gen.random() % 7 == 0;
            const std::int64_t mtime = static_cast<std::int64_t>(gen.random() % 12);
            save_note(ws, id, title, body, mtime, trashed ? std::optional<std::int64_t>(5) : std::nullopt);
            ids.push_back(id);
            // The same text saved under another note: equal scores that only the order can tell apart.
            if (gen.random() % 9 == 0)
                save_note(ws, id + "-twin", title, body, mtime);
        }
        // Saved again, in a shuffled order: their index rows move to the end.
        for (int i = 0; i < notes / 4; ++i) {
            const std::string& id = ids[gen.random() % ids.size()];
            const std::string body = gen.text(12);
            auto path = ws.note_path(id).value();
            std::ofstream(path, std::ios::binary) << body;
            EXPECT_TRUE(index_note(ws, id, body.substr(0, body.find('\n')), body).has_value());
        }
        EXPECT_TRUE(index_note(ws, "orphan", gen.text(3), gen.text(12)).has_value());
        EXPECT_TRUE(
            ws.conn
                .execute("INSERT INTO notes_fts (id, title_jamo, body_jamo_tight, body_jamo_loose) "
                         "SELECT id, title_jamo, body_jamo_tight || 'zz', body_jamo_loose FROM notes_fts "
                         "WHERE id = ?1",
                         ids[1])
                .has_value());
        return ws;
    }

    // Queries cut from the notes' own normalized text, so most are found, plus words, runs and misses.
    std::vector<std::string> queries(Workspace& ws, Generator& gen) {
        std::set<std::string> out;
        auto texts =
            ws.conn.query("SELECT body_jamo_loose FROM notes_fts", [](const Row& r) { return r.text(0); });
        for (const std::string& text : texts.value()) {
            std::vector<std::size_t> starts;
            for (std::size_t i = 0; i < text.size(); ++i)
                if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
                    starts.push_back(i);
            starts.push_back(text.size());
            for (int n = 0; n < 3 && starts.size() > 2; ++n) {
                const std::size_t from = gen.random() % (starts.size() - 1);
                const std::size_t length = 2 + gen.random() % 7;
                const std::size_t to = std::min(starts.size() - 1, from + length);
                out.insert(text.substr(starts[from], starts[to] - starts[from]));
            }
            // A passage pasted from the note, of more trigrams than the index is asked for at once.
            if (out.size() % 8 == 0 && starts.size() > 300)
                out.insert(text.substr(starts[20], starts[280] - starts[20]));
        }
        for (const std::string& word : gen.words) {
            out.insert(word);
            out.insert(word + word);
        }
        return {out.begin(), out.end()};
    }

    void agree(Workspace& ws, const std::vector<std::string>& queries) {
        for (const std::string& query : queries) {
            for (std::int64_t limit : {-1, 0, 1, 3, 30}) {
                auto hits = search(ws, query, limit);
                ASSERT_TRUE(hits.has_value()) << query << ": " << hits.error().message();
                const std::vector<SearchHit> expected = reference_search(ws, query, limit);
                ASSERT_TRUE(same(*hits, expected)) << "query " << query << " limit " << limit << "\nsearch:\n"
                                                   << describe(*hits) << "statements:\n"
                                                   << describe(expected);
            }
        }
    }
};

TEST_F(Workspaces, SearchAnswersAsTheStatements) {
    struct Case {
        std::string name;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"english",
         {"apple", "Apple", "app", "pineapple", "banana", "band", "and", "an", "a", "nab", "ab", "meeting",
          "notes", "note", "x", "quarterly", "Report", "re"}},
        {"korean",
         {"가", "가방", "각도", "회의록", "회의", "한국어", "한", "국", "어", "가나다", "다", "나", "ㄱ",
          "ㅏ", "검색", "메모", "가가"}},
        {"mixed",
         {"a", "aa", "aaa", "ab", "abab", "b", "가", "가가", "각", "1", "12", "123", "a1", "가a", "?!", "é",
          "漢字", "aA", "AB"}},
        // Words in most notes, many times each, whose trigrams are all different or repeat: nearly every row
        // holds the query, and a query's trigrams are found apart more often than together.
        {"common",
         {"the", "the", "theme", "then", "other", "hethe", "bowehupu", "bowe", "upu", "회의록", "회의",
          "의록회의", "록"}},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Generator gen(seed++, c.words);
        Workspace ws = make(c.name, gen, 120);
        agree(ws, queries(ws, gen));
    }
}

// Texts where the query's trigrams repeat: overlapping occurrences, runs broken by one other character, far
// apart, and queries that repeat themselves, across all three columns.
TEST_F(Workspaces, RepetitiveTextsScoreAsTheStatements) {
    Workspace ws = Workspace::open((dir.path / "runs").string()).value();
    // Queries of more trigrams than the index is asked for at once: 250 letters in no order, and a passage
    // of 300 that overlaps itself where the letters repeat.
    std::string period;
    for (std::mt19937 random(5); period.size() < 250;)
        period += static_cast<char>('a' + random() % 26);
    const std::string passage = (period + period).substr(0, 300);
    // Every trigram of the passage, but not the passage: two copies, each with another letter changed.
    std::string near = passage + " " + passage;
    near[50] = '9';
    near[301 + 250] = '9';
    const std::vector<std::pair<std::string, std::string>> notes = {
        {"aaaa", std::string(40, 'a')},
        {"ab", "abababab ababab aba"},
        {"gap", "aaaaxaaaa aaa aa a"},
        {"long", std::string(300, 'a') + "b" + std::string(7, 'a')},
        {"가가", "가가가가가 가 가가 각각각"},
        {"mixed", "aabaabaab aab 가a가a가a"},
        {"none", "zzz"},
        // Occurrences far apart, beyond what one byte of the index's position lists holds.
        {"far", "aab" + std::string(200, 'z') + "aab" + std::string(20000, 'z') + "aab aaaa 가가가"},
        // Far more positions than are read at a time, the query's occurrences spread over all of them, and
        // words whose trigrams at every third offset repeat, but not all of their trigrams.
        {"blocks",
         [] {
             std::string words;
             for (int i = 0; words.size() < 300'000; ++i)
                 words += i % 5 == 0 ? "abcabcx " : i % 3 == 0 ? "xabcabcy" : "abcab ";
             return words;
         }()},
        {"period", period + period + period + period + period + period},
        {"near", near},
        {passage, "x"},
        // One word many times over: long runs of positions that the lists of its trigrams all share.
        {"xyzw", "xyzw xyzwxyzw " +
                     [] {
                         std::string words;
                         for (int i = 0; i < 40; ++i)
                             words += i % 7 == 3 ? "xyzx " : "xyzw ";
                         return words;
                     }()},
    };
    std::int64_t mtime = 0;
    for (const auto& [title, body] : notes) {
        const std::string id = "n-" + std::to_string(mtime);
        ASSERT_TRUE(ws.conn
                        .execute("INSERT INTO notes (id, title, created_ms, mtime_ms, size, filename) VALUES "
                                 "(?1, ?2, 0, ?3, 0, ?4)",
                                 id, title, mtime++, id + ".md")
                        .has_value());
        std::ofstream(std::filesystem::path(ws.root) / "notes" / (id + ".md"), std::ios::binary) << body;
        ASSERT_TRUE(index_note(ws, id, title, body).has_value());
    }
    std::vector<std::string> queries;
    for (std::size_t n = 2; n <= 12; ++n) {
        queries.push_back(std::string(n, 'a'));
        queries.push_back(std::string(n, 'a') + "b");
    }
    for (std::string_view q :
         {"aba",      "abab",     "ababa",        "bab",      "aab",     "aabaab",  "aabaabaab",
          "가가",     "가가가",   "가가가가가가", "각각",     "가a가",   "a가a",    "axa",
          "aaaxaaaa", "zaab",     "bzzz",         "zzzaab",   "aabzz",   "xyzw",    "xyzwx",
          "wxyzw",    "xyzwxyzw", "abcabcx",      "abcabcxa", "cabcxab", "abcabcy", "abcxabcabc"})
        queries.emplace_back(q);
    queries.push_back(std::string(256, 'a'));
    queries.insert(queries.end(), {period, passage, passage.substr(0, 200), near});
    agree(ws, queries);
}

// Rows holding the query in their title come first, and once enough of them are found the others are only
// checked for holding it: here the first title matches by row id are trashed notes' and a row without a note,
// so the answer still needs body matches, and some titles hold every trigram of the query but not the query.
TEST_F(Workspaces, BodyMatchesFillAnAnswerWhoseTitleMatchesAreTrashed) {
    Workspace ws = Workspace::open((dir.path / "titled").string()).value();
    int n = 0;
    auto add = [&](const std::string& title, const std::string& body, bool trashed = false) {
        save_note(ws, fmt::format("n-{:03}", n), title, body, n % 3,
                  trashed ? std::optional<std::int64_t>(1) : std::nullopt);
        ++n;
    };
    for (int i = 0; i < 4; ++i)
        add("bowehupu aaaa 회의록", "other words", true);
    ASSERT_TRUE(index_note(ws, "orphan", "bowehupu aaaa 회의록", "bowehupu").has_value());
    add("upu ehu bow aa a 의록 회", "bowehupu aaaa 회의록 bowehupu");
    for (int i = 0; i < 5; ++i)
        add(fmt::format("plain {}", i), std::string(i + 1, ' ') + "bowe hupu aaaaa 회의록회의록");
    add("bowehupu aaaa 회의록", "");
    add("bowehupubowehupu aaaaaa", "bowehupu");
    agree(ws, {"bow", "bowehupu", "ehupu", "aaa", "aaaa", "회의록", "의록회", "bowehupubowehupu"});
}

// Rows holding the query in their title, more than an answer takes, whose scores are close or tie (the same
// note saved twice): those ranking after the first of their part are left out. The best rows come last, each
// better than the one before by a hair's breadth; in the second workspace they come first and are trashed
// notes', and the answer still gets the rows after them. Some titles hold every trigram of the query but not
// the query.
TEST_F(Workspaces, TitleMatchesRankedAfterTheFirstAreLeftOut) {
    for (const bool best_trashed : {false, true}) {
        SCOPED_TRACE(best_trashed);
        Workspace ws = Workspace::open((dir.path / fmt::format("ranked-{}", best_trashed)).string()).value();
        int n = 0;
        auto add = [&](const std::string& title, const std::string& body, bool trashed = false) {
            save_note(ws, fmt::format("n-{:03}", n), title, body, n % 5,
                      trashed ? std::optional<std::int64_t>(1) : std::nullopt);
            ++n;
        };
        auto add_best = [&] {
            for (int i = 0; i < 4; ++i) {
                std::string body(static_cast<std::size_t>(40 - i), 'z');
                for (int k = 0; k < 20; ++k)
                    body += " bowehupu";
                add("bowehupu bowehupu bowehupu bowehupu", body, best_trashed);
            }
        };
        add("bowehupu", std::string(300, 'z')); // a weak match, ranked before the best come
        if (best_trashed)
            add_best();
        for (int i = 0; i < 60; ++i) {
            // Each note a token shorter than the one before, so a little better than those of its counts.
            std::string body(static_cast<std::size_t>(260 - i), 'z');
            for (int k = 0; k < i % 7; ++k)
                body += k % 2 ? " bowehupu" : " other bowehupu words";
            const std::string title = i % 11 == 0  ? "bowehupu bowehupu"
                                      : i % 4 == 0 ? "bowe hupu"
                                                   : "bowehupu";
            add(title, body, i % 13 == 0 || i == 7);
            if (i % 6 == 0) {
                add(title, body); // twins: the same score, ranked by row id
                add(title, body);
            }
        }
        if (!best_trashed)
            add_best();
        agree(ws, {"bowehupu", "bowehupubowehupu", "ehupu", "upu", "bow", "owehu", "hupu bow", "zzz"});
    }
}

// The phrase's inverse document frequency is floored once half of the rows hold it: from then on the rows
// left out are not checked. Here rows hold the query up to three quarters of the way, the others only its
// trigrams, with as many holding it as make half of the rows, and one row more than that.
TEST_F(Workspaces, RowsLeftOutAreUncheckedOnlyOnceHalfTheRowsHoldTheQuery) {
    for (const int extra : {0, 1}) {
        SCOPED_TRACE(extra);
        constexpr int kHolding = 640;
        Workspace ws = Workspace::open((dir.path / fmt::format("half-{}", extra)).string()).value();
        ASSERT_TRUE(ws.conn.execute("BEGIN").has_value());
        int holding = 0;
        for (int i = 0; i < 2 * kHolding + extra; ++i) {
            const bool holds = i < 40 || (holding < kHolding && i % 3 != 2);
            holding += holds;
            const std::string title = i < 40 ? fmt::format("bowehupu {}", std::string(i % 9, 'q')) : "note";
            const std::string body = holds ? fmt::format("a {} bowehupu", i % 4 ? "b" : "bowehupu")
                                           : fmt::format("bowe ehux hupu {}", i % 5);
            save_note(ws, fmt::format("n-{:04}", i), title, body, i % 17, std::nullopt);
        }
        ASSERT_EQ(holding, kHolding);
        ASSERT_TRUE(ws.conn.execute("COMMIT").has_value());
        agree(ws, {"bowehupu", "bowe", "ehupu", "wehup"});
    }
}

// More notes than the two-character search reads by recency, so that titles, bodies and rows too short for a
// trigram are also found beyond them, through the titles and the index; times tie in threes, across where
// the recent rows end too. Longer queries are ranked over parts of the rows at once.
TEST_F(Workspaces, TwoCharactersAgreeBeyondTheRecentNotes) {
    Workspace ws = Workspace::open((dir.path / "many").string()).value();
    Generator filler(11, {"kol", "mint", "tops", "romp", "마리", "사마", "리사", "lo"});
    auto add = [&](int i, const std::string& title, const std::string& body, bool trashed = false) {
        save_note(ws, fmt::format("n-{:05}", i), title, body, i / 3,
                  trashed ? std::optional<std::int64_t>(1) : std::nullopt);
    };
    ASSERT_TRUE(ws.conn.execute("BEGIN").has_value());
    for (int i = 0; i < 6000; ++i) {
        std::string body = filler.text(6);
        std::string title = body.substr(0, body.find('\n'));
        if (i % 7 == 0)
            body += " 회의";
        if (i % 150 == 5)
            body += " axwb";
        if (i % 997 == 3)
            title += " Quiz";
        switch (i) {
        case 10:
        case 5990:
            title = "qz first";
            break;
        case 20:
        case 30:
        case 2001:
            body += " aqzb";
            break;
        case 50:
            add(i, title, body + " qz", true);
            continue;
        case 60:
            body = "qz";
            break;
        case 70:
            title = "QZ";
            break;
        case 80:
            body = "q z";
            break;
        }
        add(i, title, body);
    }
    // A row left without a note and a note with a second row, both holding the pair.
    ASSERT_TRUE(index_note(ws, "orphan", "qz", "qz").has_value());
    ASSERT_TRUE(
        ws.conn
            .execute("INSERT INTO notes_fts (id, title_jamo, body_jamo_tight, body_jamo_loose) VALUES "
                     "('n-00100', 'other', 'aqzb', 'a qz b')")
            .has_value());
    ASSERT_TRUE(ws.conn.execute("COMMIT").has_value());
    agree(ws, {"qz", "QZ", "q z", "xw", "회", "ko", "lo", "zq", "ui", "qu"});
    // So many rows that a ranked query is scanned in parts at once: words in most notes, a word in some, a
    // title word, a run, a miss.
    agree(ws,
          {"kol", "mint", "tops kol", "마리사", "회의", "axwb", "quiz", "aqzb", "qz first", "lolo", "zzz"});
    // The connections that share those scans hold no lock between searches, and see what is written after.
    add(6000, "kol mint", "kol mint kol zzz");
    ASSERT_TRUE(index_note(ws, "n-00007", "mint", "zzz mint").has_value());
    agree(ws, {"kol", "mint", "zzz"});
}

// A database written without the search's indexes (by an earlier version, or another program) gets them at
// its next open, and they hold what was written before.
TEST_F(Workspaces, IndexesMissingAtOpenAreMadeFromTheRows) {
    Generator gen(5, {"apple", "ab", "가방", "회의", "ba", "a"});
    const std::string root = (dir.path / "old").string();
    {
        Workspace ws = Workspace::open(root).value();
        ASSERT_TRUE(
            ws.conn
                .exec("DROP INDEX notes_fts_content_id_title; DROP INDEX notes_live_mtime; DROP INDEX "
                      "notes_fts_content_end;")
                .has_value());
        for (int i = 0; i < 60; ++i) {
            const std::string id = fmt::format("old-{:02}", i);
            const std::string body = gen.text(8);
            ASSERT_TRUE(
                ws.conn
                    .execute("INSERT INTO notes (id, title, created_ms, mtime_ms, size, filename) VALUES "
                             "(?1, ?2, 0, ?3, 0, ?4)",
                             id, body.substr(0, body.find('\n')), i % 7, id + ".md")
                    .has_value());
            std::ofstream(std::filesystem::path(root) / "notes" / (id + ".md"), std::ios::binary) << body;
            ASSERT_TRUE(index_note(ws, id, body.substr(0, body.find('\n')), body).has_value());
        }
    }
    Workspace ws = Workspace::open(root).value();
    auto indexes = ws.conn.query(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND name IN ('notes_fts_content_id_title', "
        "'notes_live_mtime', 'notes_fts_content_end') ORDER BY name",
        [](const Row& r) { return r.text(0); });
    EXPECT_EQ(indexes.value(), (std::vector<std::string>{"notes_fts_content_end",
                                                         "notes_fts_content_id_title", "notes_live_mtime"}));
    agree(ws, queries(ws, gen));
}

} // namespace
} // namespace klov
