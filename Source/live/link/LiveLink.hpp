#pragma once

#include "vorlen/live/LivePartOwner.hpp"
#include "vorlen/live/channel/LiveMessagePort.hpp"
#include "vorlen/live/link/LiveLinkState.hpp"
#include "vorlen/live/link/VorlenLiveConnectionAttemptPolicy.hpp"
#include "vorlen/live/link/VorlenLiveNotificationIngress.hpp"
#include "vorlen/live/pairing/LivePairing.hpp"
#include "vorlen/live/pairing/VorlenLivePairingAdvertisement.hpp"
#include "vorlen/manager/seam/Capabilities.hpp"
#include "vorlen/manager/seam/ClearHold.hpp"
#include "vorlen/platform/RetryLoop.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/BleUuid.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vorlen {
class Defaults;
class DriverHost;
} // namespace vorlen

namespace vorlen::live {

// The camera glasses' Bluetooth link: the central manager, the peripheral and its characteristics, scanning and
// discovery, connecting, the direct reconnect of dropped glasses, the reconnection back-off, the connection
// time-out, the signal strength, the unpair flush and the teardown. All of it runs on the main loop.
class LiveLink : public LiveLinkState,
                 public LivePairing::Link,
                 public ConnectionPolicyCapability,
                 public ClearHoldCapability {
public:
    // What the link needs of its driver: the Bluetooth callbacks, the readiness phase, the heartbeat and the
    // microphone beat, and what the driver keeps per link.
    class Hooks {
    public:
        // The driver's Bluetooth callbacks, created with the first central manager.
        virtual std::shared_ptr<CentralManagerDelegate> centralDelegate() = 0;
        virtual std::shared_ptr<PeripheralDelegate> peripheralDelegate() const = 0;
        virtual void startReadinessCheckLoop() = 0;
        virtual void stopReadinessCheckLoop() = 0;
        // `linkWent`: this driver's link to the glasses (its UART found) was up until now.
        virtual void clearPhysicalReadiness(bool linkWent) = 0;
        virtual void stopHeartbeat() = 0;
        virtual void stopMicBeat() = 0;
        virtual void enableAncsRelayIfAuthorized() = 0;
        // A "DISCONNECTED" session end: the message channel and the reports of the session, then the ready
        // exchange, and after the signal strength the audio setup.
        virtual void sessionEnded() = 0;
        virtual void readyExchangeEnded() = 0;
        virtual void endAudioSetupSession() = 0;
        // What was pushed on a link that is left.
        virtual void ledAuthorityLost() = 0;
        virtual void resetSettingsLinkState() = 0;
        // Teardown: whether the shared glasses state is the driver's, and the end of the audio-setup observation.
        virtual bool ownsSharedState() const = 0;
        virtual void stopObservingAudioSetupInputs() = 0;

    protected:
        ~Hooks() = default;
    };
    static const BleUuid& SERVICE_UUID();
    static const BleUuid& TX_CHAR_UUID();
    static const BleUuid& RX_CHAR_UUID();
    static const BleUuid& FILE_READ_UUID();
    static const BleUuid& FILE_WRITE_UUID();
    static const BleUuid& LC3_READ_UUID();
    static const BleUuid& LC3_WRITE_UUID();
    static constexpr std::chrono::seconds BASE_RECONNECT_DELAY{1};
    static constexpr std::chrono::seconds MAX_RECONNECT_DELAY{30};
    static constexpr int MAX_RECONNECT_ATTEMPTS = 10;
    // Each attempt is started by the failure of the one before (RetryLoop::failed).
    static inline const RetryLoop::Schedule RECONNECT_SCHEDULE{BASE_RECONNECT_DELAY, MAX_RECONNECT_ATTEMPTS, false, 2.0,
                                                               MAX_RECONNECT_DELAY};
    static constexpr std::chrono::seconds CONNECTION_TIMEOUT{100};
    static constexpr std::chrono::seconds SIGNAL_STRENGTH_READ_INTERVAL{10};
    // Time the "unpair" write gets to leave before a forgotten driver tears its link down.
    static constexpr std::chrono::milliseconds UNPAIR_FLUSH{400};
    static constexpr std::string_view prefsDeviceName = LivePairing::prefsDeviceName;
    static constexpr std::string_view prefsPeripheralIds = "VorlenLivePeripheralIds";
    static constexpr std::string_view discoveryModelName = LivePairing::discoveryModelName;

    static LivePairing::SecurePairingTrailer
    parseSecurePairingTrailer(const std::optional<VorlenLivePairingAdvertisement>& block);
    static bool isCompatibleName(const std::string& name);
    static std::string_view modelLabel(const std::string& name);
    static std::int64_t monotonicNowMs();
    static void clearSavedPeripheral(Defaults& defaults);
    static void setEnableTransportBridging(bool enabled);
    static bool enableTransportBridging();

    // The parts named here outlive the link.
    LiveLink(LivePartOwner& owner, Hooks& hooks, LivePairing& pairing, DriverHost& host);
    // The parts made after the link; set once, by the driver, before the link is used.
    void attach(LiveMessagePort& channel, LiveLinkClient& client)
    {
        channel_ = &channel;
        client_ = &client;
    }

    const std::string& connectionState() const override { return connectionState_; }
    int currentMtu() const override { return currentMtu_; }
    bool isScanning() const { return isScanning_; }
    bool manualDiscoveryActive() const override { return manualDiscoveryActive_; }
    bool requiresAncs() const { return requiresAncs_; }
    void setRequiresAncs(bool requiresAncs) override { requiresAncs_ = requiresAncs; }
    bool isConnecting() const { return isConnecting_; }
    bool isKilled() const override { return isKilled_; }
    bool isManagerKilled() const override { return isKilled_; }
    bool pairingWatchScanActive() const { return pairingWatchScanActive_; }
    bool hasPendingDirectReconnect() const { return pendingReconnect_.isArmed; }
    // An unpair keeps the link until its own write is out, as a clear does on other glasses.
    bool holdsLinkForClear() const override { return unpairFlushPending_; }
    const PeripheralPtr& connectedPeripheral() const override { return connectedPeripheral_; }
    const std::shared_ptr<GattCharacteristic>& txCharacteristic() const override { return txCharacteristic_; }
    const std::shared_ptr<GattCharacteristic>& rxCharacteristic() const override { return rxCharacteristic_; }
    const std::shared_ptr<VorlenLiveNotificationIngress>& ingress() const override { return notificationIngress_; }
    bool writeWithResponse(const Bytes& data) override;
    bool writeWithResponse(const Bytes& data, WriteCompleted completed) override;
    // The platform's confirmation of a write; those of the TX characteristic come in the order of its writes.
    void onWriteCompleted(const PeripheralPtr& peripheral, const std::shared_ptr<GattCharacteristic>& characteristic,
                          const MaybeBleError& error);
    // The connected (else the connecting) peripheral's identifier, "-" without one.
    std::string identifierText() const;

    void connectById(const std::string& name);
    void findCompatibleDevices();
    void stopScan();
    void startPairingWatchScan(const std::string& reason) override;
    void disconnect();
    void forget();
    void destroy();
    std::optional<std::string> getConnectedBluetoothName() const;
    void updateConnectionState(const std::string& state);
    void leaveGlassesLink(const std::string& reason) override;
    // The pairing pause ended: the watch scan stops and the saved glasses are reconnected.
    void resumeAfterPairingPause() override;
    void cancelPendingReconnectAttempt() override { reconnection_.cancelPending(); }
    void reconnectUnlessKilled() override;

    // Main-loop halves of the Bluetooth callbacks.
    void onStateUpdate(ManagerState state);
    void onDiscover(const PeripheralPtr& peripheral, const AdvertisementData& advertisement, int rssi);
    void onConnect(const PeripheralPtr& peripheral);
    void onFailToConnect(const PeripheralPtr& peripheral, const MaybeBleError& error);
    void onDisconnect(const PeripheralPtr& peripheral, const MaybeBleError& error);
    void onServices(const PeripheralPtr& peripheral, const MaybeBleError& error);
    void onCharacteristics(const PeripheralPtr& peripheral, const std::shared_ptr<GattService>& service,
                           const MaybeBleError& error);
    // The glasses changed their table while connected: found again, and what no longer notifies subscribed again.
    void onServicesModified(const PeripheralPtr& peripheral);
    void onNotificationState(const PeripheralPtr& peripheral, const std::shared_ptr<GattCharacteristic>& characteristic,
                             const MaybeBleError& error);
    void onRssi(const PeripheralPtr& peripheral, int rssi, const MaybeBleError& error);

private:
    LivePairing& pairing() const { return pairing_; }
    // Creates the central manager when there is none; true when it was created now.
    bool ensureCentralManager();
    void becomeDelegateOf(const PeripheralPtr& peripheral);
    void attachKnownOrScan(const std::string& name);
    void attachSavedGlassesOnPower();
    void beginDiscovery();
    std::optional<BleUuid> savedPeripheralId(const std::string& name) const;
    void rememberPeripheral(const PeripheralPtr& peripheral, const std::string& name);
    PeripheralPtr systemConnectedPeripheral(const std::string& deviceName, const std::optional<BleUuid>& savedId);
    void startScan(const std::string& reason = "scan");
    void emitDiscoveredDeviceFromCache(const std::string& name, const std::string& identifier,
                                       std::optional<std::int64_t> rssi);
    void emitDiscoveredDevice(const std::string& name, const std::string& identifier, std::optional<std::int64_t> rssi,
                              std::optional<bool> pairingMode, const std::optional<std::string>& pairingCode,
                              std::optional<bool> securePairingCapable);
    void emitConnectedPendingDeviceForPairingScan();
    void emitStopScanEvent();
    void connectToDevice(const PeripheralPtr& peripheral);
    bool reconnectDirectly(const PeripheralPtr& peripheral);
    void issueConnect(const PeripheralPtr& peripheral);
    void schedulePendingReconnectSettle(std::int64_t attempt);
    void clearPendingReconnectTracking();
    void cancelPendingReconnect(const std::string& reason);
    void setConnectedPeripheral(PeripheralPtr peripheral);
    void clearLink();
    void handleReconnection();
    void runReconnectionAttempt(int attempt);
    void startConnectionTimeout();
    void stopConnectionTimeout();
    void startSignalStrengthPolling();
    void stopSignalStrengthPolling();
    void requestSignalStrength();
    void stopAllTimers();

    LivePartOwner& owner_;
    Hooks& hooks_;
    LivePairing& pairing_;
    LiveMessagePort* channel_ = nullptr;
    LiveLinkClient* client_ = nullptr;
    DriverHost& host_;
    // The backend's callbacks are posted here: a strand of the main loop, so they run on the loop's one thread.
    Runtime::Strand bluetoothQueue_;
    std::shared_ptr<CentralManager> centralManager_;
    PeripheralPtr connectedPeripheral_;
    // One entry per TX write with response still unconfirmed, oldest first.
    std::deque<std::pair<PeripheralPtr, WriteCompleted>> txWritesUnconfirmed_;
    PeripheralPtr connectingPeripheral_;
    std::shared_ptr<GattCharacteristic> txCharacteristic_, rxCharacteristic_, fileReadCharacteristic_,
        fileWriteCharacteristic_, lc3ReadCharacteristic_, lc3WriteCharacteristic_;
    // Set from a change of the table until the receive characteristic notifies again: the link stays as it is.
    bool servicesChanged_ = false;
    int currentMtu_ = 23;
    bool requiresAncs_ = true;
    std::string connectionState_ = "DISCONNECTED";
    bool isScanning_ = false;
    bool manualDiscoveryActive_ = false;
    // Until a new central's first settled state is handled, a discovery waits: that report first looks for the
    // remembered glasses, whichever of the two comes first.
    bool centralStateKnown_ = false;
    bool discoveryAwaitsCentralState_ = false;
    bool isConnecting_ = false;
    bool isKilled_ = false;
    std::map<std::string, PeripheralPtr> discoveredPeripherals_;
    std::shared_ptr<VorlenLiveNotificationIngress> notificationIngress_;
    // The back-off; its count runs from the last accepted connection, the end of a pairing pause or giving up.
    RetryLoop reconnection_;
    DelayedWork connectionTimeout_;
    RepeatingTimer signalStrengthTimer_;
    bool signalStrengthReadInFlight_ = false;
    bool unpairFlushPending_ = false;
    DelayedWork unpairFlushWork_;
    // Discovery and the scan.
    bool pairingWatchScanActive_ = false;
    std::unordered_set<BleUuid> loggedUnnamedDiscoveries_;
    // The direct reconnect: a connect left open without a time-out after the saved glasses dropped.
    PeripheralPtr pendingReconnectPeripheral_;
    VorlenLivePendingReconnect pendingReconnect_;
    DelayedWork pendingReconnectSettleWork_;
};

} // namespace vorlen::live
