#pragma once

#include <string>
#include <string_view>

namespace vorlen {

// Folds text for the G1 font: Latin letters the font has (ASCII and a fixed set of accented letters) are kept in
// their composed form, other Latin letters go through LatinTextSanitizer, and every other script is left alone.
// Input that is not valid UTF-8 is read with replacement characters; the result is always valid UTF-8.
class G1TextSanitizer {
public:
    G1TextSanitizer() = delete;

    static std::string sanitizeForDisplay(std::string_view text);
};

} // namespace vorlen
