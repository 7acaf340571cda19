/*
 * Feeds SpeechActivityTracker hand-made PCM blocks with explicit millisecond times, so no clock or
 * loop takes part. Samples gather into frames of 512 for a stub classifier, and a changed verdict
 * yields a transition. When blocks stop, fillGap adds silent samples within a budget of 16 per
 * millisecond since the latest block, which is why the order and times of accept and fillGap calls
 * matter.
 */
#include "vorlen/audio/SpeechActivityTracker.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

using namespace vorlen;
using T = SpeechActivityTransition;

namespace {

// Speech when the frame's first sample is non-zero; records every frame.
struct StubClassifier : SpeechActivityClassifier {
    std::vector<std::vector<float>> frames;
    bool isSpeech(std::span<const float> frame) override
    {
        // The span is only a view, so the frame is copied to be readable after accept returns.
        frames.emplace_back(frame.begin(), frame.end());
        return frame[0] != 0.0f;
    }
};

std::vector<std::uint8_t> pcmBlock(std::size_t samples, std::int16_t value)
{
    std::vector<std::uint8_t> b;
    for (std::size_t i = 0; i < samples; ++i) {
        b.push_back(static_cast<std::uint8_t>(value & 0xff));
        b.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
    }
    return b;
}

} // namespace

TEST(SpeechActivityTracker, CollectsFramesOf512AcrossBlocksAndOddBytes)
{
    auto c = std::make_shared<StubClassifier>();
    SpeechActivityTracker t(c);
    EXPECT_TRUE(t.accept({}, 5).empty());
    EXPECT_FALSE(t.nextGapFillDueMs(5).has_value());
    auto b = pcmBlock(512, 0);
    // 1023 bytes are 511 samples and half of the next, one byte short of a frame.
    t.accept(std::span(b).first(1023), 0);
    EXPECT_EQ(c->frames.size(), 0u);
    t.accept(std::vector<std::uint8_t>{0x80}, 1); // kept 0x00 low, new 0x80 high
    ASSERT_EQ(c->frames.size(), 1u);
    // The joined sample 0x8000 is -32768, which the scale of 1/32768 maps to exactly -1.0; the
    // largest positive sample stays just below 1.0.
    EXPECT_EQ(c->frames[0][511], -1.0f);
    EXPECT_EQ(t.analyzedSamples(), 512);
    SpeechActivityTracker u(c, -5);
    EXPECT_EQ(u.minSilenceMs(), 0);
    EXPECT_EQ(SpeechActivityTracker(c).minSilenceMs(), 300);
    auto top = pcmBlock(512, 32767);
    u.accept(top, 0);
    EXPECT_FLOAT_EQ(c->frames.back()[0], 32767.0f / 32768.0f);
}

TEST(SpeechActivityTracker, ReportsStartAndEndWithTheMinimumSilence)
{
    auto c = std::make_shared<StubClassifier>();
    SpeechActivityTracker t(c, 250);
    auto speech = pcmBlock(1024, 1000);
    auto silence = pcmBlock(512, 0);
    std::vector<std::uint8_t> both = speech;
    both.insert(both.end(), silence.begin(), silence.end());
    // Two speech frames give a single start. The end carries the configured 250, not a measured
    // duration.
    EXPECT_EQ(t.accept(both, 0), (std::vector<T>{{true, 0}, {false, 250}}));
    EXPECT_TRUE(t.accept(silence, 10).empty());
}

TEST(SpeechActivityTracker, GapFillInsertsNoMoreSilenceThanTimeAllows)
{
    auto c = std::make_shared<StubClassifier>();
    SpeechActivityTracker t(c);
    // Speech, then 200 real samples left in the frame; the classifier keeps
    // saying speech for frames that start with real audio.
    auto b = pcmBlock(512 + 200, 1000);
    b.push_back(0x01); // a lone byte that a fill discards
    EXPECT_EQ(t.accept(b, 1000), (std::vector<T>{{true, 0}}));
    EXPECT_EQ(t.nextGapFillDueMs(1040), 1100);
    EXPECT_TRUE(t.fillGap(1099).empty());
    EXPECT_EQ(t.filledSamples(), 0);
    // 100 ms: budget 1600; frames of 312 (speech: it starts with real audio) and 512 (silence).
    auto out = t.fillGap(1100);
    EXPECT_EQ(out, (std::vector<T>{{false, 300}}));
    // Filling stops when speech ends, although another 512 would have fitted the budget (1336 of
    // 1600).
    EXPECT_EQ(t.filledSamples(), 824);
    EXPECT_FALSE(t.needsGapFill());
    // 712 real and 824 filled samples make 1536, three whole frames; the lone byte adds nothing.
    EXPECT_EQ(t.analyzedSamples() % 512, 0);
    EXPECT_EQ(t.nextGapFillDueMs(1150), std::nullopt);
}

TEST(SpeechActivityTracker, FillStopsAtTheBudgetAndANewBlockRestartsIt)
{
    // This verdict never ends the speech, so the budget alone can stop the fill.
    struct AlwaysSpeech : SpeechActivityClassifier {
        bool isSpeech(std::span<const float>) override { return true; }
    };
    SpeechActivityTracker t(std::make_shared<AlwaysSpeech>());
    auto b = pcmBlock(200, 1000);
    auto first = pcmBlock(512 + 200, 1000);
    t.accept(first, 0);
    t.fillGap(100); // 1600 budget: 312 + 512 + 512 = 1336, the next frame would pass it
    EXPECT_EQ(t.filledSamples(), 1336);
    // 182 is the asked time of 150 plus 32 ms, the length of one 512-sample frame at 16 samples
    // per millisecond.
    EXPECT_EQ(t.nextGapFillDueMs(150), 182);
    t.accept(b, 200);
    EXPECT_EQ(t.nextGapFillDueMs(210), 300);
    // Only 50 ms have passed since the block at 200, so nothing is filled and the running total
    // keeps its value.
    EXPECT_TRUE(t.fillGap(250).empty());
    EXPECT_EQ(t.filledSamples(), 1336);
}
