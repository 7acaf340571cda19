#pragma once

#include "vorlen/live/link/VorlenLiveNotificationIngress.hpp"
#include "vorlen/live/network/LiveNetworkReports.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace vorlen {
class DriverHost;
}

namespace vorlen::live {

// The camera glasses' network side: the Wi-Fi, hotspot and gallery commands, what the glasses report about their
// Wi-Fi and hotspot, and the admission of Wi-Fi debugging for glasses the host names. The switch goes out only
// while the glasses on the link reported that Bluetooth address in the current notification and wire session, and
// every write of it is queued while that holds.
class LiveNetwork {
public:
    struct Hooks {
        // One message on the message channel; true when every frame of it was queued.
        std::function<bool(const nlohmann::json& message, bool wakeUp, bool requireAck, bool bridgeLogging)> send;
        // A connected peripheral with its TX characteristic.
        std::function<bool()> linkWritable;
        // The driver's connection state is "CONNECTED".
        std::function<bool()> connected;
        // True while the notification session of the token is the current one.
        std::function<bool(const VorlenLiveNotificationIngress::Token& token)> currentNotification;
        std::function<std::int64_t()> wireSessionGeneration;
        // Notified bytes on to the message channel's receive path.
        std::function<void(std::span<const std::uint8_t> data)> receive;
    };

    // The store and the host's events come from `host`, which outlives the part.
    LiveNetwork(Hooks hooks, DriverHost& host);

    LiveNetworkReports& reports() { return reports_; }

    void requestWifiScan(const std::optional<std::string>& scanId);
    void sendWifiCredentials(const std::string& ssid, const std::string& password);
    void sendHotspotState(bool enabled);
    // False when the link cannot take the request or the ids do not come together.
    bool forgetWifiNetwork(const std::string& ssid, const std::optional<std::string>& requestId,
                           const std::optional<std::string>& sid);
    bool requestSavedWifiNetworks(const std::string& requestId, const std::string& sid);
    void queryGalleryStatus();
    void sendGalleryServerEnabled(const std::string& requestId, bool enabled);
    // The stored "gallery_mode" setting.
    void sendGalleryMode();
    void sendGalleryMode(const std::string& requestId, bool active);

    void sendWifiAdbState(bool enabled);
    // Throws "device_identity_changed" when the named glasses are not the ones on the link, "command_send_failed"
    // when the switch could not be queued for them.
    void sendWifiAdbState(bool enabled, const std::string& expectedBluetoothMac);
    // Processes notified bytes with their session token at hand, for what the dispatch records about the peer.
    void receiveBleNotification(std::span<const std::uint8_t> data, const VorlenLiveNotificationIngress::Token& token);
    void recordWifiAdbPeerIdentity(const std::string& mac);
    // False when a write must be dropped because the Wi-Fi debugging command it belongs to lost its admission.
    bool admitQueuedWrite();

private:
    struct WifiAdbPeerIdentity {
        std::string mac;
        VorlenLiveNotificationIngress::Token token;
    };
    struct WifiAdbAdmission {
        WifiAdbPeerIdentity identity;
        std::int64_t wireEpoch = 0;
        std::int64_t queued = 0;
        bool refused = false;
    };

    bool wifiLinkReady() const;
    bool wifiAdbLinkReady() const;
    bool currentWifiAdbAdmission(const WifiAdbAdmission& admission) const;
    bool enqueueWifiAdbState(bool enabled);

    Hooks hooks_;
    DriverHost& host_;
    LiveNetworkReports reports_;
    std::optional<VorlenLiveNotificationIngress::Token> receivingNotification_;
    std::optional<WifiAdbPeerIdentity> wifiAdbPeerIdentity_;
    std::optional<WifiAdbAdmission> wifiAdbAdmission_;
};

} // namespace vorlen::live
