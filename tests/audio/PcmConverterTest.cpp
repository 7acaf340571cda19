/*
 * Tests the conversion between 16 kHz 16-bit PCM and LC3 frames in both directions. One frame is
 * 160 samples, or 320 bytes of PCM, and encodes to 20, 40 or 60 bytes. The encoder keeps PCM that
 * does not fill a frame for its next call, whereas the decoder cuts each packet into pieces and
 * counts those it refuses. Input comes from a generated sine, and printed messages are captured
 * from standard output because their text is checked too.
 */
#include "vorlen/audio/PcmConverter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace vorlen;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using Bytes = PcmConverter::Bytes;

namespace {

// Builds a sine as little-endian 16-bit samples, low byte first, at half of full scale by default
// so that it does not clip.
Bytes sinePcm(std::size_t samples, double hz, double amplitude = 0.5)
{
    Bytes out;
    for (std::size_t i = 0; i < samples; ++i) {
        auto v = static_cast<std::int16_t>(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * double(i) / 16000));
        out.push_back(static_cast<std::uint8_t>(v & 0xff));
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
    }
    return out;
}

// Joins byte pairs back into signed samples; the cast to 16 bits restores the sign, and a lone
// last byte is ignored.
std::vector<double> samplesOf(const Bytes& pcm)
{
    std::vector<double> s;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2)
        s.push_back(static_cast<std::int16_t>(pcm[i] | (pcm[i + 1] << 8)));
    return s;
}

// Feeds whole frames of 160 samples, so nothing stays pending and the result is exactly frames
// times frameSize bytes.
Bytes encodedFrames(int frames, std::int64_t frameSize)
{
    PcmConverter enc;
    return enc.encode(sinePcm(160 * static_cast<std::size_t>(frames), 1000), frameSize);
}

} // namespace

TEST(PcmConverterDecode, EveryPieceBecomes320BytesTheLastMayBeShorter)
{
    PcmConverter c;
    auto frames = encodedFrames(3, 40);
    ASSERT_EQ(frames.size(), 120u);
    EXPECT_EQ(c.decode(std::span(frames).first(80), 40).size(), 640u);
    // 40, 40 and a trailing 20-byte piece, which liblc3 still accepts.
    EXPECT_EQ(c.decode(std::span(frames).first(100), 40).size(), 960u);
    EXPECT_FALSE(c.lastDecodeFailed());
    // Frame size 20 after 40 carries on with the same decoder.
    auto small = encodedFrames(2, 20);
    EXPECT_EQ(c.decode(small, 20).size(), 640u);
    EXPECT_EQ(c.decodeFailures(), 0u);
}

// Empty input is valid and prints nothing, yet it still sets up the decoder. An absent value
// stands for input that could not be decoded and prints a message; both return no PCM.
TEST(PcmConverterDecode, EmptyInputGivesNothingSilentlyAbsentInputSaysSo)
{
    PcmConverter c;
    CaptureStdout();
    EXPECT_TRUE(c.decode(Bytes{}, 40).empty());
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_TRUE(c.decoderInitialized());
    CaptureStdout();
    EXPECT_TRUE(c.decode(std::nullopt, 40).empty());
    EXPECT_EQ(GetCapturedStdout(), "Failed to decode Base64 data\n");
}

TEST(PcmConverterDecode, RefusedPieceIsAFailureAndNeverRepeatsThePreviousFrame)
{
    PcmConverter c;
    auto frames = encodedFrames(1, 40);
    auto good = c.decode(frames, 40);
    ASSERT_EQ(good.size(), 320u);

    // A short trailing piece: only the whole frame yields PCM.
    Bytes withTail = frames;
    withTail.insert(withTail.end(), {1, 2, 3, 4, 5});
    // The 45 bytes split into a good piece of 40 and a refused one of 5. The good frame is kept,
    // but the call is still marked as failed.
    auto mixed = c.decode(withTail, 40);
    EXPECT_EQ(mixed.size(), 320u);
    EXPECT_TRUE(c.lastDecodeFailed());
    EXPECT_EQ(c.decodeFailures(), 1u);

    // A packet that is one refused piece gives nothing at all, not the last frame again.
    auto tooShort = c.decode(Bytes(10, 0x55), 40);
    EXPECT_TRUE(tooShort.empty());
    EXPECT_EQ(c.decodeFailures(), 2u);
    // And a first-ever refused piece never hands out uninitialised memory.
    PcmConverter fresh;
    EXPECT_TRUE(fresh.decode(Bytes(7, 0x11), 40).empty());
    // A frame size of 0 must not loop or divide by zero; the packet counts as one more failure,
    // which makes two.
    EXPECT_TRUE(fresh.decode(Bytes(7, 0x11), 0).empty());
    EXPECT_EQ(fresh.decodeFailures(), 2u);
}

