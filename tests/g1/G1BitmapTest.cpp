/*
 * Follows a picture through its conversion to a 1-bit BMP and on to the packets that carry it:
 * decode, scale, centre over black, threshold, then cut into packs and checksum. Pixel data starts
 * at byte 62, with the bottom row first and each row padded to 4 bytes, and the expected values
 * are built in that file order. Log texts are checked too, read from the BridgeRecorder.
 */
#include "vorlen/g1/G1Bitmap.hpp"

#include "platform/image/ImageTestData.hpp"
#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace vorlen::g1 {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

class G1BitmapTest : public ::testing::Test {
protected:
    // A flat grey PNG.
    static Bytes greyPng(int width, int height, std::uint8_t value)
    {
        image::test::PngSpec spec;
        spec.width = width;
        spec.height = height;
        spec.colorType = PNG_COLOR_TYPE_GRAY;
        // One grey byte per pixel, with no padding between rows.
        spec.rows.assign(static_cast<std::size_t>(width) * height, value);
        return image::test::writePng(spec);
    }

    static std::uint32_t le32(const Bytes& b, std::size_t at)
    {
        // Only the top byte needs the cast: a value of 0x80 or more shifted by 24 would run into
        // the sign bit of int.
        return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
    }

    // Row r of the file (0 = bottom of the picture).
    static Bytes fileRow(const Bytes& bmp, int width, int r)
    {
        // Bits are rounded up to whole 32-bit words: width 576 gives 72 bytes, width 100 gives 16.
        const std::size_t size = static_cast<std::size_t>((width + 31) / 32) * 4;
        const auto begin = bmp.begin() + 62 + static_cast<std::ptrdiff_t>(r * size);
        return Bytes(begin, begin + static_cast<std::ptrdiff_t>(size));
    }

    testing::KitTestEnvironment env;
    testing::BridgeRecorder bridge;
    // A reference to the recorder's own list, so it shows lines logged later; it has to be
    // declared after bridge.
    std::vector<std::string>& lines = bridge.logs();
};

TEST_F(G1BitmapTest, ChecksumsHaveTheirCatalogueCheckValues)
{
    const std::string digits = "123456789";
    const Bytes bytes(digits.begin(), digits.end());
    EXPECT_EQ(calculateCRC32XZ(bytes), 0xFC891918u);
    EXPECT_EQ(calculateCRC32(bytes), 0xCBF43926u);
    EXPECT_EQ(calculateCRC32XZ({}), 0u);
    EXPECT_EQ(calculateCRC32({}), 0u);
    // The checksum goes out high byte first, the reverse of the little-endian fields inside the
    // BMP.
    EXPECT_THAT(bmpCrcPacket(0xFC891918u), ElementsAre(0x16, 0xFC, 0x89, 0x19, 0x18));
}

TEST_F(G1BitmapTest, FilesAreCutIntoNumberedPacks)
{
    struct Case {
        std::size_t fileSize;
        std::size_t packets;
        std::size_t lastPack;
    };
    // A pack holds 194 file bytes: 9854 is 50 x 194 + 154, hence 51 packets, and 195 spills a
    // single byte into a second one.
    for (const Case c : {Case{9854, 51, 154}, Case{9782, 51, 82}, Case{194, 1, 194}, Case{195, 2, 1}}) {
        Bytes file(c.fileSize, 0x55);
        // The two letters mark where file data begins in the first packet.
        file[0] = 'B';
        file[1] = 'M';
        const auto packets = createBmpChunks(file);
        ASSERT_EQ(packets.size(), c.packets) << c.fileSize;
        EXPECT_THAT(Bytes(packets[0].begin(), packets[0].begin() + 8),
                    ElementsAre(0x15, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x42, 0x4D));
        // The first packet has 6 bytes ahead of its data and later ones 2, so a file that fits one
        // packet is measured with 6.
        EXPECT_EQ(packets.back().size(), (c.packets == 1 ? 6 : 2) + c.lastPack) << c.fileSize;
        EXPECT_EQ(packets.back()[1], c.packets - 1);
    }
    EXPECT_TRUE(createBmpChunks(Bytes{}).empty());
    // The index is one byte: the 257th packet carries 0 again.
    const auto large = createBmpChunks(Bytes(257 * 194, 0));
    ASSERT_EQ(large.size(), 257u);
    EXPECT_EQ(large[255][1], 255);
    EXPECT_EQ(large[256][1], 0);
    EXPECT_EQ(large[256].size(), 196u);
}

