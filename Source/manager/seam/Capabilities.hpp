#pragma once

#include "vorlen/manager/seam/NativeNotification.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/types/PhotoRequest.hpp"
#include "vorlen/types/PhotoSize.hpp"
#include "vorlen/types/TouchGesture.hpp"
#include "vorlen/utils/StoreEffects.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace vorlen {

// The families of commands a model may or may not have. A driver declares the
// ones it has by deriving from them beside SGCManager; the device manager asks
// the active driver for one with capability<T>() and, when the driver lacks it,
// answers as a model without the feature does (see each family). A driver
// never implements a family it does not have. The families of settings the
// store pushes are beside StoreGlassesDriver (StoreEffects.hpp).

// Joining and scanning Wi-Fi networks. Without it nothing is sent.
class WifiCapability {
public:
    virtual ~WifiCapability() = default;
    virtual void requestWifiScan(const std::optional<std::string>& scanId) = 0;
    virtual void sendWifiCredentials(const std::string& ssid, const std::string& password) = 0;
    virtual void forgetWifiNetwork(const std::string& ssid) = 0;
    // Asks where the glasses are joined; they answer with their Wi-Fi status. Glasses that cannot be asked send
    // nothing.
    virtual void requestWifiStatus() {}
};

// The networks the glasses have saved. Without it nothing is sent and both
// answer false.
class SavedWifiNetworksCapability {
public:
    virtual ~SavedWifiNetworksCapability() = default;
    // False when nothing was sent.
    virtual bool requestSavedWifiNetworks(const std::string& requestId, const std::string& sid) = 0;
    // False when nothing was sent.
    virtual bool forgetWifiNetwork(const std::string& ssid, const std::optional<std::string>& requestId,
                                   const std::optional<std::string>& sid) = 0;
};

// Wi-Fi debugging of the glasses. Without it the check against an address
// fails as "glasses_not_connected" and the plain switch logs
// "SGC: sendWifiAdbState not supported".
class WifiDebugCapability {
public:
    virtual ~WifiDebugCapability() = default;
    // Throws BluetoothSdkError when the address is not that of the connected glasses.
    virtual void sendWifiAdbState(bool enabled, const std::string& expectedBluetoothMac) = 0;
    virtual void sendWifiAdbState(bool enabled) = 0;
};

// The glasses' clock. Without it the device manager logs
// "SGC: sendSetSystemTime not supported".
class SystemTimeCapability {
public:
    virtual ~SystemTimeCapability() = default;
    virtual void sendSetSystemTime(std::int64_t millisSince1970) = 0;
};

// The glasses' own hotspot. Without it nothing is sent.
class HotspotCapability {
public:
    virtual ~HotspotCapability() = default;
    virtual void sendHotspotState(bool enabled) = 0;
};

// A firmware update the glasses fetch themselves. Without it nothing is sent.
class FirmwareUpdateCapability {
public:
    virtual ~FirmwareUpdateCapability() = default;
    virtual void sendOtaStart(const std::optional<std::string>& otaVersionUrl) = 0;
};

// Progress of that update on request. Without it nothing is sent.
class FirmwareStatusCapability {
public:
    virtual ~FirmwareStatusCapability() = default;
    virtual void sendOtaQueryStatus() = 0;
};

// A firmware update the phone writes from a file. Without it the start is
// refused as "unsupported_device" and a cancel does nothing.
class FirmwareFileCapability {
public:
    virtual ~FirmwareFileCapability() = default;
    virtual bool startOtaFromFile(const std::string& path) = 0;
    virtual void cancelAr99Ota() = 0;
};

// Without it the reset is refused as "unsupported_device".
class FactoryResetCapability {
public:
    virtual ~FactoryResetCapability() = default;
    virtual void sendFactoryReset() = 0;
};

// The state of the glasses' media gallery. Without it nothing is sent.
class GalleryStatusCapability {
public:
    virtual ~GalleryStatusCapability() = default;
    virtual void queryGalleryStatus() = 0;
};

