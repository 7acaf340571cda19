/*
 * Reads a base64 image text, checks its size from the header alone, decodes it and turns the
 * result into grey bytes at the requested size. `decode` chains `source` and `grayscale`. Within
 * `source`, a file starting with BM takes the local BMP reader and other files go to the
 * platform's image decoder; both paths meet at the same size limits, which have to pass before the
 * image is decoded. `bmpHeader` serves both `source` and `decodeBmp`, so they judge a BMP by the
 * same rules.
 */
#include "vorlen/nimo/NimoCanvasImage.hpp"

#include "vorlen/nimo/NimoCanvasCodec.hpp"
#include "vorlen/platform/image/ImageDecoder.hpp"

#include <cstdint>
#include <optional>

namespace vorlen::nimo::NimoCanvasImage {

namespace {

struct BmpHeader {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bytesPerPixel = 3;
    std::size_t offset = 0;
    std::size_t stride = 0;
};

// The caller guarantees four bytes from `at`. The casts come before the shifts because a byte
// promotes to signed int, where a high byte shifted by 24 does not fit.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Every field is checked against the file before any pixel is read.
std::optional<BmpHeader> bmpHeader(std::span<const std::uint8_t> file)
{
    // A 14-byte file header plus a 40-byte info header: past this check the fixed offsets read
    // below, up to byte 33, lie inside the file.
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        return std::nullopt;
    const std::uint32_t dibSize = le32(file, 14);
    const std::uint32_t offset = le32(file, 10);
    // `dibSize` is held against the file before 14 is added, so the 32-bit sum cannot wrap for a
    // file below 4 GB.
    if (dibSize < 40 || dibSize > file.size() - 14 || offset < 14 + dibSize || offset > file.size())
        return std::nullopt;
    const auto width = static_cast<std::int32_t>(le32(file, 18));
    const auto rawHeight = static_cast<std::int32_t>(le32(file, 22));
    const std::uint16_t planes = le16(file, 26);
    const std::uint16_t bpp = le16(file, 28);
    const std::uint32_t compression = le32(file, 30);
    if (planes != 1 || (bpp != 24 && bpp != 32) || compression != 0)
        return std::nullopt;
    // INT32_MIN has no positive counterpart, so negating it for a top-down image would overflow.
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        return std::nullopt;
    BmpHeader h;
    h.width = width;
    h.topDown = rawHeight < 0;
    h.height = h.topDown ? -rawHeight : rawHeight;
    h.bytesPerPixel = bpp / 8;
    h.offset = offset;
    // Rows are padded to four bytes: 5 pixels at 24 bits give (120 + 31) / 32 * 4 = 16 bytes, 15
    // of colour and one of padding.
    h.stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp) + 31) / 32 * 4;
    return h;
}

} // namespace

std::optional<image::Bitmap> decodeBmp(std::span<const std::uint8_t> file, int maxSideLength, std::uint64_t maxPixels)
{
    const auto h = bmpHeader(file);
    if (!h || h->width > maxSideLength || h->height > maxSideLength ||
        static_cast<std::uint64_t>(h->width) * static_cast<std::uint64_t>(h->height) > maxPixels)
        return std::nullopt;
    const std::size_t rows = static_cast<std::size_t>(h->height);
    if (h->stride * rows > file.size() - h->offset)
        return std::nullopt;
    auto bitmap = image::Bitmap::filled(h->width, h->height, image::PixelFormat::rgb8);
    for (int y = 0; y < h->height; ++y) {
        // A bottom-up file stores its last row first: with three rows, y = 0 reads file row 2.
        const std::size_t fileRow = h->topDown ? static_cast<std::size_t>(y) : rows - 1 - static_cast<std::size_t>(y);
        const auto* src = file.data() + h->offset + fileRow * h->stride;
        auto* dst = bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.stride();
        for (int x = 0; x < h->width; ++x, src += h->bytesPerPixel, dst += 3) {
            // File order is blue, green, red; the fourth byte of a 32-bit pixel is skipped.
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return bitmap;
}

image::Bitmap source(std::string_view imageText)
{
    const Bytes file = NimoCanvasCodec::imageBytes(imageText);
    int width = 0;
    int height = 0;
    const bool bmp = file[0] == 'B' && file[1] == 'M';
    if (bmp) {
        const auto header = bmpHeader(file);
        NimoCanvasCodec::require(header.has_value(), "Invalid image");
        width = header->width;
        height = header->height;
    } else {
        const auto info = image::readImageInfo(file);
        NimoCanvasCodec::require(info.has_value(), "Invalid image");
        width = info->storedWidth;
        height = info->storedHeight;
    }
    NimoCanvasCodec::require(width >= 1 && width <= maxSide && height >= 1 && height <= maxSide);
    // Both limits matter: 4096 x 4096 passes the side check but has 16,777,216 pixels, over the
    // 4,000,000 allowed.
    NimoCanvasCodec::require(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= maxSourcePixels,
                             "Decoded image exceeds limit");
    std::optional<image::Bitmap> decoded;
    if (bmp)
        decoded = decodeBmp(file);
    else
        decoded = image::decodeImage(file, image::DecodeOptions{maxSourcePixels, false});
    NimoCanvasCodec::require(decoded && decoded->valid(), "Image decode failed");
    return std::move(*decoded);
}

Bytes grayscale(const image::Bitmap& decoded, int width, int height)
{
    NimoCanvasCodec::region(0, 0, width, height);
    // Straight alpha over opaque black equals premultiplied colour, so transparency darkens as drawing would.
    const auto opaque = image::withoutAlpha(decoded);
    const auto drawn = image::scaled(opaque, width, height);
    NimoCanvasCodec::require(drawn && drawn->valid(), "Image allocation failed");
    const std::size_t ch = drawn->channels();
    Bytes grey;
    grey.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto* p = drawn->pixel(x, y);
            const int r = p[0];
            const int g = ch >= 3 ? p[1] : p[0];
            const int b = ch >= 3 ? p[2] : p[0];
            // The weights sum to 256 and the 128 rounds to nearest: pure red gives (77 * 255 +
            // 128) >> 8 = 77, and equal channels come out unchanged.
            grey.push_back(static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8));
        }
    }
    return grey;
}

Bytes decode(const std::string& imageText, int width, int height)
{
    return grayscale(source(imageText), width, height);
}

} // namespace vorlen::nimo::NimoCanvasImage
