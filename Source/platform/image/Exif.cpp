/*
 * Reads orientation and texts out of raw EXIF blocks, and builds new blocks for JPEG files.
 * Reading is done by hand: the TIFF header is checked first, then an IFD is walked entry by entry
 * with offsets tested against the block's size, and the texts found are decoded to UTF-8. Input
 * that fails a check gives an absent text or orientation 1. Writing goes through libexif, where a
 * tree of entries is filled, saved once and returned as one payload. The two directions share only
 * the tag layout and the UTF-8 check.
 */
#include "vorlen/platform/image/Exif.hpp"

#include <libexif/exif-data.h>
#include <libexif/exif-entry.h>
#include <libexif/exif-mem.h>
#include <libexif/exif-utils.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vorlen::image::exif {
namespace {

constexpr std::uint16_t orientationTag = 0x0112;
constexpr std::uint16_t imageDescriptionTag = 0x010E;
constexpr std::uint16_t exifIfdTag = 0x8769;
constexpr std::uint16_t userCommentTag = 0x9286;
constexpr std::uint16_t shortType = 3;
constexpr std::uint16_t longType = 4;

// The 8-byte character codes that start a UserComment.
constexpr char asciiCode[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
constexpr char unicodeCode[8] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};
constexpr char undefinedCode[8] = {0, 0, 0, 0, 0, 0, 0, 0};

// Does no bounds checks of its own: the caller must know that at + 1, or at + 3 for u32, lies
// inside d. The bytes 01 12 read as 0x0112 when little is false and as 0x1201 when it is true.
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
        // Widened to 32 bits before shifting, since a byte promoted to int and shifted by 24 could
        // reach the sign bit.
        std::uint32_t a = d[at], b = d[at + 1], c = d[at + 2], e = d[at + 3];
        return little ? (a | b << 8 | c << 16 | e << 24) : (a << 24 | b << 16 | c << 8 | e);
    }
};

// A reader over a TIFF structure whose header is sound; nothing otherwise.
std::optional<Reader> tiffReader(std::span<const std::uint8_t> tiff)
{
    // The header is two order letters, the number 42 and the 4-byte offset of IFD0, so whoever
    // gets a Reader may call u32(4) without another size test.
    if (tiff.size() < 8)
        return std::nullopt;
    Reader r{tiff};
    if (tiff[0] == 'I' && tiff[1] == 'I')
        r.little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        r.little = false;
    else
        return std::nullopt;
    // Read in the order just chosen, so letters and number must agree: II followed by 00 2A reads
    // as 10752 and is refused.
    if (r.u16(2) != 42)
        return std::nullopt;
    return r;
}

// The value bytes of the byte-typed (or LONG) entry `tag` of the IFD at `ifd`; nothing when the IFD, the entry or
// its value runs past the data.
std::optional<std::span<const std::uint8_t>> entryValue(const Reader& r, std::uint64_t ifd, std::uint16_t tag)
{
    // Offsets and counts in the data are 32-bit. In 64 bits the sums and the product below cannot
    // wrap, so the comparisons with size hold for extreme values too.
    const std::uint64_t size = r.d.size();
    if (ifd + 2 > size)
        return std::nullopt;
    const std::uint64_t count = r.u16(static_cast<std::size_t>(ifd));
    for (std::uint64_t i = 0; i < count; ++i) {
        // An IFD is a 2-byte count and then 12-byte entries: tag at 0, type at 2, component count
        // at 4, value or offset at 8. With ifd = 8, entry 2 starts at 8 + 2 + 24 = 34.
        const std::uint64_t entry = ifd + 2 + 12 * i;
        if (entry + 12 > size)
            return std::nullopt;
        const auto at = static_cast<std::size_t>(entry);
        if (r.u16(at) != tag)
            continue;
        const std::uint64_t bytes = std::uint64_t{r.u32(at + 4)} * (r.u16(at + 2) == longType ? 4 : 1);
        // A value of up to 4 bytes sits in the entry itself, so a single LONG is found at entry +
        // 8. A text of 20 bytes is found at the offset which that field holds instead.
        const std::uint64_t value = bytes <= 4 ? entry + 8 : r.u32(at + 8);
        if (value + bytes > size)
            return std::nullopt;
        return r.d.subspan(static_cast<std::size_t>(value), static_cast<std::size_t>(bytes));
    }
    return std::nullopt;
}

