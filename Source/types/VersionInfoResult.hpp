#pragma once

#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/types/GlassesStatus.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vorlen {

// The glasses' version information. Read from camelCase keys or their snake_case aliases; written back camelCase.
struct VersionInfoResult {
    std::string androidVersion;
    std::string firmwareVersion;
    std::string besFirmwareVersion;
    std::string mtkFirmwareVersion;
    std::string buildNumber;
    std::optional<std::int64_t> systemTimeMs;
    std::string otaVersionUrl;
    std::string appVersion;
    std::string packageName;
    std::int64_t hotspotOtaVersion = 0;
    std::optional<std::int64_t> wifiForgetResultVersion;
    std::optional<std::int64_t> savedWifiNetworksVersion;
    std::optional<std::string> versionInfoType;
    std::optional<std::string> sid;

    // Never fails.
    static VersionInfoResult fromValues(const MessageDictionary& values);
    static VersionInfoResult fromStatus(const GlassesStatus& status);
    MessageDictionary dictionary() const;
    std::string description() const;
};

} // namespace vorlen
