/*
 * Checks the bytes of the glasses' commands in two halves. The first calls the payload helpers
 * directly and looks at clamping, field offsets and cuts in UTF-8 text. The second takes finished
 * frames, turns them back into command, key, payload and acknowledgement flag through read() and
 * readAll(), and compares those in sending order. Both halves use the same deviceTime bytes.
 */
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
    // The level is percent * 16 / 100 rounded to the nearest, then held within 0 to 16: 3 gives
    // 0.48 and so 0, 4 gives 0.64 and so 1, 97 gives 15.52 and so 16.
    const std::vector<std::pair<int, int>> cases{{50, 8},   {3, 0},  {4, 1},   {97, 16}, {100, 16},
                                                 {150, 16}, {40, 6}, {-20, 0}, {0, 0}};
    for (const auto& [percent, level] : cases)
        EXPECT_EQ(brightnessLevel(percent), level) << percent;
}

// Nine bytes that fill record[52] to record[60] and are also the whole payload of the set-time
// command, unchanged in both.
const std::array<std::uint8_t, 9> deviceTime{0xEA, 0x07, 1, 15, 17, 30, 0, 4, 22};

// The fill constructor of std::string repeats a single char, so a multi-byte character needs this
// loop.
std::string repeated(std::string_view unit, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += unit;
    return text;
}

// The length follows the time, low byte first. A full content of 256 bytes is stored as 0, 1, so
// reading one byte alone would give 0.
int contentLength(const std::array<std::uint8_t, NOTIFICATION_RECORD_SIZE>& record)
{
    return record[61] | (record[62] << 8);
}

TEST(NimoCommandPayloadsTest, EmptyTextsLeaveOnlyIdAndTime)
{
    // The id has one byte and is clamped, not wrapped: 300 becomes 255 and, below, -4 becomes 0.
    // Comparing the whole record also proves that the unused title, length and content bytes are
    // zero.
    const auto record = notificationRecord(300, "", "", deviceTime);
    std::array<std::uint8_t, NOTIFICATION_RECORD_SIZE> expected{};
    expected[0] = 255;
    std::copy(deviceTime.begin(), deviceTime.end(), expected.begin() + 52);
    EXPECT_EQ(record, expected);
    EXPECT_EQ(notificationRecord(-4, "", "", deviceTime)[0], 0);
}

TEST(NimoCommandPayloadsTest, TitleIsCutAtACharacterBoundary)
{
    // The title field is record[1] to record[51], 51 bytes, so nine of the 60 letters are dropped
    // and the time at 52 stays intact.
    const auto ascii = notificationRecord(7, std::string(60, 'T'), "", deviceTime);
    EXPECT_TRUE(std::all_of(ascii.begin() + 1, ascii.begin() + 52, [](auto b) { return b == 'T'; }));
    EXPECT_EQ(ascii[52], deviceTime[0]);

    // "é" takes the 51st and 52nd bytes.
    const auto split = notificationRecord(7, std::string(50, 'T') + "\xC3\xA9" + "x", "", deviceTime);
    // Only one byte is left for the two-byte character, so it is dropped whole and a zero stands
    // in its place. The "x" after it isn't moved up.
    EXPECT_EQ(split[50], 'T');
    EXPECT_EQ(split[51], 0);
}

TEST(NimoCommandPayloadsTest, ContentLengthCountsTheBytesWritten)
{
    const auto ascii = notificationRecord(1, "t", std::string(300, 'c'), deviceTime);
    EXPECT_EQ(contentLength(ascii), 256);
    EXPECT_EQ(ascii[63 + 255], 'c');

    // Two letters and 84 three-byte characters make 2 + 252 = 254 bytes; one more would need 257
    // of the 256. The length counts what was written, and the last two bytes stay zero.
    const auto wide = notificationRecord(1, "t", "ab" + repeated("\xE2\x82\xAC", 100), deviceTime);
    EXPECT_EQ(contentLength(wide), 254);
    EXPECT_EQ(wide[63 + 253], 0xAC);
    EXPECT_EQ(wide[63 + 254], 0);
    EXPECT_EQ(wide[63 + 255], 0);

    EXPECT_EQ(contentLength(notificationRecord(1, "", "hello", deviceTime)), 5);
}

