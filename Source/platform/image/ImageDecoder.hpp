#pragma once

#include "vorlen/platform/image/Bitmap.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vorlen::image {

enum class ImageFormat { jpeg, png, avif };

struct DecodeOptions {
    std::uint64_t maxPixels = defaultMaxPixels; // stored width x height above this decodes to nothing
    bool applyOrientation = true;
};

// What the file's headers say, read without decoding the pixels.
struct ImageInfo {
    ImageFormat format = ImageFormat::jpeg;
    int storedWidth = 0;
    int storedHeight = 0;
    // EXIF orientation 1 to 8; 1 when the file records none or an invalid one. For PNG only an eXIf chunk
    // ahead of the image data is seen here (decodeImage also honours one after it). For AVIF it is the file's
    // rotation and mirror properties expressed as such a value.
    int orientation = 1;
    // The EXIF texts of the file, when it has an EXIF block that records them.
    std::optional<std::string> userComment;
    std::optional<std::string> imageDescription;
    // Size of the picture stood upright.
    int width() const { return orientation >= 5 ? storedHeight : storedWidth; }
    int height() const { return orientation >= 5 ? storedWidth : storedHeight; }
};

// Reads the headers of a JPEG, PNG or AVIF file; nothing for any other bytes or a broken header.
std::optional<ImageInfo> readImageInfo(std::span<const std::uint8_t> data);

// Decodes the first image of a JPEG, PNG or AVIF file at full size with its orientation applied. JPEG gives
// rgb8; PNG and AVIF give rgba8 when they have transparency, else rgb8. Nothing for garbage, truncated or oversized
// input; never throws.
std::optional<Bitmap> decodeImage(std::span<const std::uint8_t> data, const DecodeOptions& options = {});

} // namespace vorlen::image
