#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// Whether the host declares the Bluetooth background mode that lets the phone reconnect the glasses while the app
// is not in front.
struct BluetoothBackgroundMode {
    BluetoothBackgroundMode() = delete;

    static constexpr std::string_view requiredMode = "bluetooth-central";

    // True when the property list's "UIBackgroundModes" is a list of strings holding the mode, letter case
    // included; false for no property list, no entry or an entry of another type.
    static bool isDeclared(const std::optional<nlohmann::json>& propertyList);
    // The one-line warning written when the mode is missing.
    static const std::string& missingWarning();
};

} // namespace vorlen
