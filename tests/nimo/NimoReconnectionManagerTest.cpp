/*
 * Runs a reconnection loop on simulated time: it waits thirty seconds, awaits the attempt it was
 * given, and repeats until an attempt answers true or the loop is stopped. Starting again replaces
 * the running loop. The recorder collects the log lines, which carry the number of each attempt.
 */
#include "vorlen/nimo/NimoReconnectionManager.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace vorlen::nimo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class NimoReconnectionManagerTest : public ::testing::Test {
protected:
    // An attempt that answers true on call `succeedOn` (0: never).
    NimoReconnectionManager::Attempt attempt(int succeedOn = 0)
    {
        // A coroutine lambda keeps its captures in the lambda object, not in the coroutine, so
        // that object has to live until the attempt has finished.
        return [this, succeedOn]() -> awaitable<bool> {
            ++calls;
            co_return succeedOn != 0 && calls == succeedOn;
        };
    }

    testing::KitTestEnvironment env;
    NimoReconnectionManager manager{env.loop().runtime()};
    testing::BridgeRecorder bridge;
    std::vector<std::string>& logs = bridge.logs();
    int calls = 0;
};

TEST_F(NimoReconnectionManagerTest, StoppedWithinTheIntervalMakesNoAttempt)
{
    manager.start(attempt());
    env.loop().advance(29s);
    manager.stop();
    env.loop().advance(60s);
    EXPECT_EQ(calls, 0);
    EXPECT_THAT(logs, IsEmpty());
    EXPECT_FALSE(manager.running());
}

TEST_F(NimoReconnectionManagerTest, AttemptsEveryThirtySecondsUntilOneSucceeds)
{
    manager.start(attempt(3));
    // The first attempt comes after a full interval, not at the start.
    env.loop().advance(30s - 1ms);
    EXPECT_EQ(calls, 0);
    env.loop().advance(1ms);
    EXPECT_EQ(calls, 1);
    // This leaves room for attempts at 60, 90, 120 and 150 s, but the third call succeeds at 90 s
    // and ends the loop.
    env.loop().advance(120s);
    EXPECT_EQ(calls, 3);
    EXPECT_THAT(logs, ElementsAre("NIMO: Reconnection attempt 1", "NIMO: Reconnection attempt 2",
                                  "NIMO: Reconnection attempt 3", "NIMO: Reconnection successful, stopping"));
    EXPECT_FALSE(manager.running());
}

TEST_F(NimoReconnectionManagerTest, ANewStartReplacesTheLoopAndItsCounter)
{
    manager.start(attempt());
    env.loop().advance(45s);
    manager.start(attempt());
    // The first loop tried at 30 s and would try again at 60 s; the second, started at 45 s, tries
    // at 75 s. A third call by now would mean that the old loop had survived.
    env.loop().advance(30s);
    EXPECT_EQ(calls, 2);
    EXPECT_THAT(logs, ElementsAre("NIMO: Reconnection attempt 1", "NIMO: Reconnection attempt 1"));
    EXPECT_TRUE(manager.running());
}

TEST_F(NimoReconnectionManagerTest, StopDuringAnAttemptLetsItFinishThenEnds)
{
    int finished = 0;
    manager.start([&]() -> awaitable<bool> {
        ++calls;
        co_await sleepFor(5s);
        ++finished;
        co_return false;
    });
    // The attempt began at 30 s and sleeps until 35 s, so the stop at 32 s falls in the middle of
    // it. The manager reports that it is not running at once, yet the attempt still gets to its
    // end.
    env.loop().advance(32s);
    ASSERT_EQ(calls, 1);
    manager.stop();
    EXPECT_FALSE(manager.running());
    env.loop().advance(100s);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace vorlen::nimo
