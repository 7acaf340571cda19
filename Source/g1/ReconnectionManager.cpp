#include "vorlen/g1/ReconnectionManager.hpp"

#include "vorlen/utils/Bridge.hpp"

#include <string>

namespace vorlen::g1 {

ReconnectionManager::ReconnectionManager(Clock::duration interval, int maxAttempts)
    : loop_({.interval = interval, .maxAttempts = maxAttempts, .firstAttemptAtOnce = true})
{
}

void ReconnectionManager::start(std::function<awaitable<bool>()> onAttempt)
{
    if (isRunning())
        return;
    loop_.start(
        [onAttempt = std::move(onAttempt)](int attempt) -> awaitable<bool> {
            Bridge::log("G1: Reconnection attempt " + std::to_string(attempt));
            const bool done = co_await onAttempt();
            if (done)
                Bridge::log("G1: Reconnection successful, stopping");
            co_return done;
        },
        [limit = loop_.schedule().maxAttempts] {
            Bridge::log("G1: Max reconnection attempts (" + std::to_string(limit) + ") reached");
        });
}

} // namespace vorlen::g1
