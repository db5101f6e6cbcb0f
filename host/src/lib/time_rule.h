// The one rule by which times become milliseconds since 1970.
#pragma once

#include <cstdint>
#include <ctime>

namespace klov {

// Milliseconds since 1970, cut toward zero (negative before 1970); 0 when its magnitude does not fit.
std::int64_t time_ms(const std::timespec& time);
// The current time by the same rule, 0 when the clock reads a time before 1970.
std::int64_t now_ms();

} // namespace klov
