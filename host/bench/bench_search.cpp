// Search latency on generated workspaces of 10,000 and 100,000 notes (about 2 KB each, mixed Korean and
// English), for words and for pasted passages up to the longest query, with snippets for up to 30 hits,
// beside `rg -l -i` over the same notes folder; the index write of one save; and the start-up index repair
// on 10,000 notes.
// Usage: bench_search [note counts...] [queries...] (default 10000 100000, every query); with queries named,
// only those are timed, and neither the save nor the repair.
#include "search_bench_timing.h"
#include "workspace/jamo.h"
#include "workspace/search.h"
#include "workspace/workspace.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace klov;

namespace {

using bench::Clock;
using bench::median_ms;
using bench::ms_since;

// Processor time of the process so far, every thread's, user and system.
double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Words drawn with a Zipf-like frequency from a vocabulary of made-up English and Korean words, so that some
// words are in most notes and most words in few.
struct TextGenerator {
    std::mt19937_64 rng{20240611};
    std::vector<std::string> words;
    std::vector<double> cumulative;

    TextGenerator() {
        const char* consonants = "bcdfghklmnprstvw";
        const char* vowels = "aeiou";
        static const char* syllables[] = {
            "가", "나", "다", "라", "마", "바", "사", "아", "자", "하", "고", "노", "도", "로", "모",
            "보", "소", "오", "조", "호", "기", "니", "디", "리", "미", "비", "시", "이", "지", "히",
            "한", "국", "어", "검", "색", "메", "저", "장", "제", "목", "일", "정", "계", "획", "분",
            "품", "용", "데", "터", "간", "늘", "내", "주", "말", "예", "확", "인", "결", "과", "보",
            "서", "작", "성", "문", "팀", "님", "우", "산", "비", "날", "씨", "학", "교", "회", "사",
            "원", "들", "에", "는", "을", "를", "의", "와", "로", "게",
        };
        for (int i = 0; i < 3000; ++i) {
            std::string word;
            if (i % 2 == 0) {
                int n = 2 + static_cast<int>(rng() % 3);
                for (int s = 0; s < n; ++s) {
                    word += consonants[rng() % 16];
                    word += vowels[rng() % 5];
                }
            } else {
                int n = 1 + static_cast<int>(rng() % 3);
                for (int s = 0; s < n; ++s)
                    word += syllables[rng() % std::size(syllables)];
            }
            words.push_back(word);
        }
        double total = 0;
        for (std::size_t rank = 1; rank <= words.size(); ++rank)
            cumulative.push_back(total += 1.0 / static_cast<double>(rank));
    }

    const std::string& word() {
        double x = std::uniform_real_distribution<double>(0, cumulative.back())(rng);
        auto at = std::ranges::lower_bound(cumulative, x) - cumulative.begin();
        return words[static_cast<std::size_t>(at)];
    }

    // A title line, then sentences in paragraphs up to about 2 KB; planted words give queries of known
    // frequency: "quarterly" and "회의록" in 1 % of the notes, "meeting" in 10 %.
    std::string note(std::size_t index) {
        std::string text;
        for (int i = 0; i < 4; ++i)
            text += (i ? " " : "") + word();
        text += "\n\n";
        std::size_t sentence = 0;
        while (text.size() < 2000) {
            for (int i = 0; i < 10; ++i)
                text += word() + " ";
            if (sentence == 3 && index % 100 == 0)
                text += "quarterly report 회의록 ";
            if (sentence == 5 && index % 10 == 3)
                text += "Meeting ";
            text.back() = '.';
            text += ++sentence % 4 == 0 ? "\n\n" : " ";
        }
        return text;
    }
};

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A workspace of `count` notes made in one transaction: rows, files and (unless `index` is false) the index
// rows that saving each note would have written.
Workspace generate(const fs::path& root, std::size_t count, bool index) {
    Workspace ws = Workspace::open(root.string()).value();
    TextGenerator gen;
    auto made = ws.conn.deferred_transaction([&]() -> Result<void> {
        for (std::size_t i = 0; i < count; ++i) {
            const std::string id = fmt::format("{:08x}-0000-4000-8000-000000000000", i);
            const std::string text = gen.note(i);
            const std::string title = text.substr(0, text.find('\n'));
            const std::string filename = id + ".md";
            write_file(root / "notes" / filename, text);
            auto row = ws.conn.execute(
                "INSERT INTO notes (id, title, created_ms, mtime_ms, size, filename) VALUES "
                "(?1, ?2, ?3, ?3, ?4, ?5)",
                id, title, static_cast<std::int64_t>(i), static_cast<std::int64_t>(text.size()), filename);
            if (!row)
                return row;
            if (!index)
                continue;
            auto fts = ws.conn.execute("INSERT INTO notes_fts (id, title_jamo, body_jamo_tight, "
                                       "body_jamo_loose) VALUES (?1, ?2, ?3, ?4)",
                                       id, jamo_normalize(title, true), jamo_normalize(text, false),
                                       jamo_normalize(text, true));
            if (!fts)
                return fts;
        }
        return {};
    });
    if (!made) {
        fmt::print(stderr, "generating the workspace failed: {}\n", made.error().message());
        std::exit(1);
    }
    return ws;
}

// The reference: `rg -l -i` for the query as a fixed string over the notes folder (in multiline mode when it
// holds a line break). rg answers 1 when no file holds it, a figure only when the search found no note
// either; any other answer (rg missing, a pattern or folder it refused, a signal) stops the bench, as the
// time of a reference that searched nothing would stand beside the search's as if it had.
double rg_ms(const fs::path& notes, std::string_view literal, bool found, int runs) {
    const std::string command = fmt::format("rg -l -i -F {}'{}' '{}' > /dev/null",
                                            literal.contains('\n') ? "-U " : "", literal, notes.string());
    return median_ms(runs, [&] {
        const int status = std::system(command.c_str());
        const int code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code == 0 || (code == 1 && !found))
            return;
        fmt::print(stderr, "the reference failed: rg exited {} for the query {:.40}{}\n",
                   code < 0 ? "abnormally" : std::to_string(code), literal, literal.size() > 40 ? "…" : "");
        std::exit(1);
    });
}

