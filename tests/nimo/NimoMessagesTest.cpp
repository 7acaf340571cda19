/*
 * Checks the parsers that turn received bytes into readings, actions and version strings. Each
 * takes a plain byte range and keeps no state, so the tests call them directly with literal input.
 * Input too short for a battery reading, heartbeat or packed version gives no value, and longer
 * battery and heartbeat data is accepted with the excess ignored.
 */
#include "vorlen/nimo/NimoMessages.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlen::nimo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace NimoMessages;
using Kind = InputAction::Kind;

// Copies the characters without a terminating zero. A view made from a literal ends at its first
// zero byte, so input with zeros is given as a byte list or padded afterwards.
Bytes text(std::string_view value)
{
    return Bytes(value.begin(), value.end());
}

// The first two bytes are the levels and the next two the charging flags. 80 and 40 give 40. One
// flag equal to 1 is enough for charging, but 2 and 255 do not count. Levels are not capped: 255
// and 200 give 200.
TEST(NimoMessagesTest, BatteryTakesTheWeakerArmAndChargingOnlyAtOne)
{
    const auto reading = battery(Bytes{80, 40, 1, 0});
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->level(), 40);
    EXPECT_TRUE(reading->charging());
    EXPECT_FALSE(battery(Bytes{80, 90, 2, 255})->charging());
    EXPECT_EQ(battery(Bytes{255, 200, 0, 1, 9})->level(), 200);
    EXPECT_FALSE(battery(Bytes{80, 40, 1}));
}

// Bytes 8 and 9 alone decide the two flags, and a nonzero value such as 5 counts as true.
TEST(NimoMessagesTest, HeartbeatNeedsTenBytes)
{
    EXPECT_EQ(heartbeat(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1, 0}), (Heartbeat{true, false}));
    EXPECT_EQ(heartbeat(Bytes{9, 9, 9, 9, 9, 9, 9, 9, 0, 5, 7}), (Heartbeat{false, true}));
    EXPECT_FALSE(heartbeat(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

// Touch codes 3 to 5 repeat 16 higher, as 19 to 21, with the same gestures. Ignored codes are
// known but do nothing, and are kept apart from unknown ones.
TEST(NimoMessagesTest, InputTable)
{
    const std::vector<std::pair<int, InputAction>> cases{
        {1, {Kind::headUp, {}}},           {2, {Kind::headDown, {}}},         {3, {Kind::touch, "single_tap"}},
        {19, {Kind::touch, "single_tap"}}, {4, {Kind::touch, "double_tap"}},  {20, {Kind::touch, "double_tap"}},
        {5, {Kind::touch, "long_press"}},  {21, {Kind::touch, "long_press"}}, {6, {Kind::ignored, {}}},
        {7, {Kind::ignored, {}}},          {22, {Kind::ignored, {}}},         {23, {Kind::ignored, {}}},
        {8, {Kind::unknown, {}}},          {0, {Kind::unknown, {}}},          {24, {Kind::unknown, {}}},
    };
    for (const auto& [code, action] : cases)
        EXPECT_EQ(input(code), action) << code;
}

// Four bytes form a low-byte-first 32-bit number, split from the top into 4, 7, 9 and 12 bits. 05
// 30 64 12 is 0x12643005: 1, then 19, 67 and 5. All bits set give each part's maximum.
TEST(NimoMessagesTest, PackedVersion)
{
    EXPECT_EQ(packedVersion(Bytes{0x01, 0x10, 0x20, 0x00}), "0.1.1.1");
    EXPECT_EQ(packedVersion(Bytes{0x05, 0x30, 0x64, 0x12}), "1.19.67.5");
    EXPECT_EQ(packedVersion(Bytes{0, 0, 0, 0}), "0.0.0.0");
    EXPECT_EQ(packedVersion(Bytes{0xFF, 0xFF, 0xFF, 0xFF}), "15.127.511.4095");
    EXPECT_FALSE(packedVersion(Bytes{1, 2, 3}));
}

// Trailing zeros go first, then whitespace at both ends, Unicode spaces included; inner spaces and
// zeros stay. Malformed UTF-8, cut short or overlong, gives an empty string rather than a partial
// one.
TEST(NimoMessagesTest, DetailVersion)
{
    Bytes padded = text(" V1.4.2-beta \n");
    padded.insert(padded.end(), 4, 0);
    EXPECT_EQ(detailVersion(padded), "V1.4.2-beta");
    EXPECT_EQ(detailVersion(text("NIMO\xE2\x80\x83"
                                 "Ä")),
              "NIMO\xE2\x80\x83"
              "Ä");
    EXPECT_EQ(detailVersion(text("\xC2\xA0v2\xE2\x80\x83")), "v2");
    EXPECT_EQ(detailVersion(text("v\xC3")), "");
    EXPECT_EQ(detailVersion(text("v\xC0\xAF")), "");
    EXPECT_EQ(detailVersion(Bytes{0, 0}), "");
    EXPECT_EQ(detailVersion(Bytes{'a', 0, 'b', 0}), std::string("a\0b", 3));
}

// Looks at bytes 8 and 9, the command and key behind the transport header, so ten bytes are the
// minimum. The header itself is left at zero here and is not checked.
TEST(NimoMessagesTest, CanvasResponsesAreCommandSevenWithKeysOneThreeFour)
{
    Bytes notification(10, 0);
    notification[8] = 7;
    for (const auto& [key, canvas] : std::vector<std::pair<int, bool>>{{1, true}, {3, true}, {4, true}, {2, false}}) {
        notification[9] = static_cast<std::uint8_t>(key);
        EXPECT_EQ(isCanvasResponse(notification), canvas) << key;
    }
    notification[9] = 1;
    EXPECT_FALSE(isCanvasResponse(std::span(notification).first(9)));
    notification[8] = 6;
    EXPECT_FALSE(isCanvasResponse(notification));
}

} // namespace
} // namespace vorlen::nimo
