#include "internal/TextRules.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace vorlen {

namespace {

// Swift's whitespacesAndNewlines: Unicode White_Space (which covers Zs, line and paragraph separators,
// U+0009..U+000D and U+0085).
bool isSpaceScalar(UChar32 c)
{
    return c >= 0 && u_isUWhiteSpace(c);
}

} // namespace

std::string trimmedWhitespace(std::string_view text)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (!isSpaceScalar(c))
            break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t prev = end;
        UChar32 c;
        U8_PREV(s, begin, prev, c);
        if (!isSpaceScalar(c))
            break;
        end = prev;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

bool isBlank(std::string_view text)
{
    return trimmedWhitespace(text).empty();
}

std::optional<std::string> validManufacturingSerial(std::string_view text)
{
    auto trimmed = trimmedWhitespace(text);
    if (trimmed.empty() || trimmed.find_first_not_of('0') == std::string::npos)
        return std::nullopt;
    return trimmed;
}

std::string prefixGraphemes(std::string_view text, std::size_t count)
{
    if (text.size() <= count)
        return std::string(text); // never more graphemes than bytes
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it)
        return std::string(text.substr(0, count));
    it->setText(unicode);
    std::int32_t cut = it->first();
    for (std::size_t i = 0; i < count; ++i) {
        auto next = it->next();
        if (next == icu::BreakIterator::DONE)
            return std::string(text);
        cut = next;
    }
    std::string out;
    unicode.tempSubString(0, cut).toUTF8String(out);
    return out;
}

std::size_t scalarCount(std::string_view text)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::size_t n = 0;
    for (std::int32_t i = 0; i < length; ++n) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
    }
    return n;
}

std::string lowercased(std::string_view text)
{
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace vorlen
