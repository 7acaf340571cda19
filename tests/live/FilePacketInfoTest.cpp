/*
 * Checks how file packets are packed and parsed, and which of them are worth a log line. The tests
 * build a packet with a helper, pack it, damage single bytes of the frame and parse it again. Two
 * kinds of failure are kept apart: a frame of the wrong shape gives no packet, while a wrong sum
 * byte still gives one, marked invalid.
 */
#include "vorlen/live/wire/FilePacketInfo.hpp"
#include "vorlen/platform/Log.hpp"

#include <gtest/gtest.h>

namespace vorlen::live::Q417ProtocolUtils {
namespace {

FilePacketInfo packet(Bytes data, std::uint16_t index = 0, std::uint32_t fileSize = 0, std::string name = "IMG")
{
    FilePacketInfo p;
    p.fileType = CMD_TYPE_PHOTO;
    // Has to be read before data is moved from below. The cast keeps 16 bits, so data must stay
    // under 65536 bytes.
    p.packSize = static_cast<std::uint16_t>(data.size());
    p.packIndex = index;
    p.fileSize = fileSize;
    p.fileName = std::move(name);
    p.flags = 0x0102;
    p.data = std::move(data);
    return p;
}

TEST(FilePacketTest, LayoutAndRoundTrip)
{
    const auto empty = packFilePacket(packet({}));
    // All but the data takes 32 bytes. Data starts at 29, followed by the sum byte and two end
    // bytes.
    ASSERT_EQ(empty.size(), 32u);
    EXPECT_EQ(empty[29], 0x00); // sum of nothing
    EXPECT_EQ(empty[30], 0x24);
    EXPECT_EQ(empty[31], 0x24);
    const auto parsedEmpty = extractFilePacket(empty);
    ASSERT_TRUE(parsedEmpty);
    EXPECT_TRUE(parsedEmpty->isValid);
    EXPECT_TRUE(parsedEmpty->data.empty());

    Bytes data(800);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    const auto full = packFilePacket(packet(data, 3, 123456, "ABCDEFGHIJKLMNOP"));
    ASSERT_EQ(full.size(), 832u);
    const auto parsed = extractFilePacket(full);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->isValid);
    EXPECT_EQ(parsed->fileType, CMD_TYPE_PHOTO);
    EXPECT_EQ(parsed->packSize, 800);
    EXPECT_EQ(parsed->packIndex, 3);
    EXPECT_EQ(parsed->fileSize, 123456u);
    EXPECT_EQ(parsed->fileName, "ABCDEFGHIJKLMNOP"); // 16 bytes without a terminator
    EXPECT_EQ(parsed->flags, 0x0102);
    EXPECT_EQ(parsed->data, data);
}

TEST(FilePacketTest, SumByteAndSizesAreChecked)
{
    LogCapture log;
    const auto ffff = extractFilePacket(packFilePacket(packet({0xFF, 0xFF})));
    ASSERT_TRUE(ffff);
    // The sum keeps its low byte: 0xFF + 0xFF = 0x1FE, so 0xFE.
    EXPECT_EQ(ffff->verifyCode, 0xFE);
    EXPECT_TRUE(ffff->isValid);

    // The second argument replaces the computed sum, 1 + 2 = 3, with 0x0A.
    const auto bad = extractFilePacket(packFilePacket(packet({0x01, 0x02}), 0x0A));
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->isValid);
    EXPECT_TRUE(log.contains("Q417ProtocolUtils: File packet checksum failed. Expected: 0A, Calculated: 03"));

    auto shortFrame = packFilePacket(packet({}));
    shortFrame.pop_back();
    EXPECT_FALSE(extractFilePacket(shortFrame));
    EXPECT_TRUE(
        log.contains("Q417ProtocolUtils: File packet too short for data. Need: 32, Have: 31, packSize=0, pos=29"));

    EXPECT_FALSE(extractFilePacket(Bytes(30, 0x23)));
    auto noEnd = packFilePacket(packet({0x01}));
    noEnd.back() = 0x00;
    EXPECT_FALSE(extractFilePacket(noEnd));

    // The data size is big-endian whatever the link's text frames use: 01 00 declares 256 bytes, not 1.
    auto frame = packFilePacket(packet(Bytes(256, 0x01)));
    EXPECT_EQ(frame[3], 0x01);
    EXPECT_EQ(frame[4], 0x00);
    EXPECT_EQ(extractFilePacket(frame)->packSize, 256);
}

TEST(FilePacketTest, FileNameStopsAtZeroAndBadUtf8LeavesItEmpty)
{
    EXPECT_EQ(extractFilePacket(packFilePacket(packet({}, 0, 0, "abc")))->fileName, "abc");
    auto frame = packFilePacket(packet({}, 0, 0, "abc"));
    // Index 11 is the first byte of the name. The sum covers the data alone, so the packet stays
    // valid.
    frame[11] = 0xC3; // a lead byte followed by an ASCII letter
    const auto parsed = extractFilePacket(frame);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->fileName, "");
    EXPECT_TRUE(parsed->isValid);
}

TEST(FilePacketTest, WhichPacketsAreLogged)
{
    struct Case {
        std::uint32_t fileSize;
        std::uint16_t index;
        bool logged;
    };
    // The rows fit 800 bytes to a packet, rounded up. With two packets both are logged; 1601 bytes
    // make three, and the middle one is skipped. In the larger file multiples of 32 and the last
    // packet are logged: 800000 bytes make 1000 packets, so 999 is the last. An index past the
    // end, or a file size of 0, is logged too.
    const Case cases[] = {
        {1600, 0, true},    {1600, 1, true},    {1601, 0, true},     {1601, 1, false},
        {1601, 2, true},    {1601, 9, true},    {0, 5, true},        {800000, 31, false},
        {800000, 32, true}, {800000, 96, true}, {800000, 999, true}, {800000, 998, false},
    };
    for (const auto& c : cases) {
        FilePacketInfo p;
        p.fileSize = c.fileSize;
        p.packIndex = c.index;
        EXPECT_EQ(shouldLogFilePacket(p), c.logged) << c.fileSize << " " << c.index;
    }
}

} // namespace
} // namespace vorlen::live::Q417ProtocolUtils
