#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// Unicode rules shared by the cloud services. Invalid UTF-8 is never treated as white space.

// The text without Unicode white space and line breaks at both ends.
std::string trimmedWhitespace(std::string_view text);

// True when the text is empty after trimming white space and line breaks.
bool isBlank(std::string_view text);

// The trimmed serial when it is not empty and holds a character other than "0".
std::optional<std::string> validManufacturingSerial(std::string_view text);

// The first `count` user-perceived characters (grapheme clusters) of the text.
std::string prefixGraphemes(std::string_view text, std::size_t count);

// Number of Unicode scalars in the text (invalid bytes count one each).
std::size_t scalarCount(std::string_view text);

// Unicode lower-casing (root locale).
std::string lowercased(std::string_view text);

} // namespace vorlen
