#pragma once

#include "vorlen/platform/ble/BleTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vorlen::g1 {

// Settings packets, each sent as one chunk.
Bytes micPacket(bool enabled);
Bytes brightnessPacket(std::uint8_t level, bool autoMode);
Bytes headUpAnglePacket(std::uint8_t angle);
Bytes silentModePacket(bool enabled);
Bytes dashboardPositionPacket(std::uint8_t counter, std::uint8_t height, std::uint8_t depth);
Bytes exitPacket();

// A percentage as the device level 0 to 41.
std::uint8_t brightnessLevel(std::int64_t percent);
// Degrees clamped to 0 to 60.
std::uint8_t headUpAngle(std::int64_t degrees);
// Store values clamped into a byte before they become the height and depth bytes.
std::uint8_t dashboardByte(std::int64_t value);
// 255 wraps to 0.
std::uint8_t nextGlobalCounter(std::uint8_t counter);

// The whole (sanitised) text in one packet, without the chunked path's cutting and sequence number.
Bytes singleTextPacket(std::string_view text);

// Packets of `op`, a zero byte when `withZero`, the count and the index, each with one piece of at most
// `pieceSize` bytes. Nothing when more than 255 pieces would be needed: the count is one byte.
std::vector<Bytes> countedChunks(std::span<const std::uint8_t> bytes, std::uint8_t op, bool withZero,
                                 std::size_t pieceSize = 176);

// The length of the longest prefix of at most `limit` bytes that ends on a UTF-8 character boundary.
std::size_t utf8PrefixLength(std::string_view text, std::size_t limit);

} // namespace vorlen::g1
