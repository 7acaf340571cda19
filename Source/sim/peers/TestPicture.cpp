/*
 * Draws a four-colour test picture and encodes bitmaps as AVIF, with optional Exif, rotation and
 * mirroring. writeAvif() lets libavif build the whole file and then, if asked, has
 * moveExifToTheEnd() rearrange the finished bytes. That step finds the boxes, reads the extents
 * out of the item location table, reorders the media data and patches the offsets in place. The
 * file's length and box sizes stay the same, so nothing else needs adjusting.
 */
#include "vorlen/sim/peers/TestPicture.hpp"

#include <avif/avif.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vorlen::peers {

image::Bitmap quadrants(int w, int h)
{
    image::Bitmap b = image::Bitmap::filled(w, h, image::PixelFormat::rgb8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Odd sizes give the extra column or row to the right or bottom: a width of 5 splits
            // into 2 and 3.
            const Rgb& c = y < h / 2 ? (x < w / 2 ? red : green) : (x < w / 2 ? blue : white);
            std::copy(c.begin(), c.end(), b.pixels.begin() + y * b.stride() + x * 3);
        }
    return b;
}

namespace {

// Reads n bytes, highest first: 00 00 01 2C gives 300. With n = 0 it gives 0, which suits location
// fields of zero width; at() throws past the end.
std::uint64_t readBe(const std::vector<std::uint8_t>& d, std::size_t at, std::size_t n)
{
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < n; ++k)
        v = v << 8 | d.at(at + k);
    return v;
}

void writeBe(std::vector<std::uint8_t>& d, std::size_t at, std::size_t n, std::uint64_t v)
{
    for (std::size_t k = 0; k < n; ++k)
        d.at(at + n - 1 - k) = static_cast<std::uint8_t>(v >> (8 * k));
}

// The box of the given type among the boxes in [from, to); throws when there is none.
std::pair<std::size_t, std::size_t> findBox(const std::vector<std::uint8_t>& d, std::size_t from, std::size_t to,
                                            const char* type)
{
    for (std::size_t at = from; at + 8 <= to;) {
        const auto size = static_cast<std::size_t>(readBe(d, at, 4));
        // A box is at least its 8-byte header, four bytes of size and four of type. Smaller values
        // are the format's special sizes, which are not followed here; a size of 0 would also keep
        // the loop in place.
        if (size < 8)
            break;
        if (std::memcmp(d.data() + at + 4, type, 4) == 0)
            return {at, size};
        at += size;
    }
    throw std::runtime_error(std::string("no box ") + type);
}

// Moves the Exif item's bytes behind the picture's inside the media box and points the item locations there.
void moveExifToTheEnd(std::vector<std::uint8_t>& d)
{
    const auto [meta, metaSize] = findBox(d, 0, d.size(), "meta");
    // The children of meta start after its 8-byte header and 4 bytes of version and flags.
    const auto [iloc, ilocSize] = findBox(d, meta + 12, meta + metaSize, "iloc");
    const auto [mdat, mdatSize] = findBox(d, 0, d.size(), "mdat");
    std::size_t p = iloc + 8;
    const int version = d.at(p);
    p += 4;
    // Two widths share a byte: 0x44 means 4-byte offsets and 4-byte lengths.
    const std::size_t offsetSize = d.at(p) >> 4, lengthSize = d.at(p) & 15, baseSize = d.at(p + 1) >> 4;
    const std::size_t indexSize = version >= 1 ? (d.at(p + 1) & 15) : 0;
    p += 2;
    const std::size_t idSize = version < 2 ? 2 : 4;
    const auto items = readBe(d, p, idSize);
    p += idSize;
    struct Extent {
        std::size_t field;
        std::uint64_t offset, length;
    };
    std::vector<Extent> extents;
    for (std::uint64_t i = 0; i < items; ++i) {
        // Steps over the item id, the construction method that versions from 1 on have, and the
        // data reference index.
        p += idSize + (version >= 1 ? 2 : 0) + 2;
        // With a base of zero, an extent's offset is its position in the file and can be patched
        // alone.
        if (readBe(d, p, baseSize) != 0)
            throw std::runtime_error("base offsets are not handled");
        p += baseSize;
        const auto count = readBe(d, p, 2);
        p += 2;
        for (std::uint64_t e = 0; e < count; ++e) {
            p += indexSize;
            // Remembers where the offset field itself lies, so that it can be rewritten after
            // sorting.
            extents.push_back({p, readBe(d, p, offsetSize), readBe(d, p + offsetSize, lengthSize)});
            p += offsetSize + lengthSize;
        }
    }
    std::sort(extents.begin(), extents.end(), [](auto& a, auto& b) { return a.offset < b.offset; });
    const auto isExif = [&](const Extent& e) {
        // An Exif item begins with a 4-byte offset to its TIFF header, hence the marker at byte 4
        // and the minimum of 10.
        return e.length >= 10 && std::memcmp(d.data() + e.offset + 4, "Exif\0\0", 6) == 0;
    };
    // Stable, so the picture's extents keep their file order and only Exif goes last.
    std::stable_partition(extents.begin(), extents.end(), [&](const Extent& e) { return !isExif(e); });
    std::vector<std::uint8_t> payload;
    for (const auto& e : extents) {
        if (e.offset < mdat + 8 || e.offset + e.length > mdat + mdatSize)
            throw std::runtime_error("an item outside the media box");
        // The new place follows what is laid out so far. With mdat at 300, 50 Exif bytes at 308
        // and a 1000-byte picture at 358, the picture moves to 308 and Exif to 1308.
        const auto moved = mdat + 8 + payload.size();
        payload.insert(payload.end(), d.begin() + static_cast<std::ptrdiff_t>(e.offset),
                       d.begin() + static_cast<std::ptrdiff_t>(e.offset + e.length));
        writeBe(d, e.field, offsetSize, moved);
    }
    // A gap between extents makes the total smaller and a shared extent makes it larger; either
    // way the bytes could not simply be swapped round.
    if (payload.size() != mdatSize - 8)
        throw std::runtime_error("the items do not fill the media box");
    std::copy(payload.begin(), payload.end(), d.begin() + static_cast<std::ptrdiff_t>(mdat + 8));
}

} // namespace

