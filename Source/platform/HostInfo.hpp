#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// The host application's property values (what the phone app's property list gave) and facts about the device.
// Values come, in order of precedence, from the test override, from environment variables named
// VORLEN_HOST_<KEY> (the key as written, e.g. VORLEN_HOST_CFBundleShortVersionString), and from values fixed
// when the kit was built. An environment value "true" or "false" is a boolean, one starting with "[" or "{"
// that parses as JSON is that JSON, anything else (version numbers included) is text. The build-time list
// declares "UIBackgroundModes" ["bluetooth-central"]: a Linux host is never stopped from reconnecting in the
// background.
class HostInfo {
public:
    // Property-list keys the kit reads.
    static constexpr std::string_view shortVersionKey = "CFBundleShortVersionString";
    static constexpr std::string_view buildNumberKey = "CFBundleVersion";
    static constexpr std::string_view bundleIdentifierKey = "CFBundleIdentifier";
    static constexpr std::string_view backgroundModesKey = "UIBackgroundModes"; // list of strings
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

    // Device facts from uname(2), or the device override in tests.
    struct Device {
        std::string sysname;  // "Linux"
        std::string release;  // "6.1.0-18-amd64"
        std::string version;  // "#1 SMP PREEMPT_DYNAMIC ..."
        std::string machine;  // "x86_64"
        std::string nodename; // host name
    };
    static Device device();
    static void setDeviceOverride(Device device);
    static void clearDeviceOverride();
    // The machine field (the device's model code); nothing when it is empty.
    static std::optional<std::string> machine();
    // "<sysname> <release>", e.g. "Linux 6.1.0-18-amd64".
    static std::string operatingSystemVersion();
};

} // namespace vorlen
