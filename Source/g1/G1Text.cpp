/*
 * Turns text into numbered G1 packets and measures or wraps it with a built-in width table. On the
 * packet path, text is sanitized, limited to what 255 packets hold and cut into pieces of 176
 * bytes, with no regard to lines. On the layout path, it is split into user-perceived characters,
 * and each is looked up by its UTF-8 bytes in a map filled once by the font loader. The two paths
 * share no changing state: building packets advances the sequence number, while measuring and
 * wrapping are const.
 */
#include "vorlen/g1/G1Text.hpp"

#include "vorlen/g1/G1DisplayPackets.hpp"
#include "vorlen/types/UnicodeText.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/G1TextSanitizer.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vorlen::g1 {

namespace {

// Both ends belong to the range, so a single character has the same value twice.
struct CodePointRange {
    char32_t first;
    char32_t last;
};

struct WidthGroup {
    std::int64_t width;
    std::vector<CodePointRange> ranges;
};

constexpr std::int64_t kGlyphHeight = 26;
// On the display this comes to 14 units, because characterWidth adds one and doubles.
constexpr std::int64_t kMissingGlyphWidth = 6;

// Every glyph of the font, grouped by width.
const std::vector<WidthGroup>& glyphWidths()
{
    // clang-format off
    static const std::vector<WidthGroup> groups = {
        {1, {{0x21, 0x21}, {0x27, 0x27}, {0x2C, 0x2C}, {0x2E, 0x2E}, {0x3A, 0x3B}, {0x69, 0x69}, {0x6C, 0x6C},
             {0x7C, 0x7C}, {0xA6, 0xA6}, {0xB7, 0xB7}, {0x2D9, 0x2D9}, {0x2018, 0x201A}}},
        {2, {{0x20, 0x20}, {0x22, 0x22}, {0x28, 0x29}, {0x49, 0x49}, {0x5B, 0x5B}, {0x5D, 0x5D}, {0x60, 0x60},
             {0x6A, 0x6A}, {0xB0, 0xB0}, {0xB4, 0xB4}, {0xB8, 0xB8}, {0xCC, 0xCD}, {0xEC, 0xED}, {0x133, 0x133},
             {0x2DA, 0x2DB}, {0x2081, 0x2081}}},
        {3, {{0x2A, 0x2A}, {0x2F, 0x2F}, {0x31, 0x31}, {0x4A, 0x4A}, {0x5C, 0x5C}, {0x5F, 0x5F}, {0x72, 0x72},
             {0x74, 0x74}, {0x7B, 0x7B}, {0x7D, 0x7D}, {0xA8, 0xA8}, {0xAF, 0xAF}, {0xCE, 0xCF}, {0xEE, 0xEF},
             {0x2C6, 0x2C7}, {0x2DC, 0x2DC}, {0x201C, 0x201E}, {0x2022, 0x2022}, {0x2039, 0x203A}, {0x2070, 0x2070},
             {0x2074, 0x2079}, {0x2080, 0x2080}, {0x2082, 0x2089}}},
        {4, {{0x2B, 0x2B}, {0x2D, 0x2D}, {0x3C, 0x3E}, {0x45, 0x46}, {0x4C, 0x4C}, {0x5E, 0x5E}, {0x62, 0x68},
             {0x6B, 0x6B}, {0x6E, 0x71}, {0x73, 0x73}, {0x7A, 0x7A}, {0xB1, 0xB1}, {0xC8, 0xCB}, {0xD7, 0xD7},
             {0xDF, 0xDF}, {0xE7, 0xEB}, {0xF1, 0xF7}, {0xFE, 0xFE}, {0x132, 0x132}, {0x161, 0x161}, {0x17E, 0x17E},
             {0x2D8, 0x2D8}, {0x2DD, 0x2DD}, {0x2026, 0x2026}, {0x2044, 0x2044}, {0x2212, 0x2212}, {0x2260, 0x2260},
             {0x2264, 0x2265}}},
        {5, {{0x24, 0x24}, {0x30, 0x30}, {0x32, 0x39}, {0x3F, 0x3F}, {0x42, 0x44}, {0x47, 0x48}, {0x4B, 0x4B},
             {0x4E, 0x55}, {0x5A, 0x5A}, {0x61, 0x61}, {0x75, 0x76}, {0x78, 0x79}, {0xA2, 0xA2}, {0xA5, 0xA5},
             {0xA7, 0xA7}, {0xAB, 0xAC}, {0xAE, 0xAE}, {0xBB, 0xBB}, {0xBF, 0xBF}, {0xC7, 0xC7}, {0xD0, 0xD6},
             {0xD9, 0xDC}, {0xDE, 0xDE}, {0xE0, 0xE5}, {0xF0, 0xF0}, {0xF8, 0xFD}, {0xFF, 0xFF}, {0x160, 0x160},
             {0x17D, 0x17D}, {0xE3F, 0xE3F}, {0x1E9E, 0x1E9E}, {0x2020, 0x2021}, {0x20BF, 0x20BF}, {0x2202, 0x2202},
             {0x220F, 0x220F}, {0x2211, 0x2211}, {0x221A, 0x221A}, {0x222B, 0x222B}, {0x2248, 0x2248},
             {0x25CA, 0x25CA}}},
        {6, {{0x23, 0x23}, {0x25, 0x25}, {0x41, 0x41}, {0x56, 0x56}, {0x58, 0x59}, {0xA3, 0xA3}, {0xBC, 0xBD},
             {0xC0, 0xC5}, {0xD8, 0xD8}, {0xDD, 0xDD}, {0x178, 0x178}, {0x2013, 0x2014}, {0x2071, 0x2073},
             {0x2122, 0x2122}, {0x215B, 0x215B}, {0x215E, 0x215E}, {0x2191, 0x2191}, {0x2193, 0x2193},
             {0x2195, 0x2199}}},
        {7, {{0x26, 0x26}, {0x40, 0x40}, {0x4D, 0x4D}, {0x57, 0x57}, {0x6D, 0x6D}, {0x77, 0x77}, {0x7E, 0x7E},
             {0xB6, 0xB6}, {0xBE, 0xBE}, {0x2030, 0x2030}, {0x20AC, 0x20AC}, {0x215C, 0x215D}, {0x2190, 0x2190},
             {0x2192, 0x2192}}},
        {8, {{0xA9, 0xA9}, {0xC6, 0xC6}, {0xE6, 0xE6}, {0x2194, 0x2194}, {0x221E, 0x221E}}},
        {9, {{0x25CC, 0x25CC}}},
    };
    // clang-format on
    return groups;
}

// Gives the key form of the font map. The pieces from characters() are UTF-8 too, so a lookup
// matches byte for byte.
std::string utf8Of(char32_t c)
{
    std::string out;
    icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(out);
    return out;
}

// The user-perceived characters of a text, each as UTF-8; invalid bytes become U+FFFD.
std::vector<std::string> characters(std::string_view text)
{
    std::vector<std::string> out;
    const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the splitting independent of the language set on the host.
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the text is split by code point instead. A letter followed by a
    // separate mark then counts as two characters, but nothing is lost; moveIndex32 steps over
    // surrogate pairs as one.
    if (U_FAILURE(status) || !it) {
        for (int32_t i = 0; i < source.length(); i = source.moveIndex32(i, 1))
            out.push_back(utf8Of(static_cast<char32_t>(source.char32At(i))));
        return out;
    }
    it->setText(source);
    // The boundaries are UTF-16 offsets into source, and each pair of neighbours encloses one
    // character. An empty text has no second boundary and gives an empty list.
    for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE;
         start = end, end = it->next()) {
        std::string piece;
        icu::UnicodeString(source, start, end - start).toUTF8String(piece);
        out.push_back(std::move(piece));
    }
    return out;
}

