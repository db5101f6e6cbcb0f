// The costliest searches we know of: notes of up to 16 MiB made of one or two repeated characters (where
// every place in the note starts the query's trigrams) or of one text repeated, and queries of those
// characters or that text up to the longest allowed. Each search runs in a process of its own, started
// afresh, so that its peak memory is its own; beside it, the time to read the same note file and find the
// query in it with memmem, and the peak of a process that only opens the workspace.
//
// Usage: bench_search_worst [folder] (default: a fresh folder under the system's temporary folder).
#include "search_bench_timing.h"
#include "workspace/notes.h"
#include "workspace/search.h"
#include "workspace/workspace.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace klov;

namespace {

using bench::Clock;
using bench::ms_since;

constexpr std::size_t kLongest = MAX_SEARCH_QUERY_CHARS;

struct Shape {
    std::string name;
    std::string text;
};

std::string repeated(std::string_view unit, std::size_t bytes) {
    std::string text;
    text.reserve(bytes);
    while (text.size() < bytes)
        text += unit;
    text.resize(bytes);
    return text;
}

// As many lowercase letters and digits as the longest query, in a fixed pseudo-random order: nearly all
// of its trigrams distinct.
std::string period() {
    const std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    std::uint32_t state = 12345;
    while (text.size() < kLongest) {
        state = state * 1103515245 + 12345;
        text += alphabet[(state >> 16) % alphabet.size()];
    }
    return text;
}

// One workspace holding one note of the given text, saved as a save would leave it.
void make_workspace(const fs::path& root, const std::string& text) {
    Workspace ws = Workspace::open(root.string()).value();
    const std::string id = "3f2a9c1e-8b7d-4c2a-9e1f-0a1b2c3d4e5f";
    std::ofstream(root / "notes" / (id + ".md"), std::ios::binary) << text;
    auto row = ws.conn.execute("INSERT INTO notes (id, title, created_ms, mtime_ms, size, filename) VALUES "
                               "(?1, 'worst', 0, 0, ?2, ?3)",
                               id, static_cast<std::int64_t>(text.size()), id + ".md");
    if (!row || !index_note(ws, id, "worst", text)) {
        fmt::print(stderr, "making the workspace failed\n");
        std::exit(1);
    }
}

struct Measured {
    double ms = 0;
    long peak_mb = 0;
    std::string outcome;
};

// The child's side: opens the workspace, runs the search named by the query file (none when it is empty) and
// writes its time and answer to standard output.
int run_one(const char* root, const char* query_file) {
    std::ifstream in(query_file, std::ios::binary);
    const std::string query((std::istreambuf_iterator<char>(in)), {});
    Workspace ws = Workspace::open(root).value();
    double ms = 0;
    std::string outcome;
    if (!query.empty()) {
        auto start = Clock::now();
        auto hits = search(ws, query, 30);
        ms = ms_since(start);
        outcome = hits ? fmt::format("{} hit(s)", hits->size()) : hits.error().message().substr(0, 40);
    }
    // The high-water mark of this process's memory, which began afresh at its exec.
    std::ifstream status("/proc/self/status");
    long peak_kb = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:"))
            peak_kb = std::stol(line.substr(6));
    }
    fmt::print("{}\t{}\t{}", ms, peak_kb / 1024, outcome);
    return 0;
}

// Runs the search (or, with an empty query, only the open) in a process of its own, started afresh, and
// answers its time and peak memory.
Measured measure(const fs::path& root, const std::string& query) {
    const fs::path query_file = root.parent_path() / "query";
    std::ofstream(query_file, std::ios::binary) << query;
    int fds[2];
    if (::pipe(fds) != 0)
        std::exit(1);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::execl("/proc/self/exe", "bench_search_worst", "--one", root.c_str(), query_file.c_str(), nullptr);
        _exit(127);
    }
    ::close(fds[1]);
    std::string line;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Measured m;
    const std::size_t tab = line.find('\t');
    const std::size_t tab2 = tab == std::string::npos ? tab : line.find('\t', tab + 1);
    if (tab2 != std::string::npos) {
        m.ms = std::stod(line.substr(0, tab));
        m.peak_mb = std::stol(line.substr(tab + 1, tab2 - tab - 1));
        m.outcome = line.substr(tab2 + 1);
    } else {
        m.outcome = "the search process died";
    }
    return m;
}

// The reference: read the note file and find the query's first occurrence in it.
double memmem_ms(const fs::path& file, const std::string& query) {
    auto start = Clock::now();
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (::memmem(text.data(), text.size(), query.data(), query.size()) == text.data() + text.size())
        std::exit(1); // never: only keeps the search from being left out
    return ms_since(start);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--one")
        return run_one(argv[2], argv[3]);
    fs::path folder =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / fmt::format("klov-worst-{}", ::getpid());
    const std::vector<Shape> shapes = {
        {"1 MiB of a", repeated("a", 1 << 20)},
        {"16 MiB of a", repeated("a", 16 << 20)},
        {"16 MiB of ab", repeated("ab", 16 << 20)},
        {"16 MiB of 가 (two jamo)", repeated("가", (16 << 20) / 3 * 3)},
        {"16 MiB of a, one line per 64", repeated(std::string(63, 'a') + "\n", 16 << 20)},
        // As many distinct trigrams as a query can hold, each in every period of the note.
        {fmt::format("16 MiB of one {}-char text", kLongest), repeated(period(), 16 << 20)},
    };
    const std::vector<std::pair<std::string, std::string>> queries = {
        {"aa", "aa"},
        {"aaa", "aaa"},
        {"aaaa", "aaaa"},
        {"a x 16", std::string(16, 'a')},
        {fmt::format("a x {} + b", kLongest - 1), std::string(kLongest - 1, 'a') + "b"},
        {fmt::format("a x {}", kLongest), std::string(kLongest, 'a')},
        {"ab x 8", repeated("ab", 16)},
        {fmt::format("ab x {}", kLongest / 2), repeated("ab", kLongest)},
        {"가 x 5", repeated("가", 15)},
        {"가 x 3", "가가가"},
        {fmt::format("가 x {}", kLongest), repeated("가", kLongest * 3)},
        {fmt::format("the {}-char text", kLongest), period()},
        {fmt::format("its last {} + a", kLongest - 1), period().substr(1) + "a"},
        {"a x 2^20 (refused)", std::string(1 << 20, 'a')},
    };
    fmt::print("load average {}\n", bench::load_average());
    fmt::print("{:<30} {:<20} {:>10} {:>9} {:>12}  {}\n", "note", "query", "search ms", "peak MB",
               "memmem ms", "answer");
    for (const Shape& shape : shapes) {
        const fs::path root = folder / "ws";
        fs::remove_all(root);
        make_workspace(root, shape.text);
        const fs::path file = root / "notes" / "3f2a9c1e-8b7d-4c2a-9e1f-0a1b2c3d4e5f.md";
        Measured open = measure(root, "");
        fmt::print("{:<30} {:<20} {:>10} {:>9} {:>12}  {}\n", shape.name, "(open only)", "-", open.peak_mb,
                   "-", "");
        for (const auto& [name, query] : queries) {
            Measured m = measure(root, query);
            fmt::print("{:<30} {:<20} {:>10.1f} {:>9} {:>12.1f}  {}\n", shape.name, name, m.ms, m.peak_mb,
                       memmem_ms(file, query), m.outcome);
            std::fflush(stdout);
        }
    }
    fs::remove_all(folder);
}
