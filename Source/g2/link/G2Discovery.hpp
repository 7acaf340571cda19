#pragma once

#include "vorlen/g2/pairing/G2ConnectionSession.hpp"
#include "vorlen/platform/ble/BleUuid.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlen::g2 {

// Manufacturer data of a G2 arm: 2 bytes company id, 14 bytes ASCII serial, 6 bytes address last octet first.
inline constexpr std::size_t MFG_SERIAL_END = 16;
inline constexpr std::size_t MFG_ADDRESS_END = 22;

// The serial of bytes 2 to 15 with control bytes dropped; nothing when the data is shorter than 16 bytes or a
// byte is not ASCII. May be empty.
std::optional<std::string> extractSN(std::span<const std::uint8_t> manufacturerData);
// "66:55:44:33:22:11" from bytes 16 to 21 holding 11 22 33 44 55 66; nothing under 22 bytes.
std::optional<std::string> extractMac(std::span<const std::uint8_t> manufacturerData);
// Every byte as two upper-case hex digits, separated by single spaces (the discovery log line).
std::string hexSpaced(std::span<const std::uint8_t> bytes);

// Which arm of the sought glasses a peripheral is, if any.
struct G2ConnectionTarget {
    static std::optional<G2ConnectionSession::Side>
    side(const BleUuid& identifier, const std::optional<std::string>& name,
         const std::optional<std::string>& advertisedSerial, std::string_view searchID,
         const std::optional<BleUuid>& leftUUID, const std::optional<BleUuid>& rightUUID);
};

// The serial a connected pair is reported under.
struct G2SerialResolution {
    static constexpr std::string_view unset = "NOT_SET";
    static std::optional<std::string> resolve(const std::optional<std::string>& scannedSerial,
                                              std::string_view requestedId, std::string_view persistedDeviceName);
};

} // namespace vorlen::g2
