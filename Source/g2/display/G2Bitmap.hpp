#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorlen::g2 {

// The glasses' picture format: a bottom-up 4-bit Windows bitmap with a 16-step grey palette, and the grey
// renderings it is made from. Pure functions: no log, no state.
namespace G2Bitmap {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t headerSize = 118; // file header, info header and palette

// Bytes of one pixel row: half a byte a pixel, padded to a multiple of 4.
std::int64_t rowSize(std::int64_t width);

// An encoded picture (JPEG or PNG, orientation applied) fitted into targetWidth x targetHeight, centred on
// black, one grey byte a pixel, rows top first. Nothing when it cannot be decoded or a side is not positive.
std::optional<Bytes> renderGrayscale(std::span<const std::uint8_t> encoded, int targetWidth, int targetHeight);

// The bitmap of a grey buffer; missing pixels are black. Nothing for a negative side or a file of 4 GB or more.
std::optional<Bytes> build4BitBmp(std::span<const std::uint8_t> grayscalePixels, std::int64_t width,
                                  std::int64_t height);

// The bitmap of the width x height tile at (dx, dy) of a grey buffer `stride` pixels wide.
std::optional<Bytes> build4BitBmpTile(std::span<const std::uint8_t> grayscalePixels, std::int64_t stride,
                                      std::int64_t dx, std::int64_t dy, std::int64_t width, std::int64_t height);

// All black; nothing when a side is below 1.
std::optional<Bytes> blankBmp(std::int64_t width, std::int64_t height);

// Nearest-neighbour enlargement by two of a bitmap of the given size; nothing for one of 118 bytes or fewer.
std::optional<Bytes> upscaleBmp2x(std::span<const std::uint8_t> bmp, std::int64_t srcWidth, std::int64_t srcHeight);

} // namespace G2Bitmap
} // namespace vorlen::g2
