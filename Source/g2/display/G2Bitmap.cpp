/*
 * Turns encoded pictures into 8-bit grey pixels and packs grey pixels into uncompressed 4-bit BMP
 * files. renderGrayscale decodes, converts and centres a picture on a canvas of the asked size;
 * build4BitBmpTile cuts a rectangle from such a buffer, and build4BitBmp and blankBmp are special
 * cases of it. upscaleBmp2x works on a finished file. The writers share header, rowSize and fits,
 * so the size fields and the pixel data agree. Grey buffers run top row first, BMP rows bottom row
 * first.
 */
#include "vorlen/g2/display/G2Bitmap.hpp"

#include "vorlen/platform/image/ImageDecoder.hpp"

#include <algorithm>
#include <limits>

namespace vorlen::g2::G2Bitmap {

namespace {

void put16(Bytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Low half first, and put16 writes its low byte first, so 2835 (0x0B13) comes out as 13 0B 00 00.
void put32(Bytes& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Header and palette of a width x height file whose pixel data is imageSize bytes.
Bytes header(std::int64_t width, std::int64_t height, std::int64_t imageSize)
{
    // What is written below comes to 14 bytes of file header, 40 of info header and 64 of palette,
    // 118 in all; headerSize has to equal that, since it is also stored as the offset of the pixel
    // data.
    const auto fileSize = static_cast<std::size_t>(imageSize) + headerSize;
    Bytes out;
    out.reserve(fileSize);
    out.push_back('B');
    out.push_back('M');
    put32(out, static_cast<std::uint32_t>(fileSize));
    put16(out, 0);
    put16(out, 0);
    put32(out, headerSize);
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(width)));
    // A positive height tells readers that the rows are stored bottom up, which is the order the
    // builders write.
    put32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(height)));
    put16(out, 1);
    put16(out, 4);
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(imageSize));
    // Resolution across and down, in pixels per metre.
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 16);
    put32(out, 0);
    for (std::uint32_t i = 0; i < 16; ++i) {
        // Spreads the 16 indices evenly over 0 to 255: 1 gives 17 and 15 gives 255. An entry is
        // blue, green, red and a zero byte.
        const auto grey = static_cast<std::uint8_t>(i * 17);
        out.insert(out.end(), {grey, grey, grey, 0});
    }
    return out;
}

bool fits(std::int64_t width, std::int64_t height)
{
    constexpr std::int64_t int32Max = std::numeric_limits<std::int32_t>::max();
    if (width < 0 || height < 0 || width > int32Max || height > int32Max)
        return false;
    // Both sides are below 2^31, so the product fits 64 bits.
    const auto imageSize = static_cast<std::uint64_t>(rowSize(width)) * static_cast<std::uint64_t>(height);
    // BMP keeps its file size in 32 bits, so header and pixels together must stay below 4 GiB.
    return imageSize + headerSize < (std::uint64_t{1} << 32);
}

void setNibble(Bytes& row, std::int64_t x, std::uint8_t index)
{
    auto& byte = row[static_cast<std::size_t>(x / 2)];
    // The even pixel overwrites the whole byte and the odd one is merged into it, so a row must be
    // filled from left to right.
    if (x % 2 == 0)
        byte = static_cast<std::uint8_t>(index << 4);
    else
        byte = static_cast<std::uint8_t>(byte | index);
}

// The platform's grey conversion (the same weights and rounding) for the decoder's usual RGB output: most of the
// cost of drawing a picture. The plain build cannot split packed RGB bytes quickly, so the loop is also built for
// SSSE3 and AVX2 and the best one is picked on first use. (Not with ifunc clones: their resolver runs before a
// sanitizer's runtime is up.)
// Inlined into each build below, which then vectorises it for its own instruction set.
[[gnu::always_inline]] inline void greyLoop(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst,
                                            std::size_t count)
{
    // The weights add up to 256, so the shift by 8 divides by their sum and the 128 rounds to
    // nearest: pure red (255, 0, 0) gives (19635 + 128) >> 8 = 77.
    for (std::size_t i = 0; i < count; ++i, src += 3)
        dst[i] = static_cast<std::uint8_t>((77u * src[0] + 150u * src[1] + 29u * src[2] + 128u) >> 8);
}

