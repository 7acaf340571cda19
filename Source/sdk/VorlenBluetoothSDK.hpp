#pragma once

#include "vorlen/internal/ReleaseChangelogCatalog.hpp"
#include "vorlen/manager/seam/NativeNotification.hpp"
#include "vorlen/platform/AwaitableFwd.hpp"
#include "vorlen/platform/RuntimeCore.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKDelegate.hpp"
#include "vorlen/sdk/WifiProtocol.hpp"
#include "vorlen/types/BluetoothEvent.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/types/BluetoothStatus.hpp"
#include "vorlen/types/CameraFov.hpp"
#include "vorlen/types/Device.hpp"
#include "vorlen/types/DisplayTextRequest.hpp"
#include "vorlen/types/GlassesInputEvents.hpp"
#include "vorlen/types/GlassesStatus.hpp"
#include "vorlen/types/HotspotStatus.hpp"
#include "vorlen/types/MicPcmEvent.hpp"
#include "vorlen/types/OtaStatusEvent.hpp"
#include "vorlen/types/PhotoRequest.hpp"
#include "vorlen/types/PhotoResponse.hpp"
#include "vorlen/types/PhotoSize.hpp"
#include "vorlen/types/RgbLedRequest.hpp"
#include "vorlen/types/ScanSession.hpp"
#include "vorlen/types/StreamRequest.hpp"
#include "vorlen/types/StreamSessionState.hpp"
#include "vorlen/types/StreamStatusEvent.hpp"
#include "vorlen/types/TouchGesture.hpp"
#include "vorlen/types/VersionInfoResult.hpp"
#include "vorlen/types/VideoRecordingRequest.hpp"
#include "vorlen/types/VorlenBluetoothSDKConfiguration.hpp"
#include "vorlen/types/VorlenBluetoothState.hpp"
#include "vorlen/types/WifiScanResult.hpp"
#include "vorlen/types/WifiStatus.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorlen {

struct VorlenBluetoothSDKTestAccess;
struct ActiveScanSession;
struct BluetoothSdkUpdateCheckResult;
struct OtaManifest;
template <typename T> class PendingResponse;
template <typename T> class SharedTask;
enum class ManagerState : int;

// The host's one entry into the kit: create it, hold the shared pointer, set a delegate, then scan, connect and
// command. All of its state lives on the kit's main loop (Runtime::shared(), run by a RuntimeThread). Unless a
// member's comment says otherwise:
// - A synchronous member may be called from any thread. On the loop's thread it runs at once; from another thread
//   it runs on the loop and waits for it, and throws RuntimeStopped when the loop is not running or stops before it
//   ran the call. Other than that it throws only what its comment names (BluetoothSdkError unless named otherwise).
// - An asynchronous member (it takes an Asio completion token: a callback, use_future or use_awaitable) may be
//   called from any thread and throws nothing itself: its work is queued on the loop, and its outcome, an error
//   included, reaches the token there (unless the token's handler is bound to an executor of its own). Work queued
//   while the loop is not running waits for it to run; if the loop ends first, the token is never completed.
//   Their definitions are in vorlen/sdk/VorlenBluetoothSDKAsync.hpp, which a caller of them includes (it brings
//   Asio).
// - The state getters read the loop's store and belong to the loop: on another thread, call them through
//   Runtime::shared().runSync(). They check nothing and throw nothing.
// - Delegate callbacks and the scan callbacks run on the loop, one at a time.
// - An exception thrown by a delegate callback, a scan callback or a completion handler ends neither the loop nor
//   the host: the kit logs it once (a delegate callback with its name) and goes on with its next work.
class VorlenBluetoothSDK : public std::enable_shared_from_this<VorlenBluetoothSDK> {
public:
    using Dictionary = nlohmann::json;

    // ---- type-level constants (milliseconds unless named otherwise)

