#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// The host application's property values (what the phone app's property list gave) and facts about the device.
// Values come, in order of precedence, from the test override, from environment variables named
// VORLEN_HOST_<KEY> (the key as written, e.g. VORLEN_HOST_CFBundleShortVersionString; a value that parses as
// JSON is taken as that JSON, anything else as text), and from values fixed when the kit was built.
class HostInfo {
public:
    // Property-list keys the kit reads.
    static constexpr std::string_view shortVersionKey = "CFBundleShortVersionString";
    static constexpr std::string_view buildNumberKey = "CFBundleVersion";
    static constexpr std::string_view bundleIdentifierKey = "CFBundleIdentifier";
    static constexpr std::string_view backgroundModesKey = "UIBackgroundModes"; // list of strings
    static constexpr std::string_view sdkVersionKey = "VorlenBluetoothSdkVersion";
    static constexpr std::string_view analyticsDisabledKey = "VorlenBluetoothSdkAnalyticsDisabled"; // boolean
    static constexpr std::string_view analyticsEnvironmentKey = "VorlenBluetoothSdkAnalyticsEnvironment";

    // The raw value under `key`, as the property list would hold it; nothing when absent.
    static std::optional<nlohmann::json> value(std::string_view key);
    // The value under `key` when it is text / a boolean / a list of texts; nothing when absent or another type.
    static std::optional<std::string> string(std::string_view key);
    static std::optional<bool> boolean(std::string_view key);
    static std::optional<std::vector<std::string>> stringList(std::string_view key);
    // The whole property list (override, environment and build-time values merged).
    static nlohmann::json dictionary();

    // Replaces the property list in tests: while set, only `properties` (a JSON object) is consulted; the
    // environment and the build-time values are not.
    static void setOverride(nlohmann::json properties);
    static void clearOverride();

    // The version stamped into the kit at build time (VORLEN_SDK_VERSION), untrimmed.
    static std::string stampedSdkVersion();
    // "debug" in a debug build, "release" otherwise.
    static std::string buildType();

    // Device facts from uname(2); a test override may set "machine", "sysname", "release", "version" and
    // "nodename" under the key "device" (an object).
    static std::optional<std::string> machine();   // e.g. "x86_64"; nothing when empty
    static std::string operatingSystemVersion();   // e.g. "Linux 6.1.0-18-amd64 #1 SMP ..."
};

} // namespace vorlen
