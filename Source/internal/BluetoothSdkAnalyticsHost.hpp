#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// What the kit knows of the host app's package: its property list and how it was installed.
struct HostBundle {
    nlohmann::json info = nlohmann::json::object();
    bool hasEmbeddedProvisioningProfile = false;
    std::optional<std::string> receiptFileName;
    bool isSimulator = false;

    std::string bundleIdentifier() const; // "" when the property list names none
    // The running host, from HostInfo.
    static HostBundle main();
};

struct BluetoothSdkAnalyticsHostProperties {
    std::optional<std::string> appVersion;
    std::optional<std::string> appBuild;
    std::string buildType;
    std::string installSource;
    std::optional<std::string> environment;

    // "app_build_type", "app_install_source" and, when known, "app_version", "app_build", "app_environment".
    nlohmann::json properties() const;
};

struct BluetoothSdkAnalyticsHost {
    static constexpr std::string_view infoEnvironmentKey = "VorlenBluetoothSdkAnalyticsEnvironment";

    static BluetoothSdkAnalyticsHostProperties resolve(const HostBundle& bundle = HostBundle::main());
    static std::string installSource(bool isSimulator, bool hasEmbeddedProvisioningProfile,
                                     const std::optional<std::string>& receiptFileName);
    static std::optional<std::string> normalizedEnvironment(const std::optional<std::string>& name);
};

} // namespace vorlen
