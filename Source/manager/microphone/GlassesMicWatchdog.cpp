/*
 * Keeps three optional times and derives from them whether expected audio has been silent for too
 * long.
 */
#include "vorlen/manager/microphone/GlassesMicWatchdog.hpp"

#include <algorithm>

namespace vorlen {

void GlassesMicWatchdog::expectAudio(bool expected, double at)
{
    if (!expected) {
        expectedSince.reset();
        lastActivity.reset();
        lastRetry.reset();
        return;
    }
    if (!expectedSince)
        expectedSince = at;
}

void GlassesMicWatchdog::receivedAudio(double at)
{
    if (expectedSince)
        lastActivity = at;
}

bool GlassesMicWatchdog::shouldRetry(double at)
{
    if (!expectedSince)
        return false;
    const double since = *expectedSince;
    // Absent times count as the start. With start 10, audio at 12 and no retry, the latest is 12,
    // so 16 gives false and 17 gives true.
    const double latest = std::max({since, lastActivity.value_or(since), lastRetry.value_or(since)});
    if (at - latest >= toSeconds(timeout)) {
        lastRetry = at;
        return true;
    }
    return false;
}

} // namespace vorlen
