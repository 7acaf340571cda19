// The Wi-Fi, hotspot and gallery commands of the camera glasses, and Wi-Fi debugging for glasses the host names.
// The glasses' answers are handled by the receive dispatch. Passwords and addresses stay out of every line
// written here.
#include "vorlen/live/network/LiveNetwork.hpp"

#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/types/UnicodeText.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <cctype>
#include <utility>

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

// Six pairs of hexadecimal digits separated by colons, the whole text, either letter case.
bool isMacAddress(std::string_view text)
{
    if (text.size() != 17)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (i % 3 == 2 ? c != ':' : !std::isxdigit(c))
            return false;
    }
    return true;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

[[noreturn]] void identityChanged()
{
    throw BluetoothSdkError("device_identity_changed", "The selected glasses identity or connection changed.",
                            std::nullopt);
}

LiveNetworkReports::Hooks storeHooks(DriverHost& host)
{
    const auto apply = [&host](std::string_view key, json value) {
        host.store().apply("glasses", key, std::move(value));
    };
    const auto stored = [&host](std::string_view key) { return host.store().get("glasses", key); };
    return {.apply = apply, .stored = stored};
}

} // namespace

LiveNetwork::LiveNetwork(LiveMessagePort& channel, const LiveLinkState& link, DriverHost& host)
    : channel_(channel), link_(link), host_(host), reports_(storeHooks(host), host.events())
{
}

bool LiveNetwork::wifiLinkReady() const
{
    const auto& peripheral = link_.connectedPeripheral();
    return peripheral && peripheral->state() == PeripheralState::connected && link_.txCharacteristic();
}

bool LiveNetwork::currentNotification(const VorlenLiveNotificationIngress::Token& token) const
{
    return link_.ingress()->current(token);
}

void LiveNetwork::requestWifiStatus()
{
    channel_.sendJson({{"type", "request_wifi_status"}}, true, true);
}

void LiveNetwork::requestHotspotStatus()
{
    channel_.sendJson({{"type", "request_hotspot_status"}}, true, true);
}

void LiveNetwork::forgetWifiNetwork(const std::string& ssid)
{
    forgetWifiNetwork(ssid, std::nullopt, std::nullopt);
}

void LiveNetwork::requestWifiScan(const std::optional<std::string>& scanId)
{
    Bridge::log("LIVE: Requesting WiFi scan from glasses");
    json message = {{"type", "request_wifi_scan"}};
    if (scanId && !scanId->empty())
        message["scanId"] = *scanId;
    channel_.sendJson(message, true, true, true);
}

void LiveNetwork::sendWifiCredentials(const std::string& ssid, const std::string& password)
{
    Bridge::log("LIVE: Sending WiFi credentials for SSID: " + ssid);
    if (ssid.empty()) {
        Bridge::log("LIVE: Cannot set WiFi credentials - SSID is empty");
        return;
    }
    channel_.sendJson({{"type", "set_wifi_credentials"}, {"ssid", ssid}, {"password", password}}, true, true, true);
}

void LiveNetwork::sendHotspotState(bool enabled)
{
    Bridge::log(std::string("LIVE: 🔥 Sending hotspot state: ") + (enabled ? "true" : "false"));
    channel_.sendJson({{"type", "set_hotspot_state"}, {"enabled", enabled}}, true, true, true);
}

