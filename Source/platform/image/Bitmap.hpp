#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorlen::image {

// 64 million pixels: above every phone camera the kit meets, and a bound on what one hostile file or size can
// make the layer allocate (about 256 MB as RGBA).
inline constexpr std::uint64_t defaultMaxPixels = 64'000'000;

enum class PixelFormat : std::uint8_t { grey8 = 1, rgb8 = 3, rgba8 = 4 };

inline std::size_t channels(PixelFormat f)
{
    return static_cast<std::size_t>(f);
}

// A decoded picture: 8 bits per channel, rows top first, left to right, no padding between rows. Alpha is
// straight (not premultiplied).
struct Bitmap {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::rgb8;
    std::vector<std::uint8_t> pixels;

    std::size_t channels() const { return image::channels(format); }
    std::size_t stride() const { return static_cast<std::size_t>(width) * channels(); }
    // Width and height positive and the buffer exactly width x height pixels.
    bool valid() const;
    const std::uint8_t* pixel(int x, int y) const { return pixels.data() + y * stride() + x * channels(); }

    static Bitmap filled(int width, int height, PixelFormat format, std::uint8_t value = 0);
};

// Turns a bitmap stored with EXIF orientation `orientation` (1 to 8) upright: 2 to 4 mirror or turn it by a
// half, 5 to 8 swap width and height. Any other value leaves it as it is.
Bitmap oriented(const Bitmap& stored, int orientation);

// Resamples to exactly width x height: bilinear where a side grows, area averaging where it shrinks.
// Nothing when the bitmap is invalid, a side is not positive or the result would exceed defaultMaxPixels.
std::optional<Bitmap> scaled(const Bitmap& source, int width, int height);
// Scales, keeping the aspect ratio, to the largest size that fits maxWidth x maxHeight (enlarging a smaller
// picture too); each side is the scaled side truncated, and at least 1.
std::optional<Bitmap> scaledToFit(const Bitmap& source, int maxWidth, int maxHeight);

// 8-bit luminance (Rec. 601 weights). Alpha is composited over black, as drawing into a black grey surface
// would. An invalid bitmap gives an invalid (empty) one.
Bitmap greyscale(const Bitmap& source);
// Drops alpha by compositing over black; grey and RGB bitmaps come back as they are.
Bitmap withoutAlpha(const Bitmap& source);

} // namespace vorlen::image
