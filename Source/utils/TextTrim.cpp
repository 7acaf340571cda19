/*
 * Trims by moving two byte offsets inward over whole UTF-8 code points, then copies what lies
 * between them.
 */
#include "utils/TextTrim.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vorlen {

std::string trimWhitespace(std::string_view text)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    int32_t end = length;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        // Ill-formed bytes decode to a negative value and stop the trim, so they are kept.
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        begin = next;
    }
    // Bounded by begin, so all-blank text ends as an empty string.
    while (end > begin) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(s, begin, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = prev;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

} // namespace vorlen