void greyPixelsPlain(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t count)
{
    greyLoop(src, dst, count);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) void greyPixelsSsse3(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst,
                                                      std::size_t count)
{
    greyLoop(src, dst, count);
}

__attribute__((target("avx2"))) void greyPixelsAvx2(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst,
                                                    std::size_t count)
{
    greyLoop(src, dst, count);
}
#endif

using GreyLoop = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);

GreyLoop pickGreyLoop()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // Widest first, as a processor with AVX2 has SSSE3 as well. Without these tests a build could
    // run into instructions the processor lacks.
    if (__builtin_cpu_supports("avx2"))
        return greyPixelsAvx2;
    if (__builtin_cpu_supports("ssse3"))
        return greyPixelsSsse3;
#endif
    return greyPixelsPlain;
}

void greyPixels(const std::uint8_t* src, std::uint8_t* dst, std::size_t count)
{
    static const GreyLoop loop = pickGreyLoop();
    loop(src, dst, count);
}

image::Bitmap greyFromRgb(const image::Bitmap& rgb)
{
    image::Bitmap out;
    out.width = rgb.width;
    out.height = rgb.height;
    out.format = image::PixelFormat::grey8;
    const std::size_t count = static_cast<std::size_t>(rgb.width) * static_cast<std::size_t>(rgb.height);
    out.pixels.resize(count);
    // Relies on packed RGB: three bytes per pixel and no padding between rows.
    greyPixels(rgb.pixels.data(), out.pixels.data(), count);
    return out;
}

} // namespace

std::int64_t rowSize(std::int64_t width)
{
    // Two pixels share a byte, and BMP rows are padded to a multiple of 4 bytes: width 9 needs 5
    // bytes and takes 8.
    return ((width + 1) / 2 + 3) / 4 * 4;
}

std::optional<Bytes> renderGrayscale(std::span<const std::uint8_t> encoded, int targetWidth, int targetHeight)
{
    // Checked before any decoding, with the product in 64 bits so that two large ints cannot
    // overflow.
    if (targetWidth <= 0 || targetHeight <= 0 ||
        static_cast<std::uint64_t>(targetWidth) * static_cast<std::uint64_t>(targetHeight) > image::defaultMaxPixels)
        return std::nullopt;
    const auto decoded = image::decodeImage(encoded);
    if (!decoded)
        return std::nullopt;
    auto grey = decoded->format == image::PixelFormat::rgb8 ? greyFromRgb(*decoded) : image::greyscale(*decoded);
    if (grey.width == targetWidth && grey.height == targetHeight)
        return std::move(grey.pixels);
    const auto drawn = image::scaledToFit(grey, targetWidth, targetHeight);
    if (!drawn)
        return std::nullopt;
    const int left = (targetWidth - drawn->width) / 2;
    // A picture drawn 50 high on a canvas of 101 leaves 51 rows: 25 at the bottom, 26 at the top.
    const int bottom = (targetHeight - drawn->height) / 2;
    const int top = targetHeight - drawn->height - bottom; // the odd row goes to the top
    Bytes out(static_cast<std::size_t>(targetWidth) * static_cast<std::size_t>(targetHeight), 0);
    for (int y = 0; y < drawn->height; ++y)
        std::copy_n(drawn->pixel(0, y), drawn->width,
                    out.begin() + static_cast<std::ptrdiff_t>(top + y) * targetWidth + left);
    return out;
}

