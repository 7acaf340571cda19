#pragma once

#include "vorlen/platform/ble/BleTypes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorlen::g1 {

// Where the glasses keep the picture; it leads the first data packet and the checksummed bytes.
inline constexpr std::array<std::uint8_t, 4> BITMAP_ADDRESS{0x00, 0x1C, 0x00, 0x00};
// Header and palette of the 1-bit BMP files the glasses take.
inline constexpr std::size_t BMP_HEADER_SIZE = 62;
inline constexpr std::size_t BMP_PACK_SIZE = 194;

// Every byte after the header complemented; a file without pixel data comes back unchanged.
Bytes invertBmpPixels(std::span<const std::uint8_t> bmp);
// Data packets 0x15, index mod 256, the address in the first, then a pack of the file.
std::vector<Bytes> createBmpChunks(std::span<const std::uint8_t> bmp, std::size_t chunkSize = BMP_PACK_SIZE);
Bytes bmpEndPacket();
// 0x16 and the checksum, most significant byte first.
Bytes bmpCrcPacket(std::uint32_t crc);
// CRC-32/BZIP2 over the address and the file.
std::uint32_t calculateCRC32XZ(std::span<const std::uint8_t> data);
// The reflected CRC-32 (ISO-HDLC).
std::uint32_t calculateCRC32(std::span<const std::uint8_t> data);
// The address followed by the file.
Bytes addressed(std::span<const std::uint8_t> bmp);

// Any JPEG or PNG drawn, scaled to fit and centred over black, as the glasses' 1-bit BMP (grey 128 and up lit).
std::optional<Bytes> convertToG1Bmp(std::span<const std::uint8_t> image, int width = 576, int height = 135);
// The 62-byte header of a 1-bit BMP of that size.
Bytes g1BmpHeader(int width, int height);
// A 576 x 135 test pattern as lower-case hex.
std::string createTestBMPHex();

} // namespace vorlen::g1
