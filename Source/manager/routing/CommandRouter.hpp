#pragma once

#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/types/PhotoRequest.hpp"
#include "vorlen/types/PhotoSize.hpp"
#include "vorlen/types/TouchGesture.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlen {

// The device manager's command routing: each command goes to the capability of the active driver that carries it,
// with the manager's log lines, and a driver without that capability gets the documented answer (nothing, a log
// line or the command's error). Reads the driver afresh at every command. Main loop only.
class CommandRouter {
public:
    using Dictionary = nlohmann::json;
    using DriverSource = std::function<std::shared_ptr<SGCManager>()>;
    // The host the drivers are given, which keeps what belongs to the glasses beyond any one driver.
    using HostSource = std::function<DriverHostPtr()>;

    explicit CommandRouter(DriverSource driver, HostSource host = {})
        : driver_(std::move(driver)), host_(std::move(host))
    {
    }

    // Sets the glasses' clock, or logs that the driver cannot.
    static void sendSystemTime(SGCManager& driver, std::int64_t millisSince1970);

    void showDashboard();
    void showNotificationsPanel();
    void ping();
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
    void requestWifiStatus();
    bool forgetWifiNetwork(const std::string& ssid, const std::optional<std::string>& requestId,
                           const std::optional<std::string>& sid);
    void setHotspotState(bool enabled);
    void setWifiAdbState(bool enabled, const std::optional<std::string>& expectedBluetoothMac);
    void setWifiAdbState(bool enabled);
    void setSystemTime(std::int64_t millisSince1970);
    void queryGalleryStatus();
    void sendOtaStart(const std::optional<std::string>& otaVersionUrl);
    void sendOtaQueryStatus();
    // A firmware file and the factory reset: only the AR99 glasses have them; others get "unsupported_device".
    bool startOtaFromFile(const std::string& path);
    // Also an update the host keeps while no driver of its glasses is active (paused after they were let go).
    void cancelOtaFromFile();
    void sendFactoryReset();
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
    void startVideoRecording(const std::string& requestId, bool save, bool sound, std::int64_t width,
                             std::int64_t height, std::int64_t fps, std::int64_t maxRecordingTimeMinutes);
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
    void abandonPhotoRequest(const std::string& requestId);

private:
    DriverSource driver_;
    HostSource host_;

    std::shared_ptr<SGCManager> active() const { return driver_(); }
    // The camera controls of the active driver; throws "unsupported_device" without them.
    std::shared_ptr<CameraControlCapability> liveSgc() const;
};

} // namespace vorlen
