// A server's Retry-After value read as a wait: never negative, never past a century whatever the clock says, and
// the same text read against the same clock gives the same wait.
#include "support/FuzzSupport.hpp"
#include "vorlen/platform/http/RetryAfter.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace std::chrono;
    const auto value = vorlen::fuzz::text(data, size);
    // The epoch, today, and a clock set millennia ahead.
    for (const std::int64_t now : {std::int64_t{0}, std::int64_t{1798416000000}, std::int64_t{221845392000000}}) {
        const auto wait = vorlen::http::retryAfterDelay(value, now);
        if (!wait)
            continue;
        vorlen::fuzz::check(*wait >= vorlen::Clock::duration::zero(), "a negative wait");
        vorlen::fuzz::check(*wait <= hours(24 * 366 * 100), "a wait past a century");
        vorlen::fuzz::check(vorlen::http::retryAfterDelay(value, now) == wait, "the same value read apart");
    }
    return 0;
}
