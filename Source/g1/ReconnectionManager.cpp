/*
 * Sets up a shared retry loop for the G1 and wraps its attempt and limit callbacks with logging.
 */
#include "vorlen/g1/ReconnectionManager.hpp"

#include "vorlen/utils/ReconnectionLog.hpp"

namespace vorlen::g1 {

ReconnectionManager::ReconnectionManager(Runtime& runtime, Clock::duration interval, int maxAttempts)
    : loop_({.interval = interval, .maxAttempts = maxAttempts, .firstAttemptAtOnce = true}, runtime)
{
}

void ReconnectionManager::start(std::function<awaitable<bool>()> onAttempt)
{
    // A second start is ignored, so the running loop keeps its callback and its attempt count.
    if (isRunning())
        return;
    loop_.start(loggedReconnectionAttempt("G1", std::move(onAttempt)),
                loggedReconnectionLimit("G1", loop_.schedule().maxAttempts));
}

} // namespace vorlen::g1
