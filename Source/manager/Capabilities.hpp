#pragma once

#include "vorlen/types/PhotoSize.hpp"
#include "vorlen/types/TouchGesture.hpp"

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
// never implements a family it does not have.

// Joining and scanning Wi-Fi networks. Without it nothing is sent.
class WifiCapability {
public:
    virtual ~WifiCapability() = default;
    virtual void requestWifiScan(const std::optional<std::string>& scanId) = 0;
    virtual void sendWifiCredentials(const std::string& ssid, const std::string& password) = 0;
    virtual void forgetWifiNetwork(const std::string& ssid) = 0;
};

// Wi-Fi debugging of the connected glasses, checked against their address.
// Without it the check fails as "glasses_not_connected".
class WifiDebugCapability {
public:
    virtual ~WifiDebugCapability() = default;
    // Throws BluetoothSdkError when the address is not that of the connected glasses.
    virtual void sendWifiAdbState(bool enabled, const std::string& expectedBluetoothMac) = 0;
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

// The microphone tuning in force and its level reports. Without it nothing is
// sent.
class MicTuningCapability {
public:
    virtual ~MicTuningCapability() = default;
    virtual void requestMicTuningState() = 0;
    virtual void setMicRmsTelemetry(bool enabled) = 0;
};

// A reset the glasses acknowledge before they are forgotten. Without it the
// glasses are forgotten at once.
class UnpairResetCapability {
public:
    virtual ~UnpairResetCapability() = default;
    // The completion runs once, with whether the glasses acknowledged the reset.
    virtual void resetForUnpair(std::function<void(bool acknowledged)> onResult) = 0;
};

} // namespace vorlen
