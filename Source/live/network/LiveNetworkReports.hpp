#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {
class HostEvents;
}

namespace vorlen::live {

// What the glasses report about their Wi-Fi and their hotspot: the connection and hotspot state kept under
// "glasses" in the device store, the results of forgetting and listing saved networks, and the scan results, each
// passed to the host as its event. The state lives in the store, so a report never depends on an earlier one here.
class LiveNetworkReports {
public:
    struct Hooks {
        // Writes one "glasses" key of the device store, with the key's side effects.
        std::function<void(std::string_view key, nlohmann::json value)> apply;
        // A "glasses" key as the store holds it.
        std::function<std::optional<nlohmann::json>(std::string_view key)> stored;
    };

    // Its events go to `events`.
    LiveNetworkReports(Hooks hooks, HostEvents& events);

    void handleWifiStatus(const nlohmann::json& message);
    void handleWifiForgetResult(const nlohmann::json& message);
    void handleSavedWifiNetworks(const nlohmann::json& message);
    void handleHotspotStatusUpdate(const nlohmann::json& message);
    void handleHotspotError(const nlohmann::json& message);
    void handleWifiScanResult(const nlohmann::json& message);

private:
    void handleWifiResult(const nlohmann::json& message, bool forget);
    void updateWifiStatus(bool connected, const std::string& ssid, const std::string& ip,
                          const std::optional<std::string>& error);
    void updateHotspotStatus(bool enabled, const std::string& ssid, const std::string& password, const std::string& ip,
                             std::int64_t frequency);
    bool storedBool(std::string_view key) const;
    std::optional<std::string> storedText(std::string_view key) const;

    Hooks hooks_;
    HostEvents& events_;
};

} // namespace vorlen::live
