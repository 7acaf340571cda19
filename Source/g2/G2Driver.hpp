#pragma once

#include "vorlen/g2/G2ConnectionRecords.hpp"
#include "vorlen/g2/G2ConnectionSession.hpp"
#include "vorlen/g2/G2Envelope.hpp"
#include "vorlen/g2/G2ImageAck.hpp"
#include "vorlen/g2/G2PeriodicLoops.hpp"
#include "vorlen/g2/G2ReconnectionManager.hpp"
#include "vorlen/g2/G2WriteQueues.hpp"
#include "vorlen/manager/SGCManager.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vorlen::g2 {

// Registers the G2 glasses with the driver factory.
void installDriver();

// The driver of one pair of Even Realities G2 glasses: two arms, each its own peripheral. Bluetooth callbacks
// arrive on the main loop, so every field is main-loop state.
class G2 : public SGCManager,
           public CentralManagerDelegate,
           public PeripheralDelegate,
           public std::enable_shared_from_this<G2> {
public:
    using Side = G2ConnectionSession::Side;
    static constexpr auto pairingTimeout = std::chrono::seconds(15);
    static constexpr auto authStepDelay = std::chrono::milliseconds(200);

    G2();
    ~G2() override;

    // ---- driver protocol: connection
    bool hasMic() const override { return true; }
    void findCompatibleDevices() override;
    void stopScan() override;
    void connectById(const std::string& id) override;
    void disconnect() override;
    void forget() override;
    void cleanup() override { disconnect(); }
    std::optional<std::string> getConnectedBluetoothName() override;
    void getBatteryStatus() override;
    void requestVersionInfo() override;
    void ping() override { sendRidaRazHeartbeat(); }
    void dbg1() override {}
    void dbg2() override { startAuthenticationIfReady(); }
    void sendIncidentId(const std::string&, const std::optional<std::string>&) override {}

    // ---- answered by the display and feature side; empty until it lands
    void setMicEnabled(bool) override {}
    std::vector<std::string> sortMicRanking(std::vector<std::string> list) override { return list; }
    void sendJson(const Dictionary&, bool, bool) override {}
    void requestPhoto(const PhotoRequest&) override {}
    void startStream(const Dictionary&) override {}
    void stopStream() override {}
    void sendStreamKeepAlive(const Dictionary&) override {}
    void startVideoRecording(const std::string&, bool, bool) override {}
    void stopVideoRecording(const std::string&) override {}
    void sendButtonPhotoSettings() override {}
    void sendButtonVideoRecordingSettings() override {}
    void sendButtonMaxRecordingTime() override {}
    void sendCameraFovSetting() override {}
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
    void showDashboard() override {}
    void setDashboardPosition(std::int64_t, std::int64_t) override {}
    void setDashboardMenu(const Dictionary&) override {}
    void sendCalendarEvents(const Dictionary&) override {}
    void sendDashboardDisplaySettings() override;
    void setHeadUpAngle(std::int64_t) override {}
    void setSilentMode(bool) override {}
    void exit() override {}
    void sendShutdown() override {}
    void sendReboot() override {}
    void sendRgbLedControl(const std::string&, const std::optional<std::string>&, const std::string&,
                           const std::optional<std::string>&, std::int64_t, std::int64_t, std::int64_t) override
    {
    }
    void connectController() override {}
    void disconnectController() override {}
    void requestWifiScan(const std::optional<std::string>&) override {}
    void sendWifiCredentials(const std::string&, const std::string&) override {}
    void forgetWifiNetwork(const std::string&) override {}
    using SGCManager::forgetWifiNetwork;
    void sendHotspotState(bool) override {}
    void sendOtaStart(const std::optional<std::string>&) override {}
    void sendOtaQueryStatus() override {}
    void sendUserEmailToGlasses(const std::string&) override {}
    void queryGalleryStatus() override {}
    void sendGalleryMode() override {}
    using SGCManager::startVideoRecording;
    using SGCManager::stopVideoRecording;

    // ---- Bluetooth
    void didUpdateState(CentralManager& central) override;
    void didDiscover(CentralManager&, const PeripheralPtr& peripheral, const AdvertisementData& data,
                     int rssi) override;
    void didConnect(CentralManager&, const PeripheralPtr& peripheral) override;
    void didFailToConnect(CentralManager&, const PeripheralPtr& peripheral, const MaybeBleError& error) override;
    void didDisconnect(CentralManager&, const PeripheralPtr& peripheral, const MaybeBleError& error) override;
    void didUpdateAncsAuthorization(CentralManager&, const PeripheralPtr& peripheral) override;
    void didDiscoverServices(const PeripheralPtr& peripheral, const MaybeBleError&) override;
    void didDiscoverCharacteristics(const PeripheralPtr& peripheral, const std::shared_ptr<GattService>& service,
                                    const MaybeBleError&) override;
    void didUpdateNotificationState(const PeripheralPtr& peripheral,
                                    const std::shared_ptr<GattCharacteristic>& characteristic,
                                    const MaybeBleError& error) override;
    void didUpdateValue(const PeripheralPtr& peripheral, const std::shared_ptr<GattCharacteristic>& characteristic,
                        const Bytes& value, const MaybeBleError& error) override;
    void didWriteValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&,
                       const MaybeBleError& error) override;
    void isReadyToSendWriteWithoutResponse(const PeripheralPtr& peripheral) override;

    // ---- state the tests look at
    const G2ConnectionSession& connectionSession() const { return connectionSession_; }
    const std::string& deviceSearchId() const { return DEVICE_SEARCH_ID; }
    bool isDisconnecting() const { return isDisconnecting_; }
    const PeripheralPtr& leftPeripheral() const { return leftPeripheral_; }
    const PeripheralPtr& rightPeripheral() const { return rightPeripheral_; }
    std::int64_t heartbeatCounter() const { return heartbeatCounter_; }
    const std::shared_ptr<CentralManager>& centralManager() const { return centralManager_; }
    // Waits for the glasses' acknowledgement of one image fragment: its success, or false after 2 s.
    awaitable<bool> awaitImageAck(std::int64_t sessionId, std::int32_t fragmentIndex)
    {
        return g2::awaitImageAck(imgAckBox_, sessionId, fragmentIndex);
    }
    // One value of an arm's notify characteristic, as the value callback hands it on.
    void handleNotifyData(std::span<const std::uint8_t> value, const PeripheralPtr& from);

