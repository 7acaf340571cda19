#pragma once

#include <string>
#include <utility>

namespace vorlen {

// Product analytics settings: whether the kit records and sends analytics, and the kind of host reporting.
struct BluetoothSdkAnalyticsConfiguration {
    bool enabled;
    std::string surface;

    explicit BluetoothSdkAnalyticsConfiguration(bool enabled = true) : enabled(enabled), surface("ios") {}
};

// The one value the host passes when it creates the facade.
struct VorlenBluetoothSDKConfiguration {
    BluetoothSdkAnalyticsConfiguration analytics;

    explicit VorlenBluetoothSDKConfiguration(
        BluetoothSdkAnalyticsConfiguration analytics = BluetoothSdkAnalyticsConfiguration())
        : analytics(std::move(analytics))
    {
    }

    // Analytics on, surface "ios".
    static const VorlenBluetoothSDKConfiguration& defaultConfiguration();
};

} // namespace vorlen
