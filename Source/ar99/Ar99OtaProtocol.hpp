#pragma once

#include "vorlen/platform/ble/BleTypes.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace vorlen::ar99 {

// Frames of the firmware-update service: a five-byte header (service 9, command, parameter type, 16-bit
// little-endian parameter length) and the parameter block, mostly type-length-value elements.
namespace Ar99OtaCommand {
inline constexpr std::uint8_t serviceId = 0x09;
inline constexpr std::uint8_t requestUpgrade = 0x01;
inline constexpr std::uint8_t connectNegotiation = 0x02;
inline constexpr std::uint8_t requireImageData = 0x03;
inline constexpr std::uint8_t validateImage = 0x06;
inline constexpr std::uint8_t negotiationResult = 0x09;
inline constexpr std::uint8_t sendImageData = 0x0B;
} // namespace Ar99OtaCommand

// The codes the update manager hands to its error callback; a failed write status of the glasses is passed on
// unchanged as well.
namespace Ar99OtaErrorCode {
inline constexpr int protocolError = 4;
inline constexpr int packageSizeError = 6;
inline constexpr int firmwareValidationFailed = 10;
inline constexpr int unknownError = 255;
} // namespace Ar99OtaErrorCode

struct Ar99OtaFrameHeader {
    std::uint8_t serviceId = 0;
    std::uint8_t command = 0;
    std::int64_t parameterLength = 0;
    std::int64_t payloadOffset = 5;
};

namespace Ar99OtaByteUtils {
// Little-endian readers that never fail: 0 when the value does not lie wholly inside the buffer.
std::int64_t readUInt16LE(std::span<const std::uint8_t> data, std::int64_t offset);
std::int64_t readInt32LE(std::span<const std::uint8_t> data, std::int64_t offset);
} // namespace Ar99OtaByteUtils

namespace Ar99OtaCrc32 {
// CRC-32 as zlib and PNG compute it; an absent buffer counts as empty.
std::uint32_t calculate(std::optional<std::span<const std::uint8_t>> data);
} // namespace Ar99OtaCrc32

namespace Ar99OtaProtocol {
inline constexpr std::uint8_t phoneParameterType = 0x80;
inline constexpr std::size_t headerLength = 5;
// A data frame is this much longer than its block.
inline constexpr std::size_t dataFrameOverhead = 10;
// The longest parameter block the 16-bit length field can announce.
inline constexpr std::size_t maximumParameterLength = 0xFFFF;

Bytes buildFrame(std::uint8_t command, std::uint8_t parameterType,
                 std::optional<std::span<const std::uint8_t>> payload);
Bytes buildRequestUpgrade(std::int64_t firmwareSize);
Bytes buildConnectNegotiation();
Bytes buildNegotiationResult();
Bytes buildSendImageData(std::int64_t packetSequenceNumber, std::span<const std::uint8_t> block);
// The header of a received frame, or nothing below five bytes. Neither the service byte nor the announced length
// is checked here.
std::optional<Ar99OtaFrameHeader> parseFrameHeader(std::span<const std::uint8_t> data);
} // namespace Ar99OtaProtocol

} // namespace vorlen::ar99
