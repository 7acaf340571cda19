/*
 * Checks the path from Base64 text to grey pixels: decoding the source, its size and format
 * limits, the conversion to grey and the scaling to a target size. The images are assembled in
 * memory by small BMP and PNG writers, so a test can choose row order, pixel depth or a broken
 * header field. Errors are the codec's `Invalid`, which `failureOf` turns into its message for
 * comparison.
 */
#include "vorlen/nimo/NimoCanvasImage.hpp"

#include "vorlen/nimo/NimoCanvasCodec.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vorlen::nimo {
namespace {

namespace I = NimoCanvasImage;

std::string encodedBase64(const Bytes& bytes)
{
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Bytes missing from the last group count as zero here and show up as '=' below.
        const unsigned v = (bytes[i] << 16) | ((i + 1 < bytes.size() ? bytes[i + 1] : 0) << 8) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += a[(v >> 18) & 63];
        out += a[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? a[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? a[v & 63] : '=';
    }
    return out;
}

// Low byte first, as BMP stores its numbers; the PNG writer below needs the opposite order and
// does not use this.
void put32(Bytes& f, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An uncompressed BMP whose pixel (x, y) from the top is colour(x, y) as RGB; `withPixels` false leaves the
// pixel data out (a header claiming more than the file holds).
Bytes bmp(int w, int h, int bpp, bool topDown, const std::function<std::array<std::uint8_t, 3>(int, int)>& colour,
          bool withPixels = true)
{
    // BMP rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes and get a
    // stride of 16.
    const int stride = (w * bpp + 31) / 32 * 4;
    Bytes f(54 + (withPixels ? static_cast<std::size_t>(stride) * static_cast<std::size_t>(h) : 0), 0);
    f[0] = 'B';
    f[1] = 'M';
    put32(f, 2, static_cast<std::uint32_t>(f.size()));
    put32(f, 10, 54);
    put32(f, 14, 40);
    put32(f, 18, static_cast<std::uint32_t>(w));
    // A negative height marks rows stored from the top down; with a positive one the bottom row
    // comes first.
    put32(f, 22, static_cast<std::uint32_t>(topDown ? -h : h));
    f[26] = 1;
    f[28] = static_cast<std::uint8_t>(bpp);
    if (withPixels)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int row = topDown ? y : h - 1 - y;
                auto* p = &f[54 + static_cast<std::size_t>(row * stride + x * bpp / 8)];
                const auto c = colour(x, y);
                // Stored as blue, green, red. At 32 bits the fourth byte stays 0, and the test
                // still expects full colours, so it must not be taken for transparency.
                p[0] = c[2];
                p[1] = c[1];
                p[2] = c[0];
            }
    return f;
}

std::uint32_t crc32(const Bytes& b)
{
    std::uint32_t c = 0xFFFFFFFF;
    for (const auto v : b) {
        c ^= v;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// A fully transparent white RGBA PNG, its image data in one stored deflate block.
Bytes transparentPng(int w, int h)
{
    Bytes raw;
    for (int y = 0; y < h; ++y) {
        // Each row starts with its filter byte, 0 for unfiltered.
        raw.push_back(0);
        for (int x = 0; x < w; ++x)
            raw.insert(raw.end(), {255, 255, 255, 0});
    }
    std::uint32_t a = 1, b = 0;
    for (const auto v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    // The zlib header, then a final stored block with its length and the complement of it, low
    // byte first. The length has 16 bits, so the raw data must stay below 65536 bytes; 4 x 3
    // pixels need 3 * 17 = 51.
    Bytes z{0x78,
            0x01,
            0x01,
            std::uint8_t(raw.size()),
            std::uint8_t(raw.size() >> 8),
            std::uint8_t(~raw.size()),
            std::uint8_t(~raw.size() >> 8)};
    z.insert(z.end(), raw.begin(), raw.end());
    // Adler-32 of the uncompressed data, written high byte first, unlike the block length.
    const std::uint32_t adler = (b << 16) | a;
    z.insert(z.end(),
             {std::uint8_t(adler >> 24), std::uint8_t(adler >> 16), std::uint8_t(adler >> 8), std::uint8_t(adler)});
    Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const auto chunk = [&](const char* type, const Bytes& data) {
        const auto n = static_cast<std::uint32_t>(data.size());
        png.insert(png.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
        // The chunk's CRC covers its type and data but not the length, so those two are joined
        // first.
        Bytes typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        png.insert(png.end(), typed.begin(), typed.end());
        const auto c = crc32(typed);
        png.insert(png.end(), {std::uint8_t(c >> 24), std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
    };
    // Width and height fill one byte each, which limits this writer to 255 pixels a side. 8 and 6
    // are the bit depth and the RGBA colour type.
    chunk("IHDR", {0, 0, 0, std::uint8_t(w), 0, 0, 0, std::uint8_t(h), 8, 6, 0, 0, 0});
    chunk("IDAT", z);
    chunk("IEND", {});
    return png;
}

std::string failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const NimoCanvasCodec::Invalid& e) {
        return e.message();
    }
    return "";
}

TEST(NimoCanvasImageTest, ColoursBecomeGreyWithTheCanvasWeights)
{
    // Five vertical stripes: white, red, green, blue, mid grey; and black below them.
    const std::array<std::array<std::uint8_t, 3>, 5> stripes{
        {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}}};
    for (const bool topDown : {false, true})
        for (const int bpp : {24, 32}) {
            const auto file = bmp(5, 2, bpp, topDown, [&](int x, int y) {
                return y == 0 ? stripes[static_cast<std::size_t>(x)] : std::array<std::uint8_t, 3>{0, 0, 0};
            });
            // The image is decoded at its own size, so the numbers show the grey weights alone:
            // red 77, green 149 and blue 29 add up to white's 255. The zeros of the second row
            // prove that both row orders come out top first.
            EXPECT_EQ(I::decode(encodedBase64(file), 5, 2), (Bytes{255, 77, 149, 29, 128, 0, 0, 0, 0, 0}))
                << bpp << (topDown ? " top-down" : " bottom-up");
        }
    // The pixels are white with alpha 0, so a decoder that ignored alpha would give 255 instead of
    // black.
    EXPECT_EQ(I::decode(encodedBase64(transparentPng(4, 3)), 4, 3), Bytes(12, 0));
}

TEST(NimoCanvasImageTest, SourceLimitsAreCheckedBeforeAnyPixelIsDecoded)
{
    const auto white = [](int, int) { return std::array<std::uint8_t, 3>{255, 255, 255}; };
    struct Case {
        Bytes file;
        std::string message;
    };
    Bytes badOffset = bmp(2, 2, 24, false, white);
    // The file has 54 + 2 * 8 = 70 bytes, so the pixel offset points past its end.
    put32(badOffset, 10, 5000);
    Bytes compressed = bmp(2, 2, 24, false, white);
    // Byte 30 is the header's compression field, where 0 stands for uncompressed.
    compressed[30] = 1;
    Bytes eightBit = bmp(2, 2, 24, false, white);
    eightBit[28] = 8;
    // 4096 * 977 = 4001792 pixels is over the limit, while 4000 * 1000 = 4000000 is accepted and
    // fails later for want of data. The first three files have no pixels, so getting the limit
    // message shows that the header was judged first. A side of 4097 is refused though the image
    // has just one row.
    const std::vector<Case> cases{
        {bmp(4096, 977, 24, false, white, false), "Decoded image exceeds limit"},
        {bmp(4000, 1000, 24, false, white, false), "Image decode failed"}, // within the limits, data missing
        {bmp(4097, 1, 24, false, white, false), "Invalid canvas value"},
        {badOffset, "Invalid image"},
        {compressed, "Invalid image"},
        {eightBit, "Invalid image"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] { I::source(encodedBase64(c.file)); }), c.message) << c.message;
}

TEST(NimoCanvasImageTest, ImagesAreScaledToExactlyTheTarget)
{
    const auto file = bmp(1000, 600, 24, false, [](int x, int) {
        return std::array<std::uint8_t, 3>{std::uint8_t(x % 256), 0, 0};
    });
    const auto source = I::source(encodedBase64(file));
    // The target's proportions differ from the source's 1000 x 600, and the result still fills it:
    // 500 * 220 = 110000 values, with no border or cropping of the size. The same decoded source
    // serves all three calls.
    EXPECT_EQ(I::grayscale(source, 500, 220).size(), 110000u);
    // One row more than the canvas height is refused, as is a width of zero.
    EXPECT_EQ(failureOf([&] { I::grayscale(source, 500, 221); }), "Invalid canvas value");
    EXPECT_EQ(failureOf([&] { I::grayscale(source, 0, 10); }), "Invalid canvas value");
}

} // namespace
} // namespace vorlen::nimo
