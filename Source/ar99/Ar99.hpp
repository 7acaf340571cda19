#pragma once

#include "vorlen/ar99/Ar99Advertisement.hpp"
#include "vorlen/ar99/Ar99Commands.hpp"
#include "vorlen/ar99/Ar99DisplaySession.hpp"
#include "vorlen/ar99/Ar99GlassesUpdate.hpp"
#include "vorlen/ar99/Ar99Message.hpp"
#include "vorlen/ar99/Ar99OpusDecoder.hpp"
#include "vorlen/ar99/Ar99OtaManager.hpp"
#include "vorlen/ar99/Ar99WriteQueue.hpp"
#include "vorlen/manager/microphone/MicOffConfirmation.hpp"
#include "vorlen/manager/seam/ClearHold.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/Gatt.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"
#include "vorlen/platform/ble/WritePipe.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <nlohmann/json.hpp>

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::ar99 {

// Registers the AR99 driver with the driver factory; may run any number of times.
void installDriver();

// The Xingyi AR99 display glasses: protobuf control messages over one service, minimal text on the display,
// device commands, the microphone as Opus, and the firmware update over the update service, which it serves to the
// update manager of its host's glasses as that manager's transport. Works on its host's loop only.
class Ar99 : public SGCManager,
             public PhotoCapability,
             public SystemTimeCapability,
             public IncidentLogCapability,
             public FirmwareFileCapability,
             public FactoryResetCapability,
             public ClearHoldCapability,
             public Ar99OtaGattTransport,
             public CentralManagerDelegate,
             public PeripheralDelegate,
             public std::enable_shared_from_this<Ar99> {
public:
    struct Options {
        // Where the set-time command reads the phone's zone and clock style.
        Ar99ZoneSource zoneSource = icuZoneSource();
        // The serial queue the microphone decodes on; the main loop when none.
        std::shared_ptr<WorkQueue> decodeWorker;
        Ar99OpusPcmDecoder::DecoderFactory packetDecoder = Ar99OpusPcmDecoder::systemPacketDecoder;
        // Where the decoded microphone audio, the store's keys and the host events go, and the loop it runs on.
        DriverHostPtr host = DriverHost::detached();
    };

    static std::shared_ptr<Ar99> create(Options options);
    static std::shared_ptr<Ar99> create() { return create(Options{}); }
    ~Ar99() override;

    // Driver protocol.
    bool hasMic() const override { return true; }
    void setMicEnabled(bool enabled) override;
    std::vector<std::string> sortMicRanking(std::vector<std::string> list) override { return list; }
    void requestPhoto(const PhotoRequest& request) override;
    void setBrightness(std::int64_t level, bool autoMode) override;
    void clearDisplay() override;
    awaitable<void> sendText(std::string text) override;
    awaitable<void> sendTextWall(std::string text) override;
    awaitable<void> sendDoubleTextWall(std::string top, std::string bottom) override;
    awaitable<bool> displayBitmap(std::string base64ImageData, std::optional<std::int32_t> x,
                                  std::optional<std::int32_t> y, std::optional<std::int32_t> width,
                                  std::optional<std::int32_t> height) override;
    void showDashboard() override {}
    void setDashboardPosition(std::int64_t, std::int64_t) override {}
    void setHeadUpAngle(std::int64_t) override {}
    void getBatteryStatus() override;
    void exit() override {}
    void disconnect() override;
    void forget() override;
    void findCompatibleDevices() override;
    void stopScan() override;
    void connectById(const std::string& id) override;
    std::optional<std::string> getConnectedBluetoothName() override;
    bool holdsLinkForClear() const override { return holdingLink_; }
    void cleanup() override;
    void ping() override { requestDeviceInfo(); }
    void sendSetSystemTime(std::int64_t millisSince1970) override;
    void sendIncidentId(const std::string& incidentId, const std::optional<std::string>& apiBaseUrl) override;
    void requestVersionInfo() override { requestDeviceInfo(); }

    // AR99 only.
    bool startOtaFromFile(const std::string& path) override;
    void cancelAr99Ota() override;
    void sendFactoryReset() override;

    // Bluetooth callbacks.
    void didUpdateState(CentralManager& central) override;
    void didDiscover(CentralManager& central, const PeripheralPtr& peripheral, const AdvertisementData& data,
                     int rssi) override;
    void didConnect(CentralManager& central, const PeripheralPtr& peripheral) override;
    void didFailToConnect(CentralManager& central, const PeripheralPtr& peripheral,
                          const MaybeBleError& error) override;
    void didDisconnect(CentralManager& central, const PeripheralPtr& peripheral, const MaybeBleError& error) override;
    void didDiscoverServices(const PeripheralPtr& peripheral, const MaybeBleError& error) override;
    void didDiscoverCharacteristics(const PeripheralPtr& peripheral, const std::shared_ptr<GattService>& service,
                                    const MaybeBleError& error) override;
    void didModifyServices(const PeripheralPtr& peripheral,
                           const std::vector<std::shared_ptr<GattService>>& invalidated) override;
    void didUpdateValue(const PeripheralPtr& peripheral, const std::shared_ptr<GattCharacteristic>& characteristic,
                        const Bytes& value, const MaybeBleError& error) override;
    void didWriteValue(const PeripheralPtr& peripheral, const std::shared_ptr<GattCharacteristic>& characteristic,
                       const MaybeBleError& error) override;
    void didUpdateNotificationState(const PeripheralPtr& peripheral,
                                    const std::shared_ptr<GattCharacteristic>& characteristic,
                                    const MaybeBleError& error) override;
    void isReadyToSendWriteWithoutResponse(const PeripheralPtr& peripheral) override;

    // The update manager's transport.
    bool enableOtaNotification() override;
    void sendOtaData(const Bytes& frame) override;
    void requestMtu(std::int64_t size) override;
    bool isBleConnected() override;
    std::size_t queuedOtaFrames() override;

    // One notification of the control characteristic: every message it completes is handled.
    void handleControlNotifyChunk(std::span<const std::uint8_t> chunk);
    void handleOpusData(std::span<const std::uint8_t> value);

    // The firmware-update manager of the host's glasses, which the host's AR99 drivers share; the newest serves it.
    const std::shared_ptr<Ar99OtaManager>& updateManager() const { return updateManager_; }
    const Ar99DisplaySession& display() const { return display_; }
    const Ar99WriteQueue& writeQueue() const { return writeQueue_; }

private:
    explicit Ar99(Options options);

    DriverHost& host() const { return *options_.host; }
    DeviceStore& store() const { return options_.host->store(); }
    bool storedTrue(std::string_view key) const;

    void enqueueMessage(std::int64_t function, std::int64_t cmd, const Bytes& payload, std::int64_t receiver,
                        Ar99WriteQueue::Failed failed = nullptr);
    void handleControlPacket(std::span<const std::uint8_t> message);
    void handleDisplayMessage(std::int64_t cmd, bool isResponse, std::span<const std::uint8_t> payload);
    void handleTransMessage(std::int64_t cmd, bool isResponse, std::span<const std::uint8_t> payload);
    void handleBatteryReply(std::span<const std::uint8_t> payload);
    void handleDeviceInfoReply(std::span<const std::uint8_t> payload);
    void handleLegacyAudioRecordMessage(std::span<const std::uint8_t> payload);
    void requestBrightness();
    void requestDeviceInfo();
    void ensureOpusDecoder();

    void processNextOtaWrite();
    void otaWriteCompleted(const MaybeBleError& error);
    void otaNotificationStateChanged(const std::shared_ptr<GattCharacteristic>& characteristic,
                                     const MaybeBleError& error);
    void sendAr99OtaStatus(std::string_view phase, std::int64_t progress, std::int64_t offset, std::int64_t total,
                           const std::optional<std::string>& errorMessage);
    void clearOtaWrites();
    void paceNextOtaWrite();
    // Whether this driver is the transport of the update manager; an older driver of the same host is not.
    bool servesUpdate() const;

    void startScan(bool forConnection);
    void beginScan();
    void connectPeripheral(CentralManager& central, const PeripheralPtr& peripheral, const std::string& displayName);
    void checkCharacteristicDiscoveryComplete();
    void markReady();
    void scheduleReadyCommands();
    void scheduleBatteryQueries();
    void scheduleInitialBatteryRetry();
    void schedulePeriodicBattery();
    void cleanupGatt(bool cancelPeripheral);
    void endConnection();
    // The user's disconnect after a clear: the link ends once the clear's writes are confirmed.
    bool holdLinkForClear();
    bool clearGoing() const;
    static awaitable<void> holdLinkWhileClearGoes(std::shared_ptr<Ar99> self, std::uint64_t ticket);
    void updateConnectionState(std::string_view state);
    bool isCurrent(const PeripheralPtr& peripheral) const { return peripheral && peripheral == peripheral_; }

    Options options_;
    const std::shared_ptr<Ar99GlassesUpdate> glassesUpdate_;
    const std::shared_ptr<Ar99OtaManager> updateManager_;
    Ar99SequenceCounter sequence_;
    Ar99ControlReassembler controlNotifyBuffer_;
    Ar99WriteQueue writeQueue_;
    Ar99DisplaySession display_;
    // The glasses' audio-record answer "stopped" is the verdict on a switch-off.
    MicOffConfirmation micOff_{options_.host->runtime()};
    std::uint64_t micOffNumber_ = 0;

    std::shared_ptr<CentralManager> centralManager_;
    PeripheralPtr peripheral_;
    bool clearSent_ = false;
    bool holdingLink_ = false;
    // The kit was told the glasses are ready since this link came up.
    bool readyOnLink_ = false;
    std::uint64_t holdTicket_ = 0;
    std::shared_ptr<GattCharacteristic> controlWriteCharacteristic_;
    std::shared_ptr<GattCharacteristic> controlNotifyCharacteristic_;
    std::shared_ptr<GattCharacteristic> opusNotifyCharacteristic_;
    std::shared_ptr<GattCharacteristic> otaWriteCharacteristic_;
    std::shared_ptr<GattCharacteristic> otaNotifyCharacteristic_;
    // Writes without response to the control and the update characteristics; they wait there for room.
    std::unique_ptr<WritePipe> controlPipe_;
    std::unique_ptr<WritePipe> otaPipe_;
    std::set<BleUuid> pendingCharacteristicServices_;
    std::set<BleUuid> pendingNotifyCharacteristics_;
    bool configuredNotifications_ = false;

    bool isScanning_ = false;
    bool scanForConnection_ = false;
    std::optional<std::string> targetIdentifier_;
    std::optional<std::string> currentProjectName_;
    std::optional<std::string> currentBroadcastMacAddress_;
    DelayedWork scanTimeoutItem_;
    std::set<std::string> discoveredNames_;
    std::optional<std::string> lastConnectedDisplayName_;

    bool hasReceivedBatteryForCurrentConnection_ = false;
    std::int64_t pendingBatteryRetries_ = 0;
    std::vector<DelayedWork> readyItems_;
    DelayedWork initialBatteryRetryItem_;
    DelayedWork periodicBatteryTimer_;

    std::deque<Bytes> otaWriteQueue_;
    bool otaWriteInFlight_ = false;
    bool otaNotificationEnabled_ = false;
    DelayedWork otaWriteDelayItem_;

    std::shared_ptr<Ar99OpusPcmDecoder> opusDecoder_;
    bool opusLoggedFirstInSession_ = false;
    // Whether this link told glasses that record unasked to stop.
    bool unaskedAudioStopped_ = false;
    // Told to record and not yet heard to stop: the glasses may still record after the link that asked went.
    bool micMayRecord_ = false;
};

} // namespace vorlen::ar99