bool LiveNetwork::forgetWifiNetwork(const std::string& ssid, const std::optional<std::string>& requestId,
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
            host_.events().sendWifiForgetResult(*requestId, sid.value_or(""), ssid, wifiRequestProtocolVersion,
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
    return channel_.sendJson(message, true, true, false);
}

bool LiveNetwork::requestSavedWifiNetworks(const std::string& requestId, const std::string& sid)
{
    if (!wifiLinkReady() || requestId.empty() || sid.empty())
        return false;
    return channel_.sendJson({{"type", "request_saved_wifi_networks"},
                              {"requestId", requestId},
                              {"protocolVersion", wifiRequestProtocolVersion},
                              {"sid", sid}},
                             true, true, false);
}

void LiveNetwork::queryGalleryStatus()
{
    Bridge::log("LIVE: 📸 Querying gallery status from glasses");
    channel_.sendJson({{"type", "query_gallery_status"}}, true, true, true);
}

void LiveNetwork::sendGalleryServerEnabled(const std::string& requestId, bool enabled)
{
    channel_.sendJson({{"type", "set_gallery_server_enabled"}, {"request_id", requestId}, {"enabled", enabled}}, true,
                      true, true);
}

void LiveNetwork::sendGalleryMode()
{
    const auto stored = host_.store().get("bluetooth", "gallery_mode");
    // Anything but a stored Boolean keeps saving in the gallery.
    const bool active = !stored || !stored->is_boolean() || stored->get<bool>();
    sendGalleryMode(std::string(), active);
}

void LiveNetwork::sendGalleryMode(const std::string& requestId, bool active)
{
    Bridge::log(std::string("LIVE: 📸 Sending gallery mode active to glasses: ") + (active ? "true" : "false"));
    json message = {{"type", "save_in_gallery_mode"}, {"active", active}, {"timestamp", Clock::wallMillis()}};
    if (!requestId.empty())
        message["request_id"] = requestId;
    channel_.sendJson(message, true, true, true);
}

void LiveNetwork::receiveBleNotification(std::span<const std::uint8_t> data,
                                         const VorlenLiveNotificationIngress::Token& token)
{
    if (!currentNotification(token))
        return;
    struct Restore {
        std::optional<VorlenLiveNotificationIngress::Token>& slot;
        std::optional<VorlenLiveNotificationIngress::Token> previous;
        ~Restore() { slot = previous; }
    } restore{receivingNotification_, std::exchange(receivingNotification_, token)};
    channel_.processReceivedData(data);
}

void LiveNetwork::recordWifiAdbPeerIdentity(const std::string& mac)
{
    if (!receivingNotification_ || !currentNotification(*receivingNotification_))
        return;
    wifiAdbPeerIdentity_ = WifiAdbPeerIdentity{mac, *receivingNotification_};
}

bool LiveNetwork::wifiAdbLinkReady() const
{
    return link_.connectionState() == "CONNECTED" && wifiLinkReady();
}

bool LiveNetwork::currentWifiAdbAdmission(const WifiAdbAdmission& admission) const
{
    return currentNotification(admission.identity.token) && channel_.wireSessionGeneration() == admission.wireEpoch &&
           wifiAdbPeerIdentity_ && wifiAdbPeerIdentity_->mac == admission.identity.mac && wifiAdbLinkReady();
}

bool LiveNetwork::admitQueuedWrite()
{
    if (!wifiAdbAdmission_)
        return true;
    if (!currentWifiAdbAdmission(*wifiAdbAdmission_)) {
        wifiAdbAdmission_->refused = true;
        return false;
    }
    ++wifiAdbAdmission_->queued;
    return true;
}

bool LiveNetwork::enqueueWifiAdbState(bool enabled)
{
    return channel_.sendJson({{"type", "set_wifi_adb_state"}, {"enabled", enabled}}, true, true, false);
}

void LiveNetwork::sendWifiAdbState(bool enabled)
{
    Bridge::log(std::string("LIVE: 🔧 Sending Wi-Fi ADB state: ") + (enabled ? "true" : "false"));
    channel_.sendJson({{"type", "set_wifi_adb_state"}, {"enabled", enabled}}, true, true, true);
}

void LiveNetwork::sendWifiAdbState(bool enabled, const std::string& expectedBluetoothMac)
{
    if (!isMacAddress(expectedBluetoothMac) || !wifiAdbPeerIdentity_ ||
        !equalIgnoringCase(wifiAdbPeerIdentity_->mac, expectedBluetoothMac) ||
        !currentNotification(wifiAdbPeerIdentity_->token) || !wifiAdbLinkReady())
        identityChanged();
    wifiAdbAdmission_ = WifiAdbAdmission{*wifiAdbPeerIdentity_, channel_.wireSessionGeneration(), 0, false};
    struct Clear {
        std::optional<WifiAdbAdmission>& slot;
        ~Clear() { slot.reset(); }
    } clear{wifiAdbAdmission_};
    const bool sent = enqueueWifiAdbState(enabled);
    const auto& admission = *wifiAdbAdmission_;
    if (!sent || admission.refused || admission.queued <= 0 || !currentWifiAdbAdmission(admission))
        throw BluetoothSdkError("command_send_failed", "Could not queue Wi-Fi debugging for the selected glasses.",
                                std::nullopt);
}

} // namespace vorlen::live
