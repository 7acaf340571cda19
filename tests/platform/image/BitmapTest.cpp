/*
 * Checks turning, scaling, greying and alpha removal on pictures small enough to work out by hand.
 * Samples are written out where their positions or averages matter, and pictures of one repeated
 * value serve where only the size or flatness does. The scaling calls can come back empty, so
 * their results are asserted before being dereferenced; the other calls return a Bitmap directly,
 * and greyscale shows failure through valid().
 */
#include "vorlen/platform/image/Bitmap.hpp"

#include <gtest/gtest.h>

#include <array>

using namespace vorlen::image;

namespace {

// The samples run row by row from the top. Nothing here checks that there are w x h of them, and
// scaled refuses a bitmap where the two disagree.
Bitmap greyFrom(int w, int h, std::vector<std::uint8_t> values)
{
    Bitmap b;
    b.width = w;
    b.height = h;
    b.format = PixelFormat::grey8;
    b.pixels = std::move(values);
    return b;
}

struct OrientationCase {
    int orientation;
    int width;
    int height;
    std::vector<std::uint8_t> upright;
};

// The stored picture is 3 x 2:   0 1 2
//                                3 4 5
// and each row says how it stands upright, from the EXIF definition of the orientation.
class BitmapOrientationTest : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(BitmapOrientationTest, StandsUpright)
{
    const auto& c = GetParam();
    Bitmap stored = greyFrom(3, 2, {0, 1, 2, 3, 4, 5});
    Bitmap upright = oriented(stored, c.orientation);
    EXPECT_EQ(upright.width, c.width);
    EXPECT_EQ(upright.height, c.height);
    EXPECT_EQ(upright.pixels, c.upright);
}

// Orientation 6 turns the stored picture a quarter clockwise: its left column, read upwards as 3
// 0, becomes the top row, and 3 x 2 becomes 2 x 3. The numbers 0 and 9 lie outside the EXIF range
// of 1 to 8 and must leave the picture as it is.
INSTANTIATE_TEST_SUITE_P(
    Exif, BitmapOrientationTest,
    ::testing::Values(OrientationCase{1, 3, 2, {0, 1, 2, 3, 4, 5}}, OrientationCase{2, 3, 2, {2, 1, 0, 5, 4, 3}},
                      OrientationCase{3, 3, 2, {5, 4, 3, 2, 1, 0}}, OrientationCase{4, 3, 2, {3, 4, 5, 0, 1, 2}},
                      OrientationCase{5, 2, 3, {0, 3, 1, 4, 2, 5}}, OrientationCase{6, 2, 3, {3, 0, 4, 1, 5, 2}},
                      OrientationCase{7, 2, 3, {5, 2, 4, 1, 3, 0}}, OrientationCase{8, 2, 3, {2, 5, 1, 4, 0, 3}},
                      OrientationCase{0, 3, 2, {0, 1, 2, 3, 4, 5}}, OrientationCase{9, 3, 2, {0, 1, 2, 3, 4, 5}}),
    [](const auto& info) { return "Orientation" + std::to_string(info.param.orientation); });

TEST(Bitmap, OrientationKeepsWholeRgbPixels)
{
    Bitmap b = Bitmap::filled(2, 1, PixelFormat::rgb8);
    b.pixels = {10, 20, 30, 40, 50, 60};
    // The left pixel goes to the top, so the six bytes keep their order as long as pixels move
    // whole.
    Bitmap r = oriented(b, 6);
    ASSERT_EQ(r.width, 1);
    ASSERT_EQ(r.height, 2);
    EXPECT_EQ(r.pixels, (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60}));
}

TEST(Bitmap, DownscaleAveragesTheAreaCovered)
{
    // Each output covers a 2 x 2 block: (0 + 100 + 100 + 100) / 4 = 75 and (200 + 200 + 0 + 40) /
    // 4 = 110.
    Bitmap b = greyFrom(4, 2, {0, 100, 200, 200, 100, 100, 0, 40});
    auto half = scaled(b, 2, 1);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->pixels, (std::vector<std::uint8_t>{75, 110}));

    // 3 -> 2: each output takes one whole sample and half of the middle one.
    auto thirds = scaled(greyFrom(3, 1, {0, 90, 180}), 2, 1);
    // (0 + 45) / 1.5 = 30 and (45 + 180) / 1.5 = 150.
    ASSERT_TRUE(thirds);
    EXPECT_EQ(thirds->pixels, (std::vector<std::uint8_t>{30, 150}));
}

