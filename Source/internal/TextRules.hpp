#pragma once

#include "vorlen/types/UnicodeText.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// Text rules of the cloud services, on the kit's Unicode rules.

inline std::string trimmedWhitespace(std::string_view text)
{
    return unicode::trimmed(text);
}

// True when the text is empty after trimming white space and line breaks.
inline bool isBlank(std::string_view text)
{
    return unicode::isBlank(text);
}

// The trimmed serial when it is not empty and holds a character other than "0".
std::optional<std::string> validManufacturingSerial(std::string_view text);

// The first `count` user-perceived characters (grapheme clusters) of the text.
std::string prefixGraphemes(std::string_view text, std::size_t count);

// Number of Unicode scalars in the text (invalid bytes count one each).
std::size_t scalarCount(std::string_view text);

} // namespace vorlen
