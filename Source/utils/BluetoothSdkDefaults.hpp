#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// The kit's version and the defaults of three camera-glasses settings, used
// wherever the store holds no value yet.
class BluetoothSdkDefaults {
public:
    static constexpr bool voiceActivityDetectionEnabled = false;
    static constexpr bool loudnessGateEnabled = true;
    static constexpr bool autoPowerOffEnabled = true;

    // The stamped version, else the host's "VorlenBluetoothSdkVersion"
    // property; nothing when neither gives one. Read anew every time.
    static std::optional<std::string> sdkVersion();

    // The same lookup with its two sources given (for tests).
    static std::optional<std::string> resolveSdkVersion(std::string_view stamped,
                                                        const std::optional<nlohmann::json>& propertyValue);
    // Trimmed of Unicode white space; nothing when empty or still the placeholder.
    static std::optional<std::string> normalizedSdkVersion(std::optional<std::string_view> value);

private:
    static constexpr std::string_view infoSdkVersionKey = "VorlenBluetoothSdkVersion";
    static const std::string& placeholder();
};

} // namespace vorlen