TEST(PcmConverterEncode, PartialPcmCarriesOverToTheNextCall)
{
    PcmConverter c;
    auto pcm = sinePcm(200, 1000);
    EXPECT_TRUE(c.encode(std::span(pcm).first(100), 20).empty());
    EXPECT_EQ(c.pendingPcmBytes(), 100u);
    // 100 pending bytes plus 300 new ones make 400: one frame of 320 is encoded to 20 bytes and 80
    // stay pending.
    EXPECT_EQ(c.encode(std::span(pcm).subspan(100, 300), 20).size(), 20u);
    EXPECT_EQ(c.pendingPcmBytes(), 80u);
    // An odd byte stays pending too.
    EXPECT_TRUE(c.encode(Bytes{1}, 20).empty());
    EXPECT_EQ(c.pendingPcmBytes(), 81u);
}

TEST(PcmConverterEncode, FrameSizesTwentyFortySixty)
{
    struct Case {
        std::int64_t size;
        std::size_t bytes;
    };
    // The input is 320 samples, or two frames, so the output is twice the frame size.
    for (auto [size, bytes] : {Case{60, 120}, Case{40, 80}, Case{20, 40}}) {
        PcmConverter c;
        auto out = c.encode(sinePcm(320, 1000), size);
        EXPECT_EQ(out.size(), bytes) << size;
        EXPECT_EQ(c.outputFrameSize(), size);
    }
}

TEST(PcmConverterEncode, InvalidSizeFallsBackToTwentyAndSaysSoEveryCall)
{
    PcmConverter c;
    auto pcm = sinePcm(320, 1000);
    for (int call = 0; call < 2; ++call) {
        CaptureStdout();
        // Each call passes exactly one frame of 320 bytes, so the 20 bytes returned show that the
        // default size was used.
        EXPECT_EQ(c.encode(std::span(pcm).subspan(call * 320, 320), 30).size(), 20u);
        EXPECT_EQ(GetCapturedStdout(), "Invalid frame size 30, must be 20, 40, or 60. Using default.\n");
    }
}

TEST(PcmConverterEncode, SwitchingSizeKeepsPendingPcmAndEmptyInputTouchesNothing)
{
    PcmConverter c;
    EXPECT_TRUE(c.encode(Bytes{}, 60).empty());
    // Unlike the decoder, the encoder is not set up by empty input.
    EXPECT_FALSE(c.encoderInitialized());
    auto pcm = sinePcm(480, 1000);
    EXPECT_EQ(c.encode(std::span(pcm).first(480), 60).size(), 60u); // 1.5 frames
    EXPECT_EQ(c.pendingPcmBytes(), 160u);
    // The 160 pending bytes and 480 new ones make two full frames, now encoded at 40 bytes each.
    // Dropping the pending PCM on the switch would give only one frame.
    EXPECT_EQ(c.encode(std::span(pcm).subspan(480), 40).size(), 80u);
    EXPECT_EQ(c.outputFrameSize(), 40);
    EXPECT_EQ(c.pendingPcmBytes(), 0u);
    c.encode(Bytes(100, 0), 40);
    PcmConverter never;
    // Resetting a converter that has never encoded must work as well; on a used one it discards
    // the 100 pending bytes.
    never.resetEncoder();
    c.resetEncoder();
    EXPECT_EQ(c.pendingPcmBytes(), 0u);
}

TEST(PcmConverterRoundTrip, OneKilohertzSineKeepsItsShapeAtEveryFrameSize)
{
    for (std::int64_t size : {20, 40, 60}) {
        PcmConverter enc, dec;
        auto pcm = sinePcm(160 * 50, 1000);
        auto lc3 = enc.encode(pcm, size);
        ASSERT_EQ(lc3.size(), static_cast<std::size_t>(50 * size));
        auto out = samplesOf(dec.decode(lc3, size));
        auto in = samplesOf(pcm);
        ASSERT_EQ(out.size(), in.size());
        // The codec delays the signal; take the best alignment, skip the start-up.
        double best = -1e9;
        // Tries delays of 0 to 399 samples and keeps the best signal-to-noise ratio in decibels.
        // The first 800 samples, five frames, are left out, and the floor on the noise avoids a
        // division by zero on a perfect match.
        for (int lag = 0; lag < 400; ++lag) {
            double sig = 0, noise = 0;
            for (std::size_t i = 800; i + static_cast<std::size_t>(lag) < out.size(); ++i) {
                sig += in[i] * in[i];
                double e = out[i + static_cast<std::size_t>(lag)] - in[i];
                noise += e * e;
            }
            best = std::max(best, 10 * std::log10(sig / std::max(noise, 1e-9)));
        }
        EXPECT_GT(best, 20.0) << "frame size " << size;
    }
}
