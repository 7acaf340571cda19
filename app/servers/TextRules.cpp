/*
 * Trims, checks, case-folds and escapes text by fixed byte and code point ranges, so no result
 * depends on the locale. The UTF-8 functions walk a string by the length decodeAt reports for each
 * scalar; where it reports none, trimming stops, validation fails and escaping writes out the
 * single byte. The trimming functions return views into the caller's text, which has to outlive
 * them, while the case and escaping functions return new strings. Nothing is shared between calls.
 */
#include "servers/TextRules.hpp"

#include "vorlen/platform/Log.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace vorlen::example {

namespace {

// Takes an unsigned char because a plain char may be signed, and 0x85 and 0xA0 would then compare
// as negative numbers.
bool isHeaderSpace(unsigned char c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0;
}

bool isUnicodeSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// One scalar of well-formed UTF-8 at `i`, with its length; none for a malformed sequence.
std::optional<std::pair<char32_t, std::size_t>> decodeAt(std::string_view s, std::size_t i)
{
    // Reads are unchecked, so `i` must be below s.size(); every caller's loop condition sees to
    // that.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80)
        return std::pair{char32_t(b0), std::size_t(1)};
    std::size_t len = 0;
    char32_t cp = 0;
    // The smallest value that needs this many bytes. The overlong pair C0 80 decodes to 0, which
    // is below 0x80, and is rejected.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    // Must come before the loop, which would otherwise read past the end of a sequence cut short.
    if (i + len > s.size())
        return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes (0x03 << 6) |
        // 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    return std::pair{cp, len};
}

} // namespace

std::string_view trimHeaderText(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && isHeaderSpace(static_cast<unsigned char>(text[b])))
        ++b;
    // Stopping at `b` makes text of nothing but white space an empty view.
    while (e > b && isHeaderSpace(static_cast<unsigned char>(text[e - 1])))
        --e;
    return text.substr(b, e - b);
}

std::string_view trimUnicodeText(std::string_view utf8)
{
    std::size_t b = 0;
    while (b < utf8.size()) {
        auto scalar = decodeAt(utf8, b);
        if (!scalar || !isUnicodeSpace(scalar->first))
            break;
        b += scalar->second;
    }
    std::size_t e = utf8.size();
    while (e > b) {
        // Step back to the start of the last scalar.
        std::size_t start = e - 1;
        // Goes back over at most three continuation bytes, as the longest scalar has four bytes,
        // and never into what the first loop trimmed.
        while (start > b && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80 && e - start < 4)
            --start;
        auto scalar = decodeAt(utf8, start);
        // The scalar must end exactly at `e`. For a space followed by a stray 0x80, the decoded
        // space ends one byte early, so trimming stops and both bytes stay.
        if (!scalar || start + scalar->second != e || !isUnicodeSpace(scalar->first))
            break;
        e = start;
    }
    return utf8.substr(b, e - b);
}

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        auto scalar = decodeAt(bytes, i);
        if (!scalar)
            return false;
        i += scalar->second;
    }
    return true;
}

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    // Bytes from 0x80 up are left alone, so UTF-8 sequences survive unchanged.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string asciiUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool containsIgnoringAsciiCase(std::string_view text, std::string_view needle)
{
    return asciiLower(text).find(asciiLower(needle)) != std::string::npos;
}

bool mediaTypeIs(std::string_view value, std::string_view type)
{
    auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    // Without a semicolon find() gives npos, which min() turns into the whole length.
    auto end = std::min(value.find(';'), value.size());
    auto named = value.substr(0, end);
    while (!named.empty() && isSpace(named.front()))
        named.remove_prefix(1);
    while (!named.empty() && isSpace(named.back()))
        named.remove_suffix(1);
    return named.size() == type.size() && asciiLower(named) == asciiLower(type);
}

std::string shownClientText(std::string_view text, std::size_t maxBytes)
{
    // Invisible or reordering: zero-width and directional marks, bidi embeddings, overrides and isolates, BOM.
    auto isFormat = [](char32_t c) {
        return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
               c == 0x061C || c == 0xFEFF;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::string piece;
        // Stays 1 for a malformed sequence, so decoding tries again at the very next byte.
        std::size_t length = 1;
        char escaped[12];
        if (auto scalar = decodeAt(text, i)) {
            length = scalar->second;
            if (isFormat(scalar->first)) {
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(scalar->first));
                piece = escaped;
            } else {
                piece = escapeControlCharacters(text.substr(i, length));
            }
        } else {
            std::snprintf(escaped, sizeof escaped, "\\x%02X",
                          static_cast<unsigned>(static_cast<unsigned char>(text[i])));
            piece = escaped;
        }
        // A piece goes in whole or not at all, so no escape is split. The dots come on top of the
        // limit: "abc" and a stray 0xFF with maxBytes 5 would need 3 + 4 = 7 bytes and give
        // "abc...", 6 bytes long.
        if (out.size() + piece.size() > maxBytes) {
            out += "...";
            break;
        }
        out += piece;
        i += length;
    }
    return out;
}

} // namespace vorlen::example