    static constexpr std::int64_t cameraFovRequestTimeoutMs = 45000;
    static constexpr std::int64_t wifiScanTimeoutMs = 20000;
    static constexpr std::int64_t photoRequestTimeoutMs = PhotoRequest::responseTimeoutMs;
    static constexpr std::int64_t photoThumbnailRequestTimeoutMs = PhotoRequest::thumbnailResponseTimeoutMs;
    static constexpr std::int64_t otaBesVersionWaitMs = 5000;
    static constexpr std::int64_t otaMtkVersionWaitMs = 2000;
    static constexpr std::int64_t otaVersionPollMs = 100;
    static constexpr std::int64_t besCrashReportedTimeoutMs = 10000;
    // Store keys whose change re-evaluates the microphone usage state.
    static const std::set<std::string>& micStateKeys();

    // ---- creation and closing

    // Any thread; the facade is made on the loop, so create it once the loop runs. Throws RuntimeStopped, and makes
    // nothing, when the loop is not running, also on the thread that made Runtime::shared(): nothing would ever
    // deliver to the new facade. Nothing else is thrown. The last release of the pointer destroys the facade on the
    // loop and waits for it there.
    static std::shared_ptr<VorlenBluetoothSDK>
    create(VorlenBluetoothSDKConfiguration configuration = VorlenBluetoothSDKConfiguration::defaultConfiguration());
    ~VorlenBluetoothSDK();
    VorlenBluetoothSDK(const VorlenBluetoothSDK&) = delete;
    VorlenBluetoothSDK& operator=(const VorlenBluetoothSDK&) = delete;

    // Closes the kit: removes its registrations and ends the Wi-Fi protocol session with "sdk_closed". Synchronous;
    // throws only RuntimeStopped.
    void invalidate();

    // Fixed at creation: any thread, loop or not; throws nothing.
    const VorlenBluetoothSDKConfiguration& configuration() const;

    // The slot lives on the loop like the rest of the kit (synchronous; throw only RuntimeStopped). The facade holds
    // the delegate weakly: the host keeps it alive.
    std::shared_ptr<VorlenBluetoothSDKDelegate> delegate() const;
    void setDelegate(std::weak_ptr<VorlenBluetoothSDKDelegate> delegate);

    // Whether the kit keeps reconnecting to glasses while the host runs in the background. A Linux process is not
    // suspended in the background, so the kit's host description (HostInfo) declares "bluetooth-central" among its
    // "UIBackgroundModes" from the build and this is true; it is false only when the host replaces that list
    // (VORLEN_HOST_UIBackgroundModes) without the mode, and the first facade then logs the one warning about it.
    // Read anew at each call; any thread, loop or not; throws nothing.
    static bool supportsBackgroundReconnect();
    // Set once the missing-background-mode warning has been written; lives as long as the process. Any thread,
    // loop or not; throws nothing.
    static bool didWarnMissingBackgroundMode();

    // ---- state, read from the store at every call: loop only (see above), never throws

    GlassesStatus glassesStatus() const;
    BluetoothStatus bluetoothStatus() const;
    VorlenBluetoothState state() const;
    GlassesRuntimeState glasses() const;
    PhoneSdkRuntimeState sdkState() const;
    BluetoothScanState scanState() const;

    // ---- default device (synchronous; throw only RuntimeStopped)

    std::optional<Device> defaultDevice() const { return getDefaultDevice(); }
    std::optional<Device> getDefaultDevice() const;
    // A device makes it the default, none clears it; the delegate hears of it once, on a later turn.
    void setDefaultDevice(const std::optional<Device>& device);

    // ---- scanning (synchronous)

