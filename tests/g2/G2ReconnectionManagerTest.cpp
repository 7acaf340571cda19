/*
 * Checks the reconnection loop on virtual time: when it calls its attempt, what it logs and what
 * ends it. The fixture supplies an attempt that notes the time since the start and gives a fixed
 * answer. Each test starts a manager, polls so that the first attempt happens at the current time,
 * and then advances the clock over the intervals. A loop can end by success, by its limit, by
 * stop, by a new start or by the manager's destruction.
 */
#include "vorlen/g2/pairing/G2ReconnectionManager.hpp"

#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace vorlen::g2 {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

awaitable<bool> answer(bool done)
{
    co_return done;
}

class G2ReconnectionManagerTest : public ::testing::Test {
protected:
    // Every attempt is recorded with its virtual time and gives `done`.
    G2ReconnectionManager::Attempt recording(bool done)
    {
        // The time is noted when the loop calls the attempt, not when the answer is awaited. The
        // answer comes from a free coroutine with its own copy of the flag, so it doesn't depend
        // on this closure staying alive.
        return [this, done] {
            times.push_back(Clock::now() - start);
            return answer(done);
        };
    }

    std::vector<std::string> loopLines() const
    {
        std::vector<std::string> lines;
        for (const auto& m : log.messages())
            if (m.rfind("G2: ", 0) == 0)
                lines.push_back(m);
        return lines;
    }

    testing::KitTestEnvironment env;
    LogCapture log;
    Clock::time_point start = Clock::now();
    std::vector<Clock::duration> times;
};

TEST_F(G2ReconnectionManagerTest, AnAttemptThatSucceedsEndsTheLoopWithoutSleeping)
{
    G2ReconnectionManager manager(env.loop().runtime());
    manager.start(recording(true));
    EXPECT_TRUE(times.empty()) << "start returns before the first attempt";
    env.loop().poll();
    // Three further intervals pass, enough to show an attempt made after the success.
    env.loop().advance(90s);
    EXPECT_THAT(times, ElementsAre(0s));
    EXPECT_THAT(loopLines(), ElementsAre("G2: Reconnection attempt 1", "G2: Reconnection successful, stopping"));
    EXPECT_TRUE(manager.isRunning()) << "an ended loop counts as running until stopped";
    EXPECT_EQ(manager.attempts(), 1);
    manager.stop();
    EXPECT_FALSE(manager.isRunning());
    EXPECT_EQ(manager.attempts(), 0);
}

TEST_F(G2ReconnectionManagerTest, TheLimitStopsAfterExactlyThatManyAttempts)
{
    // An interval of 30 s and a limit of two. The 200 s would hold attempts up to 180 s if the
    // limit didn't end the loop.
    G2ReconnectionManager manager(env.loop().runtime(), 30s, 2);
    manager.start(recording(false));
    env.loop().poll();
    env.loop().advance(200s);
    EXPECT_THAT(times, ElementsAre(0s, 30s));
    EXPECT_THAT(loopLines(), ElementsAre("G2: Reconnection attempt 1", "G2: Reconnection attempt 2",
                                         "G2: Max reconnection attempts (2) reached"));
}

TEST_F(G2ReconnectionManagerTest, WithoutALimitAttemptsFollowEveryIntervalUntilStopped)
{
    G2ReconnectionManager manager(env.loop().runtime());
    manager.start(recording(false));
    env.loop().poll();
    env.loop().advance(95s);
    EXPECT_THAT(times, ElementsAre(0s, 30s, 60s, 90s));
    // The loop is asleep between 90 s and 120 s here; advancing to 215 s shows that the sleep
    // doesn't end in another attempt.
    manager.stop();
    env.loop().advance(120s);
    EXPECT_EQ(times.size(), 4u) << "stop during the sleep ends the loop";
}

TEST_F(G2ReconnectionManagerTest, StartWhileRunningReplacesTheLoopAndCountsAgain)
{
    G2ReconnectionManager manager(env.loop().runtime());
    manager.start(recording(false));
    env.loop().poll();
    env.loop().advance(40s);
    // Attempts at 0 s and 30 s have been made; the second start then begins its count from
    // nothing.
    EXPECT_EQ(manager.attempts(), 2);
    manager.start(recording(false));
    env.loop().poll();
    EXPECT_EQ(manager.attempts(), 1);
    env.loop().advance(40s);
    // The old loop would have tried at 60 s; only the new one's 0 s and 30 s attempts follow.
    EXPECT_THAT(times, ElementsAre(0s, 30s, 40s, 70s));
}

TEST_F(G2ReconnectionManagerTest, DestroyingTheManagerEndsItsLoop)
{
    {
        G2ReconnectionManager manager(env.loop().runtime());
        manager.start(recording(false));
        env.loop().poll();
    }
    // The manager was destroyed during its first sleep, so the attempt due at 30 s must not
    // happen.
    env.loop().advance(100s);
    EXPECT_THAT(times, ElementsAre(0s));
}

} // namespace
} // namespace vorlen::g2
