#pragma once

#include "vorlen/manager/microphone/MicOffConfirmation.hpp"
#include "vorlen/manager/seam/ClearHold.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/nimo/NimoCanvasCoordinator.hpp"
#include "vorlen/nimo/NimoDiscovery.hpp"
#include "vorlen/nimo/NimoFirmwareUpdater.hpp"
#include "vorlen/nimo/NimoHandshake.hpp"
#include "vorlen/nimo/NimoMicSide.hpp"
#include "vorlen/nimo/NimoOpusDecoder.hpp"
#include "vorlen/nimo/NimoPendingAcks.hpp"
#include "vorlen/nimo/NimoReceiveAssembler.hpp"
#include "vorlen/nimo/NimoReconnectionManager.hpp"
#include "vorlen/nimo/NimoWriteQueue.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ScopedTask.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"
#include "vorlen/platform/ble/WritePipe.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen::nimo {

// The NIMO display glasses: one peripheral for both arms, reached over one GATT service. Lives on the main loop;
// the Bluetooth callbacks arrive there too. Canvas pages are encoded on a worker thread and delivered back to the main
// loop; the firmware update runs over the glasses' own update characteristics.
class Nimo : public SGCManager,
             public PhotoCapability,
             public StreamCapability,
             public VideoRecordingCapability,
             public RgbLedCapability,
             public SilentModeCapability,
             public SystemTimeCapability,
             public ShutdownCapability,
             public RebootCapability,
             public UnpairResetCapability,
             public ClearHoldCapability,
             public CentralManagerDelegate,
             public PeripheralDelegate,
             public std::enable_shared_from_this<Nimo> {
public:
    enum class FirmwareState { unknown, current, updating };

    struct Const {
        static constexpr Clock::duration pairingTimeout = std::chrono::seconds(15);
        static constexpr Clock::duration batteryPollSeconds = std::chrono::seconds(30);
        static constexpr Clock::duration versionWait = std::chrono::seconds(3);
        static constexpr Clock::duration updateNotice = std::chrono::seconds(2);
        static constexpr Clock::duration otaPrepareTimeout = std::chrono::seconds(15);
        static constexpr Clock::duration postUpdateReconnect = std::chrono::seconds(120);
        static constexpr int maxUpdateAttempts = 3;
    };

    static std::shared_ptr<Nimo> create(DriverHostPtr host = DriverHost::detached());
    ~Nimo() override;

    // Firmware update attempts of this process, across drivers; resettable for tests.
    static std::atomic<int>& updateAttempts();
    // Where the device time's zone comes from: an ICU zone id, empty for the system's own. For tests.
    static void setTimeZoneId(std::string zoneId);
    // Where canvas pages are encoded: empty for a worker thread of each driver's own. Tests pass a queue on the main
    // loop so the encoding runs as the loop is driven.
    static void useCanvasWorker(std::shared_ptr<WorkQueue> worker);

    // ---- SGCManager
    bool hasMic() const override { return true; }
    void setMicEnabled(bool enabled) override;
    std::vector<std::string> sortMicRanking(std::vector<std::string> list) override { return list; }
    // No camera: photo, stream and recording answer with the driver's own "not supported" line.
    void requestPhoto(const PhotoRequest& request) override;
    void startStream(const Dictionary& message) override;
    void stopStream() override;
    using VideoRecordingCapability::startVideoRecording;
    using VideoRecordingCapability::stopVideoRecording;
    void startVideoRecording(const std::string& requestId, bool save, bool sound) override;
    void stopVideoRecording(const std::string& requestId) override;
    bool showBrightnessConfirmation() const override { return false; }
    bool showConnectionConfirmation() const override { return false; }
    bool sceneHandoffRequiresClear() const override { return false; }
    void setBrightness(std::int64_t level, bool autoMode) override;
    void clearDisplay() override;
    awaitable<void> sendText(std::string text) override;
    awaitable<void> sendTextWall(std::string text) override;
    awaitable<void> sendDoubleTextWall(std::string top, std::string bottom) override;
    awaitable<void> sendPositionedText(std::string text, std::int32_t x, std::int32_t y, std::int32_t width,
                                       std::int32_t height, std::int32_t borderWidth,
                                       std::int32_t borderRadius) override;
    awaitable<bool> displayBitmap(std::string base64ImageData, std::optional<std::int32_t> x,
                                  std::optional<std::int32_t> y, std::optional<std::int32_t> width,
                                  std::optional<std::int32_t> height) override;
    awaitable<void> applySceneFrame(SceneFrame frame) override;
    awaitable<void> clearSceneElements(std::vector<std::string> ids) override;
    void showDashboard() override { exit(); }
    void setDashboardPosition(std::int64_t height, std::int64_t depth) override;
    void setHeadUpAngle(std::int64_t angle) override;
    void getBatteryStatus() override;
    void setSilentMode(bool enabled) override;
    void exit() override;
    void sendShutdown() override;
    void sendReboot() override;
    void sendRgbLedControl(const std::string& requestId, const std::optional<std::string>& packageName,
                           const std::string& action, const std::optional<std::string>& color,
                           std::int64_t onDurationMs, std::int64_t offDurationMs, std::int64_t count) override;
    void disconnect() override;
    void forget() override;
    void findCompatibleDevices() override;
    void stopScan() override;
    void connectById(const std::string& id) override;
    std::optional<std::string> getConnectedBluetoothName() override;
    bool holdsLinkForClear() const override { return holdingLink_; }
    void cleanup() override;
    void ping() override;
    void requestVersionInfo() override;

    // ---- SystemTimeCapability: the clock frame of the handshake, for the given time in the zone of now.
    void sendSetSystemTime(std::int64_t millisSince1970) override;

    // ---- UnpairResetCapability
    void resetForUnpair(std::function<void(bool acknowledged)> onResult) override;
    std::string unpairErrorDomain() const override { return "NimoUnpair"; }

    // The driver's own: one phone notification.
    void sendNotification(int notificationAppId, const std::string& title, const std::string& content);

    // ---- state, read by the driver's own files and by tests
    NimoHandshake::State handshakeState() const { return handshake_->state(); }
    bool twsConnected() const { return handshake_->twsConnected(); }
    int setTimeAttempts() const { return handshake_->setTimeAttempts(); }
    std::optional<bool> peerCompanionReady() const { return peerCompanionReady_; }
    FirmwareState firmwareState() const { return firmwareState_; }
    bool updating() const { return firmwareState_ == FirmwareState::updating; }
    int lastBatteryLevel() const { return lastBatteryLevel_; }
    const std::string& deviceSearchId() const { return DEVICE_SEARCH_ID; }
    bool hasCentralManager() const { return centralManager_ != nullptr; }
    bool isDisconnecting() const { return isDisconnecting_; }
    std::optional<std::string> lastDeviceName() const;
    std::optional<std::string> lastDeviceUUID() const;
    void setLastDeviceName(const std::optional<std::string>& name);
    void setLastDeviceUUID(const std::optional<std::string>& uuid);

    // ---- Bluetooth callbacks
    void didUpdateState(CentralManager& central) override;
    void didDiscover(CentralManager&, const PeripheralPtr&, const AdvertisementData&, int rssi) override;
    void didConnect(CentralManager&, const PeripheralPtr&) override;
    void didFailToConnect(CentralManager&, const PeripheralPtr&, const MaybeBleError&) override;
    void didDisconnect(CentralManager&, const PeripheralPtr&, const MaybeBleError&) override;
    void connectionEventDidOccur(CentralManager&, ConnectionEvent, const PeripheralPtr&) override;
    void didDiscoverServices(const PeripheralPtr&, const MaybeBleError&) override;
    void didDiscoverCharacteristics(const PeripheralPtr&, const std::shared_ptr<GattService>&,
                                    const MaybeBleError&) override;
    void didModifyServices(const PeripheralPtr&, const std::vector<std::shared_ptr<GattService>>&) override;
    void didUpdateValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&, const Bytes&,
                        const MaybeBleError&) override;
    void didWriteValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&, const MaybeBleError&) override;
    void didUpdateNotificationState(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&,
                                    const MaybeBleError&) override;
    void isReadyToSendWriteWithoutResponse(const PeripheralPtr&) override;

    // Entry points of the two notification streams, also used by the benchmark.
    void handleRxPacket(std::span<const std::uint8_t> packet);
    void handleMicPacket(std::span<const std::uint8_t> packet);

