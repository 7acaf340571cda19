#include "vorlen/ar99/Ar99Message.hpp"

#include "Hex.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlen::ar99 {
namespace {

using test::hex;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

const Bytes batteryRequest = hex("0D 4D 3C 2B 1A 10 07 18 68 28 0C 30 01");
const Bytes setBrightness = hex("0D 4D 3C 2B 1A 10 07 18 84 01 20 02 28 0C 30 02 38 3A 42 02 08 32");

TEST(Ar99MessageTest, BuildsTheMessagesOfTheProtocol)
{
    EXPECT_EQ(buildMessage(7, 104, {}, 0, 3, false, 1), batteryRequest);
    EXPECT_EQ(buildMessage(7, 132, hex("08 32"), 0, 3, false, 2), setBrightness);
    // Only the low two bits of each endpoint count; the response bit is 0x40.
    EXPECT_EQ(buildMessage(7, 104, {}, 0, 5, false, 1), hex("0D 4D 3C 2B 1A 10 07 18 68 28 04 30 01"));
    EXPECT_EQ(buildMessage(7, 104, {}, 2, 3, true, 1), hex("0D 4D 3C 2B 1A 10 07 18 68 28 4E 30 01"));
    EXPECT_EQ(buildMessage(7, 161, hex("08 00"), 0, 1, false, 9)[13], 0x04);
}

TEST(Ar99MessageTest, SequenceRunsFrom1To127AndNeverSends0)
{
    Ar99SequenceCounter counter;
    for (std::int64_t expected = 1; expected <= 127; ++expected)
        ASSERT_EQ(counter.next(), expected);
    EXPECT_EQ(counter.next(), 1);
    EXPECT_EQ(counter.next(), 2);
    for (int i = 0; i < 1000; ++i)
        ASSERT_NE(counter.next(), 0);
}

TEST(Ar99MessageTest, ChecksumIsTheLow16BitsOfTheByteSum)
{
    EXPECT_EQ(checksum16({}), 0);
    EXPECT_EQ(checksum16(Bytes(256, 0xFF)), 0xFF00);
    EXPECT_EQ(checksum16(Bytes(258, 0xFF)), (258 * 255) & 0xFFFF);
    EXPECT_EQ(checksum16(hex("08 32")), 0x3A);
}

TEST(Ar99MessageTest, FindsTheStartMarker)
{
    const auto buffer = concat({hex("01 02"), batteryRequest, batteryRequest});
    EXPECT_EQ(findMessageStart(buffer, 0), 2u);
    EXPECT_EQ(findMessageStart(buffer, -4), 2u);
    EXPECT_EQ(findMessageStart(buffer, 3), 15u);
    EXPECT_EQ(findMessageStart(buffer, 16), std::nullopt);
    EXPECT_EQ(findMessageStart(hex("0D 4D 3C 2B"), 0), std::nullopt);
    EXPECT_EQ(findMessageStart(hex("0D 4D 3C 2B 1A"), 0), 0u);
}

TEST(Ar99MessageTest, ParsesHeaders)
{
    const auto header = parseHeader(setBrightness);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->function, 7);
    EXPECT_EQ(header->cmd, 132);
    EXPECT_EQ(header->ctrl, 0x0C);
    EXPECT_EQ(header->sequence, 2);
    EXPECT_EQ(header->payload, hex("08 32"));
    EXPECT_EQ(header->totalBytes, 22);
    EXPECT_FALSE(header->isResponse());

    // Without a payload field the message takes the whole input.
    const auto bare = parseHeader(batteryRequest);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->totalBytes, 13);
    EXPECT_THAT(bare->payload, IsEmpty());

    // Bytes after the payload field are not part of the message.
    EXPECT_EQ(parseHeader(concat({setBrightness, hex("AA BB")}))->totalBytes, 22);
}

