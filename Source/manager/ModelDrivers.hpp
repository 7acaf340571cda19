#pragma once

#include "vorlen/manager/SGCManager.hpp"
#include "vorlen/types/PhotoSize.hpp"
#include "vorlen/types/TouchGesture.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace vorlen {

// What the device manager asks of the drivers of single models beyond the
// protocol. The drivers live in libraries above this one and derive from these;
// the manager tests its current driver with dynamic_cast.

// The camera glasses (VorlenLive).
class LiveGlassesDriver : public SGCManager {
public:
    // Exactly one call: the reply dictionary with a null error, or an error.
    using VolumeCompletion = std::function<void(nlohmann::json result, std::exception_ptr error)>;

    using SGCManager::requestVersionInfo;
    using SGCManager::sendButtonMaxRecordingTime;
    using SGCManager::sendButtonPhotoSettings;
    using SGCManager::sendButtonVideoRecordingSettings;
    using SGCManager::sendCameraFovSetting;
    using SGCManager::sendGalleryMode;
    using SGCManager::sendWifiAdbState;

    virtual void setRequiresAncs(bool requiresAncs) = 0;
    // True once the link has been shut down for good; such a driver refuses to connect.
    virtual bool isManagerKilled() const = 0;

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
    // Throws BluetoothSdkError when the address is not that of the connected glasses.
    virtual void sendWifiAdbState(bool enabled, const std::string& expectedBluetoothMac) = 0;
    virtual void requestVersionInfo(const std::optional<std::string>& requestId) = 0;
    virtual void getGlassesMediaVolume(VolumeCompletion completion) = 0;
    virtual void setGlassesMediaVolume(std::int64_t level, VolumeCompletion completion) = 0;

protected:
    using SGCManager::SGCManager;
};

// The camera glasses' pairing record, which outlives any one driver. The
// camera-glasses library fills these in its DriverFactory registration; unset
// ones do nothing.
struct LivePairingHooks {
    std::function<bool()> isRejected;
    std::function<bool()> isPaused;
    // The record's forget step, applied whatever the model.
    std::function<void()> forgetPairing;
    // Forgets the saved camera glasses (VorlenLive.clearSavedPeripheral).
    std::function<void()> clearSavedPeripheral;
};

// The NIMO glasses.
class NimoDriver : public SGCManager {
public:
    // The completion runs once, with whether the glasses acknowledged the reset.
    virtual void resetForUnpair(std::function<void(bool acknowledged)> onResult) = 0;

protected:
    using SGCManager::SGCManager;
};

// The AR99 glasses.
class Ar99Driver : public SGCManager {
public:
    virtual bool startOtaFromFile(const std::string& path) = 0;
    virtual void cancelAr99Ota() = 0;
    virtual void sendFactoryReset() = 0;

protected:
    using SGCManager::SGCManager;
};

} // namespace vorlen
