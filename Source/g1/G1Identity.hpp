#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vorlen::g1 {

// What the arms' advertised names say. A name is only ever tested, never built.
bool isG1ArmName(std::string_view name);
bool isLeftArmName(std::string_view name);
bool isRightArmName(std::string_view name);

// The pair id of an arm name: the digits of the first "G1_<digits>_"; nothing when there is none or it does not
// fit.
std::optional<std::int64_t> extractIdNumber(std::string_view name);

// The serial number carried in an arm's manufacturer data, company id included: printable ASCII up to the first
// 0x00, trimmed, at least 12 characters and beginning "S1", "100" or "110".
std::optional<std::string> decodeSerialFromManufacturerData(std::span<const std::uint8_t> data);

// Frame style and colour from characters 2 and 5 of a serial number; "Unknown" for both when it is too short.
std::pair<std::string, std::string> decodeEvenG1SerialNumber(std::string_view serialNumber);

namespace G1ConnectionTarget {
// Whether a stored arm belongs to the chosen pair: by its name when it has one, else by the search id stored
// beside it.
bool matchesCachedPeripheral(const std::optional<std::string>& name, std::string_view searchID,
                             const std::optional<std::string>& cachedSearchID);
} // namespace G1ConnectionTarget

} // namespace vorlen::g1
