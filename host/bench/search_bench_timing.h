// Timing helpers of the search benches: wall time of a run, the median of several, and the machine's load as
// each bench begins, since other work on the machine skews every figure.
#pragma once

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace klov::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median_ms(int runs, const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        run();
        times.push_back(ms_since(start));
    }
    std::ranges::sort(times);
    return times[times.size() / 2];
}

// The load averages over 1, 5 and 15 minutes, as the kernel prints them.
inline std::string load_average() {
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    return load;
}

} // namespace klov::bench
