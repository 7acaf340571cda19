/*
 * Checks the Opus decoder against fixture packets that come with their reference PCM. Decoded
 * samples are turned into bytes and compared exactly, first along a whole stream and then after a
 * fresh start or a reset. The remaining cases cover refusals, which report an error text with no
 * samples, or no decoder at all when the settings are unusable.
 */
#include "vorlen/platform/opus/OpusDecoder.hpp"

#include "support/OpusFixtures.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlen::opus {
namespace {

using ::testing::IsEmpty;
using ::testing::Not;

// Lays samples out low byte first, as the reference PCM is stored. The unsigned cast gives
// negative samples plain bit patterns: -2 becomes FE FF.
std::vector<std::uint8_t> bytesOf(const std::vector<std::int16_t>& samples)
{
    std::vector<std::uint8_t> bytes;
    for (const auto sample : samples) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8));
    }
    return bytes;
}

TEST(OpusDecoderTest, FixturePacketsAreFortyBytesOfTwentyMilliseconds)
{
    const auto tone = testing::opusTone(10);
    ASSERT_EQ(tone.packets.size(), 10u);
    for (std::size_t i = 0; i < tone.packets.size(); ++i) {
        EXPECT_EQ(tone.packets[i].size(), 40u);
        // 640 bytes are 320 16-bit samples, which is 20 ms of mono at 16 kHz.
        EXPECT_EQ(tone.referencePcm[i].size(), 640u);
    }
}

TEST(OpusDecoderTest, KeepsItsStateFromPacketToPacket)
{
    const auto tone = testing::opusTone(10);
    auto decoder = OpusDecoder::create();
    ASSERT_TRUE(decoder);
    for (std::size_t i = 0; i < tone.packets.size(); ++i) {
        const auto result = decoder->decode(tone.packets[i]);
        EXPECT_THAT(result.error, IsEmpty());
        EXPECT_EQ(bytesOf(result.samples), tone.referencePcm[i]) << "packet " << i;
    }
    // A later packet decoded on its own differs from the stream's decoding: the state matters.
    auto fresh = OpusDecoder::create();
    EXPECT_NE(bytesOf(fresh->decode(tone.packets[5]).samples), tone.referencePcm[5]);

    // After ten packets the first one matches again only if the reset cleared the carried state.
    decoder->reset();
    EXPECT_EQ(bytesOf(decoder->decode(tone.packets[0]).samples), tone.referencePcm[0]);
}

TEST(OpusDecoderTest, RefusesWhatItCannotDecode)
{
    const auto silence = testing::opusSilence(1);
    // Room for 160 samples is half of what a packet yields, so it must be refused whole instead of
    // cut short.
    auto small = OpusDecoder::create(16000, 1, 160);
    ASSERT_TRUE(small);
    const auto bounded = small->decode(silence.packets[0]);
    EXPECT_THAT(bounded.samples, IsEmpty());
    EXPECT_THAT(bounded.error, Not(IsEmpty()));

    auto decoder = OpusDecoder::create();
    EXPECT_THAT(decoder->decode({}).error, Not(IsEmpty()));
    const std::vector<std::uint8_t> garbage{0xFF, 0xFF, 0xFF};
    const auto broken = decoder->decode(garbage);
    EXPECT_THAT(broken.samples, IsEmpty());
    EXPECT_THAT(broken.error, Not(IsEmpty()));
    // The decoder still works after a refusal.
    EXPECT_EQ(decoder->decode(silence.packets[0]).samples.size(), 320u);

    // Opus works at 8, 12, 16, 24 or 48 kHz with one or two channels; zero room for output is
    // refused as well.
    EXPECT_FALSE(OpusDecoder::create(44100, 1));
    EXPECT_FALSE(OpusDecoder::create(16000, 3));
    EXPECT_FALSE(OpusDecoder::create(16000, 1, 0));
}

} // namespace
} // namespace vorlen::opus
