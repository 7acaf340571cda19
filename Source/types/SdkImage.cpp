#include "vorlen/types/SdkImage.hpp"

#include "vorlen/platform/image/ImageDecoder.hpp"
#include "vorlen/platform/image/JpegEncoder.hpp"

namespace vorlen {

std::optional<SdkImage> SdkImage::fromData(std::span<const std::uint8_t> data)
{
    const auto info = image::readImageInfo(data);
    if (!info || info->storedWidth <= 0 || info->storedHeight <= 0) {
        return std::nullopt;
    }
    auto bitmap = image::decodeImage(data);
    if (!bitmap || !bitmap->valid()) {
        return std::nullopt;
    }
    return SdkImage(std::make_shared<const image::Bitmap>(std::move(*bitmap)));
}

SdkImage::Size SdkImage::size() const
{
    if (!bitmap_) {
        return {};
    }
    return {static_cast<double>(bitmap_->width), static_cast<double>(bitmap_->height)};
}

std::optional<std::vector<std::uint8_t>> SdkImage::jpegData(double compressionQuality) const
{
    if (!bitmap_) {
        return std::nullopt;
    }
    // The bitmap was turned upright when decoded, so the file records the upright orientation.
    return image::encodeJpeg(*bitmap_, compressionQuality, image::ExifProperties{});
}

} // namespace vorlen