TEST_F(G1BitmapTest, InversionLeavesHeaderAndPaletteAlone)
{
    // 62 bytes of header and palette plus two pixel bytes, all 0x0F, so a flipped byte shows as
    // 0xF0.
    Bytes file(64, 0x0F);
    const auto inverted = invertBmpPixels(file);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 62, inverted.begin()));
    EXPECT_EQ(inverted[62], 0xF0);
    EXPECT_EQ(inverted[63], 0xF0);
    EXPECT_THAT(lines, Contains("G1: Inverted BMP pixels: 2 bytes processed"));
    // With exactly 62 bytes there are no pixels; the data comes back unchanged and the case is
    // logged.
    EXPECT_EQ(invertBmpPixels(Bytes(62, 0x0F)), Bytes(62, 0x0F));
    EXPECT_THAT(lines, Contains("G1: BMP data too small to contain pixel data"));
}

TEST_F(G1BitmapTest, RenderingWritesTheHeaderAndThresholdsAt128)
{
    // 128 is the darkest grey that still lights a pixel; 127 further down must give all zeros. The
    // size is 62 + 72 x 135 = 9782.
    const auto lit = convertToG1Bmp(greyPng(576, 135, 128));
    ASSERT_TRUE(lit);
    ASSERT_EQ(lit->size(), 9782u);
    EXPECT_EQ(Bytes(lit->begin(), lit->begin() + 62), g1BmpHeader(576, 135));
    EXPECT_EQ((*lit)[0], 'B');
    EXPECT_EQ((*lit)[1], 'M');
    EXPECT_EQ(le32(*lit, 2), 9782u);
    EXPECT_EQ(le32(*lit, 10), 62u);
    EXPECT_EQ(le32(*lit, 14), 40u);
    EXPECT_EQ(le32(*lit, 18), 576u);
    EXPECT_EQ(le32(*lit, 22), 135u);
    // In the BMP format these two fields, planes and bits per pixel, are two bytes wide, so le32
    // would read both at once.
    EXPECT_EQ((*lit)[26] | ((*lit)[27] << 8), 1);
    EXPECT_EQ((*lit)[28] | ((*lit)[29] << 8), 1);
    EXPECT_EQ(le32(*lit, 30), 0u);
    EXPECT_EQ(le32(*lit, 34), 9720u);
    EXPECT_EQ(le32(*lit, 38), 3780u);
    EXPECT_EQ(le32(*lit, 42), 3780u);
    EXPECT_EQ(le32(*lit, 46), 2u);
    EXPECT_EQ(le32(*lit, 50), 2u);
    // Palette entry 0 is black and entry 1 white, so a set bit is a lit pixel.
    EXPECT_THAT(Bytes(lit->begin() + 54, lit->begin() + 62), ElementsAre(0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0));
    EXPECT_TRUE(std::all_of(lit->begin() + 62, lit->end(), [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_THAT(lines, Contains("G1: convertToG1Bmp - input 576x135 -> scaled 576x135 in 576x135"));
    EXPECT_THAT(lines, Contains("G1: convertToG1Bmp - produced 9782 byte BMP"));

    const auto dark = convertToG1Bmp(greyPng(576, 135, 127));
    ASSERT_TRUE(dark);
    EXPECT_TRUE(std::all_of(dark->begin() + 62, dark->end(), [](std::uint8_t b) { return b == 0; }));

    // Half size over the whole canvas.
    const auto halved = convertToG1Bmp(greyPng(1152, 270, 255));
    ASSERT_TRUE(halved);
    // The picture fills the canvas exactly, so scaling must not leave a dark edge anywhere.
    EXPECT_TRUE(std::all_of(halved->begin() + 62, halved->end(), [](std::uint8_t b) { return b == 0xFF; }));
}

TEST_F(G1BitmapTest, SmallerPicturesAreEnlargedAndCentredOverBlack)
{
    // 100 x 100 becomes 135 x 135 at x 220: bits 220 to 354 of every row.
    const auto square = convertToG1Bmp(greyPng(100, 100, 255));
    ASSERT_TRUE(square);
    EXPECT_THAT(lines, Contains("G1: convertToG1Bmp - input 100x100 -> scaled 135x135 in 576x135"));
    Bytes expected(72, 0);
    // Bit 220 lies in byte 27, which starts at bit 216, so its lower four bits are set. Byte 44
    // starts at bit 352 and holds bits 352 to 354, giving 0xE0.
    expected[27] = 0x0F;
    for (int b = 28; b <= 43; ++b)
        expected[b] = 0xFF;
    expected[44] = 0xE0;
    for (int r = 0; r < 135; ++r)
        ASSERT_EQ(fileRow(*square, 576, r), expected) << r;

    // 576 x 68 leaves 67 rows: 33 below the picture and 34 above it, the offset counting from the bottom.
    const auto band = convertToG1Bmp(greyPng(576, 68, 255));
    ASSERT_TRUE(band);
    for (int r = 0; r < 135; ++r) {
        // The width already fits, so the picture is not enlarged. Half of 67 is rounded down to
        // 33, which leaves the odd row above.
        const bool inside = r >= 33 && r < 33 + 68;
        EXPECT_EQ(fileRow(*band, 576, r), Bytes(72, inside ? 0xFF : 0x00)) << r;
    }

    // A 100-wide row is 16 bytes; the last 28 bits are fill and stay 0.
    const auto narrow = convertToG1Bmp(greyPng(100, 10, 255), 100, 10);
    ASSERT_TRUE(narrow);
    Bytes row(16, 0);
    for (int b = 0; b < 12; ++b)
        row[b] = 0xFF;
    // 100 pixels are 12 full bytes and 4 more bits, taken from the high end of the byte.
    row[12] = 0xF0;
    EXPECT_EQ(fileRow(*narrow, 100, 0), row);
    EXPECT_EQ(narrow->size(), 62u + 160u);
}

TEST_F(G1BitmapTest, UndecodableImageGivesNothing)
{
    // Bytes that are no image, and no bytes at all, give an empty optional instead of an
    // exception.
    EXPECT_FALSE(convertToG1Bmp(Bytes{1, 2, 3}));
    EXPECT_FALSE(convertToG1Bmp(Bytes{}));
    EXPECT_THAT(lines, Contains("G1: convertToG1Bmp - could not decode image"));
}

TEST_F(G1BitmapTest, TestPatternStripesEveryFiveRows)
{
    const std::string hex = createTestBMPHex();
    ASSERT_EQ(hex.size(), 9782u * 2);
    EXPECT_EQ(hex.substr(0, 4), "424d");
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    // A row is 72 bytes, or 144 hex digits, and both the header and the rows before it count
    // double in the string.
    const auto rowHex = [&](int r) { return hex.substr((62 + 72 * r) * 2, 144); };
    EXPECT_EQ(rowHex(0), std::string(144, 'f'));
    EXPECT_EQ(rowHex(4), std::string(144, 'f'));
    std::string striped;
    // In a striped row every fourth byte is 0, so 8 of each 32 pixels are dark.
    for (int c = 0; c < 72; ++c)
        striped += c % 4 == 0 ? "00" : "ff";
    EXPECT_EQ(rowHex(5), striped);
    EXPECT_EQ(rowHex(9), striped);
    EXPECT_EQ(rowHex(10), std::string(144, 'f'));
    // Bands of five rows alternate from a solid one: 129 / 5 is 25, odd and striped, while 134 / 5
    // is 26, even and solid.
    EXPECT_EQ(rowHex(129), striped);
    EXPECT_EQ(rowHex(134), std::string(144, 'f'));
}

} // namespace
} // namespace vorlen::g1
