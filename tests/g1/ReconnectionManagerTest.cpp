/*
 * Runs ReconnectionManager on the environment's loop and records the time of each attempt and the
 * log lines. A start leads to an attempt at once and then one per interval, until an attempt
 * answers true, the limit is reached, or the manager is stopped or destroyed. What is left of the
 * attempt count depends on how the loop ended: stop clears it, success keeps it.
 */
#include "vorlen/g1/ReconnectionManager.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vorlen::g1 {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class ReconnectionManagerTest : public ::testing::Test {
protected:
    // An attempt that records when it ran and answers true from the given attempt on.
    std::function<awaitable<bool>()> attempt(int succeedsAt = 0)
    {
        // The number compared is the size of attemptsAt, which counts attempts over the whole test
        // and not per manager or start. With the default of 0 no attempt succeeds.
        return [this, succeedsAt]() -> awaitable<bool> {
            attemptsAt.push_back(toSeconds(Clock::now() - start));
            co_return succeedsAt > 0 && static_cast<int>(attemptsAt.size()) >= succeedsAt;
        };
    }

    testing::KitTestEnvironment env;
    Clock::time_point start = Clock::now();
    testing::BridgeRecorder bridge;
    std::vector<std::string>& lines = bridge.logs();
    std::vector<double> attemptsAt;
};

TEST_F(ReconnectionManagerTest, FirstAttemptAtOnceThenEveryInterval)
{
    ReconnectionManager reconnection(env.loop().runtime());
    reconnection.start(attempt());
    // Runs the work that is ready without moving time, so the first attempt is recorded at 0.
    env.loop().poll();
    EXPECT_TRUE(reconnection.isRunning());
    EXPECT_EQ(reconnection.attemptCount(), 1);
    env.loop().advance(60s);
    EXPECT_THAT(attemptsAt, ElementsAre(0, 30, 60));
    EXPECT_THAT(lines,
                ElementsAre("G1: Reconnection attempt 1", "G1: Reconnection attempt 2", "G1: Reconnection attempt 3"));
    reconnection.stop();
    EXPECT_FALSE(reconnection.isRunning());
    // Only stop sets the count back to 0; the success test below still reads 2 after its loop has
    // ended.
    EXPECT_EQ(reconnection.attemptCount(), 0);
    env.loop().advance(60s);
    EXPECT_EQ(attemptsAt.size(), 3u);
}

TEST_F(ReconnectionManagerTest, SuccessEndsTheLoopAndKeepsTheCount)
{
    ReconnectionManager reconnection(env.loop().runtime());
    reconnection.start(attempt(2));
    // 90 s would leave room for attempts at 60 and 90 too, so two entries show that the loop ended
    // with the success.
    env.loop().advance(90s);
    EXPECT_THAT(attemptsAt, ElementsAre(0, 30));
    EXPECT_FALSE(reconnection.isRunning());
    EXPECT_EQ(reconnection.attemptCount(), 2);
    EXPECT_EQ(lines.back(), "G1: Reconnection successful, stopping");
}

TEST_F(ReconnectionManagerTest, StartWhileRunningChangesNothingAndRestartBeginsAtOne)
{
    ReconnectionManager reconnection(env.loop().runtime());
    reconnection.start(attempt());
    env.loop().advance(30s);
    // Attempts have run at 0 and 30 by now. A start that took effect would add a third at once or
    // set the count back, so both are checked after the poll.
    reconnection.start(attempt());
    env.loop().poll();
    EXPECT_EQ(reconnection.attemptCount(), 2);
    EXPECT_EQ(attemptsAt.size(), 2u);
    reconnection.stop();
    reconnection.start(attempt());
    env.loop().poll();
    EXPECT_EQ(reconnection.attemptCount(), 1);
    EXPECT_EQ(lines.back(), "G1: Reconnection attempt 1");
}

TEST_F(ReconnectionManagerTest, LimitEndsTheLoop)
{
    // With a limit of 2, attempts run at 0 and 30; the limit message then takes the place of a
    // third and the loop is no longer running.
    ReconnectionManager reconnection(env.loop().runtime(), 30s, 2);
    reconnection.start(attempt());
    env.loop().advance(120s);
    EXPECT_THAT(lines, ElementsAre("G1: Reconnection attempt 1", "G1: Reconnection attempt 2",
                                   "G1: Max reconnection attempts (2) reached"));
    EXPECT_FALSE(reconnection.isRunning());
}

TEST_F(ReconnectionManagerTest, StopDuringAnAttemptLetsItFinishAndDestroyingEndsTheLoop)
{
    int finished = 0;
    // Captures finished by reference, and the coroutine still uses it after its sleep, so both
    // must outlive the attempt.
    auto slow = [&]() -> awaitable<bool> {
        attemptsAt.push_back(toSeconds(Clock::now() - start));
        co_await sleepFor(5s);
        ++finished;
        co_return false;
    };
    ReconnectionManager reconnection(env.loop().runtime());
    reconnection.start(slow);
    env.loop().advance(2s);
    // The attempt began at 0 and sleeps until 5 s. Stopping at 2 s marks the manager as not
    // running at once, but the attempt still completes, and no other follows it.
    reconnection.stop();
    EXPECT_FALSE(reconnection.isRunning());
    env.loop().advance(60s);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(attemptsAt.size(), 1u);

    {
        ReconnectionManager gone(env.loop().runtime());
        gone.start(attempt());
        env.loop().poll();
    }
    // The second entry is the first attempt of the destroyed manager; its next one, due 30 s
    // later, must not come.
    env.loop().advance(60s);
    EXPECT_EQ(attemptsAt.size(), 2u);
}

} // namespace
} // namespace vorlen::g1
