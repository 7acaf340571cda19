// Wi-Fi events and scan results of HostEvents.
#include "vorlen/utils/HostEvents.hpp"

#include "vorlen/utils/Bridge.hpp"

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/types/WifiStatus.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/WifiForgetResultEvent.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

// Two networks are one when their "ssid" texts are equal; every network without a text "ssid" is one too.
std::optional<std::string> ssidOf(const nlohmann::json& network)
{
    auto it = network.is_object() ? network.find("ssid") : network.end();
    if (!network.is_object() || it == network.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

bool holdsText(const std::optional<nlohmann::json>& v, const std::string& text)
{
    return v && v->is_string() && v->get_ref<const std::string&>() == text;
}

} // namespace

void HostEvents::sendWifiStatusChange(bool connected, std::optional<std::string> ssid,
                                      std::optional<std::string> localIp, std::optional<std::string> error)
{
    auto status = WifiStatus::fromStoreFields(connected, ssid, localIp);
    if (!status)
        return;
    auto body = status->values();
    if (error) {
        body["error"] = *error;
        // A refusal that names its network keeps the name, so it is not taken as the answer to another join.
        if (!connected && ssid && !ssid->empty())
            body["ssid"] = *ssid;
    }
    sendTypedMessage("wifi_status_change", std::move(body));
}

void HostEvents::sendWifiForgetResult(std::string_view requestId, std::string_view sid, std::string_view ssid,
                                      std::int64_t protocolVersion, std::string_view outcome,
                                      std::optional<bool> legacyDispatched, std::optional<bool> connected,
                                      std::string_view currentSsid, std::string_view localIp,
                                      std::optional<std::string> error)
{
    auto event = normalizeWifiForgetResultEvent(requestId, sid, ssid, protocolVersion, outcome, legacyDispatched,
                                                connected, currentSsid, localIp, error);
    if (!event) {
        Bridge::log("Dropping malformed wifi_forget_result without modern or legacy fields");
        return;
    }
    sendTypedMessage("wifi_forget_result", std::move(*event));
}

void HostEvents::sendSavedWifiNetworks(std::string_view requestId, std::string_view sid, std::int64_t protocolVersion,
                                       std::string_view outcome, const std::vector<std::string>& networks,
                                       std::optional<std::string> error)
{
    nlohmann::json body{{"requestId", requestId},
                        {"sid", sid},
                        {"protocolVersion", protocolVersion},
                        {"outcome", outcome},
                        {"networks", networks}};
    if (error)
        body["error"] = *error;
    sendTypedMessage("saved_wifi_networks", std::move(body));
}

void HostEvents::claimWifiScanResults(std::string_view scanId)
{
    DeviceStore::shared().apply("bluetooth", "wifiScanActiveScanId", std::string(scanId));
}

void HostEvents::updateWifiScanResults(nlohmann::json networks, bool scanComplete, std::optional<std::string> scanId)
{
    if (!networks.is_array())
        networks = nlohmann::json::array();
    // Always after a post, so batches reach the store in the order they were handed over.
    // The event goes to these events while they last; a host that is gone by then is told nothing.
    Runtime::shared().post(
        [weak = weak_from_this(), networks = std::move(networks), scanComplete, scanId = std::move(scanId)] {
            auto& store = DeviceStore::shared();
            const bool stored = !scanId || holdsText(store.get("bluetooth", "wifiScanActiveScanId"), *scanId);
            nlohmann::json merged = nlohmann::json::array();
            if (stored) {
                auto held = store.get("bluetooth", "wifiScanResults");
                if (held && ObservableStore::isDictionaryList(*held))
                    merged = *held;
                if (scanId && !holdsText(store.get("bluetooth", "wifiScanResultsScanId"), *scanId)) {
                    merged = nlohmann::json::array();
                    store.apply("bluetooth", "wifiScanResultsScanId", *scanId);
                }
                for (const auto& network : networks) {
                    if (!network.is_object())
                        continue; // not a network description; kept out so the stored list stays well-formed
                    const auto ssid = ssidOf(network);
                    bool known = false;
                    for (const auto& existing : merged)
                        if (ssidOf(existing) == ssid) {
                            known = true;
                            break;
                        }
                    if (!known)
                        merged.push_back(network);
                }
                store.apply("bluetooth", "wifiScanResults", merged);
            }
            nlohmann::json body{{"networks", scanId ? networks : merged}, {"scanComplete", scanComplete}};
            if (scanId)
                body["scanId"] = *scanId;
            if (const auto self = weak.lock())
                self->sendTypedMessage("wifi_scan_result", std::move(body));
        });
}

} // namespace vorlen
