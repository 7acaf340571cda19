#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlen::example {

// The parts of a multipart upload. File contents are views into the body that was read, so the body must
// outlive the result; a 25 MiB photo is then held once, not twice.
struct ParsedMultipart {
    std::map<std::string, std::string> fields;                  // parts without a file name, text trimmed
    std::map<std::string, std::span<const std::uint8_t>> files; // parts with a file name, bytes as sent
};

// The longest boundary MIME allows; the receiver refuses longer ones.
inline constexpr std::size_t maxBoundaryLength = 70;

// The boundary parameter of a Content-Type value (any media type), quotes removed; none when missing or empty.
std::optional<std::string> multipartBoundary(std::string_view contentType);

// Never fails: whatever cannot be found ends the reading with the parts collected so far. Linear in the body
// for any boundary.
ParsedMultipart parseMultipart(std::span<const std::uint8_t> body, std::string_view boundary);

// The text between `key="` and the next double quote anywhere in `line`, the key matched case-sensitively.
std::optional<std::string> quotedValue(std::string_view key, std::string_view line);

// Keeps A-Z, a-z, 0-9, '.', '_' and '-'; every other Unicode scalar becomes '_'; empty text gives "photo".
std::string safeFilePart(std::string_view text);

// Whether `bytes` hold `pattern` at `offset`; false when the pattern would reach past the end.
bool hasPrefix(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> pattern, std::ptrdiff_t offset);

} // namespace vorlen::example