// A tab is a control character in Unicode, not a space separator, so it needs its own test. A
// newline is a control character as well and is therefore not trimmed.
bool isLineSpace(UChar32 c)
{
    return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR;
}

// The line without spaces and tabs at either end; newlines stay.
std::string trimSpaces(const std::string& line)
{
    const auto* s = reinterpret_cast<const uint8_t*>(line.data());
    const auto length = static_cast<int32_t>(line.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        // The macro moves next past one code point and sets c below zero for malformed bytes.
        // Trimming stops there, and begin moves only after the code point has proved to be a
        // space.
        U8_NEXT(s, next, length, c);
        if (c < 0 || !isLineSpace(c))
            break;
        begin = next;
    }
    int32_t end = length;
    // The scan from the back stops at begin, so a line of spaces alone gives an empty string and
    // the length below cannot go negative.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(s, 0, previous, c);
        if (c < 0 || !isLineSpace(c))
            break;
        end = previous;
    }
    return line.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, since an empty one is found
    // at every position.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// --- Font --------------------------------------------------------------------------------------------------------

G1FontLoader::G1FontLoader()
{
    loadHardcodedFontData();
}

void G1FontLoader::loadHardcodedFontData()
{
    // Ranges are expanded into one entry per code point: 0x32 to 0x39 becomes eight entries of
    // width 5. The map is not changed after construction.
    for (const auto& group : glyphWidths())
        for (const auto& range : group.ranges)
            for (char32_t c = range.first; c <= range.last; ++c)
                fontMap_[utf8Of(c)] = FontGlyph{group.width, kGlyphHeight};
    Bridge::log("Hardcoded font data loaded successfully! " + std::to_string(fontMap_.size()) + " glyphs mapped.");
}