// The camera, its button, gallery and touch settings, sent with a request
// identifier. Without it every command is refused as "unsupported_device".
class CameraControlCapability {
public:
    virtual ~CameraControlCapability() = default;
    virtual void warmUpCamera(const std::string& requestId, PhotoSize size, PhotoMode mode,
                              std::optional<double> exposureTimeNs, std::int64_t durationMs, std::optional<bool> zsl,
                              std::optional<bool> mfnr) = 0;
    virtual void stopCameraWarmUp(const std::string& requestId) = 0;
    virtual void sendGalleryServerEnabled(const std::string& requestId, bool enabled) = 0;
    // May throw BluetoothSdkError.
    virtual void sendTouchGestureDefaultBehaviorEnabled(const std::string& requestId, TouchGesture gesture,
                                                        bool enabled) = 0;
    virtual void sendGalleryMode(const std::string& requestId, bool active) = 0;
    virtual void sendButtonPhotoSettings(const std::string& requestId, const PhotoCaptureDefaults& settings) = 0;
    virtual void sendButtonVideoRecordingSettings(const std::string& requestId, std::int64_t width, std::int64_t height,
                                                  std::int64_t fps) = 0;
    virtual void sendButtonMaxRecordingTime(const std::string& requestId, std::int64_t minutes) = 0;
    virtual void sendCameraFovSetting(const std::optional<std::string>& requestId, std::int64_t fov,
                                      std::int64_t roiPosition) = 0;
    virtual void sendCameraFovOverride(const std::string& requestId, const std::string& leaseId, std::int64_t fov,
                                       std::int64_t roiPosition, std::int64_t ttlMs) = 0;
    virtual void releaseCameraFovOverride(const std::string& requestId, const std::string& leaseId) = 0;
    virtual void sendCameraTuningConfig(const std::string& requestId, bool anrOn, bool gainOn) = 0;
};

// The glasses' media volume. Without it both requests fail with the
// "DeviceManager" error 100.
class MediaVolumeCapability {
public:
    // Exactly one call: the reply dictionary with a null error, or an error.
    using VolumeCompletion = std::function<void(nlohmann::json result, std::exception_ptr error)>;

    virtual ~MediaVolumeCapability() = default;
    virtual void getGlassesMediaVolume(VolumeCompletion completion) = 0;
    virtual void setGlassesMediaVolume(std::int64_t level, VolumeCompletion completion) = 0;
};

// Still photos on request. Without it nothing is sent.
class PhotoCapability {
public:
    virtual ~PhotoCapability() = default;
    virtual void requestPhoto(const PhotoRequest& request) = 0;
    // The host stopped waiting for the photo (time-out, cancel, the kit closed): what still arrives for it is neither
    // saved nor uploaded. Glasses that keep nothing of a request need nothing here.
    virtual void abandonPhotoRequest(const std::string& /*requestId*/) {}
};

// A live stream from the glasses' camera. Without it nothing is sent.
class StreamCapability {
public:
    virtual ~StreamCapability() = default;
    virtual void startStream(const nlohmann::json& message) = 0;
    virtual void stopStream() = 0;
    // A stream that needs no keep-alive ignores it.
    virtual void sendStreamKeepAlive(const nlohmann::json&) {}
    // Tells a host that came late that the stream control is ready; most streams have nothing to replay.
    virtual void replayStreamControlReady() {}
};

// Video recording on the glasses. Without it nothing is sent, and a status
// query logs "SGC: queryVideoRecordingStatus operation not supported".
class VideoRecordingCapability {
public:
    virtual ~VideoRecordingCapability() = default;
    virtual void startVideoRecording(const std::string& requestId, bool save, bool sound) = 0;
    virtual void stopVideoRecording(const std::string& requestId) = 0;
    // Without its own form, the size, rate and time limit are dropped.
    virtual void startVideoRecording(const std::string& requestId, bool save, bool sound, std::int64_t width,
                                     std::int64_t height, std::int64_t fps, std::int64_t maxRecordingTimeMinutes);
    // Without its own form, the upload address and token are dropped.
    virtual void stopVideoRecording(const std::string& requestId, const std::optional<std::string>& webhookUrl,
                                    const std::optional<std::string>& authToken);
    // Without its own form it logs "SGC: queryVideoRecordingStatus operation not supported".
    virtual void queryVideoRecordingStatus(const std::string& requestId);
};