bool validUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes, and 4 marks an impossible lead byte: 0x80 to 0xBF
        // only continue a character, 0xC0 and 0xC1 would spell ASCII in two bytes, and 0xF5
        // upwards would pass U+10FFFF. So 0xC3 gives 1 and 0xE2 gives 2.
        const std::size_t n = c < 0x80 ? 0 : c < 0xC2 ? 4 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF5 ? 3 : 4;
        // The lead byte and its n followers must fit: with 2 bytes left, n = 2 is refused before
        // s[i + k] could read past the end.
        if (n == 4 || s.size() - i <= n)
            return false;
        for (std::size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n + 1;
    }
    return true;
}

std::optional<std::string> utf8Text(std::span<const std::uint8_t> bytes)
{
    std::string text(bytes.begin(), bytes.end());
    // For a text of nothing but NULs the search returns npos, and npos + 1 is 0, so all of it is
    // erased and the result is an empty string, not an absent one.
    text.erase(text.find_last_not_of('\0') + 1);
    if (!validUtf8(text))
        return std::nullopt;
    return text;
}

// The lead byte carries the top bits and each follower six more: U+00E9 becomes C3 A9. The value
// is not checked here, since utf16Text has already joined surrogate pairs and refused lone ones.
void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16 in the given byte order, unless a byte-order mark says otherwise.
std::optional<std::string> utf16Text(std::span<const std::uint8_t> bytes, bool little)
{
    std::size_t i = 0;
    if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        // The mark is also skipped, or it would turn up in the text as U+FEFF.
        little = bytes[0] == 0xFF;
        i = 2;
    }
    const auto unit = [&](std::size_t at) {
        return static_cast<std::uint32_t>(little ? bytes[at] | bytes[at + 1] << 8 : bytes[at] << 8 | bytes[at + 1]);
    };
    std::string out;
    // An odd last byte is ignored: with 5 bytes the loop ends at i = 4.
    for (; i + 1 < bytes.size(); i += 2) {
        std::uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp < 0xDC00) {
            // A high surrogate needs both bytes of a low one after it. When they are missing or
            // hold something else, the whole text is dropped.
            if (i + 3 >= bytes.size())
                return std::nullopt;
            const std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low >= 0xE000)
                return std::nullopt;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (cp >= 0xDC00 && cp < 0xE000) {
            return std::nullopt;
        }
        appendUtf8(out, cp);
    }
    out.erase(out.find_last_not_of('\0') + 1);
    return out;
}

// ASCII and undefined texts are both decoded as UTF-8, of which ASCII is a subset. The byte order
// matters only to the Unicode code. A value that ends right after its code gives an empty text.
std::optional<std::string> userCommentText(std::span<const std::uint8_t> value, bool little)
{
    if (value.size() < 8)
        return std::nullopt;
    const auto code = value.first(8);
    const auto text = value.subspan(8);
    if (std::equal(code.begin(), code.end(), asciiCode) || std::equal(code.begin(), code.end(), undefinedCode))
        return utf8Text(text);
    if (std::equal(code.begin(), code.end(), unicodeCode))
        return utf16Text(text, little);
    return std::nullopt;
}

