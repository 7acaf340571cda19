/*
 * Adapts the general retry loop to an attempt that takes no attempt number and to a 64-bit limit,
 * with the first attempt held back by one interval.
 */
#include "vorlen/r1/R1ReconnectionManager.hpp"

#include <algorithm>
#include <limits>

namespace vorlen::r1 {

namespace {
int limitOf(std::int64_t maxAttempts)
{
    // Only the upper end is clamped: 3000000000 becomes 2147483647, while -1 stays -1 and so still
    // means no limit.
    return static_cast<int>(std::min<std::int64_t>(maxAttempts, std::numeric_limits<int>::max()));
}
} // namespace

R1ReconnectionManager::R1ReconnectionManager(Runtime& runtime, Clock::duration interval, std::int64_t maxAttempts)
    : maxAttempts_(maxAttempts),
      loop_({.interval = interval, .maxAttempts = limitOf(maxAttempts), .firstAttemptAtOnce = false}, runtime)
{
}

void R1ReconnectionManager::start(Attempt onAttempt)
{
    loop_.start([onAttempt = std::move(onAttempt)](int) { return onAttempt(); });
}

} // namespace vorlen::r1
