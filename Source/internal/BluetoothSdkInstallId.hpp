#pragma once

#include <string>
#include <string_view>

namespace vorlen {

class Defaults;

// The installation's persistent identifier, shared by analytics and the update check.
struct BluetoothSdkInstallId {
    static constexpr std::string_view defaultsKey = "vorlen_bluetooth_sdk_analytics_distinct_id";

    // The stored identifier, or a new "vorlen-bt-sdk-<UUID>" stored now. Atomic across threads.
    static std::string get(Defaults& defaults);
    static std::string get();
};

} // namespace vorlen
