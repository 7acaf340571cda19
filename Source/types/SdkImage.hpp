#pragma once

#include "vorlen/platform/image/Bitmap.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vorlen {

// An image decoded from encoded bytes at full size, stood upright by its recorded orientation. Copies share the
// same immutable bitmap.
class SdkImage {
public:
    struct Size {
        double width = 0;
        double height = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };

    // Nothing when the bytes are no decodable JPEG or PNG, lack a pixel size, or exceed the decoder's pixel cap.
    static std::optional<SdkImage> fromData(std::span<const std::uint8_t> data);

    // Never empty for a value built from bytes.
    const std::shared_ptr<const image::Bitmap>& bitmap() const { return bitmap_; }
    // Pixel width and height; 0 x 0 without a bitmap.
    Size size() const;
    // A JPEG file recording orientation 1, at a quality from 0 (smallest) to 1 (best); nothing when encoding fails.
    std::optional<std::vector<std::uint8_t>> jpegData(double compressionQuality) const;

private:
    explicit SdkImage(std::shared_ptr<const image::Bitmap> bitmap) : bitmap_(std::move(bitmap)) {}

    std::shared_ptr<const image::Bitmap> bitmap_;
};

} // namespace vorlen
