#pragma once

#include "vorlen/platform/ble/BleTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::g1 {

// Every byte as two lower-case hex digits, separated by one space ("4e 01 ab 00"); for log lines.
std::string hexEncodedString(std::span<const std::uint8_t> bytes);

// CRC-32/ISO-HDLC (the checksum of Ethernet and zlib).
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// Pieces of `size` bytes in order, the last holding the remainder. A size of 0 gives no pieces rather than
// looping forever.
std::vector<Bytes> chunked(std::span<const std::uint8_t> bytes, std::size_t size);

// The bytes that hex text spells, spaces ignored; nothing for an odd count or a pair that is no byte. A pair may
// also be "+" and one digit or "-0", as the platform's number parsing reads them.
std::optional<Bytes> bytesFromHexString(std::string_view text);

} // namespace vorlen::g1
