#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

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

    // The part that implements family T for this driver, or null when it lacks the family.
    template <typename T> T* capability() { return static_cast<T*>(find(typeid(T))); }
    template <typename T> const T* capability() const { return static_cast<const T*>(find(typeid(T))); }

protected:
    // Hands out part as this driver's family T. A driver fills its table when it is made, naming for each
    // family the part that owns its state (or itself); the part lives as long as the driver.
    template <typename T, typename Part> void provide(Part& part) { put(typeid(T), static_cast<T*>(&part)); }
    // The driver itself for each of the families T.
    template <typename... T, typename Self> void provideOwn(Self& self) { (provide<T>(self), ...); }

private:
    void put(const std::type_info& family, void* part)
    {
        for (auto& [key, value] : families_)
            if (key == std::type_index(family)) {
                value = part;
                return;
            }
        families_.emplace_back(std::type_index(family), part);
    }
    void* find(const std::type_info& family) const
    {
        for (const auto& [key, value] : families_)
            if (key == std::type_index(family))
                return value;
        return nullptr;
    }

    // A few dozen at most, looked up rarely: a flat list.
    std::vector<std::pair<std::type_index, void*>> families_;
};

// The family T of the store's driver, or null when it lacks it.
template <typename T> T* storeFamily(StoreGlassesDriver& driver)
{
    return driver.capability<T>();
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
