// The glasses' gallery commands, which are the network part's, and the firmware-update and keep-awake commands.
// Delivery and resending are the channel's; callers that need an answer wait for the glasses' reports.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/internal/OtaManifestChecker.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/types/UnicodeText.hpp"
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
    json message = {{"type", "ota_start"}, {"timestamp", Clock::wallMillis()}};
    if (otaVersionUrl)
        if (auto url = unicode::trimmed(*otaVersionUrl); !url.empty()) {
            // The glasses fetch whatever they are given: an address the kit would not store is not passed on.
            try {
                message["ota_version_url"] = OtaManifestChecker::normalizeHttpUrl(url);
            } catch (const BluetoothSdkError& error) {
                Bridge::log("LIVE: ❌ ota_start not sent: " + error.message());
                return;
            }
        }
    Bridge::log("LIVE: 📱 Sending ota_start command to glasses");
    sendJson(message, true, true);
}

void VorlenLive::sendOtaQueryStatus()
{
    Bridge::log("LIVE: 📱 Sending ota_query_status command to glasses");
    sendJson({{"type", "ota_query_status"}, {"timestamp", Clock::wallMillis()}}, true, true);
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
