// Status requests and power commands of the camera glasses; their answers are handled by the receive dispatch.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

namespace vorlen::live {

using nlohmann::json;

void VorlenLive::requestWifiStatus()
{
    network_.requestWifiStatus();
}

void VorlenLive::requestVersionInfo()
{
    requestVersionInfo(std::nullopt);
}

void VorlenLive::requestVersionInfo(const std::optional<std::string>& requestId)
{
    json message = {{"type", "request_version"}};
    // An empty id is still the caller's id and goes out as it is.
    if (requestId)
        message["request_id"] = *requestId;
    sendJson(message, true, true);
}

void VorlenLive::clearCachedVersionInfo()
{
    auto& store = host_->store();
    // The firmware version comes with the same refresh; kept, the last session's version would read as reported by
    // these glasses, beside an application version that is gone.
    for (const char* key : {"buildNumber", "appVersion", "packageName", "besFirmwareVersion", "mtkFirmwareVersion",
                            "firmwareVersion", "otaVersionUrl"})
        store.apply("glasses", key, "");
    Bridge::log("LIVE: Cleared cached version_info fields before refresh");
}

void VorlenLive::sendShutdown()
{
    Bridge::log("LIVE: 🔌 Sending shutdown command to glasses");
    sendJson({{"type", "shutdown"}}, false, true);
}

void VorlenLive::sendReboot()
{
    Bridge::log("LIVE: 🔄 Sending reboot command to glasses");
    sendJson({{"type", "reboot"}}, false, true);
}

} // namespace vorlen::live