    // Both scans throw, before anything starts, the phone Bluetooth's BluetoothSdkError ("bluetooth_not_ready",
    // "bluetooth_unsupported", "bluetooth_unauthorized", "bluetooth_powered_off", "bluetooth_unavailable") unless the
    // model is the simulated one, which needs no Bluetooth: catch it. Scanning for the simulated model lists no
    // device: it links the simulated glasses at once (the glasses state says connected); connectSimulated(), or
    // connect() with a Device of that model named "Simulated Glasses", reaches them as well.
    void startScan(DeviceModel model);
    // Throws only RuntimeStopped; open scan sessions keep running.
    void stopScan();
    // A time-out that is not a finite positive number of seconds means 15 s. onResults is called before this
    // returns (with an empty list first); when it throws, onComplete and the delegate hear nothing. The callbacks
    // run on the loop; the handle's stop() may be called from any thread.
    std::shared_ptr<ScanSession> scan(DeviceModel model, double timeoutSeconds,
                                      std::function<void(const std::vector<Device>&)> onResults,
                                      std::function<void(const ScanDiagnostic&)> onDiagnostic,
                                      std::function<void(const std::vector<Device>&)> onComplete);
    std::shared_ptr<ScanSession> scan(DeviceModel model, double timeoutSeconds,
                                      std::function<void(const std::vector<Device>&)> onResults,
                                      std::function<void(const std::vector<Device>&)> onComplete = {});

    // ---- connection (synchronous; the outcome reaches the delegate as state)

    // Throws the phone Bluetooth's BluetoothSdkError (as the scans) unless the device is of the simulated model.
    void connect(const Device& device, ConnectOptions options = {});
    // Throws "default_device_missing" when no default device is set, then as connect().
    void connectDefault(ConnectOptions options = {});
    // Links the simulated glasses and makes them the default device; needs no Bluetooth. Throws only RuntimeStopped,
    // as do the three below.
    void connectSimulated();
    void cancelConnectionAttempt();
    // As cancelConnectionAttempt(), for the glasses alone: the ring beside them keeps its link (or its search), and
    // is still brought back after a loss of Bluetooth.
    void cancelGlassesConnectionAttempt();
    void disconnect();
    void forget();
    // Asynchronous: completes with nothing, or with the device manager's unpair error.
    template <typename Token> auto unpair(Token&& token);

    // ---- display, dashboard and store-backed settings: asynchronous (errors reach the token), except the two
    // synchronous dashboard calls, which throw only RuntimeStopped

    template <typename Token>
    auto displayText(std::string text, std::int64_t x, std::int64_t y, std::int64_t size, Token&& token);
    template <typename Token> auto displayText(DisplayTextRequest request, Token&& token);
    template <typename Token> auto displayEvent(DisplayEventRequest request, Token&& token);
    template <typename Token> auto clearDisplay(Token&& token);
    template <typename Token> auto setDashboardContent(std::string content, Token&& token);
    void showDashboard();
    void showNotificationsPanel();
    template <typename Token> auto setBrightness(std::int64_t level, std::optional<bool> autoMode, Token&& token);
    template <typename Token> auto setAutoBrightness(bool enabled, Token&& token);
    template <typename Token> auto setDashboardPosition(std::int64_t height, std::int64_t depth, Token&& token);
    template <typename Token> auto setDashboardPosition(DashboardPositionRequest request, Token&& token);
    template <typename Token> auto setDashboardMenu(std::vector<DashboardMenuItem> items, Token&& token);
    template <typename Token> auto setCalendarEvents(std::vector<CalendarEvent> events, Token&& token);
    template <typename Token> auto setHeadUpAngle(std::int64_t angle, Token&& token);
    template <typename Token> auto setScreenDisabled(bool disabled, Token&& token);
    // An acknowledged settings command; completes with the glasses' acknowledgement.
    template <typename Token> auto setGalleryServerEnabled(bool enabled, Token&& token);

    // ---- native notifications (synchronous)

    // Throws NativeNotificationError: invalidDuration, notConnected, or the driver's own error.
    void configureNativeNotifications(const NativeNotificationConfig& config);
    // Throws only RuntimeStopped.
    NativeNotificationStatus getNativeNotificationStatus();

    // ---- firmware-manifest address for testing (behind VorlenBluetoothSDKDebug; synchronous, throwing as there)

    void setOtaVersionUrl(const std::string& url);
    std::string getOtaVersionUrl() const;

    // ---- acknowledged settings commands: asynchronous (errors reach the token), except the two legacy field-of-view
    // calls, which are synchronous and throw only RuntimeStopped

