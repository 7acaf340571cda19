#include "vorlen/platform/audio/AudioConverter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace vorlen;

namespace {

const AudioFormat target{AudioSampleFormat::int16, 16000, 1, false};

std::shared_ptr<AudioPcmBuffer> sineBlock(const AudioFormat& f, std::uint32_t frames, std::uint64_t start, double hz)
{
    auto b = AudioPcmBuffer::create(f, frames);
    for (std::uint32_t c = 0; c < f.channels; ++c)
        for (std::uint32_t i = 0; i < frames; ++i) {
            double v = 0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(start + i) / f.sampleRate);
            if (auto* p = b->floatChannel(c))
                p[i] = static_cast<float>(v);
            else
                b->int16Channel(c)[i] = static_cast<std::int16_t>(v * 32767);
        }
    b->setFrameLength(frames);
    return b;
}

// Converts `blocks` blocks one at a time, each handed over once, as the phone
// microphone's tap does.
std::vector<std::int16_t> convertBlocks(AudioConverter& conv, const AudioFormat& from, int blocks, std::uint32_t frames,
                                        std::uint32_t capacity)
{
    std::vector<std::int16_t> out;
    for (int k = 0; k < blocks; ++k) {
        auto block = sineBlock(from, frames, static_cast<std::uint64_t>(k) * frames, 440);
        auto outBuf = AudioPcmBuffer::create(target, capacity);
        bool given = false;
        std::string error;
        auto status = conv.convert(*outBuf, error, [&](AudioConverter::InputStatus& s) -> const AudioPcmBuffer* {
            if (given) {
                s = AudioConverter::InputStatus::noDataNow;
                return nullptr;
            }
            given = true;
            s = AudioConverter::InputStatus::haveData;
            return block.get();
        });
        EXPECT_NE(status, AudioConverter::Status::error) << error;
        out.insert(out.end(), outBuf->int16Channel(0), outBuf->int16Channel(0) + outBuf->frameLength());
    }
    return out;
}

} // namespace

TEST(AudioConverter, SameRateMonoPassesSamplesThroughAtOnce)
{
    AudioFormat from{AudioSampleFormat::float32, 16000, 1, false};
    auto conv = AudioConverter::create(from, target);
    ASSERT_TRUE(conv);
    auto out = convertBlocks(*conv, from, 3, 1024, 1024);
    ASSERT_EQ(out.size(), 3u * 1024u);
    auto ref = sineBlock(from, 3 * 1024, 0, 440);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], ref->floatChannel(0)[i] * 32768.0f, 1.0) << i;
}

TEST(AudioConverter, DownsamplingKeepsItsPhaseAcrossBlocksAndNeverDuplicates)
{
    // 100 blocks of 1024 frames at 48 kHz are 102400 input frames: a third of
    // them, give or take the one sample of interpolation delay, must come out,
    // and the result must match a sine resampled in one go.
    AudioFormat from{AudioSampleFormat::float32, 48000, 2, false};
    auto conv = AudioConverter::create(from, target);
    ASSERT_TRUE(conv);
    auto out = convertBlocks(*conv, from, 100, 1024, 341);
    EXPECT_EQ(out.size(), 100u * 341u); // capacity-bound; the rest waits in the converter
    auto rest = AudioPcmBuffer::create(target, 1000);
    std::string error;
    conv->convert(*rest, error, [](AudioConverter::InputStatus& s) -> const AudioPcmBuffer* {
        s = AudioConverter::InputStatus::noDataNow;
        return nullptr;
    });
    out.insert(out.end(), rest->int16Channel(0), rest->int16Channel(0) + rest->frameLength());
    EXPECT_GE(out.size(), 102400u / 3 - 2);
    EXPECT_LE(out.size(), 102400u / 3 + 1);
    for (std::size_t i = 0; i < out.size(); ++i) {
        double expected = 0.5 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 16000.0) * 32768.0;
        ASSERT_NEAR(out[i], expected, 120.0) << "sample " << i;
    }
}

TEST(AudioConverter, OutputSmallerThanOneBlockKeepsTheRestForTheNextCall)
{
    AudioFormat from{AudioSampleFormat::int16, 16000, 1, false};
    auto conv = AudioConverter::create(from, target);
    auto block = sineBlock(from, 100, 0, 440);
    auto small = AudioPcmBuffer::create(target, 60);
    std::string error;
    int asked = 0;
    auto once = [&](AudioConverter::InputStatus& s) -> const AudioPcmBuffer* {
        if (asked++ > 0) {
            s = AudioConverter::InputStatus::noDataNow;
            return nullptr;
        }
        s = AudioConverter::InputStatus::haveData;
        return block.get();
    };
    EXPECT_EQ(conv->convert(*small, error, once), AudioConverter::Status::haveData);
    EXPECT_EQ(small->frameLength(), 60u);
    EXPECT_EQ(conv->convert(*small, error, once), AudioConverter::Status::inputRanDry);
    EXPECT_EQ(small->frameLength(), 40u);
    EXPECT_EQ(small->int16Channel(0)[0], block->int16Channel(0)[60]);
    auto ended = [](AudioConverter::InputStatus& s) -> const AudioPcmBuffer* {
        s = AudioConverter::InputStatus::endOfStream;
        return nullptr;
    };
    EXPECT_EQ(conv->convert(*small, error, ended), AudioConverter::Status::endOfStream);
}

TEST(AudioConverter, RefusesFormatsItCannotServe)
{
    AudioFormat mono{AudioSampleFormat::float32, 48000, 1, false};
    EXPECT_FALSE(AudioConverter::create({AudioSampleFormat::float32, 0, 1, false}, target));
    EXPECT_FALSE(AudioConverter::create({AudioSampleFormat::float32, 48000, 0, false}, target));
    EXPECT_FALSE(AudioConverter::create(mono, {AudioSampleFormat::int16, 16000, 2, false}));
    auto conv = AudioConverter::create(mono, target);
    auto wrong = AudioPcmBuffer::create(mono, 10);
    std::string error;
    EXPECT_EQ(conv->convert(*wrong, error, nullptr), AudioConverter::Status::error);
    EXPECT_FALSE(error.empty());
}