TEST(NimoCommandPayloadsTest, WriteUtf8PaddedKeepsTheBufferAndItsLength)
{
    // The nines reveal stray writes. With a limit of 4 one three-byte character fits, and the
    // spare byte at index 4 keeps its 9. Next, the end of the buffer cuts the limit of 10 to 2
    // bytes, and an offset beyond the end writes nothing.
    std::array<std::uint8_t, 6> buffer{9, 9, 9, 9, 9, 9};
    EXPECT_EQ(writeUtf8Padded(buffer, 1, "\xE2\x82\xAC\xE2\x82\xAC", 4), 3u);
    EXPECT_THAT(buffer, ::testing::ElementsAre(9, 0xE2, 0x82, 0xAC, 9, 9));
    EXPECT_EQ(writeUtf8Padded(buffer, 4, "abcdef", 10), 2u);
    EXPECT_EQ(writeUtf8Padded(buffer, 9, "abc", 10), 0u);
    EXPECT_THAT(buffer, ::testing::ElementsAre(9, 0xE2, 0x82, 0xAC, 'a', 'b'));
}

} // namespace
} // namespace vorlen::nimo

namespace vorlen::nimo {
namespace {

using namespace NimoCommandPayloads;
using ::testing::ElementsAre;

// Command, key, payload and the transport's acknowledgement flag of a command frame.
struct Command {
    int cmd;
    int key;
    Bytes payload;
    // Defaults to true so that expected values name the flag only where no acknowledgement is
    // asked for, as with the phone type.
    bool needsAck = true;
    bool operator==(const Command&) const = default;
};

Command read(const Bytes& frame)
{
    const auto decoded = NimoFrameCodec::decode(frame);
    EXPECT_TRUE(decoded);
    EXPECT_EQ(decoded->index, 0);
    // Outgoing bodies have a 4-byte header, so the decoder's "status" is the first payload byte.
    Bytes payload(frame.begin() + 12, frame.end());
    // The body starts at byte 8 with command, key and a two-byte length, low byte first, which
    // must equal the bytes that really follow from 12 on.
    EXPECT_EQ(frame[10] | (frame[11] << 8), static_cast<int>(payload.size()));
    return {frame[8], frame[9], payload, decoded->transportStatus == 0x02};
}

std::vector<Command> readAll(const std::vector<Bytes>& frames)
{
    std::vector<Command> commands;
    for (const auto& frame : frames)
        commands.push_back(read(frame));
    return commands;
}

TEST(NimoCommandFramesTest, Brightness)
{
    // With the flag true no level follows. With it false, key 14 is cleared before key 2 sets the
    // level, and ElementsAre checks that order.
    EXPECT_THAT(readAll(brightnessFrames(40, true)), ElementsAre(Command{3, 14, {1}}));
    EXPECT_THAT(readAll(brightnessFrames(40, false)), ElementsAre(Command{3, 14, {0}}, Command{3, 2, {6}}));
    EXPECT_THAT(readAll(brightnessFrames(150, false)), ElementsAre(Command{3, 14, {0}}, Command{3, 2, {16}}));
    EXPECT_THAT(readAll(brightnessFrames(-20, false)), ElementsAre(Command{3, 14, {0}}, Command{3, 2, {0}}));
}

TEST(NimoCommandFramesTest, DisplayPositionAndSilentMode)
{
    // Values out of range are clamped, not refused: 12 becomes 10, -1 becomes 0, and the angle
    // stays within 0 to 90.
    EXPECT_THAT(readAll(dashboardPositionFrames(12, -1)), ElementsAre(Command{3, 23, {10}}, Command{3, 3, {0}}));
    EXPECT_THAT(readAll(dashboardPositionFrames(5, 2)), ElementsAre(Command{3, 23, {5}}, Command{3, 3, {2}}));
    EXPECT_THAT(readAll(headUpAngleFrames(120)), ElementsAre(Command{3, 13, {1}}, Command{3, 4, {1, 90}}));
    EXPECT_THAT(readAll(headUpAngleFrames(-5)), ElementsAre(Command{3, 13, {1}}, Command{3, 4, {1, 0}}));
    EXPECT_EQ(read(silentModeFrame(true)), (Command{3, 15, {1}}));
    EXPECT_EQ(read(silentModeFrame(false)), (Command{3, 15, {0}}));
}

TEST(NimoCommandFramesTest, QueriesAndHandshakeFrames)
{
    EXPECT_EQ(batteryQueryFrame(), NimoFrameCodec::encodeFrame(2, 6));
    EXPECT_THAT(readAll(versionQueryFrames()), ElementsAre(Command{2, 10, {}}, Command{2, 11, {}}));
    EXPECT_EQ(read(twsQueryFrame()), (Command{2, 22, {}}));
    EXPECT_EQ(read(setTimeFrame(deviceTime)), (Command{3, 1, Bytes(deviceTime.begin(), deviceTime.end())}));
    EXPECT_EQ(read(phoneTypeFrame()), (Command{3, 20, {1}, false}));
    EXPECT_EQ(read(menuLanguageFrame()), (Command{3, 36, {1}}));
    EXPECT_EQ(read(factoryResetFrame()), (Command{8, 3, {}}));
}

} // namespace
} // namespace vorlen::nimo
