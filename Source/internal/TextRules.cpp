/*
 * Checks serial numbers and measures or shortens UTF-8 text, using ICU where characters span
 * several bytes.
 */
#include "vorlen/internal/TextRules.hpp"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace vorlen {

std::optional<std::string> validManufacturingSerial(std::string_view text)
{
    auto trimmed = trimmedWhitespace(text);
    // A serial of nothing but zeros, such as "0000", is treated as absent.
    if (trimmed.empty() || trimmed.find_first_not_of('0') == std::string::npos)
        return std::nullopt;
    return trimmed;
}

std::string prefixGraphemes(std::string_view text, std::size_t count)
{
    if (text.size() <= count)
        return std::string(text); // never more graphemes than bytes
    auto u16 = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator the limit is applied to bytes instead.
    if (U_FAILURE(status) || !it)
        return std::string(text.substr(0, count));
    it->setText(u16);
    std::int32_t cut = it->first();
    for (std::size_t i = 0; i < count; ++i) {
        auto next = it->next();
        // The text ran out before the limit, so it is returned whole.
        if (next == icu::BreakIterator::DONE)
            return std::string(text);
        cut = next;
    }
    std::string out;
    // The cut is an offset in UTF-16 units, so it applies to the converted text, not to the input
    // bytes.
    u16.tempSubString(0, cut).toUTF8String(out);
    return out;
}

std::size_t scalarCount(std::string_view text)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::size_t n = 0;
    // U8_NEXT itself moves i past each scalar, which is why the loop header advances only n.
    for (std::int32_t i = 0; i < length; ++n) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
    }
    return n;
}

} // namespace vorlen
