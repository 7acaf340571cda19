/*
 * Checks the parsing of incoming LC3 audio packets and the command that switches custom audio
 * sending. A packet is a 0xF1 byte, a sequence byte and then the frames; the parser returns either
 * the packet or an error whose message is the log line.
 */
#include "vorlen/live/wire/VorlenLiveAudioWire.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <vector>

namespace vorlen::live::VorlenLiveAudioWire {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Lc3PacketTest, HeaderSequenceAndFrames)
{
    Bytes packet{0xF1, 0xFF};
    packet.insert(packet.end(), 80, 0x11);
    const auto parsed = parseLc3Packet(packet);
    ASSERT_TRUE(std::holds_alternative<Lc3Packet>(parsed));
    const auto& p = std::get<Lc3Packet>(parsed);
    EXPECT_EQ(p.sequence, 0xFF);
    EXPECT_EQ(p.frames.size(), 80u);
    // The frames point into the caller's buffer instead of being copied, so the buffer must
    // outlive the parsed packet.
    EXPECT_EQ(p.frames.data(), packet.data() + 2);

    // No frames at all is still a packet; the device manager judges the payload.
    const Bytes bare{0xF1, 0x07};
    ASSERT_TRUE(std::holds_alternative<Lc3Packet>(parseLc3Packet(bare)));
    EXPECT_TRUE(std::get<Lc3Packet>(parseLc3Packet(bare)).frames.empty());
}

TEST(Lc3PacketTest, ShortOrWronglyHeadedPacketsAreRefusedWithTheirLogLine)
{
    const Bytes one{0xF1};
    const auto shortPacket = parseLc3Packet(one);
    ASSERT_TRUE(std::holds_alternative<Lc3PacketError>(shortPacket));
    EXPECT_EQ(std::get<Lc3PacketError>(shortPacket).message(), "LIVE: Invalid LC3 audio packet: too short (1 bytes)");
    // An empty packet takes the same path as a single byte: the length is checked before the
    // header is read.
    EXPECT_EQ(std::get<Lc3PacketError>(parseLc3Packet({})).message(),
              "LIVE: Invalid LC3 audio packet: too short (0 bytes)");

    // Three bytes are long enough, so this packet fails on its first byte alone.
    const Bytes wrong{0x0A, 0x01, 0x02};
    const auto badHeader = parseLc3Packet(wrong);
    ASSERT_TRUE(std::holds_alternative<Lc3PacketError>(badHeader));
    EXPECT_EQ(std::get<Lc3PacketError>(badHeader).message(), "LIVE: Invalid LC3 packet header: 0x0A");
}

TEST(EnableCustomAudioTxTest, BodyIsACompactJsonText)
{
    // "B" holds JSON as text without spaces, not a nested object, so it is compared as a string.
    EXPECT_EQ(enableCustomAudioTxCommand(true),
              (nlohmann::json{{"C", "enable_custom_audio_tx"}, {"B", "{\"enable\":true}"}}));
    EXPECT_EQ(enableCustomAudioTxCommand(false)["B"], "{\"enable\":false}");
    EXPECT_FALSE(enableCustomAudioTxCommand(false).contains("V"));
}

} // namespace
} // namespace vorlen::live::VorlenLiveAudioWire
