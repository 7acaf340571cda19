#include "vorlen/nimo/NimoCommandPayloads.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vorlen::nimo {
namespace {

using namespace NimoCommandPayloads;

TEST(NimoCommandPayloadsTest, BrightnessScalesToSixteenStepsAndClamps)
{
    const std::vector<std::pair<int, int>> cases{{50, 8},   {3, 0},  {4, 1},   {97, 16}, {100, 16},
                                                 {150, 16}, {40, 6}, {-20, 0}, {0, 0}};
    for (const auto& [percent, level] : cases)
        EXPECT_EQ(brightnessLevel(percent), level) << percent;
}

const std::array<std::uint8_t, 9> deviceTime{0xEA, 0x07, 1, 15, 17, 30, 0, 4, 22};

std::string repeated(std::string_view unit, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += unit;
    return text;
}

int contentLength(const std::array<std::uint8_t, NOTIFICATION_RECORD_SIZE>& record)
{
    return record[61] | (record[62] << 8);
}

TEST(NimoCommandPayloadsTest, EmptyTextsLeaveOnlyIdAndTime)
{
    const auto record = notificationRecord(300, "", "", deviceTime);
    std::array<std::uint8_t, NOTIFICATION_RECORD_SIZE> expected{};
    expected[0] = 255;
    std::copy(deviceTime.begin(), deviceTime.end(), expected.begin() + 52);
    EXPECT_EQ(record, expected);
    EXPECT_EQ(notificationRecord(-4, "", "", deviceTime)[0], 0);
}

TEST(NimoCommandPayloadsTest, TitleIsCutAtACharacterBoundary)
{
    const auto ascii = notificationRecord(7, std::string(60, 'T'), "", deviceTime);
    EXPECT_TRUE(std::all_of(ascii.begin() + 1, ascii.begin() + 52, [](auto b) { return b == 'T'; }));
    EXPECT_EQ(ascii[52], deviceTime[0]);

    // "é" takes the 51st and 52nd bytes.
    const auto split = notificationRecord(7, std::string(50, 'T') + "\xC3\xA9" + "x", "", deviceTime);
    EXPECT_EQ(split[50], 'T');
    EXPECT_EQ(split[51], 0);
}

TEST(NimoCommandPayloadsTest, ContentLengthCountsTheBytesWritten)
{
    const auto ascii = notificationRecord(1, "t", std::string(300, 'c'), deviceTime);
    EXPECT_EQ(contentLength(ascii), 256);
    EXPECT_EQ(ascii[63 + 255], 'c');

    const auto wide = notificationRecord(1, "t", "ab" + repeated("\xE2\x82\xAC", 100), deviceTime);
    EXPECT_EQ(contentLength(wide), 254);
    EXPECT_EQ(wide[63 + 253], 0xAC);
    EXPECT_EQ(wide[63 + 254], 0);
    EXPECT_EQ(wide[63 + 255], 0);

    EXPECT_EQ(contentLength(notificationRecord(1, "", "hello", deviceTime)), 5);
}

TEST(NimoCommandPayloadsTest, WriteUtf8PaddedKeepsTheBufferAndItsLength)
{
    std::array<std::uint8_t, 6> buffer{9, 9, 9, 9, 9, 9};
    EXPECT_EQ(writeUtf8Padded(buffer, 1, "\xE2\x82\xAC\xE2\x82\xAC", 4), 3u);
    EXPECT_THAT(buffer, ::testing::ElementsAre(9, 0xE2, 0x82, 0xAC, 9, 9));
    EXPECT_EQ(writeUtf8Padded(buffer, 4, "abcdef", 10), 2u);
    EXPECT_EQ(writeUtf8Padded(buffer, 9, "abc", 10), 0u);
    EXPECT_THAT(buffer, ::testing::ElementsAre(9, 0xE2, 0x82, 0xAC, 'a', 'b'));
}

} // namespace
} // namespace vorlen::nimo