    template <typename Token>
    auto setTouchGestureDefaultBehaviorEnabled(TouchGesture gesture, bool enabled, Token&& token);
    template <typename Token> auto setGalleryModeEnabled(bool enabled, Token&& token);
    template <typename Token> auto setPhotoCaptureDefaults(PhotoCaptureDefaults defaults, Token&& token);
    template <typename Token> auto setVideoRecordingDefaults(VideoRecordingDefaults defaults, Token&& token);
    template <typename Token> auto setMaxVideoRecordingDuration(std::int64_t minutes, Token&& token);
    template <typename Token> auto setCameraFov(CameraFov fov, Token&& token);
    template <typename Token>
    auto setCameraFovOverride(std::string leaseId, CameraFov fov, std::int64_t ttlMs, Token&& token);
    template <typename Token> auto releaseCameraFovOverride(std::string leaseId, Token&& token);
    template <typename Token> auto setCameraTuningConfig(bool anrOn, bool gainOn, Token&& token);
    template <typename Token> auto setVoiceActivityDetectionEnabled(bool enabled, Token&& token);
    template <typename Token> auto setLoudnessGateEnabled(bool enabled, Token&& token);
    template <typename Token> auto setAutoPowerOffEnabled(bool enabled, Token&& token);
    CameraFovResult setLegacyCameraFov(const CameraFov& fov);
    void restoreLegacyCameraFov();

    // ---- microphone and media volume: the three setters are synchronous and throw only RuntimeStopped; the volume
    // calls are asynchronous ("invalid_volume_level" reaches the token)

    void setMicState(bool enabled, bool useGlassesMic, bool sendTranscript, bool sendLc3Data);
    void setPreferredMic(MicPreference preference);
    void setOwnAppAudioPlaying(bool playing);
    // The verdict on the glasses' microphone switch-off that the latest setMicState with `enabled` false sent: the
    // glasses' answer where their protocol has one, else the link's completion of the write; within 5 s. Ends at once
    // when nothing was sent (no glasses, no glasses microphone, or it was off). Errors "mic_off_refused",
    // "mic_off_not_written", "mic_off_link_lost" and "mic_off_timeout" reach the token.
    template <typename Token> auto waitForMicOff(Token&& token);
    template <typename Token> auto getGlassesMediaVolume(Token&& token);
    template <typename Token> auto setGlassesMediaVolume(std::int64_t level, Token&& token);

    // ---- camera, stream, video and LED: asynchronous (errors reach the token), except stopCameraWarmUp, which is
    // synchronous and throws "invalid_request" for a blank identifier

    template <typename Token> auto requestPhoto(PhotoRequest request, Token&& token);
    template <typename Token>
    auto warmUpCamera(std::optional<std::string> requestId, PhotoSize size, PhotoMode mode,
                      std::optional<double> exposureTimeNs, std::int64_t durationMs, std::optional<bool> zsl,
                      std::optional<bool> mfnr, Token&& token);
    void stopCameraWarmUp(const std::string& requestId);
    template <typename Token> auto queryGalleryStatus(Token&& token);
    template <typename Token> auto startStream(StreamRequest request, Token&& token);
    template <typename Token> auto stopStream(Token&& token);
    template <typename Token> auto rgbLedControl(RgbLedRequest request, Token&& token);
    template <typename Token> auto startVideoRecording(VideoRecordingRequest request, Token&& token);
    template <typename Token>
    auto stopVideoRecording(std::string requestId, std::optional<std::string> webhookUrl,
                            std::optional<std::string> authToken, Token&& token);
    template <typename Token> auto queryVideoRecordingStatus(std::string requestId, Token&& token);

    // ---- Wi-Fi, hotspot, version, firmware and other commands: the token takers are asynchronous (errors reach the
    // token); the rest are synchronous and throw only RuntimeStopped, but startAr99OtaFromFile and
    // sendAr99FactoryReset throw "glasses_not_connected" while no glasses are connected. getReleaseChangelogs reads
    // a built-in table: any thread, loop or not, throws nothing.

