#pragma once

#include "vorlen/platform/image/Bitmap.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::image {

// What the EXIF block of an encoded JPEG records. The pixel size is always written.
struct ExifProperties {
    // The encoder writes the bitmap as it is, so 1 (upright) is the true value; another value is for
    // producing files that are stored turned.
    std::uint16_t orientation = 1;
    std::optional<std::string> make;
    std::optional<std::string> model;
    std::optional<std::string> software;
    std::optional<std::string> dateTimeOriginal; // "YYYY:MM:DD HH:MM:SS"
    // Stored with the ASCII character code when it is ASCII, else as Unicode (UTF-16 in the file's byte order).
    std::optional<std::string> userComment;
};

// Encodes a bitmap as a baseline JPEG. `quality` runs from 0 (smallest) to 1 (best); values outside are
// clamped, NaN gives nothing. With `exif` an EXIF block is written right after the start of the file (and no
// JFIF header); without it the file has none, which readers take as orientation 1. Alpha is composited over
// black. Nothing for an invalid or too large bitmap.
std::optional<std::vector<std::uint8_t>> encodeJpeg(const Bitmap& bitmap, double quality,
                                                    const std::optional<ExifProperties>& exif = std::nullopt);

} // namespace vorlen::image
