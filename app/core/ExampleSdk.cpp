/*
 * Supplies the fixed message of the Wi-Fi debugging error, handed to std::runtime_error so that a
 * handler for standard exceptions reads it through what().
 */
#include "core/ExampleSdk.hpp"

namespace vorlen::example {

WifiAdbUnavailableError::WifiAdbUnavailableError()
    : std::runtime_error("VorlenBluetoothSDK.setWifiAdbState is unavailable in this SDK build. Link VorlenOS "
                         "bluetooth-sdk (setWifiAdbState in vorlen/sdk/VorlenBluetoothSDK.hpp) and define "
                         "VORLEN_SDK_HAS_WIFI_ADB, "
                         "or upgrade to a published SDK that includes the API.")
{
}

} // namespace vorlen::example