// The RGB LED. A model without an LED that still answers the host says so
// itself; without the family nothing is sent and nothing answered.
class RgbLedCapability {
public:
    virtual ~RgbLedCapability() = default;
    virtual void sendRgbLedControl(const std::string& requestId, const std::optional<std::string>& packageName,
                                   const std::string& action, const std::optional<std::string>& color,
                                   std::int64_t onDurationMs, std::int64_t offDurationMs, std::int64_t count) = 0;
};

// Without it nothing is sent.
class SilentModeCapability {
public:
    virtual ~SilentModeCapability() = default;
    virtual void setSilentMode(bool enabled) = 0;
};

// Without it nothing is sent.
class ShutdownCapability {
public:
    virtual ~ShutdownCapability() = default;
    virtual void sendShutdown() = 0;
};

// Without it nothing is sent.
class RebootCapability {
public:
    virtual ~RebootCapability() = default;
    virtual void sendReboot() = 0;
};

// The glasses' own notification display, fed by the phone's notification
// service. Without it a configuration is refused as unsupported, the status is
// NativeNotificationStatus::unavailable() and the panel is not shown.
class NativeNotificationCapability {
public:
    virtual ~NativeNotificationCapability() = default;
    // Throws NativeNotificationError.
    virtual void configureNativeNotifications(const NativeNotificationConfig& config) = 0;
    virtual NativeNotificationStatus getNativeNotificationStatus() = 0;
    virtual awaitable<void> showNotificationsPanel() = 0;
};

// Log uploads the glasses make for an incident. Without it nothing is sent.
class IncidentLogCapability {
public:
    virtual ~IncidentLogCapability() = default;
    // May throw.
    virtual void sendIncidentId(const std::string& incidentId, const std::optional<std::string>& apiBaseUrl) = 0;
};

// Crash reports of the glasses' audio chip. Without it the report is refused
// as "unsupported_device".
class BesCrashReportCapability {
public:
    virtual ~BesCrashReportCapability() = default;
    virtual void sendBesCrashReported(const std::string& incidentKey, const std::string& reportId) = 0;
};

// Version information answered under the caller's request identifier. Without
// it the driver's plain requestVersionInfo() is asked.
class TrackedVersionInfoCapability {
public:
    virtual ~TrackedVersionInfoCapability() = default;
    virtual void requestVersionInfo(const std::optional<std::string>& requestId) = 0;
};

// A link that may need the phone's notification service and can be shut down
// for good. Without it a connection goes ahead as for any model.
class ConnectionPolicyCapability {
public:
    virtual ~ConnectionPolicyCapability() = default;
    virtual void setRequiresAncs(bool requiresAncs) = 0;
    // True once the link has been shut down for good; such a driver refuses to connect.
    virtual bool isManagerKilled() const = 0;
};

// Whether the glasses are worn, and how they decide it. Without it nothing is
// sent.
class WearDetectionCapability {
public:
    virtual ~WearDetectionCapability() = default;
    virtual void queryWearState() = 0;
    virtual void setWearReporting(bool enabled) = 0;
    virtual void setWearTuning(std::int64_t intervalMs, std::int64_t count, std::int64_t majority) = 0;
    virtual void requestWearTuning() = 0;
    virtual void resetWearTuning() = 0;
};

// A reset the glasses acknowledge before they are forgotten. Without it the
// glasses are forgotten at once.
class UnpairResetCapability {
public:
    virtual ~UnpairResetCapability() = default;
    // The completion runs once, with whether the glasses acknowledged the reset.
    virtual void resetForUnpair(std::function<void(bool acknowledged)> onResult) = 0;
    // The domain of the device manager's unpair errors where no reset names one of its own.
    static constexpr const char* defaultErrorDomain = "NimoUnpair";
    // The error domain of an unpair refused while this reset runs (a second unpair) or after it (other glasses).
    virtual std::string unpairErrorDomain() const { return defaultErrorDomain; }
};

} // namespace vorlen
