#pragma once

#include "vorlen/platform/ble/BleTypes.hpp"

#include <optional>

namespace vorlen::live::VorlenLiveConnectionOptions {

// The connect options of the driver's two flags; nothing (not empty options) when both are off.
inline std::optional<PeripheralConnectOptions> coreBluetoothOptions(bool requiresAncs,
                                                                    bool enableTransportBridging = false)
{
    if (!requiresAncs && !enableTransportBridging)
        return std::nullopt;
    PeripheralConnectOptions options;
    options.requiresAncs = requiresAncs;
    options.enableTransportBridging = enableTransportBridging;
    return options;
}

} // namespace vorlen::live::VorlenLiveConnectionOptions
