// Throughput of the search normalization on Korean and on ASCII prose, beside memcpy of the same buffer.
#include "workspace/jamo.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>

namespace {

// 1 << 20 bytes, so each generated text is just over 1 MiB.
constexpr std::size_t kTextBytes = 1 << 20;

// Cycles through the four sentences until the text reaches kTextBytes; every seventh sentence (i %
// 7 == 6, e.g. i = 6, 13, 20) ends a paragraph with a blank line, the others are followed by a
// space.
std::string prose(const std::array<const char*, 4>& sentences) {
    std::string text;
    for (std::size_t i = 0; text.size() < kTextBytes; ++i) {
        text += sentences[i % sentences.size()];
        text += i % 7 == 6 ? "\n\n" : " ";
    }
    return text;
}

// The static string is built on first use and then shared by every Korean benchmark, so all of
// them normalize the same bytes.
const std::string& korean() {
    static const std::string text = prose({
        "오늘 회의에서는 다음 분기의 제품 계획과 일정에 대해 논의했습니다.",
        "검색 기능은 한글 자모 단위로 동작하므로 부분 음절도 찾을 수 있어요!",
        "메모를 저장하면 제목은 첫 줄에서 자동으로 만들어집니다.",
        "주말에는 비가 올 예정이니, 우산을 꼭 챙기세요.",
    });
    return text;
}

const std::string& ascii() {
    static const std::string text = prose({
        "Today's meeting covered the product plan and the schedule for the next quarter.",
        "Search works on normalized text, so partial words can be found as well!",
        "When a note is saved, its title is taken from the first line of its text.",
        "Rain is expected over the weekend (about 12 mm), so bring an umbrella.",
    });
    return text;
}

// DoNotOptimize keeps the normalized result alive so the call cannot be dropped; the bytes
// processed are counted from the input size, which puts these rows on the same bytes-per-second
// scale as the memcpy rows.
void run_normalize(benchmark::State& state, const std::string& text, bool keep_spaces) {
    for (auto _ : state)
        benchmark::DoNotOptimize(klov::jamo_normalize(text, keep_spaces));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void run_normalize_with_map(benchmark::State& state, const std::string& text) {
    for (auto _ : state)
        benchmark::DoNotOptimize(klov::jamo_normalize_with_map(text, true));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The destination is allocated once, outside the timed loop; ClobberMemory makes each copy count
// as observable, so repeated copies are not merged or skipped.
void run_memcpy(benchmark::State& state, const std::string& text) {
    std::string copy(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_korean_loose(benchmark::State& s) {
    run_normalize(s, korean(), true);
}
void BM_korean_tight(benchmark::State& s) {
    run_normalize(s, korean(), false);
}
void BM_korean_with_map(benchmark::State& s) {
    run_normalize_with_map(s, korean());
}
void BM_korean_memcpy(benchmark::State& s) {
    run_memcpy(s, korean());
}
void BM_ascii_loose(benchmark::State& s) {
    run_normalize(s, ascii(), true);
}
void BM_ascii_tight(benchmark::State& s) {
    run_normalize(s, ascii(), false);
}
void BM_ascii_with_map(benchmark::State& s) {
    run_normalize_with_map(s, ascii());
}
void BM_ascii_memcpy(benchmark::State& s) {
    run_memcpy(s, ascii());
}

BENCHMARK(BM_korean_loose);
BENCHMARK(BM_korean_tight);
BENCHMARK(BM_korean_with_map);
BENCHMARK(BM_korean_memcpy);
BENCHMARK(BM_ascii_loose);
BENCHMARK(BM_ascii_tight);
BENCHMARK(BM_ascii_with_map);
BENCHMARK(BM_ascii_memcpy);

} // namespace

// Supplies main(), which runs every benchmark registered above.
BENCHMARK_MAIN();
