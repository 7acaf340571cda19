#pragma once

#include "vorlen/g1/AckManager.hpp"
#include "vorlen/g1/BufferedCommand.hpp"
#include "vorlen/g1/CommandQueue.hpp"
#include "vorlen/g1/G1Packets.hpp"
#include "vorlen/g1/G1StoredArms.hpp"
#include "vorlen/g1/HeartbeatManager.hpp"
#include "vorlen/g1/ReconnectionManager.hpp"
#include "vorlen/manager/SGCManager.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::g1 {

// The Even Realities G1 glasses: two arms, each its own peripheral, driven as one pair. Every command goes
// through one queue that serves the chosen arms side by side and waits for each arm's acknowledgement. Lives on
// the main loop; create it with make(), which starts its heartbeat and command loop. cleanup() and destruction
// end both, so a driver the device manager dropped sends nothing more.
class G1 final : public SGCManager,
                 public CentralManagerDelegate,
                 public PeripheralDelegate,
                 public std::enable_shared_from_this<G1> {
public:
    static std::shared_ptr<G1> make();
    ~G1() override;

    inline static const BleUuid UART_SERVICE_UUID = *BleUuid::parse("6E400001-B5A3-F393-E0A9-E50E24DCCA9E");
    inline static const BleUuid UART_TX_CHAR_UUID = *BleUuid::parse("6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
    inline static const BleUuid UART_RX_CHAR_UUID = *BleUuid::parse("6E400003-B5A3-F393-E0A9-E50E24DCCA9E");

    // --- What the G1 answers itself.
    bool hasMic() const override { return true; }
    void findCompatibleDevices() override;
    void connectById(const std::string& id) override;
    void stopScan() override;
    std::optional<std::string> getConnectedBluetoothName() override;
    void disconnect() override;
    void forget() override;
    void cleanup() override;
    void getBatteryStatus() override;
    void requestVersionInfo() override;
    void sendRgbLedControl(const std::string& requestId, const std::optional<std::string>& packageName,
                           const std::string& action, const std::optional<std::string>& color,
                           std::int64_t onDurationMs, std::int64_t offDurationMs, std::int64_t count) override;

    // --- Display content and settings come with the display issue; until then they send nothing.
    void setMicEnabled(bool) override {}
    std::vector<std::string> sortMicRanking(std::vector<std::string> list) override { return list; }
    void setBrightness(std::int64_t, bool) override {}
    void clearDisplay() override {}
    awaitable<void> sendText(std::string) override { co_return; }
    awaitable<void> sendTextWall(std::string) override { co_return; }
    awaitable<void> sendDoubleTextWall(std::string, std::string) override { co_return; }
    awaitable<bool> displayBitmap(std::string, std::optional<std::int32_t>, std::optional<std::int32_t>,
                                  std::optional<std::int32_t>, std::optional<std::int32_t>) override
    {
        co_return false;
    }
    void setDashboardPosition(std::int64_t, std::int64_t) override {}
    void setHeadUpAngle(std::int64_t) override {}
    void exit() override {}
    void sendShutdown() override {}
    void sendReboot() override {}

    // --- Requirements the G1 cannot perform: they return at once and send nothing.
    void sendJson(const Dictionary&, bool, bool) override {}
    void requestPhoto(const PhotoRequest&) override {}
    void startStream(const Dictionary&) override {}
    void stopStream() override {}
    void sendStreamKeepAlive(const Dictionary&) override {}
    using SGCManager::startVideoRecording;
    void startVideoRecording(const std::string&, bool, bool) override {}
    using SGCManager::stopVideoRecording;
    void stopVideoRecording(const std::string&) override {}
    void sendButtonPhotoSettings() override {}
    void sendButtonVideoRecordingSettings() override {}
    void sendButtonMaxRecordingTime() override {}
    void sendCameraFovSetting() override {}
    void showDashboard() override {}
    void setSilentMode(bool) override {}
    void connectController() override {}
    void disconnectController() override {}
    void ping() override {}
    void dbg1() override {}
    void dbg2() override {}
    void requestWifiScan(const std::optional<std::string>&) override {}
    void sendWifiCredentials(const std::string&, const std::string&) override {}
    using SGCManager::forgetWifiNetwork;
    void forgetWifiNetwork(const std::string&) override {}
    void sendHotspotState(bool) override {}
    void sendOtaStart(const std::optional<std::string>&) override {}
    void sendOtaQueryStatus() override {}
    void sendUserEmailToGlasses(const std::string&) override {}
    void sendIncidentId(const std::string&, const std::optional<std::string>&) override {}
    void queryGalleryStatus() override {}
    void sendGalleryMode() override {}

    // --- The transport.
    void queueChunks(std::vector<Bytes> chunks, bool sendLeft = true, bool sendRight = true,
                     std::int64_t sleepAfterMs = 0, bool ignoreAck = false, std::int64_t chunkTimeMs = 8,
                     std::int64_t lastFrameMs = 100);
    void handleNotification(const PeripheralPtr& from, const Bytes& data);
    void setReadiness(std::optional<bool> left, std::optional<bool> right);
    void sendInitCommand(const PeripheralPtr& to);
    bool startScan();
    bool RN_connectGlasses();

    // --- State, for the kit and tests.
    const std::string& deviceSearchId() const { return DEVICE_SEARCH_ID; }
    bool leftReady() const { return leftReady_; }
    bool rightReady() const { return rightReady_; }
    std::int64_t leftBatteryLevel() const { return leftBatteryLevel_; }
    std::int64_t rightBatteryLevel() const { return rightBatteryLevel_; }
    std::uint8_t heartbeatCounter() const { return heartbeatCounter_; }
    bool isDisconnecting() const { return isDisconnecting_; }
    bool stopped() const { return stopped_; }
    void setFullyBooted(bool value);

    // --- Bluetooth callbacks.
    void didUpdateState(CentralManager& central) override;
    void didDiscover(CentralManager& central, const PeripheralPtr& peripheral, const AdvertisementData& data,
                     int rssi) override;
    void didConnect(CentralManager& central, const PeripheralPtr& peripheral) override;
    void didDisconnect(CentralManager& central, const PeripheralPtr& peripheral, const MaybeBleError& error) override;
    void didDiscoverServices(const PeripheralPtr& peripheral, const MaybeBleError& error) override;
    void didDiscoverCharacteristics(const PeripheralPtr& peripheral, const std::shared_ptr<GattService>& service,
                                    const MaybeBleError& error) override;
    void didUpdateValue(const PeripheralPtr& peripheral, const std::shared_ptr<GattCharacteristic>& characteristic,
                        const Bytes& value, const MaybeBleError& error) override;
    void didWriteValue(const PeripheralPtr& peripheral, const std::shared_ptr<GattCharacteristic>& characteristic,
                       const MaybeBleError& error) override;
    void isReadyToSendWriteWithoutResponse(const PeripheralPtr& peripheral) override;

private:
    G1();
    void startHeartbeat();
    void startCommandProcessor();

    // Transport.
    awaitable<void> processCommand(BufferedCommand command);
    awaitable<void> attemptSend(BufferedCommand command, Side side);
    awaitable<bool> sendCommandToSide2(Bytes chunk, Side side, int attemptNumber, int sequenceNumber);
    awaitable<void> sendCommandToSideWithoutResponse(Bytes chunk, Side side);
    std::shared_ptr<GattCharacteristic> getWriteCharacteristic(const PeripheralPtr& peripheral) const;
    PeripheralPtr arm(Side side) const { return side == Side::left ? leftPeripheral_ : rightPeripheral_; }
    void handleAck(const PeripheralPtr& from, bool success, int sequenceNumber, std::uint8_t opcode);

    // Received packets.
    void handleInitResponse(const PeripheralPtr& from, bool success);
    void applyBattery(const PeripheralPtr& from, std::uint8_t level);
    void sendHeartbeat();

    // Link.
    bool connectByUUID();
    void emitDiscoveredDevice(const std::string& name);
    void handleBluetoothState(ManagerState state);
    void startReconnectionTimer();
    void stopReconnectionTimer();
    void forgetStoredArms();

    std::string DEVICE_SEARCH_ID = "NOT_SET";
    bool leftReady_ = false;
    bool rightReady_ = false;
    std::int64_t leftBatteryLevel_ = -1;
    std::int64_t rightBatteryLevel_ = -1;
    bool isDisconnecting_ = false;
    bool scanRequested_ = false;
    bool stopped_ = false;
    std::uint8_t heartbeatCounter_ = 0;
    std::int64_t writeCompletionCount_ = 0;

    HeartbeatManager heartbeatManager_;
    std::shared_ptr<CommandQueue> commandQueue_ = std::make_shared<CommandQueue>();
    ReconnectionManager reconnectionManager_;
    AckManager ackManager_;
    G1StoredArms storedArms_;
    DelayedWork pendingBatteryRequest_;
    // The half-second pause before each arm's descriptor step.
    DelayedWork leftSubscription_;
    DelayedWork rightSubscription_;

    std::shared_ptr<CentralManager> centralManager_;
    PeripheralPtr leftPeripheral_;
    PeripheralPtr rightPeripheral_;
    // Present while a write without response waits for room on that arm.
    std::unique_ptr<Timer> leftRoom_;
    std::unique_ptr<Timer> rightRoom_;
};

} // namespace vorlen::g1
