/*
 * Pins the byte layout of the frames exchanged with the device and of its nine-byte time record.
 * An 8-byte transport header (0xBF, status, body length, checksum, index) precedes a body that
 * opens with command, key and size; multi-byte fields go low byte first. The encoding tests
 * compare bytes, while the decoding tests start from a valid frame built by frameWith and then
 * cut, extend or damage it. Two parameterised suites run one test body over tables of content
 * sizes and time zones.
 */
#include "vorlen/nimo/NimoFrameCodec.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <string_view>

namespace vorlen::nimo {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::span<const std::uint8_t> ascii(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Counts up from 1 and wraps from 255 to 0, because the counter is a byte. Neighbouring bytes
// differ, so a slice cut at the wrong place shows in the joined content.
Bytes sequence(std::size_t size)
{
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    return bytes;
}

// Reads the bytes at and at + 1 without a range check; the caller must know the frame is long
// enough.
int le16(const Bytes& bytes, std::size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8);
}

TEST(NimoFrameCodecTest, ChecksumIsCcittFalse)
{
    // 0x29B1 is the well-known check value of this CRC for the digits 1 to 9. Empty input returns
    // the start value 0xFFFF.
    EXPECT_EQ(nimoCrc16(ascii("123456789")), 0x29B1);
    EXPECT_EQ(nimoCrc16(ascii("abc")), 0x514A);
    EXPECT_EQ(nimoCrc16({}), 0xFFFF);
}

TEST(NimoFrameCodecTest, BatteryQueryFrame)
{
    // Without further arguments the payload is empty, the index 0 and the status 0x02. The body 02
    // 06 00 00 gives length 4 and checksum 0xDB08, stored as 08 DB.
    EXPECT_THAT(NimoFrameCodec::encodeFrame(NimoProtocol::CMD_GET_PARAMETER, NimoProtocol::GET_BATTERY),
                ElementsAre(0xBF, 0x02, 0x04, 0x00, 0x08, 0xDB, 0x00, 0x00, 0x02, 0x06, 0x00, 0x00));
}

TEST(NimoFrameCodecTest, HeadersCutWideValuesAndHonourTheAckFlag)
{
    // Checksums worked out apart from the kit (Python's binascii.crc_hqx, initial value 0xFFFF): 01 02 03 gives
    // 0xADAD, 03 02 01 00 08 gives 0xA48E.
    const Bytes body{1, 2, 3};
    const auto header = NimoFrameCodec::transportHeader(body, 0x10002, false);
    // Index 0x10002 keeps its low 16 bits, stored as 02 00. A false flag makes the status byte
    // 0x00 instead of 0x02.
    EXPECT_THAT(header, ElementsAre(0xBF, 0x00, 3, 0, 0xAD, 0xAD, 0x02, 0x00));
    EXPECT_THAT(NimoFrameCodec::applicationHeader(0x107, 0x204, 0x10305), ElementsAre(0x07, 0x04, 0x05, 0x03));

    const auto frame = NimoFrameCodec::encodeFrame(3, 2, Bytes{8}, 4, false);
    EXPECT_THAT(frame, ElementsAre(0xBF, 0x00, 5, 0, 0x8E, 0xA4, 4, 0, 3, 2, 1, 0, 8));
}

struct SplitCase {
    std::size_t contentSize;
    std::vector<int> indices;
    std::vector<std::size_t> bodySizes;
};

class NimoContentSplitTest : public ::testing::TestWithParam<SplitCase> {};

// Prefix and content are cut as one run into 501-byte pieces, so the prefix appears once, in the
// first frame. 493 bytes make 8 + 493 = 501 and fit one frame; 494 leave one byte for a second.
// Indices count up from 1, but the last frame, or a lone one, has index 0.
TEST_P(NimoContentSplitTest, SlicesCarryTheirOwnHeaderAndIndex)
{
    const auto& param = GetParam();
    const Bytes content = sequence(param.contentSize);
    const auto frames = NimoFrameCodec::updateContentFrames(4, 5, 6, NimoProtocol::WIDGET_TEXT_NEW, content);
    // Stops on a mismatch, since the loop indexes the parameter lists by frame number.
    ASSERT_EQ(frames.size(), param.indices.size());

    Bytes joined;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Bytes& frame = frames[i];
        const std::span<const std::uint8_t> body(frame.begin() + 8, frame.end());
        EXPECT_EQ(frame[0], 0xBF);
        EXPECT_EQ(frame[1], 0x02);
        EXPECT_EQ(static_cast<std::size_t>(le16(frame, 2)), param.bodySizes[i]);
        EXPECT_EQ(le16(frame, 4), nimoCrc16(body)) << "frame " << i;
        EXPECT_EQ(le16(frame, 6), param.indices[i]);
        joined.insert(joined.end(), body.begin(), body.end());
    }
    // The size field counts the four bytes after it as well as the content: 1200 + 4 = 1204 =
    // 0x04B4, stored as B4 04.
    Bytes expected{7,
                   4,
                   static_cast<std::uint8_t>((param.contentSize + 4) & 0xFF),
                   static_cast<std::uint8_t>((param.contentSize + 4) >> 8),
                   4,
                   5,
                   6,
                   0};
    expected.insert(expected.end(), content.begin(), content.end());
    EXPECT_EQ(joined, expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NimoContentSplitTest,
                         ::testing::Values(SplitCase{0, {0}, {8}}, SplitCase{493, {0}, {501}},
                                           SplitCase{494, {1, 0}, {501, 1}},
                                           SplitCase{1200, {1, 2, 0}, {501, 501, 206}}));

TEST(NimoFrameCodecTest, ChunkSizeIsAParameter)
{
    // The body has 8 + 2 = 10 bytes, cut into 4, 4 and 2, so the third frame holds just the
    // content.
    const auto frames = NimoFrameCodec::updateContentFrames(1, 0, 0, 0, sequence(2), 4);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_THAT(frames[2], ElementsAre(0xBF, 0x02, 2, 0, frames[2][4], frames[2][5], 0, 0, 1, 2));
}

Bytes frameWith(std::uint8_t status, const Bytes& body)
{
    const auto header = NimoFrameCodec::transportHeader(body, 3);
    Bytes frame(header.begin(), header.end());
    // Overwriting the status keeps the frame valid because the checksum covers the body alone.
    frame[1] = status;
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

TEST(NimoFrameCodecTest, DecodeReadsTheReceivedHeader)
{
    // The size field (bytes 2-3 of the body) says 0x0900 and is not believed.
    const auto decoded = NimoFrameCodec::decode(frameWith(0x02, {2, 6, 0x00, 0x09, 0, 80, 90, 1, 0}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->transportStatus, 0x02);
    EXPECT_EQ(decoded->index, 3);
    EXPECT_EQ(decoded->cmd, 2);
    EXPECT_EQ(decoded->key, 6);
    EXPECT_EQ(decoded->statusCode, 0);
    EXPECT_THAT(*decoded->data, ElementsAre(80, 90, 1, 0));
}

// Command, key and status code need a body of at least five bytes. At four they and the data are
// nullopt; at five the data is present but empty, so the two cases stay distinguishable.
TEST(NimoFrameCodecTest, ShortBodiesCarryOnlyTheTransportFields)
{
    const auto four = NimoFrameCodec::decode(frameWith(0x00, {1, 2, 3, 4}));
    ASSERT_TRUE(four);
    EXPECT_EQ(*four, (DecodedFrame{0x00, 3, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));

    const auto five = NimoFrameCodec::decode(frameWith(0x00, {1, 2, 3, 4, 5}));
    ASSERT_TRUE(five);
    EXPECT_EQ(*five, (DecodedFrame{0x00, 3, 1, 2, 5, Bytes{}}));
}

TEST(NimoFrameCodecTest, TrailingBytesAreIgnored)
{
    // The header announces 6 body bytes, so the two added ones stay out of both checksum and data.
    Bytes frame = frameWith(0x02, {6, 3, 0, 0, 0, 1});
    frame.insert(frame.end(), {0xEE, 0xEE});
    const auto decoded = NimoFrameCodec::decode(frame);
    ASSERT_TRUE(decoded);
    EXPECT_THAT(*decoded->data, ElementsAre(1));
}

TEST(NimoFrameCodecTest, DecodeRejectsEachMalformation)
{
    // The bad frames are cut or edited copies of this one, so it must decode first, or the
    // rejections would prove nothing.
    const Bytes good = frameWith(0x02, {6, 3, 0, 0, 0, 1});
    ASSERT_TRUE(NimoFrameCodec::decode(good));
    const auto changed = [&](auto edit) {
        Bytes frame = good;
        edit(frame);
        return frame;
    };
    const std::vector<std::pair<const char*, Bytes>> rejected{
        {"empty", {}},
        {"seven bytes", Bytes(good.begin(), good.begin() + 7)},
        {"header only of a 6-byte body", Bytes(good.begin(), good.begin() + 8)},
        {"other magic", changed([](Bytes& f) { f[0] = 0xBE; })},
        {"one byte short", Bytes(good.begin(), good.end() - 1)},
        {"error status 0x01", changed([](Bytes& f) { f[1] = 0x01; })},
        {"error status 0x03", changed([](Bytes& f) { f[1] = 0x03; })},
        {"checksum", changed([](Bytes& f) { f[4] ^= 0x01; })},
        {"body", changed([](Bytes& f) { f.back() ^= 0x80; })},
    };
    for (const auto& [what, frame] : rejected)
        EXPECT_FALSE(NimoFrameCodec::decode(frame)) << what;
    EXPECT_TRUE(NimoFrameCodec::decode(changed([](Bytes& f) { f[1] = 0x00; })));
}

// The nine bytes are year (low byte first, 0xEA 0x07 = 2026), month, day, hour, minute, second,
// weekday and the UTC offset in quarter hours as a signed byte. India's +5:30 is 22; -3:30 is -14,
// stored as 0xF2.
struct ZoneCase {
    const char* zone;
    std::array<std::uint8_t, 9> expected;
};

class NimoDeviceTimeTest : public ::testing::TestWithParam<ZoneCase> {};

// Thursday 15 January 2026, 12:00:00 UTC.
constexpr std::int64_t noonUtc = 1768478400000;

TEST_P(NimoDeviceTimeTest, LocalFieldsAndQuarterHourOffset)
{
    EXPECT_EQ(NimoFrameCodec::encodeDeviceTime(noonUtc, GetParam().zone), GetParam().expected);
}

// The offset byte stops at 48 quarters either way, while the local fields use the real offset.
// Kiritimati is 14 hours ahead (56 quarters), so its clock reads 02:00 on Friday the 16th, yet the
// byte is 48. At -13:45 the byte is -48, or 0xD0, instead of -55.
INSTANTIATE_TEST_SUITE_P(Zones, NimoDeviceTimeTest,
                         ::testing::Values(ZoneCase{"Asia/Kolkata", {0xEA, 0x07, 1, 15, 17, 30, 0, 4, 22}},
                                           ZoneCase{"America/St_Johns", {0xEA, 0x07, 1, 15, 8, 30, 0, 4, 0xF2}},
                                           ZoneCase{"Pacific/Marquesas", {0xEA, 0x07, 1, 15, 2, 30, 0, 4, 0xDA}},
                                           ZoneCase{"Pacific/Kiritimati", {0xEA, 0x07, 1, 16, 2, 0, 0, 5, 48}},
                                           ZoneCase{"GMT-13:45", {0xEA, 0x07, 1, 14, 22, 15, 0, 3, 0xD0}}));

} // namespace
} // namespace vorlen::nimo
