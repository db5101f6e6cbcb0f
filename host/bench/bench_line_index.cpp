// Opening (indexing) a 2 GiB file of ~100-byte lines from the page cache, beside `wc -l` on the same file,
// and reading 100 lines at random places of it. Plain main(): prints a table.
#include "commands/file_large/file_large.h"
#include "line_index/line_index.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// 2ULL << 30 = 2147483648 bytes, written exactly: the last block write is trimmed to fit.
constexpr std::uint64_t kFileBytes = 2ULL << 30;
constexpr int kRounds = 3;
constexpr int kReads = 2000;
constexpr std::uint64_t kLinesPerRead = 100;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Lines of 60 to 140 bytes (100 on average) of printable text.
void make_file(const std::string& path) {
    std::string block;
    std::mt19937 random(42);
    std::uniform_int_distribution<int> length(60, 140);
    for (int line = 0; block.size() < (4 << 20); ++line) {
        std::string text = fmt::format("{:08} ", line);
        int n = length(random);
        while (static_cast<int>(text.size()) < n - 1)
            text += static_cast<char>('a' + (text.size() * 7 + line) % 26);
        block += text + '\n';
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    for (std::uint64_t written = 0; written < kFileBytes; written += block.size())
        std::fwrite(block.data(), 1, std::min<std::uint64_t>(block.size(), kFileBytes - written), out);
    std::fclose(out);
}

// The time includes starting the shell and `wc`, not only the counting.
double time_wc(const std::string& path) {
    auto start = Clock::now();
    // A reference that fails measures nothing: the bench stops rather than print its time.
    if (std::system(("wc -l " + path + " > /dev/null").c_str()) != 0) {
        std::fprintf(stderr, "reference failed: wc -l %s\n", path.c_str());
        std::exit(1);
    }
    return seconds_since(start);
}

} // namespace

int main() {
    char folder[] = "/tmp/klov-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    const std::string path = std::string(folder) + "/big.log";
    make_file(path);
    time_wc(path); // brings the whole file into the page cache

    // Both start at 1e9 s so the first round's times always replace them.
    double wc = 1e9;
    double open = 1e9;
    std::uint64_t lines = 0;
    for (int round = 0; round < kRounds; ++round) {
        wc = std::min(wc, time_wc(path));
        auto start = Clock::now();
        auto file = klov::open_large(path);
        open = std::min(open, seconds_since(start));
        if (!file) {
            std::fprintf(stderr, "open_large: %s\n", file.error().message().c_str());
            return 1;
        }
        // Kept from the last round and used below as the number of lines to sample from.
        lines = file->line_count;
    }
    // Decimal gigabytes: 2147483648 / 1e9 gives about 2.15 GB, so the GB/s column is in units of
    // 1e9 bytes.
    const double gb = static_cast<double>(kFileBytes) / 1e9;
    fmt::print("open_large: 2 GiB, {} lines, from the page cache (best of {})\n", lines, kRounds);
    fmt::print("  {:<24} {:>8.1f} ms {:>7.2f} GB/s\n", "open_large", open * 1e3, gb / open);
    fmt::print("  {:<24} {:>8.1f} ms {:>7.2f} GB/s\n", "wc -l (reference)", wc * 1e3, gb / wc);

    klov::AppState state;
    // read_open_lines below looks the file up in `state` by path, so the file must be registered
    // first.
    if (!klov::register_large_file(state, path)) {
        std::fprintf(stderr, "register_large_file failed\n");
        return 1;
    }
    std::mt19937_64 random(7);
    // The upper bound of lines - 100 keeps first + kLinesPerRead within the line count.
    std::uniform_int_distribution<std::uint64_t> place(0, lines - kLinesPerRead);
    std::vector<double> micros;
    std::size_t bytes = 0;
    for (int i = 0; i < kReads; ++i) {
        std::uint64_t first = place(random);
        auto start = Clock::now();
        auto text = klov::read_open_lines(state, path, first, first + kLinesPerRead);
        micros.push_back(seconds_since(start) * 1e6);
        // A failed read still has its time recorded but adds no bytes to the average size.
        bytes += text ? text->size() : 0;
    }
    // Sorted so that percentiles are read by position: with 2000 reads the median is element 1000
    // and p99 is element 2000 * 99 / 100 = 1980.
    std::ranges::sort(micros);
    fmt::print("read_line_range: {} lines at {} random places (about {} bytes each)\n", kLinesPerRead, kReads,
               bytes / kReads);
    fmt::print("  {:<24} {:>8.1f} us\n", "median", micros[micros.size() / 2]);
    fmt::print("  {:<24} {:>8.1f} us   (goal: below 100 us)\n", "p99", micros[micros.size() * 99 / 100]);

    std::filesystem::remove_all(folder);
    return 0;
}
