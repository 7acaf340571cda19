/*
 * Checks that a store and the image provider reading from it stay in step: publishing a picture
 * yields the address a screen loads, and publishing none yields an empty one. The steps share one
 * store, so their order matters.
 */
#include "ui/camera/CameraPhotoProvider.hpp"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::example;

namespace {

SdkImage pngImage(int width, int height, QColor colour)
{
    QImage source(width, height, QImage::Format_RGB888);
    source.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // PNG is lossless, so the tests can compare decoded pixels with the fill colour exactly.
    source.save(&buffer, "PNG");
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    auto image = SdkImage::fromData(std::span(data, static_cast<std::size_t>(bytes.size())));
    EXPECT_TRUE(image);
    return *image;
}

} // namespace

TEST(CameraPhotoProvider, EachNewPictureGetsANewAddressAndTheProviderServesIt)
{
    auto store = std::make_shared<CameraPhotoStore>();
    CameraPhotoImageProvider provider(store);
    EXPECT_EQ(store->publish(std::nullopt), QString());
    QSize size;
    EXPECT_TRUE(provider.requestImage("1", &size, {}).isNull());

    const auto red = pngImage(8, 4, Qt::red);
    const auto first = store->publish(red);
    EXPECT_TRUE(first.startsWith("image://camera-photo/"));
    // The same picture republished by every snapshot keeps its address, so the screen does not reload it.
    EXPECT_EQ(store->publish(red), first);

    // The part after the last slash is the id Qt hands a provider for such an address.
    const auto served = provider.requestImage(first.section('/', -1), &size, {});
    EXPECT_EQ(size, QSize(8, 4));
    EXPECT_EQ(served.pixelColor(3, 2), QColor(Qt::red));

    const auto blue = pngImage(2, 2, Qt::blue);
    const auto second = store->publish(blue);
    EXPECT_NE(second, first);
    // The id "x" was never published, yet blue comes back: the request gets the store's current
    // picture, whatever the id.
    EXPECT_EQ(provider.requestImage("x", &size, {}).pixelColor(1, 1), QColor(Qt::blue));

    EXPECT_EQ(store->publish(std::nullopt), QString());
    EXPECT_TRUE(provider.requestImage("x", &size, {}).isNull());
}