private:
    struct Arm {
        std::shared_ptr<GattCharacteristic> write, notify, audio;
    };

    bool startScan();
    void connectKnownPeripherals();
    std::vector<PeripheralPtr> getConnectedDevices();
    void connectPeripheral(const PeripheralPtr& peripheral, Side side);
    void updateInitialization(const PeripheralPtr& peripheral);
    bool isArm(const PeripheralPtr& peripheral) const;
    Arm& armOf(const PeripheralPtr& peripheral);
    static bool connected(const PeripheralPtr& peripheral);

    void startAuthenticationIfReady();
    static awaitable<void> runAuthSequence(std::weak_ptr<G2> weak, std::uint64_t generation);
    static awaitable<bool> waitForAuthStep(std::weak_ptr<G2> weak, std::uint64_t generation);
    void finishConnectionIfReady();
    void setFullyConnected();
    void applyNotificationControls();

    void sendRidaRazHeartbeat();
    void sendDevSettingsHeartbeat();
    void requestDeviceInfo();
    void sendMenuApps();

    void startPairingTimeout();
    void cancelPairingTimeout();
    void updatePartialConnection();
    void publishPartialConnection();
    void resetConnection();
    void recoverConnection();
    void startReconnectionTimer();

    void handleDevSettingsResponse(std::span<const std::uint8_t> payload, const std::string& sourceKey);
    void handleG2SettingResponse(std::span<const std::uint8_t> payload);
    void handleDashboardResponse(std::span<const std::uint8_t> payload);

    std::shared_ptr<CentralManager> centralManager_;
    PeripheralPtr leftPeripheral_, rightPeripheral_;
    Arm left_, right_;
    // Links the reset cancelled whose disconnect report is still due; that report is not a loss.
    std::set<BleUuid> cancelledLinks_;
    G2ConnectionSession connectionSession_;
    G2PartialConnection partialConnection_;
    DelayedWork partialConnectionTimer_;
    DelayedWork pairingTimeoutTimer_;
    bool pairingTimeoutArmed_ = false;
    struct AuthRun;
    std::shared_ptr<AuthRun> authTask_;
    bool isDisconnecting_ = false;
    std::string DEVICE_SEARCH_ID = "NOT_SET";
    std::map<std::string, std::string> deviceNameToSerialNumber_;
    G2ReceiveManager receiveManager_;
    std::int64_t notificationEpoch_ = 0;
    std::optional<std::int32_t> notificationControlMagic_;
    std::int64_t heartbeatCounter_ = 0;
    std::shared_ptr<ImgAckBox> imgAckBox_ = std::make_shared<ImgAckBox>();
    std::unique_ptr<G2WriteQueues> queues_;
    std::unique_ptr<G2PeriodicLoops> loops_;
    G2ReconnectionManager reconnectionManager_;
};

} // namespace vorlen::g2
