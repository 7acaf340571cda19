/*
 * Reads multipart form bodies: multipartBoundary takes the boundary from the content type, and
 * parseMultipart uses it to cut the body into text fields and files. The cutting rests on Pattern,
 * which searches forward from an offset, so each step starts where the one before it ended. A body
 * that breaks off yields the parts completed before the break, not an error. safeFilePart stands
 * apart and reduces text to characters fit for a file name.
 */
#include "servers/MultipartReader.hpp"

#include "servers/TextRules.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vorlen::example {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Reinterprets the text without copying, as textOf does the other way, so the result is valid only
// as long as the source.
std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view textOf(Bytes bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One pattern, searched from any offset to the end in time linear in the bytes searched, whatever the body
// and the boundary hold. The first byte is found with memchr; when it does not recur in the pattern (the
// delimiter's CR), a compare that matched k bytes proves no match starts within them, so memchr and memcmp
// alone are linear; otherwise a prefix table (Knuth-Morris-Pratt) carries partial matches over.
class Pattern {
public:
    explicit Pattern(std::string text) : text_(std::move(text))
    {
        // Decides the search method. "\r\n\r\n" and a marker starting "--" repeat their first byte
        // and need the table; the delimiter does so only if the boundary holds a CR.
        firstRecurs_ = text_.size() > 1 && text_.find(text_[0], 1) != std::string::npos;
        if (!firstRecurs_)
            return;
        border_.assign(text_.size(), 0);
        // border_[q] is the length of the longest proper prefix that also ends at q. For "--a-"
        // the table is 0, 1, 0, 1.
        for (std::size_t q = 1, k = 0; q < text_.size(); ++q) {
            while (k > 0 && text_[q] != text_[k])
                k = border_[k - 1];
            if (text_[q] == text_[k])
                ++k;
            border_[q] = k;
        }
    }

    std::span<const std::uint8_t> bytes() const { return bytesOf(text_); }

    // Offset of the first occurrence at or after `from`, or none.
    std::optional<std::size_t> find(Bytes body, std::size_t from) const
    {
        const std::size_t n = body.size();
        const std::size_t m = text_.size();
        // Written as a subtraction, after `from` is known to be within the body, so that no sum
        // can overflow.
        if (from > n || m > n - from)
            return std::nullopt;
        if (m == 0)
            return from;
        const auto* data = body.data();
        const auto* pattern = reinterpret_cast<const std::uint8_t*>(text_.data());
        std::size_t i = from;
        if (!firstRecurs_) {
            while (n - i >= m) {
                // The count covers only starts where the whole pattern still fits, which keeps the
                // read of the last byte below in range. An empty pattern has already returned, so
                // m is at least 1.
                const void* hit = std::memchr(data + i, pattern[0], n - i - m + 1);
                if (!hit)
                    return std::nullopt;
                i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
                // The last byte first: bodies dense with partial delimiters mostly fail there, cheaply.
                if (data[i + m - 1] == pattern[m - 1] && std::memcmp(data + i + 1, pattern + 1, m - 1) == 0)
                    return i;
                ++i;
            }
            return std::nullopt;
        }
        std::size_t k = 0; // bytes of the pattern matched so far
        while (i < n) {
            if (k == 0) {
                const void* hit = std::memchr(data + i, pattern[0], n - i);
                if (!hit)
                    return std::nullopt;
                // From here on `i` is one past the last matched byte, so the partial match starts
                // at i - k.
                i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data) + 1;
                k = 1;
            } else if (data[i] == pattern[k]) {
                ++i;
                ++k;
            } else {
                // Falls back to the next shorter partial match and tests the same byte again,
                // without moving `i`. Searching "--a" in "---a": the third '-' fails against 'a',
                // k drops from 2 to 1, the '-' then matches, and the find ends at 4 - 3 = 1.
                k = border_[k - 1];
                continue;
            }
            if (k == m)
                return i - m;
        }
        return std::nullopt;
    }

private:
    std::string text_;
    bool firstRecurs_ = false;
    std::vector<std::size_t> border_; // longest proper border of each prefix, when the first byte recurs
};

} // namespace

std::optional<std::string> multipartBoundary(std::string_view contentType)
{
    std::size_t start = 0;
    while (start <= contentType.size()) {
        std::size_t end = contentType.find(';', start);
        if (end == std::string_view::npos)
            end = contentType.size();
        std::string_view piece = trimHeaderText(contentType.substr(start, end - start));
        // Lower case is used for the test only; the value comes from the original piece, because a
        // boundary is case-sensitive.
        if (asciiLower(piece).starts_with("boundary=")) {
            std::string_view value = piece.substr(9);
            while (!value.empty() && value.front() == '"')
                value.remove_prefix(1);
            while (!value.empty() && value.back() == '"')
                value.remove_suffix(1);
            // An empty boundary counts as none; it would make every "--" in the body a marker.
            if (value.empty())
                return std::nullopt;
            return std::string(value);
        }
        start = end + 1;
    }
    return std::nullopt;
}

