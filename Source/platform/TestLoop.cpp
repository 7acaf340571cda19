#include "vorlen/platform/TestLoop.hpp"

#include "vorlen/platform/OffLoopWork.hpp"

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
        settle();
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
        settle();
        if (done())
            break;
        now = Clock::now();
        auto hint = Clock::nextDeadlineHint();
        auto step = (hint > now && hint < limit) ? hint - now : limit - now;
        Clock::advance(step);
        poll();
    }
    return true;
}

void TestLoop::settle()
{
    const auto deadline = std::chrono::steady_clock::now() + offLoopWaitLimit_;
    while (true) {
        // Work stops counting only after it posted its result, so a poll after an idle look runs that result; the
        // poll may hand out new work, hence the second look.
        if (!OffLoopWork::busy()) {
            if (poll() == 0 && !OffLoopWork::busy())
                return;
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            throw OffLoopWorkStuck("virtual time waited " + std::to_string(offLoopWaitLimit_.count()) +
                                   " ms of real time for work off the main loop: " + OffLoopWork::describe());
        // Short, so that what the work posts meanwhile (a transfer's data, a call onto the loop) runs soon.
        OffLoopWork::waitWhileBusy(std::chrono::milliseconds(2));
        poll();
    }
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