    template <typename Token> auto requestWifiScan(Token&& token);
    // Fails with "invalid_ssid" and sends nothing for an empty network name.
    template <typename Token> auto sendWifiCredentials(std::string ssid, std::string password, Token&& token);
    template <typename Token> auto forgetWifiNetwork(std::string ssid, Token&& token);
    template <typename Token> auto getSavedWifiNetworks(Token&& token);
    template <typename Token> auto setHotspotState(bool enabled, Token&& token);
    template <typename Token>
    auto setWifiAdbState(bool enabled, std::optional<std::string> expectedBluetoothMac, Token&& token);
    template <typename Token> auto setWifiAdbState(bool enabled, Token&& token);
    template <typename Token> auto requestVersionInfo(Token&& token);
    template <typename Token> auto checkForOtaUpdate(Token&& token);
    template <typename Token> auto sendOtaQueryStatus(Token&& token);
    template <typename Token> auto startOtaUpdate(Token&& token);
    // Fails with "invalid_ota_url" and sends nothing for an address that setOtaVersionUrl would refuse.
    template <typename Token> auto startOtaUpdate(std::string otaVersionUrl, Token&& token);
    template <typename Token> auto sendBesCrashReported(std::string incidentKey, std::string reportId, Token&& token);
    void setSystemTime(std::int64_t timestampMs);
    std::vector<ReleaseChangelog> getReleaseChangelogs(const std::optional<std::string>& fromVersion,
                                                       const std::optional<std::string>& toVersion) const;
    bool startAr99OtaFromFile(const std::string& path);
    void cancelAr99Ota();
    void sendAr99FactoryReset();
    void sendShutdown();
    void sendReboot();
    void sendIncidentId(const std::string& incidentId, const std::optional<std::string>& apiBaseUrl);

private:
    friend struct VorlenBluetoothSDKTestAccess;
    struct Private {};

public:
    explicit VorlenBluetoothSDK(Private, VorlenBluetoothSDKConfiguration configuration);

private:
    // ---- running work on the main loop

    // Runs `body(self)` (which gives an awaitable) on the main loop and completes the token with its outcome.
    template <typename Token, typename Body> auto spawnOnMain(Token&& token, Body body);
    // Calls `body(self)` in a later turn of the loop and keeps the facade alive while the operation runs.
    template <typename T, typename Body>
    static awaitable<T> startedLater(std::shared_ptr<VorlenBluetoothSDK> self, Body body);
    template <typename T> static awaitable<std::optional<T>> optionally(awaitable<T> op);
    template <typename T> static T placeholder();
    // Synchronous operations from other threads run on the main loop.
    template <typename F> static auto onMain(F&& f) { return Runtime::shared().runSync(std::forward<F>(f)); }

    // ---- construction steps and registrations

    void start();
    void handleBluetoothAvailability(ManagerState state);
    void handleUpdateNotice(const std::string& banner, const BluetoothSdkUpdateCheckResult& result);
    // Records a glasses reply time-out in usage analytics; holds the facade weakly.
    std::function<void(const std::string&)> requestTimeoutReporter() const;

    // ---- state delivery and events

    void dispatchStoreUpdate(const std::string& category, const Dictionary& values);
    void dispatchBridgeEvent(const std::string& name, const Dictionary& values);
    // Throws "glasses_not_connected" unless the glasses status says connected.
    void requireGlassesConnected(std::string_view operation) const;

    // ---- default device

    std::optional<Device> currentDefaultDevice() const;
    void clearDefaultDevice();
    void writeDefaultDeviceKeys(const std::optional<Device>& device);
    void finishDefaultDeviceApply(std::int64_t generation);

    // ---- scanning and connection

    void stopScan(ScanStopReason reason);
    // `failure`: why the scan could not go on, for the session's diagnostic callback.
    void finishScanSession(const std::string& sessionId, ScanStopReason reason, bool shouldStopScan,
                           const std::optional<ScanDiagnostic>& failure = std::nullopt);
    void emitScanResults(const std::vector<Device>& devices, const std::string& sessionId);
    void clearBluetoothRestoreIntent();
    void cancelOrDisconnect(const std::string& analyticsReason);
    awaitable<void> unpairImpl();

