#include "vorlen/platform/image/Exif.hpp"

#include <libexif/exif-data.h>
#include <libexif/exif-entry.h>
#include <libexif/exif-mem.h>
#include <libexif/exif-utils.h>

#include <cstdlib>
#include <cstring>

namespace vorlen::image::exif {
namespace {

constexpr std::uint16_t orientationTag = 0x0112;
constexpr std::uint16_t shortType = 3;

struct Reader {
    std::span<const std::uint8_t> d;
    bool little = true;
    std::uint16_t u16(std::size_t at) const
    {
        return little ? static_cast<std::uint16_t>(d[at] | d[at + 1] << 8)
                      : static_cast<std::uint16_t>(d[at] << 8 | d[at + 1]);
    }
    std::uint32_t u32(std::size_t at) const
    {
        std::uint32_t a = d[at], b = d[at + 1], c = d[at + 2], e = d[at + 3];
        return little ? (a | b << 8 | c << 16 | e << 24) : (a << 24 | b << 16 | c << 8 | e);
    }
};

// Adds an entry of the given format and size, replacing one that exists, with its data zeroed.
ExifEntry* addEntry(ExifData* data, ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long components)
{
    if (ExifEntry* old = exif_content_get_entry(data->ifd[ifd], tag))
        exif_content_remove_entry(data->ifd[ifd], old);
    ExifMem* mem = exif_mem_new_default();
    if (!mem)
        return nullptr;
    ExifEntry* entry = exif_entry_new_mem(mem);
    unsigned int size = exif_format_get_size(format) * components;
    void* buffer = entry ? exif_mem_alloc(mem, size) : nullptr;
    if (!buffer) {
        if (entry)
            exif_entry_unref(entry);
        exif_mem_unref(mem);
        return nullptr;
    }
    std::memset(buffer, 0, size);
    entry->data = static_cast<unsigned char*>(buffer);
    entry->size = size;
    entry->tag = tag;
    entry->components = components;
    entry->format = format;
    exif_content_add_entry(data->ifd[ifd], entry);
    exif_mem_unref(mem);
    exif_entry_unref(entry); // the content holds it now
    return entry;
}

bool addText(ExifData* data, ExifIfd ifd, ExifTag tag, const std::optional<std::string>& text)
{
    if (!text)
        return true;
    // ASCII entries carry their terminating zero; text stops at an inner one.
    std::string value(text->c_str());
    ExifEntry* e = addEntry(data, ifd, tag, EXIF_FORMAT_ASCII, value.size() + 1);
    if (!e)
        return false;
    std::memcpy(e->data, value.c_str(), value.size() + 1);
    return true;
}

} // namespace

int orientationFromTiff(std::span<const std::uint8_t> tiff)
{
    if (tiff.size() < 8)
        return 1;
    Reader r{tiff};
    if (tiff[0] == 'I' && tiff[1] == 'I')
        r.little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        r.little = false;
    else
        return 1;
    if (r.u16(2) != 42)
        return 1;
    std::uint64_t ifd = r.u32(4);
    if (ifd + 2 > tiff.size())
        return 1;
    std::uint64_t count = r.u16(static_cast<std::size_t>(ifd));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t entry = ifd + 2 + 12 * i;
        if (entry + 12 > tiff.size())
            return 1;
        auto at = static_cast<std::size_t>(entry);
        if (r.u16(at) != orientationTag)
            continue;
        if (r.u16(at + 2) != shortType || r.u32(at + 4) < 1)
            return 1;
        int value = r.u16(at + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

std::optional<std::vector<std::uint8_t>> app1Payload(const ExifProperties& properties, int width, int height)
{
    ExifData* data = exif_data_new();
    if (!data)
        return std::nullopt;
    const ExifByteOrder order = EXIF_BYTE_ORDER_INTEL;
    exif_data_set_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_data_type(data, EXIF_DATA_TYPE_COMPRESSED);
    exif_data_set_byte_order(data, order);
    exif_data_fix(data); // the entries the standard requires (resolution, version, colour space...)

    bool ok = true;
    if (ExifEntry* e = addEntry(data, EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, 1))
        exif_set_short(e->data, order, properties.orientation);
    else
        ok = false;
    if (ExifEntry* e = addEntry(data, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, EXIF_FORMAT_LONG, 1))
        exif_set_long(e->data, order, static_cast<ExifLong>(width));
    else
        ok = false;
    if (ExifEntry* e = addEntry(data, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, EXIF_FORMAT_LONG, 1))
        exif_set_long(e->data, order, static_cast<ExifLong>(height));
    else
        ok = false;
    ok = ok && addText(data, EXIF_IFD_0, EXIF_TAG_MAKE, properties.make);
    ok = ok && addText(data, EXIF_IFD_0, EXIF_TAG_MODEL, properties.model);
    ok = ok && addText(data, EXIF_IFD_0, EXIF_TAG_SOFTWARE, properties.software);
    ok = ok && addText(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, properties.dateTimeOriginal);

    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    if (ok)
        exif_data_save_data(data, &bytes, &size);
    exif_data_unref(data);
    if (!bytes)
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> out;
    // One APP1 segment holds at most 65533 bytes after its length field.
    if (size >= sizeof header && size <= 65533 && std::memcmp(bytes, header, sizeof header) == 0)
        out.emplace(bytes, bytes + size);
    std::free(bytes); // allocated by libexif's default allocator (calloc)
    return out;
}

} // namespace vorlen::image::exif
