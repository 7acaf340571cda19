#pragma once

#include "vorlen/audio/DeviceManagerLink.hpp"
#include "vorlen/manager/ManagerSettings.hpp"
#include "vorlen/manager/connection/DeviceConnection.hpp"
#include "vorlen/manager/display/DisplayTypes.hpp"
#include "vorlen/manager/display/DisplayViews.hpp"
#include "vorlen/manager/microphone/GlassesMicAudio.hpp"
#include "vorlen/manager/microphone/MicrophoneSourceSelector.hpp"
#include "vorlen/manager/routing/CommandRouter.hpp"
#include "vorlen/manager/seam/ControllerManager.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/types/MicPcmEvent.hpp"
#include "vorlen/types/PhotoRequest.hpp"
#include "vorlen/types/PhotoSize.hpp"
#include "vorlen/types/TouchGesture.hpp"
#include "vorlen/utils/StoreEffects.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// The kit's one device manager: holds the active glasses driver and the ring controller, creates them by model
// name, routes the facade's commands to them and reacts when the glasses become ready or go away. The work is done
// by its parts (connection, router, microphone, display); an operation here keeps the name callers know and hands
// over to its part, while the facade and the parts reach one another through the accessors. Its store-backed
// properties are those of ManagerSettings. Main-loop state: every member is used on the main loop; work that
// arrives on other threads (phone microphone PCM, interruption notices) is posted to it.
class DeviceManager : public ManagerSettings,
                      public StoreDeviceManager,
                      public DeviceManagerLink,
                      public std::enable_shared_from_this<DeviceManager> {
public:
    using Dictionary = nlohmann::json;

    // Created on first use, from any thread, exactly once until resetShared().
    static std::shared_ptr<DeviceManager> shared();
    static std::shared_ptr<DeviceManager> getInstance() { return shared(); }
    // Drops the instance (tests); the next shared() builds a fresh one.
    static void resetShared();

    ~DeviceManager() override;
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // ---- the active driver, the ring and the manager's parts

    // The one active glasses driver, null while there is none.
    const std::shared_ptr<SGCManager>& sgc() const { return connection_->driver(); }
    // Puts a driver in place as it is, with no surrounding work (a test's stand-in); the one it replaces is let
    // go as the lifetime rule of DriverHost says.
    void setSgc(std::shared_ptr<SGCManager> driver) { connection_->setDriver(std::move(driver)); }
    // The ring controller, null while there is none; set the same way as the driver.
    const std::shared_ptr<ControllerManager>& controller() const { return connection_->controller(); }
    void setController(std::shared_ptr<ControllerManager> ring) { connection_->setController(std::move(ring)); }
    // The host every driver this manager creates is given; it holds the manager weakly.
    const DriverHostPtr& driverHost() const { return host_; }
    // The parts that carry the manager's operations out; the facade reaches them through these.
    DeviceConnection& connection() { return *connection_; }
    CommandRouter& router() { return *router_; }
    GlassesMicAudio& micAudio() { return *micAudio_; }
    // The microphone source selection (with the audio-route observer); null once the manager was retired.
    MicrophoneSourceSelector* micSelector() const { return micSelector_.get(); }
    DisplayViews& display() { return *display_; }

    // ---- driver creation, scanning and connection

    void initSGC(const std::string& wearable) override;
    void initController(const std::string& controllerModel);
    void connectDefault(bool requiresAncs = true);
    void connectDefaultController();
    void connectByName(const std::string& name, bool requiresAncs = true);
    void connectDevice(const std::string& model, const std::string& deviceName);
    void connectSimulated();
    void disconnect(bool clearPendingConnection = true);
    void disconnectController();
    // Single flight; throws DomainError in the domain the model's unpair reset names (1: already running, 2: glasses
    // changed meanwhile).
    awaitable<void> unpair();
    void forget();
    void forgetController();
    void findCompatibleDevices(const std::string& model);
    void stopScan();
    void cleanup();

    // ---- readiness and disconnection

    void handleDeviceReady() override;
    void handleDeviceDisconnected() override;
    void handleControllerReady() override;
    void handleControllerDisconnected() override;

    // ---- command routing

    void showDashboard();
    void showNotificationsPanel();
    void ping();
    void dbg1();
    void dbg2();
    void queryWearState();
    void setWearReporting(bool enabled);
    void setWearTuning(std::int64_t intervalMs, std::int64_t count, std::int64_t majority);
    void requestWearTuning();
    void resetWearTuning();
    void startStream(const Dictionary& message);
    void stopStream();
    void keepStreamAlive(const Dictionary& message);
    void requestWifiScan(const std::optional<std::string>& scanId);
    bool requestSavedWifiNetworks(const std::string& requestId, const std::string& sid);
    void sendIncidentId(const std::string& incidentId, const std::optional<std::string>& apiBaseUrl);
    void sendBesCrashReported(const std::string& incidentKey, const std::string& reportId);
    void sendWifiCredentials(const std::string& ssid, const std::string& password);
    bool forgetWifiNetwork(const std::string& ssid, const std::optional<std::string>& requestId,
                           const std::optional<std::string>& sid);
    void setHotspotState(bool enabled);
    void setWifiAdbState(bool enabled, const std::optional<std::string>& expectedBluetoothMac);
    void setWifiAdbState(bool enabled);
    void setSystemTime(std::int64_t millisSince1970);
    void queryGalleryStatus();
    void sendOtaStart(const std::optional<std::string>& otaVersionUrl);
    void sendOtaQueryStatus();
    bool startAr99OtaFromFile(const std::string& path);
    void cancelAr99Ota();
    void sendAr99FactoryReset();
    void sendGalleryServerEnabled(const std::string& requestId, bool enabled);
    void sendTouchGestureDefaultBehaviorEnabled(const std::string& requestId, TouchGesture gesture, bool enabled);
    void sendGalleryMode(const std::string& requestId, bool enabled);
    void sendButtonPhotoSettings(const std::string& requestId, const std::string& size);
    void sendButtonPhotoSettings(const std::string& requestId, const PhotoCaptureDefaults& settings);
    void sendButtonVideoRecordingSettings(const std::string& requestId, std::int64_t width, std::int64_t height,
                                          std::int64_t fps);
    void sendButtonMaxRecordingTime(const std::string& requestId, std::int64_t minutes);
    void sendCameraFovSetting(const std::string& requestId, std::int64_t fov, std::int64_t roiPosition);
    void sendLegacyCameraFovSetting(std::int64_t fov, std::int64_t roiPosition);
    void restoreLegacyCameraFovSetting();
    void sendCameraFovOverride(const std::string& requestId, const std::string& leaseId, std::int64_t fov,
                               std::int64_t roiPosition, std::int64_t ttlMs);
    void releaseCameraFovOverride(const std::string& requestId, const std::string& leaseId);
    void sendCameraTuningConfig(const std::string& requestId, bool anrOn, bool gainOn);
    void warmUpCamera(const std::string& requestId, PhotoSize size, PhotoMode mode,
                      std::optional<double> exposureTimeNs, std::int64_t durationMs, std::optional<bool> zsl,
                      std::optional<bool> mfnr);
    void stopCameraWarmUp(const std::string& requestId);
    void requestVersionInfo(const std::optional<std::string>& requestId);
    void sendShutdown();
    void sendReboot();
    void startVideoRecording(const std::string& requestId, bool save, bool sound, std::int64_t width = 0,
                             std::int64_t height = 0, std::int64_t fps = 0, std::int64_t maxRecordingTimeMinutes = 0);
    void queryVideoRecordingStatus(const std::string& requestId);
    void stopVideoRecording(const std::string& requestId, const std::optional<std::string>& webhookUrl,
                            const std::optional<std::string>& authToken);
    void rgbLedControl(const std::string& requestId, const std::optional<std::string>& packageName,
                       const std::string& action, const std::optional<std::string>& color, std::int64_t onDurationMs,
                       std::int64_t offDurationMs, std::int64_t count);
    // Throw DomainError "DeviceManager" 100 "unsupported_device" unless the camera glasses are active.
    awaitable<Dictionary> getGlassesMediaVolume();
    awaitable<Dictionary> setGlassesMediaVolume(std::int64_t level);
    void requestPhoto(const PhotoRequest& request);

    // ---- microphone source selection and glasses microphone audio

    void setMicState() override;
    void updateMicState();
    void setOnboardMicEnabled(bool enabled);
    void checkCurrentAudioDevice() override;
    bool isSttModelLoaded(const std::string& modelName) const;
    awaitable<bool> restartTranscriber();
    awaitable<std::optional<std::string>> finishTranscription();
    void handleGlassesMicData(std::span<const std::uint8_t> lc3, std::int64_t frameSize = 20,
                              std::optional<std::int64_t> sequenceNumber = std::nullopt);
    void reportGlassesAudioActivity();
    MicHealth micHealth() const;
    void checkAndReinitGlassesMic();
    // Phone microphone entry points, callable from any thread; they continue on the main loop.
    void handlePcm(std::span<const std::uint8_t> pcm) override;
    void onInterruption(bool began) override;

    // ---- display views, text, events and scenes

    std::vector<ViewState>& viewStates();
    std::vector<std::optional<SceneFrame>>& sceneStates();
    std::string parsePlaceholders(std::string_view text) const;
    // Callable from any thread; the rendering runs later on the main loop.
    void sendCurrentState() override;
    void displayText(const Dictionary& request);
    awaitable<void> setDashboardContent(std::string content);
    void displayEvent(const Dictionary& event);

    // ---- store side effects

    std::shared_ptr<StoreGlassesDriver> currentDriver() override { return sgc(); }

private:
    DeviceManager();
    void start();
    // The boot banner; nothing in the kit starts it.
    void playStartupSequence();

    // Declared first, so that the drivers are destroyed before it.
    std::unique_ptr<MicrophoneSourceSelector> micSelector_;
    std::unique_ptr<DeviceConnection> connection_;
    DriverHostPtr host_;
    std::unique_ptr<CommandRouter> router_;
    // The display views and scenes, and the glasses microphone audio (with the LC3 codec, the health watchdog and
    // its 10-second timer).
    std::shared_ptr<DisplayViews> display_;
    std::unique_ptr<GlassesMicAudio> micAudio_;

    // Lets go of the timers, the microphone parts and the pending work of a manager that was replaced.
    static void retire(const std::shared_ptr<DeviceManager>& old);
};

} // namespace vorlen