    // ---- display and settings bodies

    awaitable<void> displayTextImpl(DisplayTextRequest request);
    awaitable<void> displayEventImpl(DisplayEventRequest request);
    awaitable<void> clearDisplayImpl();
    awaitable<void> setDashboardContentImpl(std::string content);
    awaitable<void> setBrightnessImpl(std::int64_t level, std::optional<bool> autoMode);
    awaitable<void> setAutoBrightnessImpl(bool enabled);
    awaitable<void> setDashboardPositionImpl(std::int64_t height, std::int64_t depth);
    awaitable<void> setDashboardMenuImpl(std::vector<DashboardMenuItem> items);
    awaitable<void> setCalendarEventsImpl(std::vector<CalendarEvent> events);
    awaitable<void> setHeadUpAngleImpl(std::int64_t angle);
    awaitable<void> setScreenDisabledImpl(bool disabled);
    awaitable<SettingsAckEvent> setGalleryServerEnabledImpl(bool enabled);

    // ---- bodies of the acknowledged requests (defined in their own files)

    static bool isFailureStatus(const std::string& status);
    awaitable<SettingsAckEvent> setTouchGestureDefaultBehaviorEnabledImpl(TouchGesture gesture, bool enabled);
    awaitable<SettingsAckEvent> setGalleryModeEnabledImpl(bool enabled);
    awaitable<SettingsAckEvent> setPhotoCaptureDefaultsImpl(PhotoCaptureDefaults defaults);
    awaitable<SettingsAckEvent> setVideoRecordingDefaultsImpl(VideoRecordingDefaults defaults);
    awaitable<SettingsAckEvent> setMaxVideoRecordingDurationImpl(std::int64_t minutes);
    awaitable<CameraFovResult> setCameraFovImpl(CameraFov fov);
    awaitable<CameraFovResult> setCameraFovOverrideImpl(std::string leaseId, CameraFov fov, std::int64_t ttlMs);
    awaitable<SettingsAckEvent> releaseCameraFovOverrideImpl(std::string leaseId);
    awaitable<SettingsAckEvent> setCameraTuningConfigImpl(bool anrOn, bool gainOn);
    awaitable<void> setVoiceActivityDetectionEnabledImpl(bool enabled);
    awaitable<void> setLoudnessGateEnabledImpl(bool enabled);
    awaitable<void> setAutoPowerOffEnabledImpl(bool enabled);
    void applyMicState(bool sendPcmData, bool sendTranscript, bool sendLc3Data);
    awaitable<void> waitForMicOffImpl();
    awaitable<GlassesMediaVolumeGetResult> getGlassesMediaVolumeImpl();
    awaitable<GlassesMediaVolumeSetResult> setGlassesMediaVolumeImpl(std::int64_t level);
    awaitable<PhotoResponseEvent> requestPhotoImpl(PhotoRequest request);
    awaitable<CameraStatusEvent> warmUpCameraImpl(std::optional<std::string> requestId, PhotoSize size, PhotoMode mode,
                                                  std::optional<double> exposureTimeNs, std::int64_t durationMs,
                                                  std::optional<bool> zsl, std::optional<bool> mfnr);
    awaitable<GalleryStatusEvent> queryGalleryStatusImpl();
    awaitable<StreamStatusEvent> startStreamImpl(StreamRequest request);
    awaitable<StreamStatusEvent> stopStreamImpl();
    std::string glassesNetwork() const;
    awaitable<RgbLedControlResponseEvent> rgbLedControlImpl(RgbLedRequest request);
    awaitable<VideoRecordingStatusEvent> startVideoRecordingImpl(VideoRecordingRequest request);
    awaitable<VideoRecordingStatusEvent> stopVideoRecordingImpl(std::string requestId,
                                                                std::optional<std::string> webhookUrl,
                                                                std::optional<std::string> authToken);
    awaitable<VideoRecordingStatusEvent> queryVideoRecordingStatusImpl(std::string requestId);

