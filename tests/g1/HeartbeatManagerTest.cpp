/*
 * Runs HeartbeatManager on a test loop whose time moves only when a test advances it, and records
 * when each tick begins. The manager waits one interval, awaits the tick, then waits again, until
 * it is stopped, restarted or destroyed.
 */
#include "vorlen/g1/HeartbeatManager.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorlen::g1 {
namespace {

using namespace std::chrono_literals;

class HeartbeatManagerTest : public ::testing::Test {
protected:
    // Seconds since the test began at which each tick started.
    std::function<awaitable<void>()> recorder(std::vector<double>& ticks, Clock::duration runTime = {})
    {
        // The coroutine uses the closure's captures after it resumes, so the closure, the fixture
        // and the ticks vector must all outlive a running tick.
        return [this, &ticks, runTime]() -> awaitable<void> {
            ticks.push_back(toSeconds(Clock::now() - start));
            if (runTime > Clock::duration::zero())
                co_await sleepFor(runTime);
        };
    }

    TestLoop loop;
    Clock::time_point start = Clock::now();
};

TEST_F(HeartbeatManagerTest, FirstTickComesOneIntervalAfterStart)
{
    HeartbeatManager heartbeat(loop.runtime());
    EXPECT_EQ(heartbeat.interval(), 20s);
    std::vector<double> ticks;
    heartbeat.start(recorder(ticks));
    loop.advance(19s);
    EXPECT_TRUE(ticks.empty());
    loop.advance(41s);
    EXPECT_EQ(ticks, (std::vector<double>{20, 40, 60}));
}

TEST_F(HeartbeatManagerTest, TicksAreAnIntervalPlusTheTicksOwnRunTimeApart)
{
    HeartbeatManager heartbeat(loop.runtime());
    std::vector<double> ticks;
    // Each wait begins when the tick before it ends: 20, then 20 + 1 + 20 = 41, then 62.
    heartbeat.start(recorder(ticks, 1s));
    loop.advance(62s);
    EXPECT_EQ(ticks, (std::vector<double>{20, 41, 62}));
}

TEST_F(HeartbeatManagerTest, RestartKeepsOneLoopAndStopEndsIt)
{
    HeartbeatManager heartbeat(loop.runtime());
    std::vector<double> first, second;
    heartbeat.start(recorder(first));
    loop.advance(10s);
    // The restart at 10 s drops the first loop before its tick at 20 and counts a full interval
    // anew, so the next tick is at 30.
    heartbeat.start(recorder(second));
    loop.advance(30s);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, (std::vector<double>{30}));
    heartbeat.stop();
    // Stopping a manager that is already stopped is allowed.
    heartbeat.stop();
    EXPECT_FALSE(heartbeat.running());
    loop.advance(60s);
    EXPECT_EQ(second.size(), 1u);
}

TEST_F(HeartbeatManagerTest, DestroyedManagerTicksNoMore)
{
    std::vector<double> ticks;
    {
        HeartbeatManager heartbeat(loop.runtime());
        heartbeat.start(recorder(ticks));
        loop.advance(20s);
    }
    // Time runs on to 80 s, where a surviving loop would have ticked three more times.
    loop.advance(60s);
    EXPECT_EQ(ticks.size(), 1u);
}

} // namespace
} // namespace vorlen::g1
