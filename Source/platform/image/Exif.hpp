#pragma once

#include "vorlen/platform/image/JpegEncoder.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <vector>

namespace vorlen::image::exif {

// The "Exif\0\0" header that starts an EXIF block in a JPEG APP1 segment.
inline constexpr std::uint8_t header[6] = {'E', 'x', 'i', 'f', 0, 0};

// The orientation (1 to 8) recorded in IFD0 of a TIFF structure (an EXIF block without its header, as in a
// PNG eXIf chunk); 1 when there is none, it is out of range or the structure is broken.
int orientationFromTiff(std::span<const std::uint8_t> tiff);

// The texts a TIFF structure records: IFD0's ImageDescription and the Exif IFD's UserComment (its character code
// read: ASCII, Unicode or undefined; JIS is not read). Each is absent when missing, broken or not valid UTF-8;
// trailing NULs are dropped.
struct ExifTexts {
    std::optional<std::string> userComment;
    std::optional<std::string> imageDescription;
};
ExifTexts textsFromTiff(std::span<const std::uint8_t> tiff);

// An APP1 payload ("Exif\0\0" and a TIFF structure) recording `properties` and the pixel size; nothing when it
// cannot be built or would not fit one segment.
std::optional<std::vector<std::uint8_t>> app1Payload(const ExifProperties& properties, int width, int height);

} // namespace vorlen::image::exif