// As many characters of the generated notes' texts, end to end from the note of index `note` on, as asked
// for, after `skip` of them: a passage pasted from a note or, over more than one, found in none.
std::string passage(std::size_t note, std::size_t skip, std::size_t chars) {
    TextGenerator gen;
    std::string text;
    std::vector<std::size_t> starts; // of each character of `text`
    for (std::size_t i = 0; starts.size() < skip + chars + 1; ++i) {
        const std::string next = gen.note(i);
        if (i < note)
            continue;
        for (std::size_t b = 0; b < next.size(); ++b) {
            if ((static_cast<unsigned char>(next[b]) & 0xC0) != 0x80)
                starts.push_back(text.size() + b);
        }
        text += next;
    }
    return text.substr(starts[skip], starts[skip + chars] - starts[skip]);
}

void bench_search(std::size_t count, const std::vector<std::string>& only) {
    const fs::path root = fs::temp_directory_path() / fmt::format("klov-bench-search-{}", count);
    fs::remove_all(root);
    auto start = Clock::now();
    Workspace ws = generate(root, count, true);
    fmt::print("\n{} notes (generated in {:.1f} s; load average {})\n", count, ms_since(start) / 1000,
               bench::load_average());
    fmt::print("{:<34} {:>8} {:>12} {:>12} {:>12} {:>8}\n", "query", "matches", "search ms", "cpu ms",
               "rg -l -i ms", "rg/search");

    struct Query {
        std::string label; // as printed, and as named on the command line
        std::string text;
    };
    // The vocabulary's most frequent words are in nearly every note, many times over: the queries whose
    // every trigram is everywhere, so that nearly all rows are ranked.
    const TextGenerator vocabulary;
    const std::string& common_english = vocabulary.words[0];
    const std::string common_three = common_english.substr(0, 3);
    const std::string common_korean = *std::ranges::find_if(vocabulary.words, [](const std::string& w) {
        return (static_cast<unsigned char>(w[0]) & 0x80) && w.size() >= 6; // two syllables or more
    });
    const Query queries[] = {
        {"quarterly", "quarterly"},       // 3+ characters, 1 % of notes
        {"meeting", "meeting"},           // 3+ characters, 10 % of notes
        {"회의록", "회의록"},             // 3+ characters (Korean), 1 % of notes
        {common_three, common_three},     // 3 letters, nearly every note
        {common_english, common_english}, // a longer word, nearly every note
        {common_korean, common_korean},   // a Korean word, nearly every note
        {"한", "한"},                     // one syllable of three jamo, nearly every note
        {"qu", "qu"},                     // 2 characters, 1 % of notes
        {"qj", "qj"},                     // 2 characters, no note
        {"회", "회"},                     // one syllable of two jamo, nearly every note
        // Pasted passages of words that are nearly all in most notes: one note holds the first, none the
        // second, which runs over three notes' texts.
        {"300 chars of one note", passage(7, 500, 300)},
        {fmt::format("{} chars over three notes", MAX_SEARCH_QUERY_CHARS),
         passage(7, 0, MAX_SEARCH_QUERY_CHARS)},
    };
    for (const Query& q : queries) {
        if (!only.empty() && std::ranges::find(only, q.label) == only.end())
            continue;
        const std::size_t matches = search(ws, q.text, -1).value().size();
        const int runs = count > 50000 && jamo_normalize(q.text, false).size() == 2 ? 5 : 15;
        const double cpu_before = cpu_ms();
        const double search_ms = median_ms(runs, [&] {
            auto hits = search(ws, q.text, DEFAULT_SEARCH_LIMIT);
            if (!hits)
                std::exit(1);
        });
        const double search_cpu = (cpu_ms() - cpu_before) / runs; // a mean: threads' time is summed per run
        const double rg = rg_ms(root / "notes", q.text, matches > 0, 5);
        fmt::print("{:<34} {:>8} {:>12.2f} {:>12.2f} {:>12.2f} {:>7.1f}x\n", q.label, matches, search_ms,
                   search_cpu, rg, rg / search_ms);
    }
    if (!only.empty()) {
        fs::remove_all(root);
        return;
    }

    // One save's index write, with the search's indexes and with only the index on the rows' id the search
    // had before them: what they add to a save. The two take turns, as the disk's pace drifts.
    const std::string id = fmt::format("{:08x}-0000-4000-8000-000000000000", count / 2);
    const std::string text = TextGenerator().note(count / 2);
    auto save_ms = [&] {
        return median_ms(11, [&] {
            if (!index_note(ws, id, "Saved again", text))
                std::exit(1);
        });
    };
    auto run = [&](const char* sql) {
        if (!ws.conn.exec(sql))
            std::exit(1);
    };
    std::vector<double> with_indexes;
    std::vector<double> without;
    for (int turn = 0; turn < 5; ++turn) {
        with_indexes.push_back(save_ms());
        run("DROP INDEX notes_fts_content_id_title; DROP INDEX notes_live_mtime; DROP INDEX "
            "notes_fts_content_end; CREATE INDEX notes_fts_content_id ON notes_fts_content(c0);");
        without.push_back(save_ms());
        run("DROP INDEX notes_fts_content_id;");
        ws = Workspace::open(root.string()).value(); // makes them again
    }
    for (int turn = 0; turn < 5; ++turn)
        fmt::print("index_note turn {}: {:.2f} ms, {:.2f} ms with the id index only\n", turn + 1,
                   with_indexes[static_cast<std::size_t>(turn)], without[static_cast<std::size_t>(turn)]);
    std::ranges::sort(with_indexes);
    std::ranges::sort(without);
    fmt::print("index_note (one save): {:.2f} ms, {:.2f} ms with the id index only ({:+.0f} %)\n",
               with_indexes[2], without[2], (with_indexes[2] / without[2] - 1) * 100);
    fs::remove_all(root);
}

