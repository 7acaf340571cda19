#pragma once

#include "vorlen/g2/channel/G2Envelope.hpp"
#include "vorlen/g2/display/G2Containers.hpp"
#include "vorlen/g2/loops/G2PeriodicLoops.hpp"
#include "vorlen/manager/display/DisplayTypes.hpp"
#include "vorlen/manager/microphone/MicOffConfirmation.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/utils/StoreEffects.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::g2 {

class G2ConnectionSession;
class G2Glasses;
class G2Pairing;
class G2WriteQueues;

// The glasses' page and what shows on it: the text and image containers and their reconciliation, pictures and
// their acknowledged transfer, bitmap tiles, scene frames, the glasses' own dashboard, and the microphone and IMU
// switches, which the glasses forget with each page. All of it runs on the main loop.
class G2Display : public ImuCapability, public DashboardContentCapability, public G2DisplayReconcile {
public:
    using Dictionary = nlohmann::json;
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

    // The page is drawn for the pairing's current attempt; a change wakes the loops' reconciliation.
    G2Display(G2Glasses& glasses, G2WriteQueues& queues, const G2Pairing& pairing, G2PeriodicLoops& loops,
              DriverHostPtr host);
    G2Display(const G2Display&) = delete;
    G2Display& operator=(const G2Display&) = delete;

    // ---- text, pictures and scenes
    void clearDisplay();
    // A text wall fills the display; two are one wall with a blank line between them.
    awaitable<void> sendTextWall(std::string text);
    awaitable<void> sendDoubleTextWall(std::string top, std::string bottom);
    awaitable<void> sendPositionedText(std::string text, std::int32_t x, std::int32_t y, std::int32_t width,
                                       std::int32_t height, std::int32_t borderWidth, std::int32_t borderRadius);
    awaitable<void> sendTextAt(std::string text, std::optional<std::int32_t> x, std::optional<std::int32_t> y,
                               std::optional<std::int32_t> width, std::optional<std::int32_t> height,
                               std::optional<std::int32_t> borderWidth, std::optional<std::int32_t> borderColor,
                               std::optional<std::int32_t> borderRadius, std::optional<std::int32_t> paddingLength);
    awaitable<bool> displayBitmap(std::string base64ImageData, std::optional<std::int32_t> x,
                                  std::optional<std::int32_t> y, std::optional<std::int32_t> width,
                                  std::optional<std::int32_t> height);
    awaitable<void> drawLayoutText(std::string text, std::int32_t x, std::int32_t y, std::int32_t width,
                                   std::int32_t height, std::int32_t borderWidth, std::int32_t borderRadius,
                                   std::string elementId, std::optional<std::string> layoutId);
    awaitable<bool> drawLayoutBitmap(std::string base64ImageData, std::int32_t x, std::int32_t y, std::int32_t width,
                                     std::int32_t height, std::string elementId, std::optional<std::string> layoutId);
    awaitable<void> removeLayoutElement(std::string elementId, std::optional<std::string> layoutId);
    awaitable<void> applySceneFrame(SceneFrame frame);
    awaitable<void> onSceneReplay(std::string appId);
    awaitable<void> clearSceneElements(std::vector<std::string> elementIds);
    // Tiles of at most 200 x 100 covering a w x h rectangle, row by row: {dx, dy, w, h}.
    static std::vector<std::array<std::int32_t, 4>> imageTileRects(std::int32_t w, std::int32_t h);

    // ---- the glasses' dashboard
    void showDashboard();
    void sendDashboardDisplaySettings() override;
    void sendCalendarEvents(const Dictionary& events) override;
    // The menu apps of the dashboard; the first is the one the page is created for.
    void setDashboardMenu(const Dictionary& items) override;
    const std::map<std::int32_t, std::string>& menuAppIdToPackageName() const { return menuAppIdToPackageName_; }
    std::optional<std::int32_t> activeMenuAppId() const { return activeMenuAppId_; }
    // The zone's offset from UTC in seconds at a moment given in seconds since 1970; the system zone unless set.
    void setZoneOffset(std::function<std::int64_t(std::int64_t)> offset) { zoneOffset_ = std::move(offset); }
    const std::function<std::int64_t(std::int64_t)>& zoneOffset() const { return zoneOffset_; }
    void setDashboardPosition(std::int64_t height, std::int64_t depth);
    void setDashboardHeightOnly(std::int64_t height);
    void setDashboardDepthOnly(std::int64_t depth);
    void setBrightness(std::int64_t level, bool autoMode);
    void setCalendarWidgetFirst();
    std::int32_t dashboardHalfDayFormat() const;
    std::int32_t dashboardTemperatureUnit() const;
    // The glasses' gesture that opens and closes their dashboard: the one after an opening is its echo.
    void dashboardToggled();