// A UserComment value: its character code, then the text.
std::optional<std::vector<std::uint8_t>> userCommentValue(const std::string& text, ExifByteOrder order)
{
    // The decoding loop below reads continuation bytes without bounds checks and relies on this
    // test.
    if (!validUtf8(text))
        return std::nullopt;
    // A single character beyond ASCII switches the whole text to UTF-16: three ASCII letters take
    // 8 + 3 bytes, one accented letter 8 + 2.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::vector<std::uint8_t> out(ascii ? std::begin(asciiCode) : std::begin(unicodeCode),
                                  ascii ? std::end(asciiCode) : std::end(unicodeCode));
    if (ascii) {
        out.insert(out.end(), text.begin(), text.end());
        return out;
    }
    // No byte-order mark is written, so the units must follow the block's own order, which
    // utf16Text falls back on.
    const auto put = [&](std::uint32_t u) {
        if (order == EXIF_BYTE_ORDER_INTEL)
            out.insert(out.end(), {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8)});
        else
            out.insert(out.end(), {static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        // Takes the payload bits of the lead byte, to which each follower adds six: E2 82 AC gives
        // 2, then 0x82, then 0x20AC.
        std::uint32_t cp = n == 0 ? c : n == 1 ? c & 0x1F : n == 2 ? c & 0x0F : c & 0x07;
        for (std::size_t k = 1; k <= n; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += n + 1;
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

// Adds an entry of the given format and size, replacing one that exists, with its data zeroed.
ExifEntry* addEntry(ExifData* data, ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long components)
{
    // libexif does not add a tag that the IFD already has, so an entry made earlier by
    // exif_data_fix has to go first.
    if (ExifEntry* old = exif_content_get_entry(data->ifd[ifd], tag))
        exif_content_remove_entry(data->ifd[ifd], old);
    ExifMem* mem = exif_mem_new_default();
    if (!mem)
        return nullptr;
    ExifEntry* entry = exif_entry_new_mem(mem);
    unsigned int size = exif_format_get_size(format) * components;
    // The buffer must come from the allocator given to the entry, because the entry frees its data
    // through it.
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
    // The entry holds its own reference to mem, so both local references can go. The returned
    // pointer is borrowed from data and must not be unreferenced by the caller.
    exif_mem_unref(mem);
    exif_entry_unref(entry); // the content holds it now
    return entry;
}

// An absent text counts as success, so calls can be chained; false means the entry could not be
// made.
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

ExifTexts textsFromTiff(std::span<const std::uint8_t> tiff)
{
    ExifTexts texts;
    const auto r = tiffReader(tiff);
    if (!r)
        return texts;
    const std::uint64_t ifd0 = r->u32(4);
    if (const auto description = entryValue(*r, ifd0, imageDescriptionTag)) {
        // ASCII entries end at their first NUL.
        const auto end = std::find(description->begin(), description->end(), std::uint8_t{0});
        texts.imageDescription = utf8Text(description->first(static_cast<std::size_t>(end - description->begin())));
    }
    const auto pointer = entryValue(*r, ifd0, exifIfdTag);
    if (pointer && pointer->size() == 4) {
        // The value is a view into tiff, so the pointer difference is its offset in the block,
        // which lets u32 apply the block's byte order.
        const auto exifIfd = r->u32(static_cast<std::size_t>(pointer->data() - tiff.data()));
        if (const auto comment = entryValue(*r, exifIfd, userCommentTag))
            texts.userComment = userCommentText(*comment, r->little);
    }
    return texts;
}

// Walks IFD0 itself because entryValue would count a SHORT as one byte. The first orientation
// entry decides, even when its type or value is unusable.
int orientationFromTiff(std::span<const std::uint8_t> tiff)
{
    const auto reader = tiffReader(tiff);
    if (!reader)
        return 1;
    const Reader& r = *reader;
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
        // A SHORT fills the first two bytes of the 4-byte value field in either byte order.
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
    // The tree and the exif_set calls must use the same order. A width of 640 is stored as 80 02
    // 00 00.
    const ExifByteOrder order = EXIF_BYTE_ORDER_INTEL;
    exif_data_set_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // Set before exif_data_fix, which picks the required entries by data type. The entries added
    // after the fix replace its defaults.
    exif_data_set_data_type(data, EXIF_DATA_TYPE_COMPRESSED);
    exif_data_set_byte_order(data, order);
    exif_data_fix(data); // the entries the standard requires (resolution, version, colour space...)

    // Carries a failure down to the single place where data is released. A new step has to clear
    // it on failure, or an incomplete block would be saved.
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
    if (ok && properties.userComment) {
        const auto value = userCommentValue(*properties.userComment, order);
        // A comment that is not valid UTF-8 fails the whole payload; it is not silently left out.
        ExifEntry* e = value ? addEntry(data, EXIF_IFD_EXIF, EXIF_TAG_USER_COMMENT, EXIF_FORMAT_UNDEFINED, value->size())
                             : nullptr;
        if (e)
            std::memcpy(e->data, value->data(), value->size());
        else
            ok = false;
    }

    // Stays null when a step failed or nothing was saved, and that is the one test made below. The
    // saved bytes are a separate buffer, so data can be released before they are copied.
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
