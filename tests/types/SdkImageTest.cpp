#include "vorlen/types/SdkImage.hpp"

#include "vorlen/platform/image/ImageDecoder.hpp"
#include "vorlen/platform/image/JpegEncoder.hpp"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

std::vector<std::uint8_t> jpegStoredTurned(int width, int height, std::uint16_t orientation)
{
    auto bitmap = image::Bitmap::filled(width, height, image::PixelFormat::rgb8, 90);
    image::ExifProperties exif;
    exif.orientation = orientation;
    return image::encodeJpeg(bitmap, 0.9, exif).value();
}

TEST(SdkImage, DecodesUprightAtFullSize)
{
    const auto turned = SdkImage::fromData(jpegStoredTurned(40, 30, 6));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->size(), (SdkImage::Size{30, 40}));

    const auto plain = SdkImage::fromData(jpegStoredTurned(64, 48, 1));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size(), (SdkImage::Size{64, 48}));

    const auto copy = *turned;
    EXPECT_EQ(copy.bitmap(), turned->bitmap()) << "copies share the bitmap";
}

TEST(SdkImage, GarbageGivesNothing)
{
    const std::vector<std::uint8_t> empty;
    const std::vector<std::uint8_t> garbage{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    auto truncated = jpegStoredTurned(40, 30, 1);
    truncated.resize(truncated.size() / 3);
    EXPECT_FALSE(SdkImage::fromData(empty));
    EXPECT_FALSE(SdkImage::fromData(garbage));
    EXPECT_FALSE(SdkImage::fromData(truncated));
}

TEST(SdkImage, ReencodesAsUprightJpeg)
{
    const auto turned = SdkImage::fromData(jpegStoredTurned(40, 30, 6)).value();
    for (double quality : {0.0, 0.9, 1.0}) {
        const auto jpeg = turned.jpegData(quality);
        ASSERT_TRUE(jpeg) << quality;
        const auto info = image::readImageInfo(*jpeg);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->format, image::ImageFormat::jpeg);
        EXPECT_EQ(info->orientation, 1);
        EXPECT_EQ(info->width(), 30);
        EXPECT_EQ(info->height(), 40);
        EXPECT_EQ(SdkImage::fromData(*jpeg)->size(), (SdkImage::Size{30, 40}));
    }
}

} // namespace
} // namespace vorlen
