/*
 * Builds image inputs in memory for the image tests, so that no sample files are needed. A test
 * fills a spec with packed rows and optional chunks and gets back the bytes of a PNG, or it builds
 * a small TIFF block holding an orientation and splices that into a JPEG. The same TIFF block can
 * also be handed to the spec as its eXIf data, which lets one orientation be tried in both
 * formats. The colour check is deliberately loose, since lossy decoding shifts values a little.
 */
#pragma once

#include "vorlen/platform/image/Bitmap.hpp"
#include "vorlen/sim/peers/TestPicture.hpp"

#include <png.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace vorlen::image::test {

using peers::blue;
using peers::green;
using peers::quadrants;
using peers::red;
using peers::Rgb;
using peers::white;

// Compares three bytes at p, so a fourth alpha byte is ignored and p needs three readable bytes.
// The bound is inclusive: with 40, a stored 215 still matches 255 and 214 does not.
inline bool near(const std::uint8_t* p, const Rgb& c, int tolerance = 40)
{
    for (int k = 0; k < 3; ++k)
        if (std::abs(int(p[k]) - int(c[k])) > tolerance)
            return false;
    return true;
}

struct PngSpec {
    int width = 1;
    int height = 1;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::uint8_t> rows; // packed rows as libpng takes them
    std::vector<png_color> palette;
    std::vector<png_byte> transparency;
    std::optional<std::vector<std::uint8_t>> exif; // TIFF structure for an eXIf chunk
};

// Writes a PNG with libpng itself, so that the decoder meets files made by another writer.
inline std::vector<std::uint8_t> writePng(const PngSpec& spec)
{
    std::vector<std::uint8_t> out;
    // The null handlers leave libpng's default error handling, which does not return, so a spec
    // that libpng rejects stops the test program instead of giving an empty vector.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            // libpng delivers the file in many small pieces, so each one is appended to the vector
            // passed as the io pointer.
            v->insert(v->end(), data, data + n);
        },
        [](png_structp) {});
    // The header goes first because libpng checks the palette against the colour type and bit
    // depth set here.
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    // One alpha byte per palette entry; a list shorter than the palette leaves the remaining
    // entries opaque.
    if (!spec.transparency.empty())
        png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
    if (spec.exif)
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(spec.exif->size()),
                       const_cast<png_bytep>(spec.exif->data()));
    // Writes the chunks that precede the pixel data, so the palette, transparency and EXIF must be
    // set by now.
    png_write_info(png, info);
    // The row size comes from the data, which also suits packed depths: 8 bytes over 4 rows give 2
    // bytes a row. The height must not be zero.
    std::size_t stride = spec.rows.size() / static_cast<std::size_t>(spec.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < spec.height; ++y)
        rows.push_back(const_cast<png_bytep>(spec.rows.data() + y * stride));
    // Takes full rows even when interlaced; libpng makes the Adam7 passes itself.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A TIFF structure with one IFD0 entry: the orientation tag with the given type and value.
inline std::vector<std::uint8_t> tiffWithOrientation(bool bigEndian, std::uint16_t value, std::uint16_t type = 3)
{
    // Writes in the chosen byte order: 0x0112 becomes 01 12 when big-endian and 12 01 otherwise.
    auto u16 = [&](std::vector<std::uint8_t>& v, std::uint16_t x) {
        if (bigEndian) {
            v.push_back(std::uint8_t(x >> 8));
            v.push_back(std::uint8_t(x));
        } else {
            v.push_back(std::uint8_t(x));
            v.push_back(std::uint8_t(x >> 8));
        }
    };
    auto u32 = [&](std::vector<std::uint8_t>& v, std::uint32_t x) {
        if (bigEndian) {
            u16(v, std::uint16_t(x >> 16));
            u16(v, std::uint16_t(x));
        } else {
            u16(v, std::uint16_t(x));
            u16(v, std::uint16_t(x >> 16));
        }
    };
    std::vector<std::uint8_t> t;
    t.push_back(bigEndian ? 'M' : 'I');
    t.push_back(bigEndian ? 'M' : 'I');
    u16(t, 42);
    u32(t, 8);      // IFD0 right after the header
    u16(t, 1);      // one entry
    u16(t, 0x0112); // orientation
    u16(t, type);
    u32(t, 1);
    u16(t, value);
    // A two-byte value sits at the front of the four-byte value field, so two zero bytes fill it
    // up. The finished block is 8 + 2 + 12 + 4 = 26 bytes.
    u16(t, 0);
    u32(t, 0); // no next IFD
    return t;
}

// Puts an APP1 EXIF segment holding `tiff` right after the start-of-image marker of a JPEG.
inline std::vector<std::uint8_t> withExifSegment(const std::vector<std::uint8_t>& jpeg,
                                                 const std::vector<std::uint8_t>& tiff)
{
    std::vector<std::uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    // The segment length counts its own two bytes but not the marker: 26 bytes of TIFF make a
    // payload of 32 and a length of 34. It must fit 16 bits.
    std::size_t length = payload.size() + 2;
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length)});
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

} // namespace vorlen::image::test