void bench_rebuild(std::size_t count) {
    const fs::path root = fs::temp_directory_path() / fmt::format("klov-bench-rebuild-{}", count);
    fs::remove_all(root);
    Workspace ws = generate(root, count, false);
    auto start = Clock::now();
    if (auto rebuilt = rebuild_fts_if_stale(ws); !rebuilt) {
        fmt::print(stderr, "repair failed: {}\n", rebuilt.error().message());
        std::exit(1);
    }
    const double rebuild_s = ms_since(start) / 1000;

    // Reference: the same rows written in one transaction without the per-note DELETE (as the generator
    // does).
    const fs::path ref_root = root.string() + "-reference";
    fs::remove_all(ref_root);
    start = Clock::now();
    generate(ref_root, count, true);
    const double reference_s = ms_since(start) / 1000;
    fmt::print(
        "\nrebuild_fts_if_stale on {} notes: {:.2f} s  (reference: generating rows, files and index in "
        "one transaction: {:.2f} s)\n",
        count, rebuild_s, reference_s);
    fs::remove_all(root);
    fs::remove_all(ref_root);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> counts;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!arg.empty() && std::ranges::all_of(arg, [](char c) { return c >= '0' && c <= '9'; }))
            counts.push_back(std::stoul(arg));
        else
            only.push_back(arg);
    }
    if (counts.empty())
        counts = {10000, 100000};
    for (std::size_t count : counts)
        bench_search(count, only);
    if (only.empty())
        bench_rebuild(10000);
}