// A missing closing quote gives none, whereas `key=""` gives an empty string. parseMultipart
// relies on that difference when it tests for "filename".
std::optional<std::string> quotedValue(std::string_view key, std::string_view line)
{
    std::string opener = std::string(key) + "=\"";
    std::size_t at = line.find(opener);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t from = at + opener.size();
    std::size_t close = line.find('"', from);
    if (close == std::string_view::npos)
        return std::nullopt;
    return std::string(line.substr(from, close - from));
}

bool hasPrefix(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> pattern, std::ptrdiff_t offset)
{
    // The negative case comes first, since the cast would turn it into a huge number. A pattern
    // running past the end is a plain mismatch.
    if (offset < 0 || static_cast<std::size_t>(offset) > bytes.size() ||
        pattern.size() > bytes.size() - static_cast<std::size_t>(offset))
        return false;
    return std::equal(pattern.begin(), pattern.end(), bytes.begin() + offset);
}

// With boundary "B" and the body "--B\r\nH\r\n\r\nhi\r\n--B--", the marker is at 0, the header
// starts at 5 and ends at 6, and the content runs from 10 to the delimiter at 12, giving "hi". The
// cursor moves to 14, where the marker followed by "--" ends the loop.
ParsedMultipart parseMultipart(std::span<const std::uint8_t> body, std::string_view boundary)
{
    ParsedMultipart parsed;
    const Pattern marker("--" + std::string(boundary));
    const Pattern delimiter("\r\n--" + std::string(boundary));
    const Pattern headerEnd("\r\n\r\n");
    static constexpr std::uint8_t closing[] = {'-', '-'};
    static constexpr std::uint8_t lineEnd[] = {'\r', '\n'};

    std::size_t cursor = 0;
    while (true) {
        auto markerAt = marker.find(body, cursor);
        if (!markerAt)
            break;
        std::size_t afterMarker = *markerAt + marker.bytes().size();
        if (hasPrefix(body, closing, static_cast<std::ptrdiff_t>(afterMarker)))
            break;
        std::size_t headerStart = afterMarker;
        if (hasPrefix(body, lineEnd, static_cast<std::ptrdiff_t>(headerStart)))
            headerStart += 2;
        auto headerEndAt = headerEnd.find(body, headerStart);
        if (!headerEndAt)
            break;
        std::size_t contentStart = *headerEndAt + 4;
        // Without a following delimiter the content may be cut short, so the part is dropped.
        auto delimiterAt = delimiter.find(body, contentStart);
        if (!delimiterAt)
            break;

        std::string_view header = textOf(body.subspan(headerStart, *headerEndAt - headerStart));
        // Stays empty when the part has no such header; no name is then found and the part is
        // skipped.
        std::string_view disposition;
        for (std::size_t lineStart = 0; lineStart <= header.size();) {
            std::size_t lineStop = header.find("\r\n", lineStart);
            if (lineStop == std::string_view::npos)
                lineStop = header.size();
            std::string_view line = header.substr(lineStart, lineStop - lineStart);
            // 20 is the length of "content-disposition:"; a shorter line is simply compared whole.
            if (asciiLower(line.substr(0, 20)) == "content-disposition:") {
                disposition = line;
                break;
            }
            lineStart = lineStop + 2;
        }

        Bytes content = body.subspan(contentStart, *delimiterAt - contentStart);
        if (auto name = quotedValue("name", disposition)) {
            // The presence of a filename, even an empty one, makes the part a file. Text that is
            // not valid UTF-8 is dropped, and a repeated name keeps the last value within its map.
            if (quotedValue("filename", disposition)) {
                parsed.files[*name] = content;
            } else if (std::string_view text = textOf(content); isValidUtf8(text)) {
                parsed.fields[*name] = std::string(trimUnicodeText(text));
            }
        }
        // Onto the delimiter's "--", which is the next part's marker.
        cursor = *delimiterAt + 2;
    }
    return parsed;
}

std::string safeFilePart(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
            out += kept ? static_cast<char>(c) : '_';
            ++i;
            continue;
        }
        // One underscore per scalar: skip the continuation bytes of a well-formed sequence.
        std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        // Counts the bytes really present. A complete sequence is skipped as one; a broken one
        // advances by a single byte, so E2 82 followed by "A" becomes "__A".
        std::size_t k = 1;
        while (k < len && i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80)
            ++k;
        out += '_';
        i += k == len ? len : 1;
    }
    // Only empty input gets here with nothing, since every step of the loop adds a character.
    return out.empty() ? "photo" : out;
}

} // namespace vorlen::example
