#include "vorlen/platform/ScopedTask.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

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
        if (task) {
            EXPECT_FALSE(task->running()) << name;
        }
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

namespace {

// Kit code spawns from inside the loop: from a handler, or from another task's body.
struct SpawnPlace {
    const char* name;
    std::function<void(TestLoop&, std::function<void()>)> run;
};

const SpawnPlace spawnPlaces[] = {
    {"in a handler",
     [](TestLoop& loop, std::function<void()> body) {
         loop.runtime().post(std::move(body));
         loop.poll();
     }},
    {"in a task",
     [](TestLoop& loop, std::function<void()> body) {
         auto outer = [](std::function<void()> b) -> awaitable<void> {
             b();
             co_return;
         };
         auto task = ScopedTask::spawn(outer(std::move(body)));
         loop.poll();
     }},
};

} // namespace

TEST(ScopedTask, ATaskSpawnedOnTheLoopBeginsOnlyAfterSpawnReturned)
{
    for (const auto& place : spawnPlaces) {
        TestLoop loop;
        Sleeper kept, letGo;
        std::optional<ScopedTask> keptTask;
        int beganInsideSpawn = -1;
        place.run(loop, [&] {
            keptTask = ScopedTask::spawn(kept.run(1s));
            beganInsideSpawn = kept.began;
            auto dropped = ScopedTask::spawn(letGo.run(1s));
        });
        loop.advance(2s);
        EXPECT_EQ(beganInsideSpawn, 0) << place.name;
        EXPECT_TRUE(kept.woke) << place.name;
        EXPECT_EQ(letGo.began, 0) << place.name << ": let go before it began";
    }
}

TEST(ScopedTask, ABodyThatLetsGoOfItsOwnHandleInItsFirstStepStops)
{
    for (const auto& place : spawnPlaces) {
        TestLoop loop;
        ScopedTask self;
        bool wentOn = false;
        auto body = [&]() -> awaitable<void> {
            self.reset();
            co_await pauseFor(1s);
            wentOn = true;
        };
        place.run(loop, [&] { self = ScopedTask::spawn(body()); });
        loop.advance(5s);
        EXPECT_FALSE(wentOn) << place.name;
        EXPECT_FALSE(self.holds()) << place.name;
    }
}

TEST(ScopedTask, AnOwnerDestroyedByItsOwnTaskAtAnyStepStopsItThereAndFreesNothingInUse)
{
    // The owner (holding the handle) is destroyed from the body itself: in the first step, after a pause, or in the
    // body's last step, while its end is being delivered.
    struct Case {
        const char* name;
        int destroyAt;
        int stepsRun;
    };
    const Case cases[] = {{"first step", 0, 0}, {"after a pause", 1, 1}, {"last step", 2, 2}};
    for (const auto& c : cases) {
        TestLoop loop;
        struct Owner {
            ScopedTask task;
        };
        auto owner = std::make_unique<Owner>();
        int steps = 0;
        bool ended = false;
        auto body = [&]() -> awaitable<void> {
            for (int step = 0;; ++step) {
                if (step == c.destroyAt)
                    owner.reset();
                if (step == 2) {
                    ended = true;
                    co_return;
                }
                co_await pauseFor(1s);
                ++steps;
            }
        };
        loop.runtime().post([&] { owner->task = ScopedTask::spawn(body()); });
        loop.advance(10s);
        EXPECT_EQ(steps, c.stepsRun) << c.name;
        EXPECT_EQ(ended, c.destroyAt == 2) << c.name;
        EXPECT_EQ(owner, nullptr) << c.name;
    }
}

TEST(ScopedTask, ACancellationPostedFromOutsideATurnReachesNothingFreedWhenTheTaskEndsFirst)
{
    // The task's resume is already queued when it is let go from outside a turn (a host's test thread between
    // turns, or another thread): the cancellation then waits in the queue behind a resume that ends the task.
    const std::pair<const char*, std::function<void(ScopedTask&)>> places[] = {
        {"the test thread", [](ScopedTask& t) { t.reset(); }},
        {"another thread", [](ScopedTask& t) { std::thread([&t] { t.reset(); }).join(); }},
    };
    for (const auto& [name, letGo] : places) {
        TestLoop loop;
        Timer wake(loop.io());
        wake.expires_at(Clock::time_point::max());
        bool resumed = false;
        auto body = [&]() -> awaitable<void> {
            try {
                co_await wake.async_wait(asio::use_awaitable);
            } catch (const boost::system::system_error&) {
            }
            resumed = true;
        };
        auto task = ScopedTask::spawn(body());
        loop.poll();
        wake.cancel(); // queues the resume
        letGo(task);
        loop.poll();
        EXPECT_TRUE(resumed) << name;
        EXPECT_FALSE(task.running()) << name;
    }
}
