#include "vorlen/g2/display/G2Bitmap.hpp"

#include "platform/image/ImageTestData.hpp"
#include "vorlen/platform/image/ImageDecoder.hpp"
#include "vorlen/platform/image/JpegEncoder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlen::g2 {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Bytes = std::vector<std::uint8_t>;

Bytes pixelData(const Bytes& bmp)
{
    return Bytes(bmp.begin() + G2Bitmap::headerSize, bmp.end());
}

// A grey PNG written by libpng itself.
Bytes greyPng(int width, int height, const Bytes& rows)
{
    image::test::PngSpec png;
    png.width = width;
    png.height = height;
    png.colorType = PNG_COLOR_TYPE_GRAY;
    png.rows = rows;
    return image::test::writePng(png);
}

TEST(G2BitmapTest, OneWhitePixelIsTheWholeFileByteForByte)
{
    const auto bmp = G2Bitmap::build4BitBmp(Bytes{0xFF}, 1, 1);
    ASSERT_TRUE(bmp);
    Bytes expected = {'B', 'M', 122, 0, 0, 0, 0, 0, 0, 0, 118, 0, 0, 0, // file header
                      40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 4, 0, 0, 0, 0, 0, 4, 0, 0, 0,
                      0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
        expected.insert(expected.end(), {std::uint8_t(i * 17), std::uint8_t(i * 17), std::uint8_t(i * 17), 0});
    expected.insert(expected.end(), {0xF0, 0, 0, 0});
    EXPECT_EQ(*bmp, expected);
}

TEST(G2BitmapTest, SizesRowsAndNibbles)
{
    EXPECT_EQ(G2Bitmap::build4BitBmp(Bytes(200 * 100, 0x80), 200, 100)->size(), 10118u);
    EXPECT_EQ(G2Bitmap::rowSize(201), 104);
    // Width 3: the third pixel in the high nibble of byte 1, its low nibble 0.
    EXPECT_THAT(pixelData(*G2Bitmap::build4BitBmp(Bytes{0x10, 0x20, 0xF0}, 3, 1)), ElementsAre(0x12, 0xF0, 0, 0));
    // The file starts with the picture's bottom row.
    EXPECT_THAT(pixelData(*G2Bitmap::build4BitBmp(Bytes{0xFF, 0x00}, 1, 2)), ElementsAre(0, 0, 0, 0, 0xF0, 0, 0, 0));
    // A short buffer is black where it ends.
    EXPECT_THAT(pixelData(*G2Bitmap::build4BitBmp(Bytes{0xFF}, 2, 1)), ElementsAre(0xF0, 0, 0, 0));
}

TEST(G2BitmapTest, TheNibbleIsTheGreyValuesTopFourBits)
{
    const std::vector<std::pair<std::uint8_t, std::uint8_t>> cases = {
        {0, 0}, {15, 0}, {16, 1}, {31, 1}, {127, 7}, {239, 14}, {240, 15}, {255, 15}};
    for (const auto& [grey, index] : cases)
        EXPECT_EQ(pixelData(*G2Bitmap::build4BitBmp(Bytes{grey}, 1, 1))[0], index << 4) << int(grey);
}

TEST(G2BitmapTest, BlankAndRefusedSizes)
{
    EXPECT_FALSE(G2Bitmap::blankBmp(0, 10));
    const auto blank = G2Bitmap::blankBmp(2, 2);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->size(), 118u + 8u);
    EXPECT_THAT(pixelData(*blank), ElementsAreArray(Bytes(8, 0)));
    EXPECT_FALSE(G2Bitmap::build4BitBmp({}, -1, 1));
    EXPECT_FALSE(G2Bitmap::build4BitBmp({}, 1, std::int64_t{1} << 31));
    // A file of 4 GB or more would wrap its size fields.
    EXPECT_FALSE(G2Bitmap::build4BitBmp({}, 65536, 65536 * 2));
}

TEST(G2BitmapTest, UpscaleDoublesEachPixelAndRow)
{
    auto source = *G2Bitmap::build4BitBmp(Bytes{0x50, 0xA0}, 2, 1);
    ASSERT_EQ(pixelData(source)[0], 0x5A);
    const auto big = G2Bitmap::upscaleBmp2x(source, 2, 1);
    ASSERT_TRUE(big);
    EXPECT_THAT(pixelData(*big), ElementsAre(0x55, 0xAA, 0, 0, 0x55, 0xAA, 0, 0));
    EXPECT_EQ((*big)[18], 4); // width
    EXPECT_EQ((*big)[22], 2); // height
    EXPECT_FALSE(G2Bitmap::upscaleBmp2x(Bytes(118, 0), 2, 1));
}

TEST(G2BitmapTest, RenderingFitsAndCentresOnBlack)
{
    // 1:1 keeps every pixel.
    const Bytes rows = {0, 64, 128, 255};
    EXPECT_EQ(*G2Bitmap::renderGrayscale(greyPng(2, 2, rows), 2, 2), rows);

    // Twice as wide as the target: half size, black bands above and below, the odd row on top.
    const auto wide = G2Bitmap::renderGrayscale(greyPng(8, 2, Bytes(16, 255)), 4, 4);
    ASSERT_TRUE(wide);
    EXPECT_THAT(*wide, ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0));

    // A colour picture at its own size comes out exactly as the platform's grey conversion makes it.
    const auto colour = image::test::quadrants(16, 8);
    const auto jpeg = *image::encodeJpeg(colour, 0.9);
    EXPECT_EQ(*G2Bitmap::renderGrayscale(jpeg, 16, 8), image::greyscale(*image::decodeImage(jpeg)).pixels);

    EXPECT_FALSE(G2Bitmap::renderGrayscale(Bytes{1, 2, 3}, 4, 4));
    EXPECT_FALSE(G2Bitmap::renderGrayscale(greyPng(2, 2, rows), 0, 4));
}

} // namespace
} // namespace vorlen::g2