G1FontLoader::FontGlyph G1FontLoader::getGlyph(std::string_view character) const
{
    if (const auto it = fontMap_.find(std::string(character)); it != fontMap_.end())
        return it->second;
    return FontGlyph{kMissingGlyphWidth, kGlyphHeight};
}

// --- Packets -----------------------------------------------------------------------------------------------------

std::string G1Text::sanitizeForDisplay(std::string_view text)
{
    return G1TextSanitizer::sanitizeForDisplay(text);
}

std::vector<Bytes> G1Text::chunkTextForTransmission(std::string_view text)
{
    // A blank text becomes one space so that there is still a packet to send; an empty content
    // would give a count of zero.
    std::string content = unicode::isBlank(text) ? std::string(" ") : sanitizeForDisplay(text);
    // 176 times 255 is 44,880 bytes. The limit applies after sanitizing, because that is the text
    // which is sent.
    constexpr std::size_t limit = MAX_CHUNK_SIZE * MAX_CHUNKS;
    if (content.size() > limit) {
        const std::size_t kept = utf8PrefixLength(content, limit);
        Bridge::log("G1: Text of " + std::to_string(content.size()) + " bytes is more than " +
                    std::to_string(MAX_CHUNKS) + " packets, cut to " + std::to_string(kept) + " bytes");
        content.resize(kept);
    }
    const std::size_t length = content.size();
    // Rounds up, so a started piece gets its own packet: 400 bytes give 3 packets with 176, 176
    // and 48 bytes. The limit above keeps the count at 255 or less, so it fits its byte.
    const auto count = static_cast<std::size_t>(std::ceil(static_cast<double>(length) / MAX_CHUNK_SIZE));
    std::vector<Bytes> packets;
    packets.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Nine head bytes come before the piece, so a packet has at most 185 bytes. The count is
        // the same in all packets of the text, and the index starts at 0.
        Bytes packet{
            TEXT_COMMAND, textSeqNum_, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(i), 0x71, 0x00, 0x00,
            0x00,         0x01};
        // Pieces are cut by bytes, so a multi-byte character can begin in one packet and end in
        // the next. Only the pieces put together in index order are the text again.
        const std::size_t begin = i * MAX_CHUNK_SIZE;
        const std::size_t end = std::min(begin + MAX_CHUNK_SIZE, length);
        packet.insert(packet.end(), content.begin() + static_cast<std::ptrdiff_t>(begin),
                      content.begin() + static_cast<std::ptrdiff_t>(end));
        packets.push_back(std::move(packet));
    }
    // Advances once per text and not per packet, since all packets of one text must carry the same
    // number.
    textSeqNum_ = static_cast<std::uint8_t>(textSeqNum_ + 1);
    return packets;
}

std::vector<Bytes> G1Text::createTextWallChunks(std::string_view text)
{
    return chunkTextForTransmission(text);
}

std::vector<Bytes> G1Text::createDoubleTextWallChunks(std::string_view textTop, std::string_view textBottom)
{
    // The newline is added even when one side is empty, so with an empty top the bottom text still
    // starts on the second line.
    std::string joined(textTop);
    joined += '\n';
    joined += textBottom;
    return chunkTextForTransmission(joined);
}

// --- Measure and lines -------------------------------------------------------------------------------------------

std::int64_t G1Text::characterWidth(std::string_view character) const
{
    // One column of spacing is added to the glyph and the sum is doubled: a space of width 2 takes
    // 6 units, an "m" of width 7 takes 16.
    return 2 * (fontLoader_.getGlyph(character).width + 1);
}

// A newline has no entry in the font, so here it counts like any missing glyph, with 14 units.
// Split the text into lines first to measure them.
std::int64_t G1Text::calculateTextWidth(std::string_view text) const
{
    std::int64_t width = 0;
    for (const auto& character : characters(text))
        width += characterWidth(character);
    return width;
}