    awaitable<std::vector<WifiScanResult>> requestWifiScanImpl();
    awaitable<WifiStatusEvent> sendWifiCredentialsImpl(std::string ssid, std::string password);
    awaitable<WifiForgetResult> forgetWifiNetworkImpl(std::string ssid);
    awaitable<SavedWifiNetworksResult> getSavedWifiNetworksImpl();
    awaitable<HotspotStatusEvent> setHotspotStateImpl(bool enabled);
    awaitable<void> setWifiAdbStateImpl(bool enabled, std::optional<std::string> expectedBluetoothMac);
    awaitable<VersionInfoResult> requestVersionInfoImpl();
    awaitable<bool> checkForOtaUpdateImpl();
    awaitable<OtaQueryResult> sendOtaQueryStatusImpl();
    awaitable<OtaStartAckEvent> startOtaUpdateImpl();
    awaitable<OtaStartAckEvent> startOtaUpdateWithUrlImpl(std::string otaVersionUrl);
    awaitable<void> sendBesCrashReportedImpl(std::string incidentKey, std::string reportId);
    static awaitable<std::vector<WifiScanResult>>
    runWifiScan(std::weak_ptr<VorlenBluetoothSDK> weak,
                std::shared_ptr<PendingResponse<std::vector<WifiScanResult>>> scan);
    static bool wifiStatusMatchesConnect(const WifiStatus& status, const std::string& ssid);
    // Each acts only while `request` is the one in flight.
    void dispatchWifiForgetIfReady(const std::shared_ptr<PendingResponse<WifiForgetResult>>& request);
    void dispatchSavedWifiNetworksIfReady(const std::shared_ptr<PendingResponse<SavedWifiNetworksResult>>& request);
    static awaitable<HotspotStatusEvent> runHotspotRequest(std::weak_ptr<VorlenBluetoothSDK> weak,
                                                           std::shared_ptr<SharedTask<HotspotStatusEvent>> previous,
                                                           bool enabled);
    static bool hotspotStatusMatches(const HotspotStatus& status, bool enabled);
    void logVersionInfoRequest(const std::string& requestId, double startedAt, const std::string& stage) const;
    void logVersionInfoRequest(const std::string& requestId, double startedAt, const std::string& stage,
                               const Dictionary& extra) const;
    awaitable<GlassesStatus> getFreshGlassesStatus();
    std::string resolveOtaVersionUrl(const GlassesStatus& status) const;
    awaitable<GlassesStatus> waitForOtaManifestStatus(GlassesStatus status, const OtaManifest& manifest);
    awaitable<GlassesStatus> waitForGlassesStatus(std::int64_t timeoutMs,
                                                  std::function<bool(const GlassesStatus&)> isReady);
    awaitable<OtaStartAckEvent> startOtaCommand(std::optional<std::string> otaVersionUrl);
    static bool isLegacyAsgOtaStartBuild(const std::string& buildNumber);
    // The firmware-update replies ("ota_start_ack", "ota_status") settle pendingOtaStart and pendingOtaQuery inside
    // the event dispatch itself, as its table says; no handler of their own is called.

    // ---- hooks of the acknowledged requests (defined in their own files)

