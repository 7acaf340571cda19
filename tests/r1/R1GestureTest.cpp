/*
 * Pins how packet bytes decode into gestures and how gestures map to their raw texts. A table of
 * byte sequences runs through one parameterised test, where an empty optional means that the
 * packet holds no gesture. A separate test sends gestures to text and back, then fixes exact
 * spellings, so a rename made consistently in both directions still fails.
 */
#include "vorlen/r1/R1Gesture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorlen::r1 {
namespace {

struct ParseCase {
    std::vector<std::uint8_t> bytes;
    std::optional<R1Gesture> gesture;
};

class R1GestureParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(R1GestureParseTest, DecodesByTypeAndParameter)
{
    EXPECT_EQ(R1Gesture::parse(GetParam().bytes), GetParam().gesture);
}

// The edges lie in the third byte. Type 0x05 turns from up to down between 0x7F and 0x80, type
// 0x04 is a gesture for 1 and 2 but not for 0 or 3, and type 0x03 holds for 0x00 and 0x7A alike.
// Bytes after the third are ignored, while a packet cut off before it gives no gesture.
INSTANTIATE_TEST_SUITE_P(
    Packets, R1GestureParseTest,
    ::testing::Values(ParseCase{{0xFF, 0x03, 0x00}, R1Gesture::hold}, ParseCase{{0xFF, 0x03, 0x7A}, R1Gesture::hold},
                      ParseCase{{0xFF, 0x04, 0x01}, R1Gesture::singleTap},
                      ParseCase{{0xFF, 0x04, 0x02}, R1Gesture::doubleTap}, ParseCase{{0xFF, 0x04, 0x03}, std::nullopt},
                      ParseCase{{0xFF, 0x04, 0x00}, std::nullopt}, ParseCase{{0xFF, 0x05, 0x7F}, R1Gesture::swipeUp},
                      ParseCase{{0xFF, 0x05, 0x00}, R1Gesture::swipeUp},
                      ParseCase{{0xFF, 0x05, 0x80}, R1Gesture::swipeDown},
                      ParseCase{{0xFF, 0x05, 0xFF}, R1Gesture::swipeDown}, ParseCase{{0xFF, 0x04}, std::nullopt},
                      ParseCase{{}, std::nullopt}, ParseCase{{0xFE, 0x04, 0x01}, std::nullopt},
                      ParseCase{{0xFF, 0x06, 0x01}, std::nullopt}, ParseCase{{0xFF, 0x00, 0x00}, std::nullopt},
                      ParseCase{{0xFF, 0x04, 0x02, 0x55, 0x66}, R1Gesture::doubleTap}));

TEST(R1GestureTest, RawValuesRoundTripCaseSensitively)
{
    for (auto gesture :
         {R1Gesture::hold, R1Gesture::singleTap, R1Gesture::doubleTap, R1Gesture::swipeUp, R1Gesture::swipeDown})
        EXPECT_EQ(R1Gesture::fromRawValue(R1Gesture(gesture).rawValue()), R1Gesture(gesture));
    EXPECT_EQ(R1Gesture(R1Gesture::singleTap).rawValue(), "single_tap");
    EXPECT_EQ(R1Gesture(R1Gesture::swipeDown).rawValue(), "swipe_down");
    EXPECT_EQ(R1Gesture::fromRawValue("hold"), R1Gesture::hold);
    EXPECT_EQ(R1Gesture::fromRawValue("Single_Tap"), std::nullopt);
    // The name of the C++ constant is not accepted in place of the raw text.
    EXPECT_EQ(R1Gesture::fromRawValue("singleTap"), std::nullopt);
    EXPECT_EQ(R1Gesture::fromRawValue(""), std::nullopt);
}

} // namespace
} // namespace vorlen::r1