std::int64_t G1Text::calculateSubstringWidth(std::string_view text, std::size_t start, std::size_t end) const
{
    const auto all = characters(text);
    // An end behind the text is pulled back to its last character; a start at or behind the end
    // gives 0.
    end = std::min(end, all.size());
    std::int64_t width = 0;
    for (std::size_t i = start; i < end; ++i)
        width += characterWidth(all[i]);
    return width;
}

std::int64_t G1Text::calculateSpacesForAlignment(std::int64_t currentWidth, std::int64_t targetPosition,
                                                 std::int64_t spaceWidth)
{
    const std::int64_t gap = targetPosition - currentWidth;
    // Text that already reaches the target still gets one space, so that two columns do not touch.
    // This also keeps a zero width out of the division.
    if (gap <= 0 || spaceWidth <= 0)
        return 1;
    // Rounds up so the target is reached: a gap of 100 with spaces of 6 units gives 17. The result
    // is capped at 100 spaces.
    const double spaces = std::ceil(static_cast<double>(gap) / static_cast<double>(spaceWidth));
    return std::min<std::int64_t>(static_cast<std::int64_t>(spaces), 100);
}

// Wraps each newline-separated paragraph on its own. It prefers to break after the last space that
// fits and cuts inside a word only when there is none.
std::vector<std::string> G1Text::splitIntoLines(std::string_view input, std::int64_t maxDisplayWidth) const
{
    // The two arrows are replaced before measuring, so the widths belong to the characters that
    // are returned.
    const std::string text = replaceAll(replaceAll(std::string(input), "\u2B06", "^"), "\u27F6", "-");
    if (text.empty() || text == " ")
        return {text};
    std::vector<std::string> lines;
    std::size_t paragraphStart = 0;
    while (true) {
        const std::size_t newline = text.find('\n', paragraphStart);
        const std::string_view paragraph = std::string_view(text).substr(
            paragraphStart, newline == std::string::npos ? std::string::npos : newline - paragraphStart);
        // An empty paragraph stays as an empty line, so blank lines survive and a text that ends
        // in a newline gets an empty last line.
        if (paragraph.empty()) {
            lines.emplace_back();
        } else {
            const auto chars = characters(paragraph);
            // widths[k] is the width of the first k characters.
            std::vector<std::int64_t> widths(chars.size() + 1, 0);
            // With running sums the width of any stretch is one subtraction, so the search below
            // does not measure the same characters again.
            for (std::size_t k = 0; k < chars.size(); ++k)
                widths[k + 1] = widths[k] + characterWidth(chars[k]);
            const auto width = [&](std::size_t from, std::size_t to) { return widths[to] - widths[from]; };
            const auto join = [&](std::size_t from, std::size_t to) {
                std::string line;
                for (std::size_t k = from; k < to; ++k)
                    line += chars[k];
                return line;
            };
            const std::size_t n = chars.size();
            std::size_t start = 0;
            while (start < n) {
                // The rest fits, so it becomes the last line of the paragraph as it is, without
                // trimming.
                if (width(start, n) <= maxDisplayWidth) {
                    lines.push_back(join(start, n));
                    break;
                }
                // Binary search for the longest stretch that fits, which works because each
                // character adds to the width. fit begins at one character, so one that is wider
                // than the limit still gets a line and the loop moves on.
                std::size_t lo = start + 1, hi = n, fit = start + 1;
                while (lo <= hi) {
                    const std::size_t mid = lo + (hi - lo) / 2;
                    if (width(start, mid) > maxDisplayWidth) {
                        hi = mid - 1;
                    } else {
                        fit = mid;
                        lo = mid + 1;
                    }
                }
                std::size_t end = fit;
                // Walks back to a space: in "hello world" with fit at 8, the space is character 6,
                // so the line is "hello" and the next one starts at "world". Without a space, end
                // stays at fit.
                for (std::size_t k = fit; k >= start + 1; --k)
                    if (chars[k - 1] == " ") {
                        end = k;
                        break;
                    }
                lines.push_back(trimSpaces(join(start, end)));
                start = end;
                // Spaces at the break are dropped so the next line does not begin with them.
                while (start < n && chars[start] == " ")
                    ++start;
            }
        }
        if (newline == std::string::npos)
            break;
        paragraphStart = newline + 1;
    }
    return lines;
}

} // namespace vorlen::g1
