/*
 * Checks how microphone packets are split into Opus frames, using packets built byte by byte.
 * `entry` makes one length-prefixed entry and `packet` puts the body head and outer header around
 * the entries, so the length fields agree until a test edits the bytes. Bytes that are no packet
 * yield an empty optional, while a packet without usable frames still yields its type.
 */
#include "vorlen/nimo/NimoAudioParser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlen::nimo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An entry of length L whose header names Opus length P; entry byte i holds 0x40 + i.
Bytes entry(std::uint8_t length, std::uint8_t opusLength)
{
    // The length byte does not count itself, so `entry(12, 3)` takes 13 bytes.
    Bytes bytes{length};
    for (std::uint8_t i = 0; i < length; ++i)
        bytes.push_back(i == 3 ? opusLength : static_cast<std::uint8_t>(0x40 + i));
    return bytes;
}

Bytes packet(int type, std::uint16_t sequence, std::uint8_t count, const std::vector<Bytes>& entries)
{
    Bytes body{static_cast<std::uint8_t>(sequence & 0xFF), static_cast<std::uint8_t>(sequence >> 8), count, 0xEE};
    for (const Bytes& e : entries)
        body.insert(body.end(), e.begin(), e.end());
    // The declared size covers the 4-byte body head and the entries, not these 4 header bytes: one
    // `entry(12, 3)` gives 4 + 13 = 17.
    Bytes bytes{0x52, static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(body.size() & 0xFF),
                static_cast<std::uint8_t>(body.size() >> 8)};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

TEST(NimoAudioParserTest, NotMicrophonePackets)
{
    EXPECT_FALSE(NimoAudioParser::parse(Bytes{}));
    EXPECT_FALSE(NimoAudioParser::parse(Bytes{0x52, 3, 0}));
    EXPECT_FALSE(NimoAudioParser::parse(Bytes{0x53, 3, 0, 0}));
}

TEST(NimoAudioParserTest, EntriesAreTakenOrSkippedByTheirLengths)
{
    // Opus data starts after 8 header bytes, at 0x48. Length 7 is too short for that header, and
    // length 10 cannot hold 8 + 3 bytes, so both are skipped; length 8 holds an empty frame.
    const auto parsed =
        NimoAudioParser::parse(packet(3, 0x0102, 4, {entry(7, 0), entry(10, 3), entry(12, 3), entry(8, 0)}));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->type, NimoAudioParser::TYPE_OPUS_RIGHT);
    EXPECT_EQ(parsed->sequence, 0x0102);
    EXPECT_THAT(parsed->opusFrames, ElementsAre(ElementsAre(0x48, 0x49, 0x4A), IsEmpty()));
}

TEST(NimoAudioParserTest, SkippedEntriesCountTowardTheEntryCount)
{
    const auto parsed = NimoAudioParser::parse(packet(2, 1, 2, {entry(7, 0), entry(12, 3), entry(12, 3)}));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->opusFrames.size(), 1u);
}

TEST(NimoAudioParserTest, StopsWhereTheBodyEnds)
{
    EXPECT_EQ(NimoAudioParser::parse(packet(2, 1, 5, {entry(12, 3), entry(12, 3)}))->opusFrames.size(), 2u);

    Bytes overrun = packet(2, 1, 2, {entry(12, 3), entry(12, 3)});
    // Index 21 is the second length byte, after 4 header bytes, 4 body head bytes and the first
    // entry's 13.
    overrun[4 + 4 + 13] = 40; // the second entry claims more than the body holds
    EXPECT_EQ(NimoAudioParser::parse(overrun)->opusFrames.size(), 1u);
}

TEST(NimoAudioParserTest, PacketsWithoutFrames)
{
    Bytes truncated = packet(3, 9, 1, {entry(12, 3)});
    truncated.pop_back();
    // Sequence 0 is expected even where the packet carries 9, because the body is not read when it
    // is cut short, shorter than its 4-byte head or of another type.
    const std::vector<std::pair<Bytes, int>> cases{
        {truncated, 3},
        {Bytes{0x52, 1, 0, 0}, 1},
        {Bytes{0x52, 0, 0, 0}, 0},
        {packet(4, 9, 1, {entry(12, 3)}), 4},
        {Bytes{0x52, 2, 3, 0, 1, 2, 1}, 2},
    };
    for (const auto& [bytes, type] : cases) {
        const auto parsed = NimoAudioParser::parse(bytes);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, (NimoAudioParser::Packet{type, 0, {}}));
    }
}

TEST(NimoAudioParserTest, TrailingBytesAfterTheBodyAreIgnored)
{
    Bytes bytes = packet(2, 1, 1, {entry(12, 3)});
    bytes.insert(bytes.end(), {1, 2, 3});
    EXPECT_EQ(NimoAudioParser::parse(bytes)->opusFrames.size(), 1u);
}

TEST(NimoAudioParserTest, StartAndStopCommands)
{
    EXPECT_THAT(NimoAudioParser::command(true), ElementsAre(0x52, 1, 0, 0));
    EXPECT_THAT(NimoAudioParser::command(false), ElementsAre(0x52, 0, 0, 0));
}

} // namespace
} // namespace vorlen::nimo
