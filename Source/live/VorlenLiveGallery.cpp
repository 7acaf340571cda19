// The glasses' gallery commands, which are the network part's, and the firmware-update and keep-awake commands.
// Delivery and resending are the channel's; callers that need an answer wait for the glasses' reports.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/utils/Bridge.hpp"

namespace vorlen::live {

using nlohmann::json;

void VorlenLive::queryGalleryStatus()
{
    network_.queryGalleryStatus();
}

void VorlenLive::sendGalleryServerEnabled(const std::string& requestId, bool enabled)
{
    network_.sendGalleryServerEnabled(requestId, enabled);
}

void VorlenLive::sendGalleryMode()
{
    network_.sendGalleryMode();
}

void VorlenLive::sendGalleryMode(const std::string& requestId, bool active)
{
    network_.sendGalleryMode(requestId, active);
}

void VorlenLive::sendOtaStart(const std::optional<std::string>& otaVersionUrl)
{
    firmwareProgress_.sendOtaStart(otaVersionUrl);
}

void VorlenLive::sendOtaQueryStatus()
{
    firmwareProgress_.sendOtaQueryStatus();
}

void VorlenLive::keepAwake()
{
    Bridge::log("LIVE: 📱 Sending keep_awake command to glasses");
    sendJson({{"type", "keep_awake"}, {"timestamp", Clock::wallMillis()}}, true, true);
}

void VorlenLive::ping()
{
    Bridge::log("LIVE: ping()");
    keepAwake();
}

} // namespace vorlen::live
