#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen::unicode {

// Unicode rules of the value types, on UTF-8 text. Invalid bytes are kept as they are and never count as white space.

// Tab, U+000A to U+000D, U+0085 and every space, line or paragraph separator.
bool isWhitespaceOrNewline(char32_t c);

// The text without white space and line breaks at both ends.
std::string trimmed(std::string_view text);

// The trimmed text, or nothing when it is absent or blank.
std::optional<std::string> trimmedNonEmpty(const std::optional<std::string>& text);

// True when the text is empty or holds only white space and line breaks.
bool isBlank(std::string_view text);

// Full Unicode case mapping in the root locale.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Number of user-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);

} // namespace vorlen::unicode