std::vector<std::uint8_t> writeAvif(const image::Bitmap& bitmap, const AvifSpec& spec)
{
    // 4:4:4 keeps colour at full resolution, so quadrant edges stay sharp; 4:2:0 halves it both
    // ways.
    avifImage* image =
        avifImageCreate(static_cast<std::uint32_t>(bitmap.width), static_cast<std::uint32_t>(bitmap.height), 8,
                        spec.fast ? AVIF_PIXEL_FORMAT_YUV420 : AVIF_PIXEL_FORMAT_YUV444);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = bitmap.format == image::PixelFormat::rgba8 ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.depth = 8;
    // libavif's field is not const, but the conversion to YUV only reads the pixels.
    rgb.pixels = const_cast<std::uint8_t*>(bitmap.pixels.data());
    rgb.rowBytes = static_cast<std::uint32_t>(bitmap.stride());
    if (avifImageRGBToYUV(image, &rgb) != AVIF_RESULT_OK)
        throw std::runtime_error("RGB to YUV failed");
    if (spec.exif)
        avifImageSetMetadataExif(image, spec.exif->data(), spec.exif->size());
    if (spec.rotation) {
        // The angle is written only when this flag is set. The pixels stay unrotated; turning them
        // is left to the decoder.
        image->transformFlags |= AVIF_TRANSFORM_IROT;
        image->irot.angle = static_cast<std::uint8_t>(*spec.rotation);
    }
    if (spec.mirror) {
        image->transformFlags |= AVIF_TRANSFORM_IMIR;
        image->imir.mode = static_cast<std::uint8_t>(*spec.mirror);
    }
    avifEncoder* encoder = avifEncoderCreate();
    encoder->speed = AVIF_SPEED_FASTEST;
    encoder->maxThreads = 4;
    // Lower quantisers lose less: 0 to 4 keeps colours close to the source, 20 to 30 gives smaller
    // files.
    encoder->minQuantizer = spec.fast ? 20 : 0;
    encoder->maxQuantizer = spec.fast ? 30 : 4;
    avifRWData out = AVIF_DATA_EMPTY;
    // The result is kept so that encoder and image are released before a failure throws.
    const bool ok = avifEncoderWrite(encoder, image, &out) == AVIF_RESULT_OK;
    avifEncoderDestroy(encoder);
    avifImageDestroy(image);
    if (!ok)
        throw std::runtime_error("AVIF encode failed");
    // Copied out, since the buffer belongs to libavif and is freed next.
    std::vector<std::uint8_t> file(out.data, out.data + out.size);
    avifRWDataFree(&out);
    if (spec.exif && spec.exifAtEnd)
        moveExifToTheEnd(file);
    return file;
}

} // namespace vorlen::peers
