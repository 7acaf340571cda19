/*
 * Checks on virtual time how the display loop's wake-up signal collapses raises, and how the
 * heartbeat and display loops start, restart and stop. The fixture stands in for the loops' work
 * and records when each heartbeat and display pass began. Tests call poll after a start so that
 * the loops set their timers at the current time before the clock is advanced. The expected times
 * then follow from a 10 s heartbeat and a 100 ms display tick.
 */
#include "vorlen/g2/loops/G2PeriodicLoops.hpp"

#include "support/KitTestEnvironment.hpp"

#include <boost/asio/redirect_error.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace vorlen::g2 {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Records every result up to and including the false that ends it. The signal and the list are
// locals of the test, so the signal must be finished and the loop polled before they go out of
// scope.
awaitable<void> collect(G2DirtySignal* signal, std::vector<bool>* out)
{
    for (;;) {
        const bool raised = co_await signal->next();
        out->push_back(raised);
        if (!raised)
            co_return;
    }
}

TEST(G2DirtySignalTest, RaisesCollapseAndFinishingEndsAfterTheWaitingOne)
{
    testing::KitTestEnvironment env;
    G2DirtySignal signal;
    std::vector<bool> seen;
    for (int i = 0; i < 3; ++i)
        signal.raise();
    env.loop().runtime().spawn(collect(&signal, &seen));
    env.loop().poll();
    EXPECT_THAT(seen, ElementsAre(true)) << "three raises with nobody waiting are one";
    signal.raise();
    env.loop().poll();
    EXPECT_THAT(seen, ElementsAre(true, true));
    signal.finish();
    env.loop().poll();
    EXPECT_THAT(seen, ElementsAre(true, true, false));
    // A finished signal refuses further raises and says so in its result.
    EXPECT_FALSE(signal.raise());
}

class G2PeriodicLoopsTest : public ::testing::Test {
protected:
    static awaitable<void> pass(G2PeriodicLoopsTest* self)
    {
        // The start is recorded on entry and the end counted separately, so a test can tell a pass
        // under way from a completed one.
        self->passes.push_back(Clock::now() - self->start);
        // With a length of zero the pass ends without suspending, so it can't overlap a tick.
        if (self->passLength > Clock::duration::zero()) {
            Timer timer(co_await asio::this_coro::executor);
            timer.expires_after(self->passLength);
            boost::system::error_code ignored;
            // An error of the wait goes into the variable instead of being thrown, so the pass
            // still reaches the count below.
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
        ++self->passesEnded;
    }

    testing::KitTestEnvironment env;
    Clock::time_point start = Clock::now();
    Clock::duration passLength{};
    std::vector<Clock::duration> heartbeats;
    std::vector<Clock::duration> passes;
    int passesEnded = 0;
    // The loops' work, recorded.
    struct Work : G2Heartbeat, G2DisplayReconcile {
        explicit Work(G2PeriodicLoopsTest& test) : test(test) {}
        void sendHeartbeats() override { test.heartbeats.push_back(Clock::now() - test.start); }
        awaitable<void> reconcileDisplay() override { return pass(&test); }
        G2PeriodicLoopsTest& test;
    } work{*this};
    // Declared last and therefore destroyed first, while the work and the lists it writes to still
    // exist.
    G2PeriodicLoops loops{work, work, env.loop().runtime()};
};

TEST_F(G2PeriodicLoopsTest, HeartbeatsEveryTenSecondsAndATickEveryHundredMilliseconds)
{
    loops.startHeartbeats();
    env.loop().poll();
    env.loop().advance(35s);
    // The first beat comes after a full interval, not at the start. Passes begin at 100 ms, and 35
    // s hold 350 of them, the last exactly at the end.
    EXPECT_THAT(heartbeats, ElementsAre(10s, 20s, 30s));
    ASSERT_EQ(passes.size(), 350u);
    EXPECT_EQ(passes.front(), 100ms);
    EXPECT_EQ(passes.back(), 35s);
}

TEST_F(G2PeriodicLoopsTest, RaisesDuringOnePassGiveExactlyOneMorePass)
{
    passLength = 40ms;
    loops.startHeartbeats();
    loops.signalDisplayDirty();
    env.loop().poll();
    env.loop().advance(10ms);
    for (int i = 0; i < 5; ++i)
        loops.signalDisplayDirty();
    // The first pass runs from 0 to 40 ms and the five raises at 10 ms become one, giving a second
    // pass from 40 to 80 ms. The clock now stands at 99 ms, just before the tick.
    env.loop().advance(89ms);
    EXPECT_THAT(passes, ElementsAre(0ms, 40ms));
    env.loop().advance(1ms);
    EXPECT_THAT(passes, ElementsAre(0ms, 40ms, 100ms)) << "the tick wakes it again";
}

TEST_F(G2PeriodicLoopsTest, ARestartLeavesOneLoopOfEach)
{
    for (int i = 0; i < 3; ++i) {
        loops.startHeartbeats();
        env.loop().poll();
    }
    env.loop().advance(10s);
    // Each surviving heartbeat loop would add its own entry at 10 s.
    EXPECT_THAT(heartbeats, ElementsAre(10s));
    EXPECT_EQ(passes.size(), 100u);
}

TEST_F(G2PeriodicLoopsTest, StoppedLoopsDoNothingMore)
{
    loops.startHeartbeats();
    env.loop().poll();
    env.loop().advance(10s);
    loops.stopHeartbeats();
    EXPECT_FALSE(loops.running());
    // A raise after the stop must not bring the display loop back.
    loops.signalDisplayDirty();
    const auto passesSoFar = passes.size();
    env.loop().advance(30s);
    EXPECT_EQ(heartbeats.size(), 1u);
    EXPECT_EQ(passes.size(), passesSoFar);
}

TEST_F(G2PeriodicLoopsTest, APassUnderWayWhenStoppedRunsToItsEnd)
{
    passLength = 5s;
    loops.startHeartbeats();
    loops.signalDisplayDirty();
    env.loop().poll();
    env.loop().advance(1s);
    ASSERT_EQ(passes.size(), 1u);
    // Stops 1 s into a 5 s pass. The pass is left to finish, but the ticks that came during it
    // earn no other.
    loops.stopHeartbeats();
    env.loop().advance(30s);
    EXPECT_EQ(passesEnded, 1);
    EXPECT_EQ(passes.size(), 1u);
}

} // namespace
} // namespace vorlen::g2
