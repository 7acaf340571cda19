/*
 * Drives the reconnection loop on virtual time and checks when attempts run, what ends the loop
 * and what is left afterwards. The loop sleeps one interval, counts, checks the limit and then
 * awaits the attempt, repeating until an attempt answers true, the limit is passed or it is
 * stopped. Time moves only through the environment's loop, so the recorded moments can be compared
 * exactly.
 */
#include "vorlen/r1/R1ReconnectionManager.hpp"

#include "support/KitTestEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace vorlen::r1 {
namespace {

using namespace std::chrono_literals;
using vorlen::testing::KitTestEnvironment;

class R1ReconnectionManagerTest : public ::testing::Test {
protected:
    // An attempt that records when it ran, answers `result` and takes `takes` of virtual time.
    R1ReconnectionManager::Attempt attempt(bool result = false, Clock::duration takes = 0s)
    {
        // A coroutine lambda reads its captures from the closure object, not from its own frame.
        // The closure must therefore stay alive until the attempt has finished, even when the
        // manager is destroyed during the sleep.
        return [this, result, takes]() -> awaitable<bool> {
            calls.push_back(Clock::now() - started);
            if (takes > 0s)
                co_await sleepFor(takes);
            ++finished;
            co_return result;
        };
    }

    KitTestEnvironment env;
    // Read once the environment is up and before time is advanced, so it is the zero point for the
    // moments in `calls`.
    Clock::time_point started = Clock::now();
    std::vector<Clock::duration> calls;
    int finished = 0;
};

TEST_F(R1ReconnectionManagerTest, FirstAttemptComesOneIntervalLaterAndRepeatsWithoutLimit)
{
    R1ReconnectionManager manager(env.loop().runtime());
    manager.start(attempt(false, 2s));
    env.loop().advance(29s);
    EXPECT_TRUE(calls.empty());
    env.loop().advance(1s);
    ASSERT_EQ(calls.size(), 1u);
    // One round is 30s of sleep plus 2s of attempt. The tenth call thus falls at 30 + 9 * 32 =
    // 318s, exactly where this advance ends.
    env.loop().advance(32s * 9);
    ASSERT_EQ(calls.size(), 10u);
    // Each interval starts when the attempt before it has finished.
    EXPECT_EQ(calls[0], 30s);
    EXPECT_EQ(calls[1], 62s);
    EXPECT_EQ(calls[9], 30s + 9 * 32s);
    EXPECT_TRUE(manager.running());
}

TEST_F(R1ReconnectionManagerTest, LimitEndsAfterTheSleepPastIt)
{
    R1ReconnectionManager manager(env.loop().runtime(), 30s, 3);
    manager.start(attempt());
    // Attempts run at 30, 60 and 90s. The sleep ending at 120s raises the count to 4, which is
    // past the limit of 3, so the loop ends without a call. Its task is still held, which is why
    // hasTask() and running() differ.
    env.loop().advance(200s);
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(manager.attempts(), 4);
    EXPECT_FALSE(manager.running());
    EXPECT_TRUE(manager.hasTask());
}

TEST_F(R1ReconnectionManagerTest, ZeroOrNegativeLimitMeansNone)
{
    for (std::int64_t limit : {0, -1}) {
        // The list is shared by both rounds, so a call left over from the first manager would show
        // as an eleventh in the second.
        calls.clear();
        R1ReconnectionManager manager(env.loop().runtime(), 1s, limit);
        manager.start(attempt());
        env.loop().advance(10s);
        EXPECT_EQ(calls.size(), 10u) << limit;
        manager.stop();
    }
}

TEST_F(R1ReconnectionManagerTest, SuccessEndsTheLoopAndKeepsTheCount)
{
    R1ReconnectionManager manager(env.loop().runtime(), 5s);
    int left = 3;
    // The answers are false, false, true as `left` goes 2, 1, 0; the loop is over at 15s and the
    // rest of the minute adds nothing.
    manager.start([&]() -> awaitable<bool> { co_return --left == 0; });
    env.loop().advance(60s);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(manager.attempts(), 3);
    EXPECT_FALSE(manager.running());
}

TEST_F(R1ReconnectionManagerTest, RestartEndsTheOldLoopAndWaitsAFullInterval)
{
    R1ReconnectionManager manager(env.loop().runtime());
    manager.start(attempt());
    env.loop().advance(40s);
    ASSERT_EQ(calls.size(), 1u);
    std::vector<Clock::duration> second;
    manager.start([&]() -> awaitable<bool> {
        second.push_back(Clock::now() - started);
        co_return false;
    });
    EXPECT_EQ(manager.attempts(), 0);
    // The old loop would have tried again at 60s. The new one counts its interval from the restart
    // at 40s, so its attempts fall at 70s and 100s.
    env.loop().advance(60s);
    EXPECT_EQ(calls.size(), 1u); // the old loop made no further attempt
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0], 70s);
}

TEST_F(R1ReconnectionManagerTest, StopWakesASleepingLoopWithoutAnAttempt)
{
    R1ReconnectionManager manager(env.loop().runtime());
    manager.start(attempt());
    env.loop().advance(10s);
    manager.stop();
    // Time does not move here: the stopped loop has to wake and end at once instead of sleeping on
    // until 30s.
    env.loop().poll();
    EXPECT_FALSE(manager.hasTask());
    env.loop().advance(120s);
    EXPECT_TRUE(calls.empty());
}

TEST_F(R1ReconnectionManagerTest, StopDuringAnAttemptLetsItFinishThenEnds)
{
    R1ReconnectionManager manager(env.loop().runtime(), 30s);
    manager.start(attempt(false, 5s));
    env.loop().advance(32s);
    ASSERT_EQ(calls.size(), 1u);
    // The attempt runs from 30s to 35s and stop comes at 32s. It is not cut short, but the next
    // one, due at 65s, never starts.
    manager.stop();
    env.loop().advance(100s);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(R1ReconnectionManagerTest, StopWithoutALoopOnlyClearsTheCount)
{
    R1ReconnectionManager manager(env.loop().runtime());
    manager.stop();
    EXPECT_EQ(manager.attempts(), 0);
    EXPECT_FALSE(manager.hasTask());
}

TEST_F(R1ReconnectionManagerTest, LoopOutlivingItsManagerTouchesNothing)
{
    {
        R1ReconnectionManager manager(env.loop().runtime(), 1s);
        manager.start(attempt(false, 3s));
        env.loop().advance(2s); // inside the attempt
    }
    // The attempt ends at 4s, after the manager is gone. The loop must notice this before using
    // the manager again, and the call due at 5s must not come.
    env.loop().advance(30s);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(finished, 1);
}

} // namespace
} // namespace vorlen::r1
