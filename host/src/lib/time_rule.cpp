// Time stamps in milliseconds, with no overflow on any system time.
#include "lib/time_rule.h"

#include <limits>

namespace klov {

std::int64_t time_ms(const std::timespec& time) {
    // tv_nsec is never negative, so the whole count of nanoseconds is formed first and then divided: the
    // division cuts toward zero on both sides of 1970.
    __extension__ using Wide = __int128; // room for any time_t in nanoseconds
    Wide ns = static_cast<Wide>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    Wide ms = ns / 1'000'000;
    // A distance of 2^63 ms or more does not fit, on either side of 1970.
    if (ms > std::numeric_limits<std::int64_t>::max() || ms < -std::numeric_limits<std::int64_t>::max())
        return 0;
    return static_cast<std::int64_t>(ms);
}

std::int64_t now_ms() {
    std::timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec < 0 ? 0 : time_ms(now);
}

} // namespace klov
