/*
 * Pins the binary frame format byte by byte, by packing frames and reading them back, and checks
 * that damaged ones are refused. A frame carries two lengths that have to agree: an outer one over
 * the fields and the payload, and an inner one over the payload alone.
 */
#include "vorlen/live/wire/BleWireProtocol.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlen::live::BleWireProtocol {
namespace {

using ::testing::ElementsAre;

TEST(BleWireProtocolTest, HandshakeFrameBytes)
{
    EXPECT_THAT(handshakeFrame(), ElementsAre(0x23, 0x23, 0x40, 0x09, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00,
                                              0x76, 0x32, 0x24, 0x24));
    const auto info = extractBinaryFragmentInfo(handshakeFrame());
    ASSERT_TRUE(info);
    EXPECT_TRUE(isHandshakeV2(*info));
}

TEST(BleWireProtocolTest, FullFragmentFrameAndRoundTrip)
{
    Bytes payload(480);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i);
    // Everything but the payload takes 14 bytes, so 480 make 494. The outer length adds 7 bytes of
    // fields, 487 = 0x01E7, and the inner one is 480 = 0x01E0, both low byte first.
    const auto frame = packBinaryFragment(0x12, 0x0304, 2, 3, payload);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->size(), 494u);
    EXPECT_EQ((*frame)[3], 0xE7);
    EXPECT_EQ((*frame)[4], 0x01);
    EXPECT_EQ((*frame)[6], 0x04); // message id low byte first
    EXPECT_EQ((*frame)[7], 0x03);
    EXPECT_EQ((*frame)[10], 0xE0);
    EXPECT_EQ((*frame)[11], 0x01);
    EXPECT_EQ(extractBinaryFragmentInfo(*frame), (BinaryFragmentInfo{0x12, 0x0304, 2, 3, payload}));
}

TEST(BleWireProtocolTest, MalformedFramesGiveNothing)
{
    const auto good = *packBinaryFragment(0x03, 1, 0, 1, Bytes{1, 2, 3});
    auto headerTooShort = good;
    // The fields alone take 7 bytes, so 6 cannot be right.
    headerTooShort[3] = 6;
    auto innerTooLong = good;
    innerTooLong[10] = 4;
    auto truncated = good;
    // Removes the end marker and the last payload byte.
    truncated.resize(good.size() - 3);
    auto notBinary = good;
    notBinary[2] = 0x30;
    for (const auto& frame : {headerTooShort, innerTooLong, truncated, notBinary, Bytes{0x23, 0x23, 0x40}})
        EXPECT_FALSE(extractBinaryFragmentInfo(frame));
    // The handshake flag with another payload is an ordinary one-fragment message.
    EXPECT_FALSE(isHandshakeV2(*extractBinaryFragmentInfo(*packBinaryFragment(0x0B, 0, 0, 1, Bytes{'v', '3'}))));
}

} // namespace
} // namespace vorlen::live::BleWireProtocol
