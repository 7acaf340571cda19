#pragma once

#include "vorlen/g2/link/G2ConnectionRecords.hpp"
#include "vorlen/g2/pairing/G2ConnectionSession.hpp"
#include "vorlen/g2/display/G2Containers.hpp"
#include "vorlen/g2/channel/G2Envelope.hpp"
#include "vorlen/g2/channel/G2ImageAck.hpp"
#include "vorlen/g2/loops/G2PeriodicLoops.hpp"
#include "vorlen/g2/pairing/G2ReconnectionManager.hpp"
#include "vorlen/g2/channel/G2WriteQueues.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/ScopedTask.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <memory>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vorlen::g2 {

// Registers the G2 glasses with the driver factory.
void installDriver();

// The driver of one pair of Even Realities G2 glasses: two arms, each its own peripheral. Bluetooth callbacks
// arrive on the main loop, so every field is main-loop state.
class G2 : public SGCManager,
           public ImuCapability,
           public DashboardContentCapability,
           public NativeNotificationCapability,
           public ControllerRelayCapability,
           public ShutdownCapability,
           public SystemTimeCapability,
           public CentralManagerDelegate,
           public PeripheralDelegate,
           public std::enable_shared_from_this<G2> {
public:
    using Side = G2ConnectionSession::Side;
    static constexpr auto pairingTimeout = std::chrono::seconds(15);
    static constexpr auto authStepDelay = std::chrono::milliseconds(200);

    explicit G2(DriverHostPtr host = DriverHost::detached());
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

    // ---- display: the page, text, pictures, scenes and the glasses' dashboard
    using TextContainer = G2TextContainer;
    using ImgContainer = G2ImgContainer;
    static constexpr std::int32_t displayWidth = 576;
    static constexpr std::int32_t displayHeight = 288;
    static constexpr std::int32_t minTextContainerHeight = 40;
    static constexpr std::int32_t maxImageTileW = 200;
    static constexpr std::int32_t maxImageTileH = 100;
    static constexpr std::array<std::int32_t, 6> textContainerIDPool{1, 2, 3, 4, 5, 6};
    static constexpr std::array<std::int32_t, 4> imageContainerIDPool{10, 11, 12, 13};
    static constexpr std::int64_t EVEN_HUB_RESEND_COUNT = 1;
    static constexpr std::chrono::milliseconds RECOVERY_DEBOUNCE_MS{1500};
    static constexpr std::int64_t IMG_MAX_ATTEMPTS = 3;
    static constexpr std::size_t imageFragmentSize = 4096;
    static constexpr auto pageTeardownWait = std::chrono::milliseconds(300);
    static constexpr auto micRestartDelay = std::chrono::milliseconds(500);
    static constexpr auto dashboardDepthDelay = std::chrono::milliseconds(500);

    void clearDisplay() override;
    void exit() override
    {
        Bridge::log("G2: exit()");
        clearDisplay();
    }
    awaitable<void> sendText(std::string text) override;
    awaitable<void> sendTextWall(std::string text) override;
    awaitable<void> sendDoubleTextWall(std::string top, std::string bottom) override;
    awaitable<void> sendPositionedText(std::string text, std::int32_t x, std::int32_t y, std::int32_t width,
                                       std::int32_t height, std::int32_t borderWidth,
                                       std::int32_t borderRadius) override;
    awaitable<void> sendTextAt(std::string text, std::optional<std::int32_t> x, std::optional<std::int32_t> y,
                               std::optional<std::int32_t> width, std::optional<std::int32_t> height,
                               std::optional<std::int32_t> borderWidth, std::optional<std::int32_t> borderColor,
                               std::optional<std::int32_t> borderRadius, std::optional<std::int32_t> paddingLength);
    awaitable<bool> displayBitmap(std::string base64ImageData, std::optional<std::int32_t> x,
                                  std::optional<std::int32_t> y, std::optional<std::int32_t> width,
                                  std::optional<std::int32_t> height) override;
    awaitable<void> drawLayoutText(std::string text, std::int32_t x, std::int32_t y, std::int32_t width,
                                   std::int32_t height, std::int32_t borderWidth, std::int32_t borderRadius,
                                   std::string elementId, std::optional<std::string> layoutId) override;
    awaitable<bool> drawLayoutBitmap(std::string base64ImageData, std::int32_t x, std::int32_t y, std::int32_t width,
                                     std::int32_t height, std::string elementId,
                                     std::optional<std::string> layoutId) override;
    awaitable<void> removeLayoutElement(std::string elementId, std::optional<std::string> layoutId) override;
    awaitable<void> applySceneFrame(SceneFrame frame) override;
    awaitable<void> onSceneReplay(std::string appId) override;
    awaitable<void> clearSceneElements(std::vector<std::string> elementIds) override;
    // Tiles of at most 200 x 100 covering a w x h rectangle, row by row: {dx, dy, w, h}.
    static std::vector<std::array<std::int32_t, 4>> imageTileRects(std::int32_t w, std::int32_t h);

    void showDashboard() override;
    void sendDashboardDisplaySettings() override;
    void sendCalendarEvents(const Dictionary& events) override;
    void setDashboardPosition(std::int64_t height, std::int64_t depth) override;
    void setDashboardHeightOnly(std::int64_t height) override;
    void setDashboardDepthOnly(std::int64_t depth) override;
    void setBrightness(std::int64_t level, bool autoMode) override;
    void setCalendarWidgetFirst();
    std::int32_t dashboardHalfDayFormat() const;
    std::int32_t dashboardTemperatureUnit() const;

    void setMicEnabled(bool enabled) override;
    std::vector<std::string> sortMicRanking(std::vector<std::string> list) override { return list; }
    awaitable<void> setImuEnabled(bool enabled) override { return setImuEnabled(enabled, 100); }
    awaitable<void> setImuEnabled(bool enabled, std::int32_t reportFrq);

    // The page model and the operations the inbound side calls.
    const std::vector<TextContainer>& textContainers() const { return textContainers_; }
    const std::vector<ImgContainer>& imageContainers() const { return imageContainers_; }
    const std::map<std::string, std::int32_t>& sceneTextByElement() const { return sceneTextByElement_; }
    const std::map<std::string, std::vector<std::int32_t>>& sceneImageByElement() const
    {
        return sceneImageByElement_;
    }
    bool pageCreated() const { return pageCreated_; }
    std::uint64_t pageGeneration() const { return pageGeneration_; }
    bool ridaRazMicActive() const { return ridaRazMicActive_; }
    std::int64_t dashboardShowing() const { return dashboardShowing_; }
    void recoverPageAndMic(const std::string& reason);
    awaitable<void> rebuildState();
    // One picture to one image container in acknowledged 4096-byte fragments, up to three tries.
    awaitable<void> sendImageData(std::int32_t containerID, std::string containerName, Bytes bmpData);
    void syncImuReportingWithIntent(std::optional<bool> forward, std::int32_t requestedReportPace = 100);
    // Arrival of an IMU report, in wall-clock milliseconds.
    void noteImuReport(std::int64_t atMillis) { lastImuReportTimestamp_ = atMillis; }
    std::optional<std::int64_t> lastImuReportTimestamp() const { return lastImuReportTimestamp_; }
    // The zone's offset from UTC in seconds at a moment given in seconds since 1970; the system zone unless set.
    void setZoneOffset(std::function<std::int64_t(std::int64_t)> offset) { zoneOffset_ = std::move(offset); }

    // ---- device commands
    void setHeadUpAngle(std::int64_t angle) override;
    void setDashboardMenu(const Dictionary& items) override;
    void sendShutdown() override;
    void syncTime();
    void sendSetSystemTime(std::int64_t millisSince1970) override;
    void sendButtonCameraLedSetting() {}
    const std::map<std::int32_t, std::string>& menuAppIdToPackageName() const { return menuAppIdToPackageName_; }
    std::optional<std::int32_t> activeMenuAppId() const { return activeMenuAppId_; }

    // ---- native notifications, Even AI and compass
    void configureNativeNotifications(const NativeNotificationConfig& config) override;
    NativeNotificationStatus getNativeNotificationStatus() override;
    awaitable<void> showNotificationsPanel() override;
    void triggerSkill(std::int32_t skillId, std::int32_t skillParam = 0, const std::string& text = {},
                      std::int32_t streamEnable = 1, std::int32_t fTextEnd = 1);
    void startCompass();
    void stopCompass();
    std::int64_t notificationEpoch() const { return notificationEpoch_; }

    // ---- the ring through the glasses
    void connectController() override;
    void disconnectController() override;
    void reconnectController();
    void setControllerFullyConnected();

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
    void didModifyServices(const PeripheralPtr& peripheral,
                           const std::vector<std::shared_ptr<GattService>>& invalidated) override;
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
    DriverHostPtr host_;
    // Read from the host's store: true only for a stored true; absent when no flag is stored.
    bool storeFlag(std::string_view category, std::string_view key) const;
    std::optional<bool> storeOptionalFlag(std::string_view category, std::string_view key) const;
    // The ring's address from the host's store, when one is known.
    std::optional<std::string> ringMac() const;
    // The arm's pipe for its current peripheral and write characteristic, on the host's loop; none without both.
    WritePipe* writePipe(bool right);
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
    void handleRingStatus(std::span<const std::uint8_t> status);
    void handleRidaRazResponse(std::span<const std::uint8_t> payload);
    void handleTouchEvent(std::span<const std::uint8_t> event);
    awaitable<void> handleGestureCtrl(Bytes payload);
    void handleAudioData(std::span<const std::uint8_t> value);
    void handleEvenAIResponse(std::span<const std::uint8_t> payload);
    void handleNavigationResponse(std::span<const std::uint8_t> payload);
    void handleNotificationResponse(std::span<const std::uint8_t> payload);
    void publishNotificationStatus();
    std::string notificationAuthorization() const;
    // Whether a report passes its de-duplication window, on the steady clock; a passing one restarts it.
    static bool passesWindow(std::optional<Clock::time_point>& last, Clock::duration window);

    // ---- display internals
    bool nativeDashboardShowing() const;
    void signalDisplayDirty() { loops_->signalDisplayDirty(); }
    // The new container's id; the record is the list's last.
    std::int32_t addTextContainer(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                    std::string content, std::int32_t borderWidth, std::int32_t borderColor,
                                    std::int32_t borderRadius, std::int32_t paddingLength);
    std::int32_t addImageContainer(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                    Bytes bmpData);
    TextContainer* textContainer(std::int32_t id);
    ImgContainer* imageContainer(std::int32_t id);
    std::string fitTextContent(std::string content) const;
    void createPageWithContainers();
    awaitable<void> rebuildPage();
    awaitable<void> requestPageRebuild();
    awaitable<void> coalescedPageRebuild();
    awaitable<void> reconcileDisplay();
    std::optional<Bytes> convertToG2Bmp(std::span<const std::uint8_t> encoded, std::int32_t containerWidth,
                                        std::int32_t containerHeight) const;
    void sendCalendarEvent(const std::string& title, const std::optional<std::string>& location,
                           const std::optional<std::string>& time, double endDate, std::int32_t scheduleId = 1,
                           std::int32_t scheduleTotal = 1, std::int32_t scheduleNum = 0);
    void restartMic();
    void restartMicIfAlreadyEnabled();
    void sendAudioControl(bool enable);
    void confirmImuReporting(std::uint64_t forPageGeneration, std::int64_t commandSentAt, int attemptsRemaining);

    std::shared_ptr<CentralManager> centralManager_;
    PeripheralPtr leftPeripheral_, rightPeripheral_;
    Arm left_, right_;
    // Each arm's writes without response, made for its current peripheral and write characteristic.
    std::unique_ptr<WritePipe> leftPipe_, rightPipe_;
    // Links the reset cancelled whose disconnect report is still due; that report is not a loss.
    std::set<BleUuid> cancelledLinks_;
    G2ConnectionSession connectionSession_;
    G2PartialConnection partialConnection_;
    DelayedWork partialConnectionTimer_;
    DelayedWork pairingTimeoutTimer_;
    bool pairingTimeoutArmed_ = false;
    ScopedTask authTask_;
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

    // ---- display page
    bool pageCreated_ = false;
    std::uint64_t pageGeneration_ = 0;
    std::vector<TextContainer> textContainers_;
    std::vector<ImgContainer> imageContainers_;
    std::map<std::string, std::int32_t> sceneTextByElement_;
    std::map<std::string, std::vector<std::int32_t>> sceneImageByElement_;
    std::int64_t sceneBatchDepth_ = 0;
    bool sceneStructuralPending_ = false;
    bool recoveryInFlight_ = false;
    // On the steady clock, so a wall clock set back cannot hold recovery off.
    std::optional<Clock::time_point> lastRecoveryRebuild_;
    std::optional<Clock::time_point> teardownEnds_;
    std::int64_t imageSessionCounter_ = 0;
    bool ridaRazMicActive_ = false;
    std::optional<std::int64_t> lastImuReportTimestamp_;
    std::int64_t dashboardShowing_ = 0;
    bool dashboardOpening_ = false;
    std::optional<std::int32_t> activeMenuAppId_;
    std::map<std::int32_t, std::string> menuAppIdToPackageName_;
    // De-duplication windows run on the steady clock: a phone clock set back must not silence the wearer.
    std::optional<Clock::time_point> lastClickTimestamp_;
    std::optional<Clock::time_point> lastGestureCtrlTimestamp_;
    std::optional<Clock::time_point> lastMenuSelectTimestamp_;
    std::optional<Clock::time_point> lastRidaRazResponseTimestamp_;
    NativeNotificationConfig notificationConfig_;
    std::string notificationError_;
    std::optional<Bytes> lastAudioFrame_;
    std::function<std::int64_t(std::int64_t)> zoneOffset_;
};

} // namespace vorlen::g2