    // Closing, Bluetooth power loss and restore.
    void handleBluetoothUnavailable();
    void handleBluetoothRestored();
    void cancelActiveScanSessions(ScanStopReason reason, const std::optional<ScanDiagnostic>& failure = std::nullopt);
    void clearBluetoothDiscoveryState();
    void disconnectActiveConnections();
    // Store-update, scan-result and default-device dispatch. The microphone usage of a store change runs inside
    // dispatchStoreUpdate, the end of a default-device write is finishDefaultDeviceApply, and the phone's Bluetooth
    // is read through sdk/PhoneBluetooth.hpp (the Bluetooth layer's headers clash with the value types).
    void dispatchDefaultDeviceChanged();
    void dispatchDiscoveredDevices(const std::optional<Dictionary>& searchResults);
    void dispatchScanResults(const std::optional<Dictionary>& searchResults);
    std::optional<ScanDiagnostic> scanDiagnostic(DeviceModel model);
    // The acknowledged settings command: registers, sends, waits and updates the store.
    awaitable<SettingsAckEvent> performSettingsCommand(std::string setting,
                                                       std::function<void(const SettingsAckEvent&)> updateStore,
                                                       std::function<void(const std::string&)> send);
    // Reply handlers: each settles the waiting request that the reply answers, if any.
    void handlePhotoResponseForRequests(const PhotoResponseEvent& event);
    // A photo request given up: the glasses' driver keeps nothing of what still comes for it.
    void abandonPhotoRequest(const std::string& requestId);
    // Whether the event answers a request that already had its verdict; it is then dropped with a log line.
    bool isLatePhotoResponse(const PhotoResponseEvent& event);
    // A given-up stream start the glasses begin anyway is stopped there.
    void stopLateStreamStart(const StreamStatusEvent& event);
    void handleCameraStatusForRequests(const CameraStatusEvent& event);
    void handleVideoRecordingStatusForRequests(const VideoRecordingStatusEvent& event);
    // Whether the status answers a video command that already had its verdict; it then settles no request.
    bool isLateVideoRecordingStatus(const VideoRecordingStatusEvent& event);
    void handleMediaUploadForRequests(const MediaUploadEvent& event);
    void handleRgbLedResponseForRequests(const RgbLedControlResponseEvent& event);
    // Whether the answer is of an LED command that already had its verdict; it is then dropped with a log line.
    bool isLateRgbLedResponse(const RgbLedControlResponseEvent& event);
    // Whether an acknowledgement or a refusal is owed to an update start that already had its verdict; it then
    // settles no newer start, and `logLine` is logged.
    bool isLateOtaStartAnswer(const char* logLine);
    void handleSettingsAckForRequests(const SettingsAckEvent& event);
    void handleStreamStatusForRequests(const StreamStatusEvent& event);
    void recordStreamStatus(const StreamStatusEvent& event);
    void handleHotspotStatusForRequests(const HotspotStatusEvent& event);
    void handleHotspotErrorForRequests(const HotspotErrorEvent& event);
    // `refusedSsid`: the network a refusal names, when it names one.
    void handleWifiStatusForRequests(const WifiStatusEvent& event,
                                     const std::optional<std::string>& refusedSsid = std::nullopt);
    void handleWifiForgetResultForRequests(const Dictionary& values);
    void handleSavedWifiNetworksForRequests(const Dictionary& values);
    void handleCorrelatedWifiScanChunk(const std::string& scanId, const std::vector<WifiScanResult>& results,
                                       bool scanComplete);
    void updateWifiScanLatestResults(const std::vector<WifiScanResult>& results);
    void handleWifiScanResultsForRequests(const std::vector<WifiScanResult>& results);
    void applyWifiProtocolCapabilities(const Dictionary& values);
    void handleVersionInfoForRequest(const Dictionary& values);
    void resetWifiProtocolSession(const std::string& sessionId, const std::string& code);
    // The crash-report acknowledgement waiters: settle by an acknowledgement, or reject all.
    void onBesCrashReportedAck(const Dictionary& values);
    void rejectAllBesCrashReports(const BluetoothSdkError& error);

    // ---- stored fields (main loop only), defined with the sources

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Debug entry points: the firmware-manifest address of one facade. Defined with the display operations; they run the
// facade's setOtaVersionUrl / getOtaVersionUrl on the main loop (synchronous: any thread, RuntimeStopped when the
// loop is not running).
struct VorlenBluetoothSDKDebug {
    VorlenBluetoothSDKDebug() = delete;
    // Throws "invalid_ota_url" and leaves the address unchanged when it is no http(s) address.
    static void setOtaVersionUrl(const std::string& url, VorlenBluetoothSDK& sdk);
    // Throws "ota_manifest_unconfigured" when neither a configured nor a built-in address exists.
    static std::string getOtaVersionUrl(VorlenBluetoothSDK& sdk);
};

} // namespace vorlen
