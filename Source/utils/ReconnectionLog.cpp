/*
 * Wraps reconnection callbacks with log lines and passes the attempt's answer through unchanged.
 */
#include "vorlen/utils/ReconnectionLog.hpp"

#include "vorlen/utils/Bridge.hpp"

namespace vorlen {

RetryLoop::Attempt loggedReconnectionAttempt(std::string prefix, std::function<awaitable<bool>()> attempt)
{
    // The captures live in this closure, not in the coroutine's frame, so the closure must outlive
    // each awaitable it returns.
    return [prefix = std::move(prefix), attempt = std::move(attempt)](int number) -> awaitable<bool> {
        Bridge::log(prefix + ": Reconnection attempt " + std::to_string(number));
        const bool done = co_await attempt();
        if (done)
            Bridge::log(prefix + ": Reconnection successful, stopping");
        co_return done;
    };
}

std::function<void()> loggedReconnectionLimit(std::string prefix, int limit)
{
    return [prefix = std::move(prefix), limit] {
        Bridge::log(prefix + ": Max reconnection attempts (" + std::to_string(limit) + ") reached");
    };
}

} // namespace vorlen
