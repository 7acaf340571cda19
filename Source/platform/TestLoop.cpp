#include "vorlen/platform/TestLoop.hpp"

namespace vorlen {

TestLoop::TestLoop()
{
    Runtime::resetShared();
    Clock::useVirtualTime(true);
    runtime_ = &Runtime::shared();
    runtime_->adoptCurrentThread();
}

TestLoop::~TestLoop()
{
    poll();
    Runtime::resetShared();
    Clock::useVirtualTime(false);
}

std::size_t TestLoop::poll()
{
    std::size_t total = 0;
    // A due timer needs one reactor pass to be noticed and another to run.
    for (int idle = 0; idle < 2;) {
        io().restart();
        auto n = io().poll();
        total += n;
        idle = n ? 0 : idle + 1;
    }
    return total;
}

void TestLoop::advance(Clock::duration d)
{
    auto target = Clock::now() + d;
    poll();
    while (true) {
        auto now = Clock::now();
        auto hint = Clock::nextDeadlineHint();
        if (hint > now && hint < target)
            Clock::advance(hint - now);
        else if (now < target)
            Clock::advance(target - now);
        poll();
        if (Clock::now() >= target)
            break;
    }
}

bool TestLoop::advanceUntil(const std::function<bool()>& done, Clock::duration virtualLimit)
{
    auto limit = Clock::now() + virtualLimit;
    poll();
    while (!done()) {
        auto now = Clock::now();
        if (now >= limit)
            return false;
        auto hint = Clock::nextDeadlineHint();
        auto step = (hint > now && hint < limit) ? hint - now : limit - now;
        Clock::advance(step);
        poll();
    }
    return true;
}

bool TestLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit)
{
    // Real time on purpose: this waits for other threads, not for timers.
    auto deadline = std::chrono::steady_clock::now() + realLimit;
    // Keeps run_one_for waiting for posts instead of returning on an idle loop.
    auto guard = asio::make_work_guard(io());
    poll();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        io().restart();
        io().run_one_for(std::chrono::milliseconds(2));
        poll();
    }
    return true;
}

} // namespace vorlen
