#pragma once

#include "vorlen/nimo/NimoFrameCodec.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::nimo {

// The one NIMO firmware image the kit installs: where it is looked for, its digest check, and whether the
// glasses already run it.
namespace NimoFirmwareTarget {

inline constexpr std::string_view packedVersion = "0.1.1.1";
inline constexpr std::string_view buildTag = "537cf1";
inline constexpr std::string_view resourceBundle = "VorlenNimoFirmware";
inline constexpr std::string_view resourceName = "nimo-firmware-0.1.1.1-537cf1";
inline constexpr std::string_view resourceExtension = "bin";
inline constexpr std::string_view updatingText = "Updating your NIMO glasses.\n\nKeep the Vorlen app open.";

// Where the image is looked for and the digest it must have. The defaults are the kit's installed data folder
// and the application's own folder, and the digest set when the kit was built (empty: no image ships).
struct Configuration {
    std::vector<std::filesystem::path> roots;
    std::string sha256;
};
Configuration defaultConfiguration();
// Replaces the configuration; nothing restores the defaults.
void configure(Configuration configuration);
void resetConfiguration();

// The verified image, or nothing (logged) when none is found or its digest differs.
std::optional<Bytes> load();
// Lower-case hexadecimal SHA-256.
std::string hash(std::span<const std::uint8_t> bytes);
bool isCurrent(const std::string& packed, const std::string& detail);

} // namespace NimoFirmwareTarget

} // namespace vorlen::nimo
