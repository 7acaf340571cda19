#include "whip/NumberedPicture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace vorlen::example;

namespace {

using Luma = std::vector<std::uint8_t>;

Luma drawn(std::uint32_t number)
{
    Luma luma(std::size_t{numberedPictureWidth} * numberedPictureHeight);
    drawNumberedPicture(number, luma.data(), numberedPictureWidth);
    return luma;
}

// As the receiver shows a picture: scaled (nearest pixel) to 480x270 and turned from video-range luma into BGRA grey.
WhipVideoFrame shown(const Luma& luma)
{
    WhipVideoFrame frame{480, 270, 480 * 4, std::vector<std::uint8_t>(480 * 4 * 270)};
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const int source =
                luma[static_cast<std::size_t>(y * numberedPictureHeight / frame.height) * numberedPictureWidth +
                     static_cast<std::size_t>(x * numberedPictureWidth / frame.width)];
            const auto grey = static_cast<std::uint8_t>(std::clamp((source - 16) * 255 / 219, 0, 255));
            auto* pixel = &frame.bgra[static_cast<std::size_t>(y * frame.stride + 4 * x)];
            pixel[0] = pixel[1] = pixel[2] = grey;
            pixel[3] = 255;
        }
    return frame;
}

TEST(NumberedPicture, AWholePictureGivesItsNumberAfterScaling)
{
    for (std::uint32_t number : {0u, 1u, 7u, 300u, 0xFFFFFu})
        EXPECT_EQ(wholeNumberedPicture(shown(drawn(number))), number) << number;
}

TEST(NumberedPicture, APictureWithCellsOfAnotherIsBroken)
{
    // A lost slice concealed from the picture before: the lower rows are the previous picture's.
    auto luma = drawn(41);
    const auto before = drawn(40);
    const std::size_t lower = std::size_t{numberedPictureWidth} * 160;
    std::copy(before.begin() + static_cast<std::ptrdiff_t>(lower), before.end(),
              luma.begin() + static_cast<std::ptrdiff_t>(lower));
    EXPECT_EQ(wholeNumberedPicture(shown(luma)), std::nullopt);
    // A grey smear where the number is.
    auto smeared = drawn(41);
    std::fill(smeared.begin(), smeared.begin() + numberedPictureWidth * 32, std::uint8_t{128});
    EXPECT_EQ(wholeNumberedPicture(shown(smeared)), std::nullopt);
    // A frame too short for its size.
    auto cut = shown(drawn(41));
    cut.bgra.resize(cut.bgra.size() / 2);
    EXPECT_EQ(wholeNumberedPicture(cut), std::nullopt);
}

} // namespace
