/*
 * Checks the periodic memory log: its start line, the tick lines with growth and colour sign, and
 * how start and stop behave around a timer that does not exist yet. start logs at once but leaves
 * the making of the timer to work queued on the loop, so tests call poll before they advance time.
 * The fixture's reader returns a member variable that tests change between ticks.
 */
#include "vorlen/utils/MemoryMonitor.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace vorlen;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

class Monitor : public ::testing::Test {
protected:
    Monitor()
    {
        MemoryMonitor::setMemoryReaderForTesting([this] { return memory; });
    }

    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture logs;
    // Chosen to show rounding to one decimal: it prints as 100.0.
    double memory = 100.04;
    vorlen::testing::BridgeRecorder bridge;
    std::vector<std::string>& lines = bridge.logs();
};

} // namespace

TEST_F(Monitor, LogsTheBaselineThenEveryIntervalWithTheGrowth)
{
    MemoryMonitor::start(30);
    EXPECT_THAT(lines, ElementsAre("\U0001F4CA Memory Monitor started - baseline: 100.0 MB"));
    loop.poll();
    memory = 125.54;
    // One second short of the interval, so the start line is still alone.
    loop.advance(29s);
    EXPECT_EQ(lines.size(), 1u);
    loop.advance(1s);
    ASSERT_EQ(lines.size(), 2u);
    // 125.54 - 100.04 gives +25.5, above 20 but not above 50, hence the yellow sign.
    EXPECT_EQ(lines[1], "\U0001F4CA Memory: 125.5 MB (\u0394 +25.5 MB) \U0001F7E1");
    loop.advance(30s);
    EXPECT_EQ(lines.size(), 3u);
}

TEST(MemoryMonitorLines, SignMarksGrowthStrictlyAboveTwentyAndFifty)
{
    EXPECT_THAT(MemoryMonitor::tickLine(120, 20.0), ::testing::EndsWith("(\u0394 +20.0 MB) \u26AA"));
    EXPECT_THAT(MemoryMonitor::tickLine(120, 20.05), ::testing::EndsWith(" \U0001F7E1"));
    EXPECT_THAT(MemoryMonitor::tickLine(150, 50.0), ::testing::EndsWith(" \U0001F7E1"));
    EXPECT_THAT(MemoryMonitor::tickLine(150, 50.01), ::testing::EndsWith(" \U0001F534"));
    // A drop brings its own minus sign, with no plus before it.
    EXPECT_EQ(MemoryMonitor::tickLine(96.8, -3.2), "\U0001F4CA Memory: 96.8 MB (\u0394 -3.2 MB) \u26AA");
}

TEST_F(Monitor, StopBeforeTheTimerExistsLeavesNoTimerRunning)
{
    MemoryMonitor::start(1);
    MemoryMonitor::stop(); // the timer is made by work still queued on the loop
    loop.poll();
    EXPECT_FALSE(MemoryMonitor::isRunning());
    loop.advance(5s);
    // A timer made after the stop would have added a tick for each of the five seconds.
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(Monitor, RestartBeforeTheTimerExistsLeavesOneTimerWithTheNewBaseline)
{
    MemoryMonitor::start(1);
    memory = 200;
    MemoryMonitor::start(1);
    loop.poll();
    EXPECT_TRUE(MemoryMonitor::isRunning());
    EXPECT_EQ(MemoryMonitor::startMemoryMB(), 200);
    // Two timers would give two ticks here and four lines in all.
    loop.advance(1s);
    ASSERT_EQ(lines.size(), 3u); // two start lines, one tick
    EXPECT_EQ(lines[2], "\U0001F4CA Memory: 200.0 MB (\u0394 +0.0 MB) \u26AA");
    loop.advance(2s);
    EXPECT_EQ(lines.size(), 5u);
}

TEST_F(Monitor, RestartAfterTheTimerExistsReplacesIt)
{
    MemoryMonitor::start(1);
    loop.poll();
    MemoryMonitor::start(10);
    loop.poll();
    loop.advance(9s);
    // The two start lines; the replaced one-second timer would have added nine ticks by now.
    EXPECT_EQ(lines.size(), 2u);
    loop.advance(1s);
    EXPECT_EQ(lines.size(), 3u);
}

TEST_F(Monitor, StopWhenIdleDoesNothingAndAFailedReadingIsZero)
{
    MemoryMonitor::stop();
    EXPECT_FALSE(MemoryMonitor::isRunning());
    memory = 0;
    MemoryMonitor::start();
    EXPECT_EQ(lines.back(), "\U0001F4CA Memory Monitor started - baseline: 0.0 MB");
}

TEST(MemoryMonitorReading, ComesFromTheProcess)
{
    // Uses no fixture, since the figure must come from the real process.
    EXPECT_GT(MemoryMonitor::currentMemoryMB(), 1.0);
}
