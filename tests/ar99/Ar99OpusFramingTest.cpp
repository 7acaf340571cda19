/*
 * Checks how the framer cuts a byte stream into 48-byte frames, finds its place again after noise
 * and reports what it did. Each chunk goes in through handleChunk(), which returns the decoded
 * blocks, while the log lines and counters show the path taken. A stub decoder fills each block
 * with the packet's first byte, so the tests can tell which frames came out and in what order.
 * Bytes, counters and the unstable mark last from one chunk to the next until reset().
 */
#include "vorlen/ar99/Ar99OpusFraming.hpp"

#include "Hex.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlen::ar99 {
namespace {

using test::hex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// A frame whose packet starts with `tag`; the stand-in decoder fails packets that start with 0xFF.
Bytes frame(std::uint8_t tag)
{
    Bytes bytes = hex("00 00 00 28 01 02 03 04");
    bytes.push_back(tag);
    bytes.resize(Ar99OpusFramer::frameBytes, 0x55);
    return bytes;
}

Bytes joinedFrames(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Refuses a packet that is not exactly 40 bytes, so a wrong cut by the framer shows up as a decode
// failure.
std::optional<Bytes> standIn(std::span<const std::uint8_t> packet)
{
    if (packet.size() != 40 || packet[0] == 0xFF)
        return std::nullopt;
    return Bytes(640, packet[0]);
}

class Ar99OpusFramerTest : public ::testing::Test {
protected:
    // Reduces each block to its first byte, which is the tag given to frame().
    std::vector<std::uint8_t> tags(const std::vector<Bytes>& blocks)
    {
        std::vector<std::uint8_t> out;
        for (const auto& block : blocks) {
            EXPECT_EQ(block.size(), 640u);
            out.push_back(block.front());
        }
        return out;
    }

    std::vector<std::string> logs;
    Ar99OpusFramer framer{standIn, [this](const std::string& line) { logs.push_back(line); }};
};

TEST_F(Ar99OpusFramerTest, OneCleanFrameDecodesSilently)
{
    EXPECT_THAT(tags(framer.handleChunk(frame(1))), ElementsAre(1));
    EXPECT_THAT(logs, IsEmpty());
    EXPECT_EQ(framer.totalFrameCount, 1);
}

TEST_F(Ar99OpusFramerTest, TwoFramesInOneNotification)
{
    // Two frames in one chunk are enough to log a summary: 2 * 48 = 96 bytes in and 2 * 640 = 1280
    // bytes out.
    EXPECT_THAT(tags(framer.handleChunk(joinedFrames({frame(1), frame(2)}))), ElementsAre(1, 2));
    ASSERT_THAT(logs, SizeIs(1));
    EXPECT_EQ(logs[0], "AR99 Opus decode summary notify#=1 inLen=96 pcmFrames=2 pcmBytesOut=1280 decodeFail=0 "
                       "headerMismatch=0 skipPayload=0 bufRemain=0 totals={frames=2,fail=0,headerMismatch=0,"
                       "shortChunk=0,resyncDropBytes=0}");
}

TEST_F(Ar99OpusFramerTest, AFrameSplitOverTwoNotifications)
{
    const auto f = frame(7);
    EXPECT_THAT(framer.handleChunk(std::span(f).first(20)), IsEmpty());
    ASSERT_THAT(logs, SizeIs(1));
    EXPECT_THAT(logs[0], HasSubstr("pcmFrames=0"));
    EXPECT_THAT(logs[0], HasSubstr("bufRemain=20"));
    // The 20 bytes kept and these 28 complete the frame. Both chunks are shorter than a frame,
    // hence shortChunk=2.
    EXPECT_THAT(tags(framer.handleChunk(std::span(f).subspan(20))), ElementsAre(7));
    ASSERT_THAT(logs, SizeIs(2));
    EXPECT_THAT(logs[1], HasSubstr("inLen=28 pcmFrames=1"));
    EXPECT_THAT(logs[1], HasSubstr("shortChunk=2"));
}

TEST_F(Ar99OpusFramerTest, GarbageBeforeAFrameShiftsAndMarksTheStreamUnstable)
{
    // The buffer holds 5 + 48 = 53 bytes when the shift is logged, before the noise is removed.
    EXPECT_THAT(tags(framer.handleChunk(joinedFrames({hex("01 02 03 04 05"), frame(3)}))), ElementsAre(3));
    ASSERT_THAT(logs, SizeIs(2));
    EXPECT_EQ(logs[0], "AR99 Opus resync shift notify#=1 dropBytes=5 bufLen=53 droppedHex=01 02 03 04 05");
    EXPECT_THAT(logs[1], HasSubstr("headerMismatch=1"));
    // Until a reset, even clean frames log their summary.
    framer.handleChunk(frame(4));
    EXPECT_THAT(logs, SizeIs(3));
    // reset() takes the decoder anew, ends the unstable mark and restarts the counters, so the
    // next notification is number 1.
    framer.reset(standIn);
    framer.handleChunk(frame(5));
    EXPECT_THAT(logs, SizeIs(3));
    EXPECT_EQ(framer.totalNotifyCount, 1);
}

TEST_F(Ar99OpusFramerTest, BytesWithoutAPrefixKeepTheirLastThree)
{
    // The prefix is four bytes long, so up to three bytes at the end may be the start of one. Of
    // the ten bytes here, seven go and three stay.
    EXPECT_THAT(framer.handleChunk(hex("11 12 13 14 15 16 17 18 19 1A")), IsEmpty());
    ASSERT_THAT(logs, SizeIs(2));
    EXPECT_EQ(logs[0], "AR99 Opus resync drop(no header) notify#=1 dropBytes=7 keepTail=3 tailHex=18 19 1A");
    EXPECT_EQ(framer.buffer(), hex("18 19 1A"));
    EXPECT_EQ(framer.totalResyncDropBytes, 7);
}

TEST_F(Ar99OpusFramerTest, APrefixSplitOverNotificationsIsFound)
{
    const auto f = frame(9);
    EXPECT_THAT(framer.handleChunk(joinedFrames({hex("AA BB"), std::vector<std::uint8_t>(f.begin(), f.begin() + 3)})),
                IsEmpty());
    EXPECT_EQ(framer.buffer(), hex("00 00 00"));
    EXPECT_THAT(tags(framer.handleChunk(std::span(f).subspan(3))), ElementsAre(9));
}

TEST_F(Ar99OpusFramerTest, OverflowEmptiesTheBufferFirst)
{
    const auto f = frame(1);
    framer.handleChunk(std::span(f).first(20));
    // 9942 bytes of filler and one frame make 9990, which with the 20 bytes kept comes to 10010.
    // The old bytes are dropped and the new chunk is still searched, so frame 2 comes out.
    const Bytes big = joinedFrames({Bytes(9990 - 48, 0x11), frame(2)});
    logs.clear();
    const auto blocks = framer.handleChunk(big);
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs[0], "AR99 Opus buffer overflow, clear oldBuf=20, chunk=9990, notify#=2");
    EXPECT_THAT(tags(blocks), ElementsAre(2));
}

TEST_F(Ar99OpusFramerTest, DecodeFailuresAreLoggedOnlyEarlyInAStableStream)
{
    // Frames 3 and 9 both fail and both are counted, but the later one is past the point up to
    // which a stable stream logs failures.
    for (int i = 1; i <= 9; ++i)
        framer.handleChunk(frame(i == 3 || i == 9 ? 0xFF : static_cast<std::uint8_t>(i)));
    std::vector<std::string> failures;
    for (const auto& line : logs)
        if (line.starts_with("AR99 Opus frame decode failed"))
            failures.push_back(line);
    ASSERT_THAT(failures, SizeIs(1));
    EXPECT_THAT(failures[0], StartsWith("AR99 Opus frame decode failed frame#=3 notify#=3 prefixOk=true frameHex=00 "
                                        "00 00 28 01 02 03 04 FF 55"));
    EXPECT_EQ(framer.totalDecodeFailCount, 2);
}

TEST_F(Ar99OpusFramerTest, EmptyNotificationsAndAMissingDecoder)
{
    EXPECT_THAT(framer.handleChunk({}), IsEmpty());
    EXPECT_EQ(framer.totalNotifyCount, 0);
    // Without a decoder a chunk is ignored before it is counted, just like an empty one.
    framer.reset({});
    EXPECT_THAT(framer.handleChunk(frame(1)), IsEmpty());
    EXPECT_EQ(framer.totalNotifyCount, 0);
    EXPECT_THAT(logs, IsEmpty());
}

TEST(Ar99OpusHexTest, Formats)
{
    EXPECT_EQ(opusHex(hex("0A FF"), 4), "0A FF");
    // The dots appear when bytes were left out, except at a limit of 0, which gives an empty
    // string.
    EXPECT_EQ(opusHex(hex("0A FF 01"), 2), "0A FF...");
    EXPECT_EQ(opusHex({}, 4), "");
    EXPECT_EQ(opusHex(hex("01"), 0), "");
}

} // namespace
} // namespace vorlen::ar99
