#include "vorlen/live/network/LiveNetworkReports.hpp"

#include "vorlen/live/wire/VorlenLiveMessageFields.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/types/HotspotStatus.hpp"
#include "vorlen/types/WifiResponseEnvelope.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/HostEvents.hpp"

namespace vorlen::live {

using nlohmann::json;
namespace F = MessageFields;

LiveNetworkReports::LiveNetworkReports(Hooks hooks, HostEvents& events) : hooks_(std::move(hooks)), events_(events) {}

bool LiveNetworkReports::storedBool(std::string_view key) const
{
    const auto value = hooks_.stored(key);
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<std::string> LiveNetworkReports::storedText(std::string_view key) const
{
    const auto value = hooks_.stored(key);
    return value && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
}

void LiveNetworkReports::updateWifiStatus(bool connected, const std::string& ssid, const std::string& ip,
                                          const std::optional<std::string>& error)
{
    Bridge::log(std::string("LIVE: 🌐 Updating WiFi status - connected: ") + (connected ? "true" : "false") +
                ", ssid: " + ssid);
    hooks_.apply("wifiConnected", connected);
    hooks_.apply("wifiSsid", ssid);
    hooks_.apply("wifiLocalIp", ip);
    events_.sendWifiStatusChange(storedBool("wifiConnected"), storedText("wifiSsid"), storedText("wifiLocalIp"), error);
}

void LiveNetworkReports::updateHotspotStatus(bool enabled, const std::string& ssid, const std::string& password,
                                             const std::string& ip, std::int64_t frequency)
{
    // The password is stored for the host but never logged.
    Bridge::log(std::string("LIVE: 🔥 Updating hotspot status - enabled: ") + (enabled ? "true" : "false") +
                ", ssid: " + ssid);
    hooks_.apply("hotspotEnabled", enabled);
    hooks_.apply("hotspotSsid", ssid);
    hooks_.apply("hotspotPassword", password);
    hooks_.apply("hotspotGatewayIp", ip);
    hooks_.apply("hotspotFrequency", frequency);
    const auto stored = hooks_.stored("hotspotFrequency");
    const auto status = HotspotStatus::fromStoreFields(storedBool("hotspotEnabled"), storedText("hotspotSsid"),
                                                       storedText("hotspotPassword"), storedText("hotspotGatewayIp"),
                                                       stored ? F::asInt64(&*stored) : std::nullopt);
    if (status)
        events_.sendTypedMessage("hotspot_status_change", status->values());
}

void LiveNetworkReports::handleWifiStatus(const json& m)
{
    const bool connected = F::boolean(m, "connected").value_or(false);
    const auto error = F::text(m, "error").value_or("");
    if (!error.empty()) {
        Bridge::log("LIVE: 🌐 WiFi provisioning error from glasses: " + error);
        hooks_.apply("wifiError", error);
    } else if (connected) {
        hooks_.apply("wifiError", "");
    }
    updateWifiStatus(connected, F::text(m, "ssid").value_or(""), F::text(m, "local_ip").value_or(""),
                     error.empty() ? std::nullopt : std::optional(error));
}

void LiveNetworkReports::handleWifiForgetResult(const json& m)
{
    handleWifiResult(m, true);
}

void LiveNetworkReports::handleSavedWifiNetworks(const json& m)
{
    handleWifiResult(m, false);
}

void LiveNetworkReports::handleWifiResult(const json& m, bool forget)
{
    if (!wifiResponseEnvelopeIsValid(m, forget))
        return;
    // Any number (true and false included) truncated toward zero.
    const auto* version = F::find(m, "protocol_version");
    const auto protocolVersion = version && (version->is_number() || version->is_boolean())
                                     ? F::saturatingTruncate(*F::asDouble(version)).value_or(0)
                                     : 0;
    const auto requestId = F::text(m, "requestId").value_or("");
    const auto sid = F::text(m, "sid").value_or("");
    const auto outcome = F::text(m, "outcome").value_or("");
    const auto error = F::nonEmptyText(m, "error");
    if (forget) {
        events_.sendWifiForgetResult(requestId, sid, F::text(m, "ssid").value_or(""), protocolVersion, outcome,
                                     F::boolean(m, "dispatched"), F::boolean(m, "connected"),
                                     F::text(m, "current_ssid").value_or(""), F::text(m, "local_ip").value_or(""),
                                     error);
    } else if (const auto networks = F::textList(m, "networks")) {
        events_.sendSavedWifiNetworks(requestId, sid, protocolVersion, outcome, *networks, error);
    }
}

void LiveNetworkReports::handleHotspotStatusUpdate(const json& m)
{
    updateHotspotStatus(F::boolean(m, "hotspot_enabled").value_or(false), F::text(m, "hotspot_ssid").value_or(""),
                        F::text(m, "hotspot_password").value_or(""), F::text(m, "hotspot_gateway_ip").value_or(""),
                        F::int64(m, "hotspot_frequency").value_or(0));
}

void LiveNetworkReports::handleHotspotError(const json& m)
{
    const auto message = F::text(m, "error_message").value_or("Unknown hotspot error");
    const auto timestamp = F::int64(m, "timestamp").value_or(Clock::wallMillis());
    Bridge::log("LIVE: 🔥 ❌ Hotspot error: " + message);
    events_.sendTypedMessage("hotspot_error", {{"errorMessage", message}, {"timestamp", timestamp}});
}

void LiveNetworkReports::handleWifiScanResult(const json& m)
{
    json networks = json::array();
    if (const auto* list = F::find(m, "networks_neo"); list && list->is_array()) {
        bool allObjects = true;
        for (const auto& n : *list)
            allObjects = allObjects && n.is_object();
        if (allObjects)
            networks = *list;
    }
    const auto* complete = F::find(m, "scan_complete");
    if (!complete || !complete->is_boolean())
        complete = F::find(m, "scanComplete");
    const bool scanComplete = complete && complete->is_boolean() && complete->get<bool>();
    events_.updateWifiScanResults(std::move(networks), scanComplete, F::nonEmptyText(m, "scanId"));
}

} // namespace vorlen::live
