/*
 * Drives a SpeechActivityMonitor on a hand-stepped TestLoop, with a factory lambda that supplies a
 * first-sample classifier and a sink that appends events to a vector. Audio goes in as 16-bit
 * blocks through accept; the resulting events appear once the loop is polled or advanced, so
 * assertions on events follow such a step. The enable helper runs the setEnabled coroutine to its
 * end and turns a MonitorError into text.
 */
#include "vorlen/audio/SpeechActivityMonitor.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace vorlen;
using namespace std::chrono_literals;
using Event = SpeechActivityMonitor::Event;

namespace {

// The first sample alone decides the whole frame, so a frame must not be empty and a test picks
// the verdict by its fill value.
struct LoudIsSpeech : SpeechActivityClassifier {
    bool isSpeech(std::span<const float> frame) override { return frame[0] != 0.0f; }
};

std::vector<std::uint8_t> block(std::size_t samples, std::int16_t value)
{
    std::vector<std::uint8_t> b;
    for (std::size_t i = 0; i < samples; ++i) {
        // Low byte first: 1000 is 0x03E8, so each sample is pushed as E8 03, and 512 samples make
        // 1024 bytes.
        b.push_back(static_cast<std::uint8_t>(value & 0xff));
        b.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
    }
    return b;
}

struct MonitorTest : ::testing::Test {
    TestLoop loop;
    std::vector<std::int64_t> factoryCalls;
    bool giveNothing = false;
    std::vector<Event> events;
    // Declared after the members its lambdas write to, so they are built before it and the fixture
    // drops its reference to the monitor before they go.
    std::shared_ptr<SpeechActivityMonitor> monitor = SpeechActivityMonitor::create(
        [this](std::int64_t minSilence) -> std::shared_ptr<SpeechActivityClassifier> {
            factoryCalls.push_back(minSilence);
            if (giveNothing)
                return nullptr;
            return std::make_shared<LoudIsSpeech>();
        },
        [this](const Event& e) { events.push_back(e); });

    // Runs setEnabled to its end; returns the error text, empty on success.
    std::string enable(bool on, std::optional<std::int64_t> minSilence = std::nullopt)
    {
        bool done = false;
        std::string error;
        // The coroutine reaches its captures through this lambda object, so body has to stay in
        // scope until the poll below has finished the task.
        auto body = [&]() -> awaitable<void> {
            try {
                co_await monitor->setEnabled(on, minSilence);
            } catch (const SpeechActivityMonitor::MonitorError& e) {
                error = e.what();
            }
            done = true;
        };
        loop.runtime().spawn(body());
        loop.poll();
        EXPECT_TRUE(done);
        return error;
    }
};

} // namespace

TEST_F(MonitorTest, EnablingPassesTheMinimumSilenceAndAFailedLoadDisables)
{
    EXPECT_EQ(enable(true), "");
    EXPECT_EQ(enable(true, -10), "");
    // Without an argument the factory gets 300; a negative minimum is raised to 0. Enabling again
    // while enabled calls the factory anew.
    EXPECT_EQ(factoryCalls, (std::vector<std::int64_t>{300, 0}));
    EXPECT_TRUE(monitor->hasClassifier());
    giveNothing = true;
    EXPECT_EQ(enable(true), "Could not load the speech activity model");
    EXPECT_FALSE(monitor->isEnabled());
    EXPECT_FALSE(monitor->hasClassifier());
    // Switching off needs no classifier, so the count must stay where the failed load left it.
    auto calls = factoryCalls.size();
    EXPECT_EQ(enable(false), "");
    EXPECT_EQ(factoryCalls.size(), calls);
}

TEST_F(MonitorTest, BlocksWhileDisabledAreNeverProcessed)
{
    monitor->accept(block(1024, 1000)); // dropped before queuing
    EXPECT_EQ(enable(true), "");
    // Had the block been kept, its non-zero samples would now raise a start event.
    loop.poll();
    EXPECT_TRUE(events.empty());
}

TEST_F(MonitorTest, DisablingWhileTheFactoryRunsInstallsNothing)
{
    bool done = false;
    auto body = [&]() -> awaitable<void> {
        co_await monitor->setEnabled(true);
        done = true;
    };
    loop.runtime().spawn(body());
    auto off = [&]() -> awaitable<void> { co_await monitor->setEnabled(false); };
    loop.runtime().spawn(off());
    // Both tasks are spawned before this poll. The overtaken enable has to return normally, since
    // an exception would leave done false.
    loop.poll();
    EXPECT_TRUE(done);
    EXPECT_FALSE(monitor->hasClassifier());
    EXPECT_TRUE(factoryCalls.empty()); // the newer demand came before the work ran
}

TEST_F(MonitorTest, EndOfSpeechComesFromTheGapFillOnceAudioStops)
{
    EXPECT_EQ(enable(true), "");
    // A fixed wall clock makes the event timestamps exact.
    Clock::setWallMillis(1'000'000);
    auto speech = block(512, 1000);
    monitor->accept(speech);
    loop.poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].speaking);
    EXPECT_EQ(events[0].timestamp, 1'000'000);
    loop.advance(99ms);
    EXPECT_EQ(events.size(), 1u);
    loop.advance(1ms); // 100 ms after the block: one silent frame ends the speech
    ASSERT_EQ(events.size(), 2u);
    // The 300 is the default minimum silence, not the 100 ms that passed since the block.
    EXPECT_EQ(events[1], (Event{false, 300, 1'000'100}));
    EXPECT_TRUE(monitor->checkGapNow().empty());
}

TEST_F(MonitorTest, OneBlockThatStartsAndEndsSpeechGivesTwoEventsInOrder)
{
    EXPECT_EQ(enable(true, 120), "");
    auto b = block(512, 1000);
    auto s = block(512, 0);
    // The joined block holds 1024 samples, thus one speech frame followed by one silent frame.
    b.insert(b.end(), s.begin(), s.end());
    monitor->accept(b);
    loop.poll();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].speaking);
    EXPECT_EQ(events[1].silentForMs, 120);
    // This monitor was never enabled and so has no classifier; the gap check only has to return.
    SpeechActivityMonitor::create([](std::int64_t) { return nullptr; }, [](const Event&) {})->checkGapNow();
}
