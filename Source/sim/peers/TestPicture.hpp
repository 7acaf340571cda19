#pragma once

#include "vorlen/platform/image/Bitmap.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorlen::peers {

// Pictures as the glasses' camera writes them, made with other libraries than the kit's decoder.
using Rgb = std::array<std::uint8_t, 3>;

inline constexpr Rgb red{230, 20, 20};
inline constexpr Rgb green{20, 210, 40};
inline constexpr Rgb blue{20, 30, 220};
inline constexpr Rgb white{250, 250, 250};

// A w x h picture in four flat quadrants: red top left, green top right, blue bottom left, white bottom right.
image::Bitmap quadrants(int w, int h);

struct AvifSpec {
    // An Exif item: "Exif\0\0" and a TIFF structure.
    std::optional<std::vector<std::uint8_t>> exif{};
    // Where the glasses put it: after the picture, at the end of the media box (libavif writes it first).
    bool exifAtEnd = true;
    std::optional<int> rotation{}; // irot: anticlockwise quarter turns
    std::optional<int> mirror{};   // imir: 0 exchanges top and bottom, 1 left and right
    bool fast = false;             // 4:2:0 and a coarser quantiser, for large pictures
};

// Encodes an rgb8 or rgba8 bitmap as AVIF with libavif, so that the kit's decoder meets files of another writer.
std::vector<std::uint8_t> writeAvif(const image::Bitmap& bitmap, const AvifSpec& spec = {});

} // namespace vorlen::peers
