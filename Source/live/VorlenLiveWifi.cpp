// Wi-Fi, hotspot, Wi-Fi debugging, clock and e-mail commands of the camera glasses. The glasses' answers are
// handled by the receive dispatch. Passwords and addresses stay out of every line written here.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"
#include "vorlen/types/UnicodeText.hpp"
#include "vorlen/utils/Bridge.hpp"

namespace vorlen::live {

using nlohmann::json;

namespace {

// The version of the Wi-Fi requests that carry request and session ids.
constexpr std::int64_t wifiRequestProtocolVersion = 1;

// Lines of the correlated Wi-Fi requests go to the system log only, as their transport lines do.
void systemLog(const std::string& text)
{
    Log::write(LogLevel::info, Log::kitSubsystem, "VorlenLive", text);
}

} // namespace

bool VorlenLive::wifiLinkReady() const
{
    return link_.connectedPeripheral() && link_.connectedPeripheral()->state() == PeripheralState::connected &&
           link_.txCharacteristic();
}

void VorlenLive::requestWifiScan(const std::optional<std::string>& scanId)
{
    Bridge::log("LIVE: Requesting WiFi scan from glasses");
    json message = {{"type", "request_wifi_scan"}};
    if (scanId && !scanId->empty())
        message["scanId"] = *scanId;
    sendJson(message, true, true);
}

void VorlenLive::sendWifiCredentials(const std::string& ssid, const std::string& password)
{
    Bridge::log("LIVE: Sending WiFi credentials for SSID: " + ssid);
    if (ssid.empty()) {
        Bridge::log("LIVE: Cannot set WiFi credentials - SSID is empty");
        return;
    }
    sendJson({{"type", "set_wifi_credentials"}, {"ssid", ssid}, {"password", password}}, true, true);
}

void VorlenLive::sendHotspotState(bool enabled)
{
    Bridge::log(std::string("LIVE: 🔥 Sending hotspot state: ") + (enabled ? "true" : "false"));
    sendJson({{"type", "set_hotspot_state"}, {"enabled", enabled}}, true, true);
}

void VorlenLive::forgetWifiNetwork(const std::string& ssid)
{
    forgetWifiNetwork(ssid, std::nullopt, std::nullopt);
}

bool VorlenLive::forgetWifiNetwork(const std::string& ssid, const std::optional<std::string>& requestId,
                                   const std::optional<std::string>& sid)
{
    if (!wifiLinkReady())
        return false;
    // A correlated request needs both ids; one alone could be matched by no answer.
    if (requestId.has_value() != sid.has_value())
        return false;
    if (requestId && (requestId->empty() || sid->empty()))
        return false;
    systemLog("LIVE: 📶 Sending WiFi forget command for SSID: " + ssid);
    if (unicode::isBlank(ssid)) {
        systemLog("LIVE: Cannot forget WiFi network - SSID is empty");
        if (requestId)
            host_->events().sendWifiForgetResult(*requestId, sid.value_or(""), ssid, wifiRequestProtocolVersion,
                                                 "failed", std::nullopt, std::nullopt, "", "",
                                                 std::string("invalid_ssid"));
        return false;
    }
    json message = {{"type", "forget_wifi"}, {"ssid", ssid}};
    if (requestId) {
        message["requestId"] = *requestId;
        message["sid"] = *sid;
        message["protocolVersion"] = wifiRequestProtocolVersion;
    }
    return sendJson(message, true, true, false);
}

bool VorlenLive::requestSavedWifiNetworks(const std::string& requestId, const std::string& sid)
{
    if (!wifiLinkReady() || requestId.empty() || sid.empty())
        return false;
    return sendJson({{"type", "request_saved_wifi_networks"},
                     {"requestId", requestId},
                     {"protocolVersion", wifiRequestProtocolVersion},
                     {"sid", sid}},
                    true, true, false);
}

void VorlenLive::sendSetSystemTime(std::int64_t millisSince1970)
{
    Bridge::log("LIVE: ⏰ Sending set_system_time: " + std::to_string(millisSince1970));
    sendJson({{"type", "set_system_time"}, {"timestamp_ms", millisSince1970}}, true, true);
}

void VorlenLive::sendUserEmailToGlasses(const std::string& email)
{
    Bridge::log("LIVE: Sending user email to glasses for crash reporting");
    if (email.empty()) {
        Bridge::log("LIVE: Cannot send user email - email is empty");
        return;
    }
    sendJson({{"type", "user_email"}, {"email", email}}, true, true);
}

} // namespace vorlen::live
