// The glasses' gallery, firmware-update and keep-awake commands. Delivery and resending are the channel's; callers
// that need an answer wait for the glasses' reports.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/types/UnicodeText.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

namespace vorlen::live {

using nlohmann::json;

void VorlenLive::queryGalleryStatus()
{
    Bridge::log("LIVE: 📸 Querying gallery status from glasses");
    sendJson({{"type", "query_gallery_status"}}, true, true);
}

void VorlenLive::sendGalleryServerEnabled(const std::string& requestId, bool enabled)
{
    sendJson({{"type", "set_gallery_server_enabled"}, {"request_id", requestId}, {"enabled", enabled}}, true, true);
}

void VorlenLive::sendGalleryMode()
{
    const auto stored = host_->store().get("bluetooth", "gallery_mode");
    // Anything but a stored Boolean keeps saving in the gallery.
    const bool active = !stored || !stored->is_boolean() || stored->get<bool>();
    sendGalleryMode(std::string(), active);
}

void VorlenLive::sendGalleryMode(const std::string& requestId, bool active)
{
    Bridge::log(std::string("LIVE: 📸 Sending gallery mode active to glasses: ") + (active ? "true" : "false"));
    json message = {{"type", "save_in_gallery_mode"}, {"active", active}, {"timestamp", Clock::wallMillis()}};
    if (!requestId.empty())
        message["request_id"] = requestId;
    sendJson(message, true, true);
}

void VorlenLive::sendOtaStart(const std::optional<std::string>& otaVersionUrl)
{
    Bridge::log("LIVE: 📱 Sending ota_start command to glasses");
    json message = {{"type", "ota_start"}, {"timestamp", Clock::wallMillis()}};
    if (otaVersionUrl)
        if (auto url = unicode::trimmed(*otaVersionUrl); !url.empty())
            message["ota_version_url"] = std::move(url);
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
