// A note's read answer as JSON text, as the page gets it: the shell's writer beside the JSON library's own
// (the reference), for notes of 1 MB and 16 MB of prose with a Korean line in ten. Plain main(): prints a
// table of medians.
#include "shell/json_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 7;

std::string note_text(std::size_t bytes) {
    const std::string prose =
        "The quick brown fox jumps over the lazy dog; then it naps in the warm sun. ok #0000000";
    const std::string korean =
        "\xed\x9a\x8c\xec\x9d\x98\xeb\xa1\x9d: \xeb\x8b\xa4\xec\x9d\x8c \xec\xa3\xbc "
        "\xec\x9b\x94\xec\x9a\x94\xec\x9d\xbc\xea\xb9\x8c\xec\xa7\x80 \xec\xb4\x88\xec\x95\x88";
    std::string text;
    for (int line = 0; text.size() < bytes; ++line) {
        text += line % 10 == 9 ? korean : prose;
        text += '\n';
    }
    return text;
}

template <class F> double median_ms(F&& write) {
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        const std::string text = write();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (text.empty())
            std::abort();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main() {
    std::printf("a note's read answer as JSON text (median of %d)\n", kRounds);
    for (std::size_t megabytes : {1, 16}) {
        const klov::Json answer = {
            {"id", "3f2b"}, {"content", note_text(megabytes << 20)}, {"mtimeMs", 1797486576034}, {"size", 1}};
        const double reference =
            median_ms([&] { return answer.dump(-1, ' ', true, klov::Json::error_handler_t::replace); });
        const double ours = median_ms([&] { return klov::json_text(answer); });
        std::printf("  %2zu MB: shell %7.2f ms   reference: the library's writer %7.2f ms   (%.1fx)\n",
                    megabytes, ours, reference, reference / ours);
    }
}
