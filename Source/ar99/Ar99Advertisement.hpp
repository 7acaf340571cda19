#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlen::ar99 {

// What one AR99 advertisement yields.
struct Ar99ParsedAdvertisement {
    std::optional<std::string> bleName;
    std::optional<std::string> projectName;
    std::optional<std::string> bleAddress;
    std::optional<std::string> btAddress;
    std::optional<std::string> serialNumber;
};

// The record in the manufacturer data, at base 0 or right after the company identifier; nothing when neither
// holds a supported project name. A local name alone never makes a record.
std::optional<Ar99ParsedAdvertisement>
parseAdvertisement(const std::optional<std::string>& localName,
                   std::optional<std::span<const std::uint8_t>> manufacturerData);

bool isSupportedProjectName(const std::optional<std::string>& name);
bool matchesAr99(const std::optional<std::string>& name, const std::optional<std::string>& projectName);
// "SN: " and the serial, "MAC: " and the address, or the fallback name.
std::string buildDisplayName(std::string_view fallbackName, const std::optional<Ar99ParsedAdvertisement>& advertisement,
                             const std::optional<std::string>& deviceAddress);
// Whether a connection target (display name, saved name, address, serial or platform identifier) names these glasses.
bool matchesTarget(std::string_view target, const std::optional<std::string>& name, std::string_view displayName,
                   std::string_view peripheralId, const std::optional<Ar99ParsedAdvertisement>& advertisement);

std::string trimWhitespace(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string normalizeDisplayIdentifier(std::string_view text);
std::string extractTargetSerial(std::string_view text);
std::string extractLegacyNameSerial(const std::optional<std::string>& text);

std::string trimAscii4(std::span<const std::uint8_t> data, std::size_t offset);
std::optional<std::string> xorMac6ToColon(std::span<const std::uint8_t> data, std::size_t offset);
std::optional<std::string> parseAr99SerialNumber(std::span<const std::uint8_t> data, std::size_t base);
bool isAllZeroBytes(std::span<const std::uint8_t> data, std::size_t offset, std::size_t length);
bool isAsciiDigits(std::span<const std::uint8_t> data, std::size_t offset, std::size_t length);
std::optional<std::string> safeAscii(std::span<const std::uint8_t> data, std::size_t offset, std::size_t length);
std::optional<std::string> bytes6ToHex12(std::span<const std::uint8_t> data, std::size_t offset);

} // namespace vorlen::ar99
