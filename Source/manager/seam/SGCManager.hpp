#pragma once

#include "vorlen/manager/display/DisplayTypes.hpp"
#include "vorlen/manager/seam/Capabilities.hpp"
#include "vorlen/manager/seam/GlassesStatusView.hpp"
#include "vorlen/manager/seam/NativeNotification.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/utils/StoreEffects.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen {

// SGC is short for smart-glasses connection: the driver protocol and its "SGC: " log lines carry the name.
//
// The contract every glasses driver fulfils: the link and its state, the
// display and dashboard, battery and status, and the microphone. The device
// manager holds the one active driver through it and reaches the glasses only
// through it. Pure virtual members are what every model must say for itself;
// the others carry the common behaviour, and their defaults call through the
// virtual table, so they reach a driver's own implementation. Families that
// only some models have are capabilities (Capabilities.hpp, StoreEffects.hpp)
// that a driver hands out when it is made (provide<T>), implemented by the part
// that owns their state or by the driver itself; the device manager asks for one
// with capability<T>() and answers for a driver that lacks it.
//
// Asynchronous members are coroutines on the main loop. A driver that
// overrides one overload of a name should bring the others in with `using`.
//
// The bridge delivers inline, so a host may disconnect or release the kit from
// inside a callback that runs within a driver's own call. The kit keeps the
// driver alive until that call has returned (the lifetime rule of DriverHost,
// which a driver is given at creation), so a driver need not hold itself.
class SGCManager : public StoreGlassesDriver, public GlassesStatusView {
public:
    using Dictionary = nlohmann::json;

    ~SGCManager() override = default;
    SGCManager(const SGCManager&) = delete;
    SGCManager& operator=(const SGCManager&) = delete;

    // 1-3: the model's display name, a DeviceTypes constant.
    const std::string& type() const { return type_; }
    void setType(std::string type) { type_ = std::move(type); }

    // ---- the link
    virtual void findCompatibleDevices() = 0;
    virtual void stopScan() = 0;
    virtual void connectById(const std::string& id) = 0;
    virtual std::optional<std::string> getConnectedBluetoothName() = 0;
    virtual void disconnect() = 0;
    virtual void forget() = 0;
    virtual void cleanup() = 0;
    virtual void ping() = 0;
    // Called by the device manager once it holds this driver as the active one,
    // so that what the driver reports from now on finds it there.
    virtual void didBecomeActive();

    // ---- battery and status
    virtual void getBatteryStatus() = 0;
    virtual void requestVersionInfo() = 0;

    // ---- the microphone
    virtual bool hasMic() const = 0;
    bool publishesAudioSetup() const override;
    virtual void setMicEnabled(bool enabled) = 0;
    virtual bool isMicSuspendedForAudio() const;
    virtual std::vector<std::string> sortMicRanking(std::vector<std::string> list) = 0;

    // ---- the display
    bool showBrightnessConfirmation() const override;
    virtual bool showConnectionConfirmation() const;
    virtual bool sceneHandoffRequiresClear() const;
    void setBrightness(std::int64_t level, bool autoMode) override = 0;
    void clearDisplay() override = 0;
    void exit() override = 0;
    virtual awaitable<void> sendText(std::string text) = 0;
    awaitable<void> sendTextWall(std::string text) override = 0;
    virtual awaitable<void> sendDoubleTextWall(std::string top, std::string bottom) = 0;
    // True when the image was shown.
    virtual awaitable<bool> displayBitmap(std::string base64ImageData, std::optional<std::int32_t> x,
                                          std::optional<std::int32_t> y, std::optional<std::int32_t> width,
                                          std::optional<std::int32_t> height) = 0;
    virtual awaitable<void> sendPositionedText(std::string text, std::int32_t x, std::int32_t y, std::int32_t width,
                                               std::int32_t height, std::int32_t borderWidth,
                                               std::int32_t borderRadius);
    virtual awaitable<void> drawLayoutText(std::string text, std::int32_t x, std::int32_t y, std::int32_t width,
                                           std::int32_t height, std::int32_t borderWidth, std::int32_t borderRadius,
                                           std::string elementId, std::optional<std::string> layoutId);
    virtual awaitable<bool> drawLayoutBitmap(std::string base64ImageData, std::int32_t x, std::int32_t y,
                                             std::int32_t width, std::int32_t height, std::string elementId,
                                             std::optional<std::string> layoutId);
    virtual awaitable<void> removeLayoutElement(std::string elementId, std::optional<std::string> layoutId);
    // The default draws the frame element by element; it is defined beside the
    // rest of the default scene application.
    virtual awaitable<void> applySceneFrame(SceneFrame frame);
    virtual awaitable<void> onSceneReplay(std::string appId);
    virtual awaitable<void> clearSceneElements(std::vector<std::string> elementIds);
    virtual void showDashboard() = 0;
    virtual void setDashboardPosition(std::int64_t height, std::int64_t depth) = 0;
    void setDashboardHeightOnly(std::int64_t height) override;
    void setDashboardDepthOnly(std::int64_t depth) override;
    void setHeadUpAngle(std::int64_t angle) override = 0;

    // ---- the native notifications, answered for a driver without the family
    // Throws NativeNotificationError unless the driver has the family.
    void configureNativeNotifications(const NativeNotificationConfig& config);
    NativeNotificationStatus getNativeNotificationStatus();
    // Throws NativeNotificationError: no model takes the phone's notifications one by one.
    void sendPhoneNotification(const Dictionary& notification);

    // The family T when this driver has it, else null: the part the driver handed out for it when it was made.
    using StoreGlassesDriver::capability;

    // Store-backed status beyond the common ones of GlassesStatusView.
    std::string wifiSsid() const;
    bool wifiConnected() const;
    std::string wifiLocalIp() const;
    bool hotspotEnabled() const;
    std::string hotspotSsid() const;
    std::string hotspotPassword() const;
    std::string hotspotGatewayIp() const;
    std::int64_t hotspotFrequency() const;

protected:
    explicit SGCManager(std::string type) : type_(std::move(type)) {}

private:
    std::string type_;
};

// The family T of the driver, sharing the driver's ownership; null without a
// driver or when it lacks the family.
template <typename T> std::shared_ptr<T> capabilityOf(const std::shared_ptr<SGCManager>& driver)
{
    T* family = driver ? driver->capability<T>() : nullptr;
    return family ? std::shared_ptr<T>(driver, family) : nullptr;
}

} // namespace vorlen
