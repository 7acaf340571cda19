#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// Thrown when a firmware manifest document does not decode.
struct OtaManifestDecodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct OtaManifestApp {
    std::optional<std::int64_t> versionCode;
};

struct MtkPatch {
    std::string startFirmware;
    std::optional<std::string> endFirmware;
};

// Made only by decoding; the start version is never kept, only whether the key was there.
struct MtkFullOta {
    std::optional<std::string> endFirmware;
    bool hasStartFirmware = false;
    std::optional<std::string> url;
    std::optional<std::string> sha256;
    std::optional<std::int64_t> size;
};

struct BesFirmware {
    std::optional<std::string> version;
};

struct OtaManifest {
    std::optional<std::map<std::string, OtaManifestApp>> apps;
    std::optional<std::vector<MtkPatch>> mtkPatches;
    std::optional<MtkFullOta> mtkFullOta;
    std::optional<BesFirmware> besFirmware;
    std::optional<std::int64_t> versionCode;

    // Strict decode: a present key of the wrong JSON type fails the whole document.
    static OtaManifest decode(std::string_view json);
    static OtaManifest decode(std::span<const std::uint8_t> bytes);
};

} // namespace vorlen