    // ---- microphone and IMU
    void setMicEnabled(bool enabled);
    // The glasses do not answer the audio control: its last packet handed to the right arm's link is the verdict on
    // a switch-off.
    MicOffConfirmation& micOff() { return micOff_; }
    awaitable<void> setImuEnabled(bool enabled) override;
    awaitable<void> setImuEnabled(bool enabled, std::int32_t reportFrq);
    void syncImuReportingWithIntent(std::optional<bool> forward, std::int32_t requestedReportPace = 100);
    // Arrival of an IMU report, in wall-clock milliseconds.
    void noteImuReport(std::int64_t atMillis) { lastImuReportTimestamp_ = atMillis; }
    std::optional<std::int64_t> lastImuReportTimestamp() const { return lastImuReportTimestamp_; }

    // ---- the page model
    const std::vector<TextContainer>& textContainers() const { return textContainers_; }
    const std::vector<ImgContainer>& imageContainers() const { return imageContainers_; }
    const std::map<std::string, std::int32_t>& sceneTextByElement() const { return sceneTextByElement_; }
    const std::map<std::string, std::vector<std::int32_t>>& sceneImageByElement() const { return sceneImageByElement_; }
    bool pageCreated() const { return pageCreated_; }
    // A clear was asked for this link and the reconcile pass has not sent all of it to the page yet.
    bool clearUnsent() const;
    std::uint64_t pageGeneration() const { return pageGeneration_; }
    bool ridaRazMicActive() const { return ridaRazMicActive_; }
    std::int64_t dashboardShowing() const { return dashboardShowing_; }
    void recoverPageAndMic(const std::string& reason);
    awaitable<void> rebuildState();
    // What the periodic loops run when the display is dirty.
    awaitable<void> reconcileDisplay() override;
    // One picture to one image container in acknowledged 4096-byte fragments, up to three tries.
    awaitable<void> sendImageData(std::int32_t containerID, std::string containerName, Bytes bmpData);
    // The glasses took the page down (or left it): it and its microphone must come back.
    void pageLost();
    // The connection reset's part: the page, the microphone, the recovery and the dashboard start over.
    void connectionReset();
    // Microphone audio came in: glasses that record for no one here (for an earlier link) are told to stop, once a
    // link.
    void micAudioArrived();

private:
    std::weak_ptr<G2Display> weakSelf();
    G2WriteQueues& queues() const { return queues_; }
    const G2ConnectionSession& session() const;
    bool disconnecting() const;
    bool storeFlag(std::string_view category, std::string_view key) const;
    std::optional<bool> storeOptionalFlag(std::string_view category, std::string_view key) const;
    void signalDisplayDirty();
    std::int64_t zoneOffsetAt(std::int64_t seconds) const;
    static std::string rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);

    bool nativeDashboardShowing() const;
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
    // The page's shutdown, whose teardown wait the caller keeps.
    void takePageDown();
    // The page's rebuild, the reconciliation and one picture's transfer as the loop's own work: they hold the
    // display only between their waits, so the driver let go is freed at once and the rest is not done.
    static awaitable<void> rebuildStateOf(std::weak_ptr<G2Display> weak);
    static awaitable<void> reconcileOf(std::weak_ptr<G2Display> weak);
    static awaitable<void> sendImageOf(std::weak_ptr<G2Display> weak, std::int32_t containerID,
                                       std::string containerName, Bytes bmpData);
    awaitable<void> requestPageRebuild();
    awaitable<void> coalescedPageRebuild();
    std::optional<Bytes> convertToG2Bmp(std::span<const std::uint8_t> encoded, std::int32_t containerWidth,
                                        std::int32_t containerHeight) const;
    void sendCalendarEvent(const std::string& title, const std::optional<std::string>& location,
                           const std::optional<std::string>& time, double endDate, std::int32_t scheduleId = 1,
                           std::int32_t scheduleTotal = 1, std::int32_t scheduleNum = 0);
    void restartMic();
    void restartMicIfAlreadyEnabled();
    void sendAudioControl(bool enable, std::function<void(bool written)> written = nullptr);
    void confirmImuReporting(std::uint64_t forPageGeneration, std::int64_t commandSentAt, int attemptsRemaining);

    G2Glasses& glasses_;
    G2WriteQueues& queues_;
    const G2Pairing& pairing_;
    G2PeriodicLoops& loops_;
    DriverHostPtr host_;
    MicOffConfirmation micOff_{host_->runtime()};
    bool pageCreated_ = false;
    bool clearAsked_ = false;
    // The clear's page teardown is spawned and has not run yet.
    bool clearTeardownDue_ = false;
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
    bool unaskedAudioStopped_ = false;
    std::optional<std::int64_t> lastImuReportTimestamp_;
    std::int64_t dashboardShowing_ = 0;
    bool dashboardOpening_ = false;
    std::optional<std::int32_t> activeMenuAppId_;
    std::map<std::int32_t, std::string> menuAppIdToPackageName_;
    std::function<std::int64_t(std::int64_t)> zoneOffset_;
};

} // namespace vorlen::g2
