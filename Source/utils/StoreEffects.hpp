#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace vorlen {

// What the store's side effects need of every glasses driver. The driver
// protocol of the device manager implements it, so this library needs nothing
// of the manager's. Settings only some models take are the families below; the
// store asks the driver for one and, when the driver lacks it, sends nothing
// (see each family).
class StoreGlassesDriver {
public:
    virtual ~StoreGlassesDriver() = default;

    virtual bool publishesAudioSetup() const = 0;
    virtual bool showBrightnessConfirmation() const = 0;

    virtual void setBrightness(std::int64_t level, bool autoMode) = 0;
    virtual awaitable<void> sendTextWall(std::string text) = 0;
    virtual void clearDisplay() = 0;
    virtual void exit() = 0;
    virtual void setHeadUpAngle(std::int64_t angle) = 0;
    virtual void setDashboardHeightOnly(std::int64_t height) = 0;
    virtual void setDashboardDepthOnly(std::int64_t depth) = 0;
};

// The family T of the store's driver, or null when it lacks it.
template <typename T> T* storeFamily(StoreGlassesDriver& driver)
{
    return dynamic_cast<T*>(&driver);
}

// The ring reached through the glasses. Without it nothing is sent.
class ControllerRelayCapability {
public:
    virtual ~ControllerRelayCapability() = default;
    // Connects the ring whose address is stored.
    virtual void connectController() = 0;
    virtual void disconnectController() = 0;
};

// The motion sensor. Without it the store logs "SGC: setImuEnabled not
// supported".
class ImuCapability {
public:
    virtual ~ImuCapability() = default;
    virtual awaitable<void> setImuEnabled(bool enabled) = 0;
};

// The glasses' own dashboard content: menu, calendar and display units.
// Without it nothing is sent.
class DashboardContentCapability {
public:
    virtual ~DashboardContentCapability() = default;
    virtual void setDashboardMenu(const nlohmann::json& items) = 0;
    virtual void sendCalendarEvents(const nlohmann::json& events) = 0;
    // Pushes the stored "metric_system" and "twelve_hour_time".
    virtual void sendDashboardDisplaySettings() = 0;
};

// The stored gallery mode and camera-button settings, pushed when the host
// changes them. Without it nothing is sent.
class CameraSettingsCapability {
public:
    virtual ~CameraSettingsCapability() = default;
    virtual void sendGalleryMode() = 0;
    virtual void sendButtonPhotoSettings() = 0;
    virtual void sendButtonVideoRecordingSettings() = 0;
    virtual void sendButtonMaxRecordingTime() = 0;
    virtual void sendCameraFovSetting() = 0;
};

// The stored switches of the glasses' audio and power, pushed when the host
// changes them. Without it nothing is sent.
class SwitchSettingsCapability {
public:
    virtual ~SwitchSettingsCapability() = default;
    virtual void sendVoiceActivityDetectionSetting() = 0;
    virtual void sendLoudnessGateSetting() = 0;
    virtual void sendAutoPowerOffSetting() = 0;
    virtual void sendMicTuningSetting() = 0;
};

// What the store's side effects need of the device manager.
class StoreDeviceManager {
public:
    virtual ~StoreDeviceManager() = default;

    // The current glasses driver, read anew each time; null while there is none.
    virtual std::shared_ptr<StoreGlassesDriver> currentDriver() = 0;

    virtual void handleDeviceReady() = 0;
    virtual void handleDeviceDisconnected() = 0;
    virtual void handleControllerReady() = 0;
    virtual void handleControllerDisconnected() = 0;
    // Starts the render of the current display view; the store does not wait for it.
    virtual void sendCurrentState() = 0;
    virtual void setMicState() = 0;
    virtual void initSGC(const std::string& wearable) = 0;
    virtual void checkCurrentAudioDevice() = 0;
};

} // namespace vorlen
