/*
 * Trims, case-maps and counts UTF-8 text with ICU. The trimming functions and isBlank() share
 * contentRange(), which finds the content without copying; case mapping and counting convert to a
 * UTF-16 ICU string first.
 */
#include "vorlen/types/UnicodeText.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace vorlen::unicode {

bool isWhitespaceOrNewline(char32_t c)
{
    // These are control characters to Unicode, so the separator categories below would miss them.
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) {
        return true;
    }
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

namespace {

// Byte offsets of the first and one past the last character that is not white space.
std::pair<std::size_t, std::size_t> contentRange(std::string_view text)
{
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    // Starting values that mean "nothing found": begin at the end and end at the start. For " a b
    // " the scan leaves 1 and 4, which covers "a b" with its inner space.
    int32_t begin = length;
    int32_t end = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        // Moves i past the whole character, so start and i enclose it. An ill-formed sequence
        // gives a negative c, which the next test counts as content.
        U8_NEXT(s, i, length, c);
        if (c < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(c))) {
            if (begin == length) {
                begin = start;
            }
            end = i;
        }
    }
    // Empty and blank text both end here, and the equal offsets are what isBlank() tests for.
    if (begin >= end) {
        return {0, 0};
    }
    return {static_cast<std::size_t>(begin), static_cast<std::size_t>(end)};
}

} // namespace

std::string trimmed(std::string_view text)
{
    const auto [begin, end] = contentRange(text);
    return std::string(text.substr(begin, end - begin));
}

std::optional<std::string> trimmedNonEmpty(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    auto result = trimmed(*text);
    if (result.empty())
        return std::nullopt;
    return result;
}

bool isBlank(std::string_view text)
{
    const auto [begin, end] = contentRange(text);
    return begin == end;
}

std::string lowercased(std::string_view text)
{
    std::string out;
    // The root locale keeps the result independent of the device language; under Turkish rules "I"
    // would not become "i".
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

// The result may be longer than the input: "ß" becomes "SS".
std::string uppercased(std::string_view text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::size_t graphemeCount(std::string_view text)
{
    if (text.empty()) {
        return 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    const auto string = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without an iterator, code points are counted instead: "e" plus a combining accent then
        // gives 2, not 1.
        return static_cast<std::size_t>(string.countChar32());
    }
    // The iterator keeps a reference to the string, which must stay alive and unchanged during the
    // loop.
    it->setText(string);
    std::size_t count = 0;
    // The start boundary is not returned by next(), so the number of boundaries equals the number
    // of characters.
    for (auto pos = it->next(); pos != icu::BreakIterator::DONE; pos = it->next()) {
        ++count;
    }
    return count;
}

} // namespace vorlen::unicode
