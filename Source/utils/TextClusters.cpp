/*
 * Converts text between UTF-8 and ICU's UTF-16 strings and locates Latin letters in the latter.
 * The ranges found count UTF-16 units, so they index the UnicodeString and not the UTF-8 bytes it
 * came from.
 */
#include "vorlen/utils/TextClusters.hpp"

#include <unicode/regex.h>

#include <memory>

namespace vorlen::text {

icu::UnicodeString fromUtf8(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

namespace {

const icu::RegexPattern* latinClusterPattern()
{
    // Function-local statics are initialised once even when first uses race.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UParseError parseError{};
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString(u"\\p{Latin}\\p{M}*"), 0, parseError, status));
        // A failed compile is kept as null for the life of the process, so latinClusters then
        // returns no ranges for every text.
        if (U_FAILURE(status))
            compiled.reset();
        return compiled;
    }();
    return pattern.get();
}

} // namespace

std::vector<Utf16Range> latinClusters(const icu::UnicodeString& text)
{
    std::vector<Utf16Range> ranges;
    UErrorCode status = U_ZERO_ERROR;
    const icu::RegexPattern* pattern = latinClusterPattern();
    if (!pattern)
        return ranges;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status) || !matcher)
        return ranges;
    // For "e", U+0301, "1", "b" this gives {0, 2} and {3, 4}: the accent joins its letter and the
    // digit falls between the ranges.
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status))
            break;
        ranges.push_back({start, end});
    }
    return ranges;
}

} // namespace vorlen::text
