#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace vorlen::live {

// Window lengths and times come from the glasses and from the stored record; sums and differences of them stop
// at the ends of the range instead of wrapping.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

inline std::int64_t saturatingSub(std::int64_t a, std::int64_t b)
{
    std::int64_t out = 0;
    if (__builtin_sub_overflow(a, b, &out))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

// A wait in milliseconds from the glasses or the stored record as a timer delay: never negative, and longer waits
// are clamped to ten years, which keeps the clock's arithmetic in range (a timer that fires early re-arms).
inline std::chrono::milliseconds timerDelayMs(std::int64_t ms)
{
    constexpr std::int64_t longest = 10LL * 365 * 24 * 3600 * 1000;
    return std::chrono::milliseconds(std::clamp<std::int64_t>(ms, 0, longest));
}

} // namespace vorlen::live
