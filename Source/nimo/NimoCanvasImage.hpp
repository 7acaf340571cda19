#pragma once

#include "vorlen/nimo/NimoFrameCodec.hpp"
#include "vorlen/platform/image/Bitmap.hpp"

#include <span>
#include <string>
#include <string_view>

namespace vorlen::nimo {

// Turns a host's base64 image (PNG, BMP or JPEG, optionally a data URI) into the grey pixels of a canvas bitmap.
// Failures throw NimoCanvasCodec::Invalid. Stateless; any thread.
namespace NimoCanvasImage {

inline constexpr int maxSide = 4096;
inline constexpr std::uint64_t maxSourcePixels = 4'000'000;

// The decoded first image, as stored (its orientation tag is not applied).
image::Bitmap source(std::string_view imageText);
// Scaled to exactly width x height over opaque black, one grey byte per pixel, top row first.
Bytes grayscale(const image::Bitmap& decoded, int width, int height);
// source() then grayscale(); the shape of the scene conversion's image decoder.
Bytes decode(const std::string& imageText, int width, int height);

// An uncompressed 24- or 32-bit BMP file, bottom-up or top-down; nothing for any other or damaged file.
std::optional<image::Bitmap> decodeBmp(std::span<const std::uint8_t> file, int maxSideLength = maxSide,
                                       std::uint64_t maxPixels = maxSourcePixels);

} // namespace NimoCanvasImage

} // namespace vorlen::nimo
