/*
 * Pins the rules that sort a raw packet into a gesture, a battery level, a state, an embedded
 * gesture or something else, along with the helpers that turn packet bytes into values and text.
 * The rules overlap, so the table mostly probes which one wins and where each stops. Length and
 * first byte decide early, and the search for a gesture further inside comes last.
 */
#include "vorlen/r1/R1Packet.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vorlen::r1 {
namespace {

// The defaults let a case leave out what it does not expect: no gesture, and a value that is only
// looked at for battery and state.
struct PacketCase {
    std::vector<std::uint8_t> bytes;
    R1PacketKind kind;
    std::optional<R1Gesture> gesture = std::nullopt;
    std::uint8_t value = 0;
};

class R1PacketTest : public ::testing::TestWithParam<PacketCase> {};

TEST_P(R1PacketTest, FirstFittingRuleDecides)
{
    const auto packet = classifyPacket(GetParam().bytes);
    EXPECT_EQ(packet.kind, GetParam().kind);
    EXPECT_EQ(packet.gesture, GetParam().gesture);
    // For the other kinds the 0 in the case is a mere default and not an expectation, so it is not
    // compared.
    if (packet.kind == R1PacketKind::battery || packet.kind == R1PacketKind::state) {
        EXPECT_EQ(packet.value, GetParam().value);
    }
}

using K = R1PacketKind;
// Two bytes are a battery level only up to 100, so 0x64 fits and 0x65 does not; a single byte is a
// state whatever its value. An embedded gesture needs marker, known type and parameter: in {0x00,
// 0xFF, 0x09, 0xFF, 0x04} the first marker has an unknown type and the second lacks its parameter,
// so the packet is other.
INSTANTIATE_TEST_SUITE_P(
    Packets, R1PacketTest,
    ::testing::Values(PacketCase{{0xFF, 0x04, 0x01}, K::gesture, R1Gesture::singleTap},
                      PacketCase{{0xFF, 0x04, 0x02}, K::gesture, R1Gesture::doubleTap},
                      PacketCase{{0xFF, 0x03, 0x00}, K::gesture, R1Gesture::hold},
                      PacketCase{{0xFF, 0x05, 0x80}, K::gesture, R1Gesture::swipeDown},
                      PacketCase{{0xFF, 0x05, 0x7F}, K::gesture, R1Gesture::swipeUp},
                      PacketCase{{0xFF, 0x04, 0x03}, K::unknownGesture},
                      // A packet that starts with the marker never falls through to the embedded rule.
                      PacketCase{{0xFF, 0x06, 0x00, 0x00, 0x11, 0xFF, 0x04, 0x01}, K::unknownGesture},
                      PacketCase{{0x64, 0x01}, K::battery, std::nullopt, 100},
                      PacketCase{{0x00, 0x00}, K::battery, std::nullopt, 0}, PacketCase{{0x65, 0x00}, K::other},
                      PacketCase{{0xFF, 0x01}, K::other}, PacketCase{{0x01}, K::state, std::nullopt, 1},
                      PacketCase{{0x00}, K::state, std::nullopt, 0}, PacketCase{{0xFF}, K::state, std::nullopt, 255},
                      PacketCase{{0x00, 0x11, 0xFF, 0x04, 0x02}, K::embeddedGesture, R1Gesture::doubleTap},
                      PacketCase{{0x00, 0x00, 0x00, 0xFF}, K::other},
                      PacketCase{{0x00, 0xFF, 0x09, 0xFF, 0x04}, K::other}, PacketCase{{0x00, 0xFF, 0x04}, K::other},
                      PacketCase{{0x00, 0x00, 0xFF, 0x03}, K::other}, PacketCase{{}, K::other}));

TEST(R1PacketTest, UnknownGestureKeepsTypeAndParameterForTheLog)
{
    const std::vector<std::uint8_t> bytes{0xFF, 0x04, 0x03};
    const auto packet = classifyPacket(bytes);
    EXPECT_EQ(packet.type, 0x04);
    EXPECT_EQ(packet.parameter, 0x03);
}

TEST(R1PacketTest, StateNames)
{
    EXPECT_EQ(stateName(1), "ready");
    EXPECT_EQ(stateName(0), "menu");
    EXPECT_EQ(stateName(7), "unknown(7)");
    // The number is printed as unsigned decimal, so 0xFF reads 255 and not -1.
    EXPECT_EQ(stateName(255), "unknown(255)");
}

// The level is the first byte and a tail is ignored, so {42, 9} gives 42. The same bytes can mean
// something else to classifyPacket: {0} is an empty battery here but state 0 there.
TEST(R1PacketTest, StandardBatteryLevelIsAPercentOnly)
{
    const std::vector<std::uint8_t> full{100}, empty{0}, tooHigh{150}, withTail{42, 9};
    EXPECT_EQ(standardBatteryLevel(full), 100);
    EXPECT_EQ(standardBatteryLevel(empty), 0);
    EXPECT_EQ(standardBatteryLevel(withTail), 42);
    EXPECT_EQ(standardBatteryLevel(tooHigh), std::nullopt);
    EXPECT_EQ(standardBatteryLevel({}), std::nullopt);
}

TEST(R1PacketTest, HexTextsInBothCases)
{
    const std::vector<std::uint8_t> bytes{0x00, 0xAB, 0x0F};
    // Each byte keeps its leading zero, and the spaces stand only between bytes, with none at the
    // end.
    EXPECT_EQ(upperHex(bytes), "00 AB 0F");
    EXPECT_EQ(hexEncodedString(bytes), "00 ab 0f");
    EXPECT_EQ(upperHex({}), "");
}

} // namespace
} // namespace vorlen::r1
