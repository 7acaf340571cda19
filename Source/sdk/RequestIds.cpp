#include "vorlen/sdk/RequestIds.hpp"

#include "vorlen/utils/RandomUuid.hpp"

namespace vorlen {

std::string settingsRequestId(std::string_view setting)
{
    return "settings-" + std::string(setting) + "-" + randomUuidString();
}

std::string wifiScanRequestId()
{
    return "scan-" + randomUuidString();
}

std::string wifiForgetRequestId()
{
    return "forget-" + randomUuidString();
}

std::string savedWifiNetworksRequestId()
{
    return "saved-" + randomUuidString();
}

std::string streamRequestId()
{
    return "sdk-" + randomUuidString();
}

std::string versionInfoRequestId()
{
    return randomUuidString();
}

} // namespace vorlen
