#include "vorlen/platform/ScopedTask.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

using namespace vorlen;
using namespace std::chrono_literals;

namespace {

// Sleeps, then records that it woke; a cancelled sleep is recorded as such.
struct Sleeper {
    int began = 0;
    bool woke = false;
    bool aborted = false;
    awaitable<void> run(Clock::duration d)
    {
        ++began;
        try {
            co_await sleepFor(d);
            woke = true;
        } catch (const boost::system::system_error& e) {
            aborted = e.code() == asio::error::operation_aborted;
            throw;
        }
    }
};

} // namespace

TEST(ScopedTask, EveryWayOfLettingGoCancelsTheTaskInItsWait)
{
    const std::pair<const char*, std::function<void(std::optional<ScopedTask>&)>> ways[] = {
        {"reset", [](std::optional<ScopedTask>& t) { t->reset(); }},
        {"destroyed", [](std::optional<ScopedTask>& t) { t.reset(); }},
        {"assigned", [](std::optional<ScopedTask>& t) { *t = ScopedTask(); }},
    };
    for (const auto& [name, letGo] : ways) {
        TestLoop loop;
        LogCapture log;
        Sleeper sleeper;
        std::optional<ScopedTask> task = ScopedTask::spawn(sleeper.run(10s), "sleeper");
        loop.advance(5s);
        ASSERT_EQ(sleeper.began, 1) << name;
        letGo(task);
        loop.advance(20s);
        EXPECT_FALSE(sleeper.woke) << name;
        EXPECT_TRUE(sleeper.aborted) << name;
        EXPECT_TRUE(log.messages().empty()) << name << ": a cancellation is no failure";
        if (task)
            EXPECT_FALSE(task->running()) << name;
    }
}

TEST(ScopedTask, ATaskLetGoBeforeItBeganNeverRuns)
{
    TestLoop loop;
    Sleeper sleeper;
    auto task = ScopedTask::spawn(sleeper.run(1s));
    task.reset();
    loop.advance(5s);
    EXPECT_EQ(sleeper.began, 0);
}

TEST(ScopedTask, ATaskThatEndsByItselfIsNoLongerRunningAndItsFailureIsLogged)
{
    TestLoop loop;
    LogCapture log;
    Sleeper sleeper;
    auto task = ScopedTask::spawn(sleeper.run(1s));
    EXPECT_TRUE(task.running());
    loop.advance(1s);
    EXPECT_TRUE(sleeper.woke);
    EXPECT_FALSE(task.running());
    EXPECT_TRUE(task.holds());
    task.reset();
    EXPECT_FALSE(task.holds());

    auto failing = []() -> awaitable<void> {
        co_await sleepFor(1s);
        throw std::runtime_error("no answer");
    };
    auto failed = ScopedTask::spawn(failing(), "probe");
    loop.advance(1s);
    EXPECT_TRUE(log.contains("probe failed: no answer"));
}

TEST(ScopedTask, AMoveHandsTheTaskOverWithoutCancellingIt)
{
    TestLoop loop;
    Sleeper sleeper;
    ScopedTask moved;
    {
        auto task = ScopedTask::spawn(sleeper.run(2s));
        moved = std::move(task);
    }
    loop.advance(2s);
    EXPECT_TRUE(sleeper.woke);
}

TEST(ScopedTask, AShieldedStepFinishesAndTheCancellationComesAtTheNextWait)
{
    TestLoop loop;
    Sleeper inner;
    bool afterStep = false;
    bool secondWaitEnded = false;
    auto body = [&]() -> awaitable<void> {
        co_await shielded(inner.run(3s));
        afterStep = true;
        co_await sleepFor(10s);
        secondWaitEnded = true;
    };
    auto task = ScopedTask::spawn(body());
    loop.advance(1s);
    task.reset();
    loop.advance(2s);
    EXPECT_TRUE(inner.woke) << "the shielded step was not cut short";
    EXPECT_TRUE(afterStep);
    loop.advance(20s);
    EXPECT_FALSE(secondWaitEnded);
}

TEST(ScopedTask, ATaskLetGoAfterItsTimerFiredDoesNothingMore)
{
    TestLoop loop;
    // Both wake at the same instant; whichever runs first lets the other go, whose wake-up is then already queued.
    ScopedTask tasks[2];
    int woke = 0;
    auto body = [&](int other) -> awaitable<void> {
        co_await pauseFor(1s);
        ++woke;
        tasks[other].reset();
    };
    tasks[0] = ScopedTask::spawn(body(1));
    tasks[1] = ScopedTask::spawn(body(0));
    loop.advance(2s);
    EXPECT_EQ(woke, 1);
}
