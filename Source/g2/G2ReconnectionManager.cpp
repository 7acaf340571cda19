#include "vorlen/g2/G2ReconnectionManager.hpp"

#include "vorlen/utils/Bridge.hpp"

#include <string>

namespace vorlen::g2 {

G2ReconnectionManager::G2ReconnectionManager(Clock::duration interval, int maxAttempts, Runtime& runtime)
    : loop_({.interval = interval, .maxAttempts = maxAttempts, .firstAttemptAtOnce = true}, runtime)
{
}

void G2ReconnectionManager::start(Attempt onAttempt)
{
    loop_.start(
        [onAttempt = std::move(onAttempt)](int attempt) -> awaitable<bool> {
            Bridge::log("G2: Reconnection attempt " + std::to_string(attempt));
            const bool done = co_await onAttempt();
            if (done)
                Bridge::log("G2: Reconnection successful, stopping");
            co_return done;
        },
        [limit = loop_.schedule().maxAttempts] {
            Bridge::log("G2: Max reconnection attempts (" + std::to_string(limit) + ") reached");
        });
}

} // namespace vorlen::g2