private:
    using Characteristic = std::shared_ptr<GattCharacteristic>;
    using Writes = NimoWriteQueue<Characteristic, PeripheralPtr>;

    explicit Nimo(DriverHostPtr host);
    DriverHostPtr host_;
    void init();
    bool isCurrentDriver() const;
    void storeGlasses(std::string_view key, nlohmann::json value);
    bool storeSaysFullyBooted() const;

    // Transport.
    void enqueueWrite(const Characteristic& characteristic, const Bytes& bytes);
    void sendFrame(const Bytes& frame);
    void sendAwaitingAck(int cmd, int key, const Bytes& payload, std::function<void(bool)> onResult);
    bool enqueueFrames(const std::vector<Bytes>& frames, std::function<void()> finalStarted,
                       std::function<void()> completed);
    void abortTransport(const std::string& reason);

    // Display canvas.
    NimoCanvasEncoder& canvasEncoder();
    NimoCanvasCoordinator& canvas();
    void encodeCanvas(const std::string& scope, bool force, NimoCanvasEncoder::Encode encode);
    void startCanvas();
    bool canvasReady(bool tws) const;

    // Connection.
    bool startScan();
    void onDeviceFound(const PeripheralPtr& peripheral, const std::string& name, std::optional<int> rssi);
    bool connectByUUID();
    void startPairingTimeout();
    void cancelPairingTimeout();
    void resetSessionState();
    void clearLink();
    void writeDisconnected();
    NimoDiscovery<PeripheralPtr>& discovery();
    void disconnectNow();
    void sendFactoryReset(std::function<void(bool acknowledged)> onResult);

    // The hold that lets a clear reach the glasses before the link ends; `then` runs when it ends, and the link
    // ends with it when a disconnect was asked for meanwhile.
    bool clearGoing() const;
    bool holdLinkForClear(std::string goingOn, std::function<void()> then);
    void endLinkHold();
    static awaitable<void> holdLinkWhileClearGoes(std::shared_ptr<Nimo> self, std::uint64_t ticket,
                                                  std::string goingOn);
    // Another driver has the kit's glasses state now, so this one no longer writes it.
    bool ownsGlassesState() const;

    // Handshake outcome and timers.
    void finishHandshake();
    void handshakeFailed();
    void startReconnectionTimer();
    void stopReconnection();
    void startTimers();
    void stopTimers();
    void checkFirmware(bool waited);
    void showUpdateNotice();
    void prepareUpdateChannel(const PeripheralPtr& peripheral, std::shared_ptr<const Bytes> image);
    void startUpdater(const PeripheralPtr& peripheral, std::shared_ptr<const Bytes> image);

    // Received messages.
    void handleReport(int key, const Bytes& data);
    void handleBusinessReport(const Bytes& payload);
    void onTwsState(bool connected);
    void handleInputEvent(int code);
    void handleResponse(int cmd, int key, int statusCode, const Bytes& data);
    void applyBattery(int left, int right, bool leftCharging, bool rightCharging);
    void emitVersionInfo();

    std::shared_ptr<CentralManager> centralManager_;
    PeripheralPtr peripheral_;
    Characteristic txChar_;
    Characteristic rxChar_;
    Characteristic micChar_;
    // The glasses do not answer the microphone command: the confirmation of its write with response is the verdict
    // on a switch-off.
    MicOffConfirmation micOff_{host_->runtime()};
    std::uint64_t micOffNumber_ = 0;
    Characteristic otaTxChar_;
    Characteristic otaRxChar_;
    bool isDisconnecting_ = false;
    // Set by this driver's first handshake: after a later one the kit is asked to draw what it last showed.
    bool wasReadyBefore_ = false;
    bool scanRequested_ = false;
    std::unique_ptr<NimoDiscovery<PeripheralPtr>> discovery_;
    std::string DEVICE_SEARCH_ID = "NOT_SET";
    NimoReconnectionManager reconnectionManager_;
    NimoReceiveAssembler receiveAssembler_;
    std::shared_ptr<NimoHandshake> handshake_;
    std::optional<bool> peerCompanionReady_;
    ScopedTask pairingTimeout_;
    // Whether the glasses asked for were found since the connection request: a time-out before is no pairing failure.
    bool targetFound_ = false;
    std::shared_ptr<NimoPendingAcks> pendingAcks_;
    std::shared_ptr<Writes> writes_;
    RepeatingTimer batteryPollTimer_;
    int lastBatteryLevel_ = -1;
    bool lastCharging_ = false;
    std::string firmwareVersionPacked_;
    std::string firmwareVersionDetail_;
    bool versionPackedReceived_ = false;
    bool versionDetailReceived_ = false;
    FirmwareState firmwareState_ = FirmwareState::unknown;
    // The one firmware timer of a link: the version wait, the notice, the channel time-out, the reboot wait.
    DelayedWork firmwareTimer_;
    std::shared_ptr<NimoFirmwareUpdater> firmwareUpdater_;
    std::function<void()> otaNotifyPending_;
    // The OTA frames written without response, one at a time.
    std::unique_ptr<WritePipe> otaPipe_;
    std::optional<NimoOpusDecoder> opusDecoder_;
    NimoMicSide micSide_;
    std::shared_ptr<WorkQueue> encoderQueue_;
    std::shared_ptr<NimoCanvasEncoder> canvasEncoder_;
    std::shared_ptr<NimoCanvasCoordinator> canvas_;
    // A clear asked for since the last disconnect or unpair; while it is on its way, they hold the link.
    bool clearAsked_ = false;
    bool holdingLink_ = false;
    bool disconnectAfterHold_ = false;
    std::uint64_t holdTicket_ = 0;
    std::function<void()> afterHold_;
};

// Registers the NIMO glasses with the driver factory; may run any number of times.
void installDriver();

} // namespace vorlen::nimo
