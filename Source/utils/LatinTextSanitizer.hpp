#pragma once

#include <string>
#include <string_view>

namespace vorlen {

// Folds Latin letters to plain ASCII letters for glasses fonts that lack accented forms: letters without a
// decomposition are spelled out (Æ -> AE, Ł -> L, ß -> ss) and diacritics are stripped. Input that is not valid
// UTF-8 is read with replacement characters; the result is always valid UTF-8.
class LatinTextSanitizer {
public:
    LatinTextSanitizer() = delete;

    // With preserveOtherScripts only Latin letters and the combining marks that follow them change; without it
    // the diacritics of every script are stripped.
    static std::string sanitizeForDisplay(std::string_view text, bool preserveOtherScripts = false);
};

} // namespace vorlen
