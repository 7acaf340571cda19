/*
 * Feeds a GlassesMicWatchdog made-up clock readings in seconds, so that five seconds of silence
 * pass without waiting. Each table row is a list of steps that one runner replays on a fresh
 * watchdog, where only the retry steps check an answer. A separate test reads the watchdog's
 * fields directly, to pin which times it keeps and that ending the expectation empties them.
 */
#include "vorlen/manager/microphone/GlassesMicWatchdog.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorlen {
namespace {

struct Step {
    enum Kind { expect, stopExpecting, audio, retry } kind;
    double at;
    bool retried = false; // expected answer of a retry step
};

struct WatchdogCase {
    // Becomes part of the gtest name, so it must be unique in the table and made of ASCII letters
    // and digits.
    const char* name;
    std::vector<Step> steps;
};

class GlassesMicWatchdogTable : public testing::TestWithParam<WatchdogCase> {};

TEST_P(GlassesMicWatchdogTable, RetriesOnlyAfterFiveSecondsOfSilence)
{
    GlassesMicWatchdog dog;
    for (const auto& step : GetParam().steps) {
        switch (step.kind) {
        case Step::expect:
            dog.expectAudio(true, step.at);
            break;
        case Step::stopExpecting:
            dog.expectAudio(false, step.at);
            break;
        case Step::audio:
            dog.receivedAudio(step.at);
            break;
        case Step::retry:
            // Asking can change the watchdog: after a true answer at 105.0 the next retry is due
            // at 110.0, so 109.9 still gives false.
            EXPECT_EQ(dog.shouldRetry(step.at), step.retried) << "at " << step.at;
            break;
        }
    }
}

// In these rows audio at 103.0 moves the first retry from 105.0 to 108.0, while a repeated
// expectation at 104.0 leaves it at 105.0.
INSTANTIATE_TEST_SUITE_P(
    Rules, GlassesMicWatchdogTable,
    testing::Values(WatchdogCase{"silenceFromExpectation",
                                 {{Step::expect, 100.0},
                                  {Step::retry, 104.9, false},
                                  {Step::retry, 105.0, true},
                                  {Step::retry, 109.9, false},
                                  {Step::retry, 110.0, true}}},
                    WatchdogCase{"audioMovesFirstRetry",
                                 {{Step::expect, 100.0},
                                  {Step::audio, 103.0},
                                  {Step::retry, 105.0, false},
                                  {Step::retry, 107.9, false},
                                  {Step::retry, 108.0, true}}},
                    WatchdogCase{"runningExpectationKeepsItsStart",
                                 {{Step::expect, 100.0}, {Step::expect, 104.0}, {Step::retry, 105.0, true}}},
                    WatchdogCase{"nothingExpected", {{Step::retry, 1000.0, false}}},
                    WatchdogCase{"audioWhileIdleIsNotRecorded",
                                 {{Step::audio, 50.0}, {Step::expect, 100.0}, {Step::retry, 105.0, true}}},
                    WatchdogCase{"stopExpectingClearsEverything",
                                 {{Step::expect, 100.0},
                                  {Step::retry, 105.0, true},
                                  {Step::stopExpecting, 106.0},
                                  {Step::retry, 200.0, false},
                                  {Step::expect, 200.0},
                                  {Step::retry, 204.0, false},
                                  {Step::retry, 205.0, true}}}),
    [](const testing::TestParamInfo<WatchdogCase>& info) { return std::string(info.param.name); });

TEST(GlassesMicWatchdog, StartsIdleWithFiveSecondTimeoutAndClearsAllThreeTimes)
{
    GlassesMicWatchdog dog;
    EXPECT_FALSE(dog.expectedSince);
    EXPECT_FALSE(dog.lastActivity);
    EXPECT_FALSE(dog.lastRetry);
    EXPECT_EQ(dog.timeout, std::chrono::seconds(5));

    dog.expectAudio(true, 100.0);
    dog.receivedAudio(101.0);
    // Exactly five seconds after the audio at 101.0, so the limit itself counts. The retry time
    // checked next exists only if this answer was true, hence ASSERT.
    ASSERT_TRUE(dog.shouldRetry(106.0));
    EXPECT_EQ(dog.lastRetry, 106.0);
    // A retry is not activity: the time of the last audio stays.
    EXPECT_EQ(dog.lastActivity, 101.0);

    dog.expectAudio(false, 107.0);
    EXPECT_FALSE(dog.expectedSince);
    EXPECT_FALSE(dog.lastActivity);
    EXPECT_FALSE(dog.lastRetry);
}

} // namespace
} // namespace vorlen