std::optional<Bytes> build4BitBmp(std::span<const std::uint8_t> grayscalePixels, std::int64_t width,
                                  std::int64_t height)
{
    return build4BitBmpTile(grayscalePixels, width, 0, 0, width, height);
}

std::optional<Bytes> build4BitBmpTile(std::span<const std::uint8_t> grayscalePixels, std::int64_t stride,
                                      std::int64_t dx, std::int64_t dy, std::int64_t width, std::int64_t height)
{
    if (!fits(width, height) || stride < 0 || dx < 0 || dy < 0)
        return std::nullopt;
    const auto row = rowSize(width);
    auto out = header(width, height, row * height);
    out.resize(out.size() + static_cast<std::size_t>(row * height), 0);
    const auto size = static_cast<std::int64_t>(grayscalePixels.size());
    for (std::int64_t k = 0; k < height; ++k) {
        const auto r = height - 1 - k;
        auto* line = out.data() + headerSize + static_cast<std::size_t>(k * row);
        // With stride 200, dx 100, dy 50 and height 50, file row 0 is tile row 49 and starts at
        // source pixel (50 + 49) * 200 + 100 = 19900.
        const auto start = (dy + r) * stride + dx;
        // Pixels past the buffer stay black.
        const auto available = std::clamp<std::int64_t>(size - start, 0, width);
        // Capped at the end of the buffer, so a row that starts beyond it gets a valid pointer
        // from which nothing is read.
        const auto* src = grayscalePixels.data() + std::min(start, size);
        const auto pairs = static_cast<std::size_t>(available / 2);
        // The top four bits of a grey value are its palette index, with the left pixel in the high
        // half: 0x80 and 0xFF become 0x8F.
        for (std::size_t i = 0; i < pairs; ++i, src += 2)
            line[i] = static_cast<std::uint8_t>((src[0] & 0xF0) | (src[1] >> 4));
        if (available % 2)
            line[pairs] = static_cast<std::uint8_t>(src[0] & 0xF0);
    }
    return out;
}

std::optional<Bytes> blankBmp(std::int64_t width, std::int64_t height)
{
    if (width < 1 || height < 1 || !fits(width, height))
        return std::nullopt;
    // With no source pixels nothing is available for a row, so the zeroed pixel data stays black.
    return build4BitBmp({}, width, height);
}

std::optional<Bytes> upscaleBmp2x(std::span<const std::uint8_t> bmp, std::int64_t srcWidth, std::int64_t srcHeight)
{
    // The dimensions come from the caller and not from the file, which must have the header length
    // and row layout used here.
    if (bmp.size() <= headerSize || srcWidth < 0 || srcHeight < 0)
        return std::nullopt;
    const auto width = 2 * srcWidth;
    const auto height = 2 * srcHeight;
    if (!fits(width, height))
        return std::nullopt;
    const auto srcRow = rowSize(srcWidth);
    const auto row = rowSize(width);
    auto out = header(width, height, row * height);
    Bytes line(static_cast<std::size_t>(row));
    for (std::int64_t k = 0; k < height; ++k) {
        // Pixels skipped below for want of source bytes then stay black and do not repeat the
        // previous row.
        std::fill(line.begin(), line.end(), 0);
        // Source and result are both bottom up, so a source row is simply used twice, with no
        // flip.
        const auto rowOffset = static_cast<std::int64_t>(headerSize) + srcRow * (k / 2);
        for (std::int64_t x = 0; x < width; ++x) {
            const auto s = x / 2;
            // Two result pixels per source pixel and two source pixels per byte: x = 6 is source
            // pixel 3, the low half of byte 1.
            const auto at = rowOffset + x / 4;
            if (at >= static_cast<std::int64_t>(bmp.size()))
                continue;
            const auto byte = bmp[static_cast<std::size_t>(at)];
            setNibble(line, x, static_cast<std::uint8_t>(s % 2 ? byte & 0x0F : byte >> 4));
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

} // namespace vorlen::g2::G2Bitmap
