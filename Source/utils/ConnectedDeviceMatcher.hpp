#pragma once

#include "vorlen/types/Device.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// Recognises glasses of a model among Bluetooth peripherals by service, name
// and identifier, for example glasses the phone already holds connected.
class ConnectedDeviceMatcher {
public:
    // Upper-case service UUID texts of the model; empty for models without one.
    static std::vector<std::string> serviceUUIDs(DeviceModel model);
    static bool matches(DeviceModel model, const std::optional<Device>& defaultDevice,
                        const std::optional<std::string>& name, const std::optional<std::string>& identifier);
    // True when a saved and an advertised name denote the same glasses.
    static bool sameSavedName(DeviceModel model, std::string_view saved, std::string_view advertised);

private:
    static bool nameRule(DeviceModel model, std::string_view name);
};

} // namespace vorlen
