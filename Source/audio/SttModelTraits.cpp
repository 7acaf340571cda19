/*
 * Maps model kinds to and from their text names, judges from a tokens file whether a vocabulary is
 * all capitals, and lowers recognized text for such a vocabulary. isUppercaseOnly scans the code
 * points that codePoints yields; its verdict, stored by the constructor that takes the tokens,
 * decides whether format changes the text.
 */
#include "vorlen/audio/SttModelTraits.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <vector>

namespace vorlen {
namespace {

std::vector<UChar32> codePoints(std::string_view utf8)
{
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    std::vector<UChar32> out;
    for (int32_t i = 0; i < s.length();) {
        auto c = s.char32At(i);
        out.push_back(c);
        // A character beyond U+FFFF takes two UTF-16 units, so a step of one would read its second
        // half as another character.
        i += U16_LENGTH(c);
    }
    return out;
}

bool isLineBreak(UChar32 c)
{
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isTrimmed(UChar32 c)
{
    return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR;
}

} // namespace

std::optional<SttModelTraits::Kind> SttModelTraits::kindFromRawValue(std::string_view raw)
{
    if (raw == "transducer")
        return Kind::transducer;
    if (raw == "ctc")
        return Kind::ctc;
    return std::nullopt;
}

std::string_view SttModelTraits::rawValue(Kind kind)
{
    return kind == Kind::transducer ? "transducer" : "ctc";
}

bool SttModelTraits::isUppercaseOnly(std::string_view tokensFileContents)
{
    auto text = codePoints(tokensFileContents);
    bool sawUpper = false;
    std::size_t start = 0;
    // The index runs one past the end so that a last line without a break is judged too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i]))
            continue;
        auto b = start, e = i;
        start = i + 1;
        while (b < e && isTrimmed(text[b]))
            ++b;
        while (e > b && isTrimmed(text[e - 1]))
            --e;
        if (b == e)
            continue;
        // The last blank ends the token: "AB 12" gives "AB", and a line without a blank is all
        // token.
        auto tokenEnd = e;
        for (auto k = e; k > b; --k)
            if (text[k - 1] == U' ' || text[k - 1] == U'\t') {
                tokenEnd = k - 1;
                break;
            }
        if (tokenEnd - b >= 2 && text[b] == U'<' && text[tokenEnd - 1] == U'>')
            continue;
        for (auto k = b; k < tokenEnd; ++k) {
            auto c = text[k];
            if (!u_isUAlphabetic(c))
                continue;
            if (u_isULowercase(c))
                return false;
            if (u_isUUppercase(c))
                sawUpper = true;
        }
    }
    return sawUpper;
}

std::string SttModelTraits::format(std::string_view text) const
{
    if (!uppercaseOnlyVocabulary)
        return std::string(text);
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

} // namespace vorlen
