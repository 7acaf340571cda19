/*
 * Runs the tick as an endless coroutine held by a ScopedTask, so replacing or resetting that task
 * ends the loop.
 */
#include "vorlen/g1/HeartbeatManager.hpp"

namespace vorlen::g1 {

void HeartbeatManager::start(std::function<awaitable<void>()> onTick)
{
    // The interval and tick are parameters, not captures: the coroutine keeps its parameters,
    // while the lambda object is gone after this statement.
    task_ = ScopedTask::spawn(
        *runtime_,
        [](Clock::duration interval, std::function<awaitable<void>()> onTick) -> awaitable<void> {
            for (;;) {
                co_await pauseFor(interval);
                co_await shielded(onTick());
            }
        }(interval_, std::move(onTick)),
        "G1 heartbeat");
}

} // namespace vorlen::g1