TEST(Ar99MessageTest, RejectsHeadersItCannotUse)
{
    const char* rejected[] = {
        "0D 00 00 00 00 10 07",                            // another magic
        "10 07 18 68",                                     // no magic at all
        "0D 4D 3C 2B 1A 10 07 0D 01 02 03 04",             // a second field 1 with another value
        "0D 4D 3C 2B 1A 10",                               // truncated varint
        "0D 4D 3C 2B 1A 42 05 08",                         // truncated payload
        "0D 4D 3C 2B 1A 1B 01",                            // a group cannot be skipped
        "0D 4D 3C 2B 1A 10 80 80 80 80 80 80 80 80 80 01", // a function code of 2^63
    };
    for (const char* bytes : rejected)
        EXPECT_FALSE(parseHeader(hex(bytes))) << bytes;

    // Unknown fields and known fields of another wire type are skipped.
    const auto header = parseHeader(hex("0D 4D 3C 2B 1A 12 01 09 10 07 4A 01 00 18 68 28 4C"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->function, 7);
    EXPECT_EQ(header->cmd, 104);
    EXPECT_TRUE(header->isResponse());
}

class Ar99ControlReassemblerTest : public ::testing::Test {
protected:
    std::vector<Bytes> feed(const Bytes& chunk) { return reassembler.handleChunk(chunk); }

    Ar99ControlReassembler reassembler;
};

TEST_F(Ar99ControlReassemblerTest, SplitInsideThePayloadIsHandledOnceComplete)
{
    const Bytes first(setBrightness.begin(), setBrightness.begin() + 20);
    const Bytes second(setBrightness.begin() + 20, setBrightness.end());
    EXPECT_THAT(feed(first), IsEmpty());
    EXPECT_THAT(feed(second), ElementsAre(setBrightness));
    EXPECT_THAT(reassembler.buffer, IsEmpty());
}

TEST_F(Ar99ControlReassemblerTest, SeveralMessagesAndNoise)
{
    EXPECT_THAT(feed(concat({setBrightness, batteryRequest})), ElementsAre(setBrightness, batteryRequest));
    EXPECT_THAT(feed(concat({hex("01 02 03"), setBrightness})), ElementsAre(setBrightness));
    // Bytes between a payload field and the next marker wait, and go as noise with the next message.
    EXPECT_THAT(feed(concat({setBrightness, hex("78 01")})), ElementsAre(setBrightness));
    EXPECT_EQ(reassembler.buffer, hex("78 01"));
    EXPECT_THAT(feed(setBrightness), ElementsAre(setBrightness));
    EXPECT_THAT(reassembler.buffer, IsEmpty());
}

TEST_F(Ar99ControlReassemblerTest, ADamagedMessageIsDroppedUpToTheNextMarker)
{
    const auto damaged = hex("0D 4D 3C 2B 1A 10 07 0D 01 02 03 04");
    EXPECT_THAT(feed(damaged), IsEmpty());
    EXPECT_EQ(reassembler.buffer, damaged);
    EXPECT_THAT(feed(setBrightness), ElementsAre(setBrightness));
    EXPECT_THAT(reassembler.buffer, IsEmpty());

    // A message of another magic is noise before the next good one.
    EXPECT_THAT(feed(concat({hex("0D 00 00 00 00 10 07 18 68"), batteryRequest})), ElementsAre(batteryRequest));
}

TEST_F(Ar99ControlReassemblerTest, AHeaderOnlyMessageEndsWhereTheBytesEnd)
{
    EXPECT_THAT(feed(batteryRequest), ElementsAre(batteryRequest));
    // Cut inside a varint: waits for the rest.
    EXPECT_THAT(feed(hex("0D 4D 3C 2B 1A 10 07 18 84")), IsEmpty());
    EXPECT_THAT(feed(hex("01 28 0C 30 03")), ElementsAre(hex("0D 4D 3C 2B 1A 10 07 18 84 01 28 0C 30 03")));
}

TEST_F(Ar99ControlReassemblerTest, BoundsTheBuffer)
{
    EXPECT_THAT(feed(Bytes(2048, 0x00)), IsEmpty());
    EXPECT_EQ(reassembler.buffer.size(), 2048u);
    EXPECT_THAT(feed(Bytes(1, 0x00)), IsEmpty());
    EXPECT_THAT(reassembler.buffer, IsEmpty());

    // An incomplete message longer than the bound goes too.
    const auto open = concat({hex("0D 4D 3C 2B 1A 42 B8 17"), Bytes(2100, 0x11)});
    EXPECT_THAT(feed(open), IsEmpty());
    EXPECT_THAT(reassembler.buffer, IsEmpty());

    // And the next good message is not disturbed.
    EXPECT_THAT(feed(setBrightness), ElementsAre(setBrightness));
}

TEST_F(Ar99ControlReassemblerTest, EmptyNotificationsAreIgnored)
{
    EXPECT_THAT(feed({}), IsEmpty());
    EXPECT_THAT(reassembler.buffer, IsEmpty());
}

} // namespace
} // namespace vorlen::ar99