TEST(Bitmap, UpscaleInterpolatesAndKeepsFlatAreasFlat)
{
    auto flat = scaled(Bitmap::filled(3, 3, PixelFormat::rgba8, 77), 10, 7);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->width, 10);
    EXPECT_EQ(flat->height, 7);
    for (auto v : flat->pixels)
        ASSERT_EQ(v, 77);

    // The output centres fall at -0.25, 0.25, 0.75 and 1.25 in source samples: the outer two are
    // held at the edge values, the inner two mix to 50 and 150.
    auto ramp = scaled(greyFrom(2, 1, {0, 200}), 4, 1);
    ASSERT_TRUE(ramp);
    EXPECT_EQ(ramp->pixels, (std::vector<std::uint8_t>{0, 50, 150, 200}));
}

TEST(Bitmap, ScaleRefusesBadSizes)
{
    Bitmap b = Bitmap::filled(4, 4, PixelFormat::grey8);
    EXPECT_FALSE(scaled(b, 0, 4));
    EXPECT_FALSE(scaled(b, 4, -1));
    EXPECT_FALSE(scaled(b, 100000, 100000)); // would be 10^10 pixels
    EXPECT_FALSE(scaled(Bitmap{}, 2, 2));
    Bitmap wrongSize = b;
    wrongSize.pixels.pop_back();
    EXPECT_FALSE(scaled(wrongSize, 2, 2));
}

TEST(Bitmap, ScaleToFitKeepsTheAspectRatio)
{
    struct Case {
        int w, h, maxW, maxH, wantW, wantH;
    };
    // The smaller of the two side ratios sets the scale: 100 x 100 into 576 x 135 grows by 1.35,
    // not by 5.76.
    const Case cases[] = {
        {1152, 270, 576, 135, 576, 135},                                 // shrink by half
        {100, 100, 576, 135, 135, 135},                                  // enlarged to the limiting side
        {1000, 1, 10, 10, 10, 1},                                        // never below one pixel
        {1, 1000, 10, 10, 1, 10},        {640, 480, 200, 100, 133, 100}, // 133.33 truncated
    };
    for (const auto& c : cases) {
        auto r = scaledToFit(Bitmap::filled(c.w, c.h, PixelFormat::grey8, 9), c.maxW, c.maxH);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->width, c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(r->height, c.wantH) << c.w << "x" << c.h;
    }
}

TEST(Bitmap, GreyscaleWeighsChannelsAndCompositesAlphaOverBlack)
{
    Bitmap rgb = Bitmap::filled(5, 1, PixelFormat::rgb8);
    rgb.pixels = {255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    Bitmap g = greyscale(rgb);
    ASSERT_EQ(g.format, PixelFormat::grey8);
    ASSERT_EQ(g.pixels.size(), 5u);
    EXPECT_EQ(g.pixels[0], 255);
    EXPECT_EQ(g.pixels[1], 0);
    // Green counts most, blue least (Rec. 601: 0.299, 0.587, 0.114).
    EXPECT_NEAR(g.pixels[2], 76, 1);
    EXPECT_NEAR(g.pixels[3], 150, 1);
    EXPECT_NEAR(g.pixels[4], 29, 1);

    Bitmap rgba = Bitmap::filled(3, 1, PixelFormat::rgba8);
    // Over black a channel becomes value x alpha / 255, so alpha 128 leaves 128 of 255 and alpha 0
    // leaves black.
    rgba.pixels = {255, 255, 255, 255, 255, 255, 255, 0, 255, 255, 255, 128};
    EXPECT_EQ(greyscale(rgba).pixels, (std::vector<std::uint8_t>{255, 0, 128}));
    EXPECT_EQ(withoutAlpha(rgba).pixels, (std::vector<std::uint8_t>{255, 255, 255, 0, 0, 0, 128, 128, 128}));
    EXPECT_FALSE(greyscale(Bitmap{}).valid());
}

} // namespace
