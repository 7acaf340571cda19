#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// Standard base64 (RFC 4648 section 4) with padding.
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Strict: the length must be a multiple of four, every character from the alphabet, and '=' only as the last one
// or two characters. Anything else gives nothing.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

} // namespace vorlen
