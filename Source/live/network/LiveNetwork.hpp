#pragma once

#include "vorlen/live/channel/LiveMessagePort.hpp"
#include "vorlen/live/link/LiveLinkState.hpp"
#include "vorlen/live/link/VorlenLiveNotificationIngress.hpp"
#include "vorlen/live/network/LiveNetworkReports.hpp"
#include "vorlen/live/network/LiveNotificationReceiver.hpp"
#include "vorlen/manager/seam/Capabilities.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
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
class LiveNetwork : public WifiCapability,
                    public SavedWifiNetworksCapability,
                    public WifiDebugCapability,
                    public HotspotCapability,
                    public GalleryStatusCapability,
                    public LiveNotificationReceiver,
                    public LiveWriteAdmission {
public:
    // The store and the host's events come from `host`, which outlives the part.
    // The channel and the link outlive the part.
    LiveNetwork(LiveMessagePort& channel, const LiveLinkState& link, DriverHost& host);

    LiveNetworkReports& reports() { return reports_; }

    void requestWifiScan(const std::optional<std::string>& scanId) override;
    void requestWifiStatus() override;
    void sendWifiCredentials(const std::string& ssid, const std::string& password) override;
    void forgetWifiNetwork(const std::string& ssid) override;
    void sendHotspotState(bool enabled) override;
    // Answered with "hotspot_status_update": what the glasses broadcast, which a drop or a restart may have changed
    // behind the kit's back.
    void requestHotspotStatus();
    // False when the link cannot take the request or the ids do not come together.
    bool forgetWifiNetwork(const std::string& ssid, const std::optional<std::string>& requestId,
                           const std::optional<std::string>& sid) override;
    bool requestSavedWifiNetworks(const std::string& requestId, const std::string& sid) override;
    void queryGalleryStatus() override;
    void sendGalleryServerEnabled(const std::string& requestId, bool enabled);
    // The stored "gallery_mode" setting.
    void sendGalleryMode();
    void sendGalleryMode(const std::string& requestId, bool active);

    void sendWifiAdbState(bool enabled) override;
    // Throws "device_identity_changed" when the named glasses are not the ones on the link, "command_send_failed"
    // when the switch could not be queued for them.
    void sendWifiAdbState(bool enabled, const std::string& expectedBluetoothMac) override;
    // Processes notified bytes with their session token at hand, for what the dispatch records about the peer.
    void receiveBleNotification(std::span<const std::uint8_t> data,
                                const VorlenLiveNotificationIngress::Token& token) override;
    void recordWifiAdbPeerIdentity(const std::string& mac);
    // False when a write must be dropped because the Wi-Fi debugging command it belongs to lost its admission.
    bool admitQueuedWrite() override;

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

    bool currentNotification(const VorlenLiveNotificationIngress::Token& token) const;

    LiveMessagePort& channel_;
    const LiveLinkState& link_;
    DriverHost& host_;
    LiveNetworkReports reports_;
    std::optional<VorlenLiveNotificationIngress::Token> receivingNotification_;
    std::optional<WifiAdbPeerIdentity> wifiAdbPeerIdentity_;
    std::optional<WifiAdbAdmission> wifiAdbAdmission_;
};

} // namespace vorlen::live
