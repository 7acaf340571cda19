#include "core/ExampleSdk.hpp"

namespace vorlen::example {

WifiAdbUnavailableError::WifiAdbUnavailableError()
    : std::runtime_error("VorlenBluetoothSDK.setWifiAdbState is unavailable in this build of the kit; link the kit's "
                         "Wi-Fi debugging support and define VORLEN_SDK_HAS_WIFI_ADB, or use a published kit that "
                         "includes the operation.")
{
}

} // namespace vorlen::example
