/*
 * Decodes a tone packet by packet and compares each result with reference PCM, then feeds input
 * the decoder must refuse.
 */
#include "vorlen/nimo/NimoOpusDecoder.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/OpusFixtures.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen::nimo {
namespace {

TEST(NimoOpusDecoderTest, DecodesTheStreamAsLibopusDoesAndLogsRefusals)
{
    testing::KitTestEnvironment env;
    testing::BridgeRecorder bridge;
    auto& logs = bridge.logs();
    const auto tone = testing::opusTone(5);
    // One decoder takes the whole stream in order, because Opus carries state from packet to
    // packet.
    auto decoder = NimoOpusDecoder::create();
    ASSERT_TRUE(decoder);
    for (std::size_t i = 0; i < tone.packets.size(); ++i)
        EXPECT_EQ(decoder->decode(tone.packets[i]), tone.referencePcm[i]) << "packet " << i;

    EXPECT_FALSE(decoder->decode({}));
    const Bytes garbage{0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(decoder->decode(garbage));
    // Log lines are read after a poll. The two refusals, an empty packet and garbage, produce a
    // single line between them.
    env.loop().poll();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_THAT(logs[0], ::testing::HasSubstr("NIMO: Opus decode error: "));
}

} // namespace
} // namespace vorlen::nimo
