/*
 * Checks the pure functions that turn settings, texts and notes into the bytes sent to the
 * glasses. Some functions limit a value and others lay out a packet, and the tests pin down which
 * of the two does the limiting. The packets are compared byte by byte, and the remaining cases
 * cover length fields of one byte, where a value wraps, is cut or makes the call give nothing.
 */
#include "vorlen/g1/G1DisplayPackets.hpp"
#include "vorlen/g1/G1QuickNotes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vorlen::g1 {
namespace {

using ::testing::ElementsAre;

TEST(G1DisplayPacketsTest, BrightnessPercentMapsOntoTheDeviceLevels)
{
    struct Case {
        std::int64_t percent;
        int level;
    };
    // The percentage is limited to 0..100, scaled to 41 levels and rounded down: 50 gives 20.5 and
    // so 20, 99 gives 40.59 and so 40, and 2 gives 0.82 and so 0.
    for (const Case c :
         {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{3, 1}, Case{10, 4}, Case{25, 10}, Case{50, 20}, Case{75, 30},
          Case{99, 40}, Case{100, 41}, Case{150, 41}, Case{-20, 0}, Case{-5, 0}, Case{250, 41}})
        EXPECT_EQ(brightnessLevel(c.percent), c.level) << c.percent;
    EXPECT_THAT(brightnessPacket(20, false), ElementsAre(0x01, 0x14, 0x00));
    EXPECT_THAT(brightnessPacket(41, true), ElementsAre(0x01, 0x29, 0x01));
    // The raw level is capped once more.
    EXPECT_THAT(brightnessPacket(200, false), ElementsAre(0x01, 0x29, 0x00));
}

TEST(G1DisplayPacketsTest, SettingsPackets)
{
    EXPECT_EQ(headUpAngle(-1), 0);
    EXPECT_EQ(headUpAngle(30), 30);
    EXPECT_EQ(headUpAngle(75), 60);
    // This packet takes the angle as it comes, 90 as 0x5A; the limit of 0..60 is applied by
    // headUpAngle beforehand.
    EXPECT_THAT(headUpAnglePacket(90), ElementsAre(0x0B, 0x5A, 0x01));
    EXPECT_THAT(micPacket(true), ElementsAre(0x0E, 0x01));
    EXPECT_THAT(micPacket(false), ElementsAre(0x0E, 0x00));
    EXPECT_THAT(silentModePacket(true), ElementsAre(0x03, 0x0C, 0x00));
    EXPECT_THAT(silentModePacket(false), ElementsAre(0x03, 0x0A, 0x00));
    EXPECT_THAT(exitPacket(), ElementsAre(0x18));
    EXPECT_THAT(dashboardPositionPacket(1, 4, 2), ElementsAre(0x26, 0x08, 0x00, 0x01, 0x02, 0x01, 0x04, 0x02));
    // Height may be 0 in the packet but depth starts at 1, so a depth of 0 is raised; the upper
    // limits are 8 and 9.
    EXPECT_THAT(dashboardPositionPacket(7, 0, 0), ElementsAre(0x26, 0x08, 0x00, 0x07, 0x02, 0x01, 0x00, 0x01));
    EXPECT_THAT(dashboardPositionPacket(7, 12, 12), ElementsAre(0x26, 0x08, 0x00, 0x07, 0x02, 0x01, 0x08, 0x09));
    EXPECT_EQ(nextGlobalCounter(254), 255);
    EXPECT_EQ(nextGlobalCounter(255), 0);
    // Store values clamp into a byte before the ranges apply: -1 and 300 never wrap to 255 and 44.
    EXPECT_EQ(dashboardByte(-1), 0);
    EXPECT_EQ(dashboardByte(300), 255);
    EXPECT_EQ(dashboardByte(5), 5);
}

TEST(G1DisplayPacketsTest, SingleTextPacketCarriesTheWholeText)
{
    EXPECT_THAT(singleTextPacket("Hi"), ElementsAre(0x4E, 0x00, 0x01, 0x00, 0x71, 0x00, 0x00, 0x01, 0x01, 0x48, 0x69));
    EXPECT_EQ(singleTextPacket("").size(), 9u);
    EXPECT_EQ(singleTextPacket(std::string(300, 'x')).size(), 309u);
}

TEST(G1DisplayPacketsTest, QuickNotePackets)
{
    EXPECT_THAT(quickNoteOpeningPacket(), ElementsAre(0x1E, 0x10, 0x00, 0xE0, 0x03, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00,
                                                      0x01, 0x00, 0x01, 0x00, 0x00));
    // The second byte is the whole packet length: 25 fixed bytes and 2 of text make 0x1B. The
    // fourth is the low byte of the time, and the text length stands at index 23.
    EXPECT_THAT(quickNotePacket(2, "Hi", 1'000'000'255),
                ElementsAre(0x1E, 0x1B, 0x00, 0xFF, 0x03, 0x01, 0x00, 0x01, 0x00, 0x02, 0x01, 0x0B, 0x51, 0x75, 0x69,
                            0x63, 0x6B, 0x20, 0x4E, 0x6F, 0x74, 0x65, 0x32, 0x02, 0x00, 0x48, 0x69));
    const auto empty = quickNotePacket(1, "", 1'000'000'000);
    EXPECT_EQ(empty.size(), 25u);
    EXPECT_EQ(empty[1], 25);
    EXPECT_EQ(empty[3], 0x00);
    EXPECT_EQ(empty[23], 0);
    // Only the low byte of the length is kept: 25 + 231 = 256 becomes 0x00 and 25 + 255 = 280
    // becomes 0x18.
    EXPECT_EQ(quickNotePacket(1, std::string(231, 'x'), 0)[1], 0x00);
    EXPECT_EQ(quickNotePacket(1, std::string(255, 'x'), 0)[1], 0x18);
}

// The text length is one byte: a longer text is cut to 255 bytes, never inside a character.
TEST(G1DisplayPacketsTest, LongQuickNoteIsCutAtACharacterBoundary)
{
    std::string text(254, 'x');
    // Each of these characters takes two bytes, so the first would end at byte 256, one past the
    // limit, and is left out whole.
    text += "\u00E9\u00E9";
    const auto packet = quickNotePacket(1, text, 0);
    EXPECT_EQ(packet[23], 254);
    EXPECT_EQ(packet.size(), 25u + 254u);
    EXPECT_EQ(packet.back(), 'x');
}

TEST(G1DisplayPacketsTest, CountedChunksAndCharacterBoundaries)
{
    // A piece holds 176 bytes behind a header of three, so 177 bytes need a second packet with one
    // byte in it. The count is a single byte: 255 full pieces still fit, one byte more gives
    // nothing at all.
    const Bytes bytes(177, 0x41);
    const auto chunks = countedChunks(bytes, 0x04, false);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].size(), 179u);
    EXPECT_THAT(chunks[1], ElementsAre(0x04, 0x02, 0x01, 0x41));
    EXPECT_TRUE(countedChunks(Bytes{}, 0x04, false).empty());
    EXPECT_EQ(countedChunks(Bytes(255 * 176, 0), 0x4B, true).size(), 255u);
    EXPECT_TRUE(countedChunks(Bytes(255 * 176 + 1, 0), 0x4B, true).empty());
    // Byte 3 falls inside the two-byte character, so the prefix ends in front of it.
    EXPECT_EQ(utf8PrefixLength("ab\u00E9", 3), 2u);
    EXPECT_EQ(utf8PrefixLength("ab\u00E9", 4), 4u);
    EXPECT_EQ(utf8PrefixLength("ab", 10), 2u);
}

} // namespace
} // namespace vorlen::g1
