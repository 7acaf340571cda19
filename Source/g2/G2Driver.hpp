#pragma once

#include "vorlen/g2/G2Glasses.hpp"
#include "vorlen/g2/channel/G2Envelope.hpp"
#include "vorlen/g2/channel/G2WriteQueues.hpp"
#include "vorlen/g2/display/G2Display.hpp"
#include "vorlen/g2/evenai/G2EvenAI.hpp"
#include "vorlen/g2/inbound/G2Inbound.hpp"
#include "vorlen/g2/link/G2ConnectionRecords.hpp"
#include "vorlen/g2/link/G2Link.hpp"
#include "vorlen/g2/loops/G2PeriodicLoops.hpp"
#include "vorlen/g2/notifications/G2Notifications.hpp"
#include "vorlen/g2/pairing/G2ConnectionSession.hpp"
#include "vorlen/g2/pairing/G2Pairing.hpp"
#include "vorlen/g2/pairing/G2ReconnectionManager.hpp"
#include "vorlen/g2/ring/G2Ring.hpp"
#include "vorlen/manager/seam/ClearHold.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/ScopedTask.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <map>
#include <memory>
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
           public ShutdownCapability,
           public ClearHoldCapability,
           public SystemTimeCapability,
           public G2Glasses,
           private G2Heartbeat {
public:
    using Side = G2ConnectionSession::Side;

    explicit G2(DriverHostPtr host = DriverHost::detached());
    ~G2() override;

    // ---- driver protocol: connection
    bool hasMic() const override { return true; }
    void findCompatibleDevices() override;
    void stopScan() override { link_.stopScan(); }
    void connectById(const std::string& id) override;
    void disconnect() override;
    void forget() override;
    // Also a driver the kit replaces or lets go at its end: nothing is waited for.
    void cleanup() override { endConnection(false); }
    std::optional<std::string> getConnectedBluetoothName() override;
    bool holdsLinkForClear() const override { return flushingPage_; }
    void getBatteryStatus() override;
    void requestVersionInfo() override;
    void ping() override { sendRidaRazHeartbeat(); }

    // ---- display: the page, text, pictures, scenes and the glasses' dashboard (the display part)
    using TextContainer = G2TextContainer;
    using ImgContainer = G2ImgContainer;
    static constexpr std::int32_t displayWidth = G2Display::displayWidth;
    static constexpr std::int32_t displayHeight = G2Display::displayHeight;
    static constexpr std::int32_t minTextContainerHeight = G2Display::minTextContainerHeight;
    static constexpr std::int32_t maxImageTileW = G2Display::maxImageTileW;
    static constexpr std::int32_t maxImageTileH = G2Display::maxImageTileH;
    static constexpr auto textContainerIDPool = G2Display::textContainerIDPool;
    static constexpr auto imageContainerIDPool = G2Display::imageContainerIDPool;
    static constexpr std::int64_t EVEN_HUB_RESEND_COUNT = G2Display::EVEN_HUB_RESEND_COUNT;
    static constexpr auto RECOVERY_DEBOUNCE_MS = G2Display::RECOVERY_DEBOUNCE_MS;
    static constexpr std::int64_t IMG_MAX_ATTEMPTS = G2Display::IMG_MAX_ATTEMPTS;

    void clearDisplay() override { display_.clearDisplay(); }
    void exit() override
    {
        Bridge::log("G2: exit()");
        display_.clearDisplay();
    }
    awaitable<void> sendText(std::string text) override { return display_.sendTextWall(std::move(text)); }
    awaitable<void> sendTextWall(std::string text) override { return display_.sendTextWall(std::move(text)); }
    awaitable<void> sendDoubleTextWall(std::string top, std::string bottom) override
    {
        return display_.sendDoubleTextWall(std::move(top), std::move(bottom));
    }
    awaitable<void> sendPositionedText(std::string text, std::int32_t x, std::int32_t y, std::int32_t width,
                                       std::int32_t height, std::int32_t borderWidth,
                                       std::int32_t borderRadius) override
    {
        return display_.sendPositionedText(std::move(text), x, y, width, height, borderWidth, borderRadius);
    }
    awaitable<void> sendTextAt(std::string text, std::optional<std::int32_t> x, std::optional<std::int32_t> y,
                               std::optional<std::int32_t> width, std::optional<std::int32_t> height,
                               std::optional<std::int32_t> borderWidth, std::optional<std::int32_t> borderColor,
                               std::optional<std::int32_t> borderRadius, std::optional<std::int32_t> paddingLength)
    {
        return display_.sendTextAt(std::move(text), x, y, width, height, borderWidth, borderColor, borderRadius,
                                   paddingLength);
    }
    awaitable<bool> displayBitmap(std::string base64ImageData, std::optional<std::int32_t> x,
                                  std::optional<std::int32_t> y, std::optional<std::int32_t> width,
                                  std::optional<std::int32_t> height) override
    {
        return display_.displayBitmap(std::move(base64ImageData), x, y, width, height);
    }
    awaitable<void> drawLayoutText(std::string text, std::int32_t x, std::int32_t y, std::int32_t width,
                                   std::int32_t height, std::int32_t borderWidth, std::int32_t borderRadius,
                                   std::string elementId, std::optional<std::string> layoutId) override
    {
        return display_.drawLayoutText(std::move(text), x, y, width, height, borderWidth, borderRadius,
                                       std::move(elementId), std::move(layoutId));
    }
    awaitable<bool> drawLayoutBitmap(std::string base64ImageData, std::int32_t x, std::int32_t y, std::int32_t width,
                                     std::int32_t height, std::string elementId,
                                     std::optional<std::string> layoutId) override
    {
        return display_.drawLayoutBitmap(std::move(base64ImageData), x, y, width, height, std::move(elementId),
                                         std::move(layoutId));
    }
    awaitable<void> removeLayoutElement(std::string elementId, std::optional<std::string> layoutId) override
    {
        return display_.removeLayoutElement(std::move(elementId), std::move(layoutId));
    }
    awaitable<void> applySceneFrame(SceneFrame frame) override { return display_.applySceneFrame(std::move(frame)); }
    awaitable<void> onSceneReplay(std::string appId) override { return display_.onSceneReplay(std::move(appId)); }
    awaitable<void> clearSceneElements(std::vector<std::string> elementIds) override
    {
        return display_.clearSceneElements(std::move(elementIds));
    }
    // Tiles of at most 200 x 100 covering a w x h rectangle, row by row: {dx, dy, w, h}.
    static std::vector<std::array<std::int32_t, 4>> imageTileRects(std::int32_t w, std::int32_t h)
    {
        return G2Display::imageTileRects(w, h);
    }

    void showDashboard() override { display_.showDashboard(); }
    void sendDashboardDisplaySettings() { display_.sendDashboardDisplaySettings(); }
    void sendCalendarEvents(const Dictionary& events) { display_.sendCalendarEvents(events); }
    void setDashboardPosition(std::int64_t height, std::int64_t depth) override
    {
        display_.setDashboardPosition(height, depth);
    }
    void setDashboardHeightOnly(std::int64_t height) override { display_.setDashboardHeightOnly(height); }
    void setDashboardDepthOnly(std::int64_t depth) override { display_.setDashboardDepthOnly(depth); }
    void setBrightness(std::int64_t level, bool autoMode) override { display_.setBrightness(level, autoMode); }
    void setCalendarWidgetFirst() { display_.setCalendarWidgetFirst(); }
    std::int32_t dashboardHalfDayFormat() const { return display_.dashboardHalfDayFormat(); }
    std::int32_t dashboardTemperatureUnit() const { return display_.dashboardTemperatureUnit(); }

    void setMicEnabled(bool enabled) override { display_.setMicEnabled(enabled); }
    std::vector<std::string> sortMicRanking(std::vector<std::string> list) override { return list; }
    awaitable<void> setImuEnabled(bool enabled) { return display_.setImuEnabled(enabled); }
    awaitable<void> setImuEnabled(bool enabled, std::int32_t reportFrq)
    {
        return display_.setImuEnabled(enabled, reportFrq);
    }

    // The page model and the operations the inbound side calls.
    const std::vector<TextContainer>& textContainers() const { return display_.textContainers(); }
    const std::vector<ImgContainer>& imageContainers() const { return display_.imageContainers(); }
    const std::map<std::string, std::int32_t>& sceneTextByElement() const { return display_.sceneTextByElement(); }
    const std::map<std::string, std::vector<std::int32_t>>& sceneImageByElement() const
    {
        return display_.sceneImageByElement();
    }
    bool pageCreated() const { return display_.pageCreated(); }
    std::uint64_t pageGeneration() const { return display_.pageGeneration(); }
    bool ridaRazMicActive() const { return display_.ridaRazMicActive(); }
    std::int64_t dashboardShowing() const { return display_.dashboardShowing(); }
    void recoverPageAndMic(const std::string& reason) { display_.recoverPageAndMic(reason); }
    awaitable<void> rebuildState() { return display_.rebuildState(); }
    // One picture to one image container in acknowledged 4096-byte fragments, up to three tries.
    awaitable<void> sendImageData(std::int32_t containerID, std::string containerName, Bytes bmpData)
    {
        return display_.sendImageData(containerID, std::move(containerName), std::move(bmpData));
    }
    void syncImuReportingWithIntent(std::optional<bool> forward, std::int32_t requestedReportPace = 100)
    {
        display_.syncImuReportingWithIntent(forward, requestedReportPace);
    }
    // Arrival of an IMU report, in wall-clock milliseconds.
    void noteImuReport(std::int64_t atMillis) { display_.noteImuReport(atMillis); }
    std::optional<std::int64_t> lastImuReportTimestamp() const { return display_.lastImuReportTimestamp(); }
    // The zone's offset from UTC in seconds at a moment given in seconds since 1970; the system zone unless set.
    void setZoneOffset(std::function<std::int64_t(std::int64_t)> offset) { display_.setZoneOffset(std::move(offset)); }

    // ---- device commands
    void setHeadUpAngle(std::int64_t angle) override;
    void setDashboardMenu(const Dictionary& items) { display_.setDashboardMenu(items); }
    void sendShutdown() override;
    void syncTime();
    void sendSetSystemTime(std::int64_t millisSince1970) override;
    void sendButtonCameraLedSetting() {}
    const std::map<std::int32_t, std::string>& menuAppIdToPackageName() const
    {
        return display_.menuAppIdToPackageName();
    }
    std::optional<std::int32_t> activeMenuAppId() const { return display_.activeMenuAppId(); }

    // ---- native notifications, Even AI and compass
    void configureNativeNotifications(const NativeNotificationConfig& config) { notifications_.configure(config); }
    NativeNotificationStatus getNativeNotificationStatus() { return notifications_.status(); }
    awaitable<void> showNotificationsPanel() { return notifications_.showNotificationsPanel(); }
    void triggerSkill(std::int32_t skillId, std::int32_t skillParam = 0, const std::string& text = {},
                      std::int32_t streamEnable = 1, std::int32_t fTextEnd = 1)
    {
        evenAI_.triggerSkill(skillId, skillParam, text, streamEnable, fTextEnd);
    }
    void startCompass() { evenAI_.startCompass(); }
    void stopCompass() { evenAI_.stopCompass(); }
    std::int64_t notificationEpoch() const { return notifications_.epoch(); }

    // ---- the ring through the glasses
    void connectController() { ring_.connectController(); }
    void disconnectController() { ring_.disconnectController(); }
    void reconnectController() { ring_.reconnectController(); }
    void setControllerFullyConnected() { ring_.setControllerFullyConnected(); }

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
    const G2ConnectionSession& connectionSession() const { return pairing_.session(); }
    const std::string& deviceSearchId() const { return link_.deviceSearchId(); }
    bool isDisconnecting() const override { return isDisconnecting_; }
    const PeripheralPtr& leftPeripheral() const { return link_.leftPeripheral(); }
    const PeripheralPtr& rightPeripheral() const { return link_.rightPeripheral(); }
    std::int64_t heartbeatCounter() const { return heartbeatCounter_; }
    const std::shared_ptr<CentralManager>& centralManager() const { return link_.centralManager(); }
    // Waits for the glasses' acknowledgement of one image fragment: its success, or false after 2 s.
    awaitable<bool> awaitImageAck(std::int64_t sessionId, std::int32_t fragmentIndex)
    {
        return g2::awaitImageAck(queues_.imageAcks, sessionId, fragmentIndex);
    }
    // One value of an arm's notify characteristic, as the value callback hands it on.
    void handleNotifyData(std::span<const std::uint8_t> value, const PeripheralPtr& from);

private:
    bool startScan();

    void glassesReady() override;
    void setFullyConnected();

    void sendHeartbeats() override;
    void sendRidaRazHeartbeat();
    void sendDevSettingsHeartbeat();
    void requestDeviceInfo();
    void sendMenuApps();

    // `ownsGlassesState` false: another driver has the kit's glasses state now, so it is left alone.
    void resetConnection(bool ownsGlassesState = true);
    void recoverConnection() override;

    // The user's disconnect: at once, or once the page's last writes are out when `letPageFinish`.
    void endConnection(bool letPageFinish);
    bool startPageFlush();
    bool pageFlushGoing() const;
    void endLink();
    static awaitable<void> flushPageThenEndLink(std::shared_ptr<G2> self, std::uint64_t ticket);

    // Parts are made in this order. A part may keep a reference to one made after it, typed as that part's own class
    // (a reference to a base of a part not yet made is not valid), and calls it only once all are made.
    DriverHostPtr host_;
    bool isDisconnecting_ = false;
    // While a disconnect waits for the page's writes; the ticket tells a flush that the link ended meanwhile.
    bool flushingPage_ = false;
    std::uint64_t flushTicket_ = 0;
    bool forgetOnLinkEnd_ = false;
    // Set by this driver's first completion: after a later one the kit is asked to draw what it last showed.
    bool wasReadyBefore_ = false;
    std::int64_t heartbeatCounter_ = 0;
    G2WriteQueues queues_;
    G2EvenAI evenAI_;
    G2Display display_;
    G2PeriodicLoops loops_;
    G2Pairing pairing_;
    G2Link link_;
    G2Ring ring_;
    G2Notifications notifications_;
    G2Inbound inbound_;
};

} // namespace vorlen::g2
