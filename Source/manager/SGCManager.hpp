#pragma once

#include "vorlen/manager/Capabilities.hpp"
#include "vorlen/manager/DisplayTypes.hpp"
#include "vorlen/manager/GlassesStatusView.hpp"
#include "vorlen/manager/NativeNotification.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/types/PhotoRequest.hpp"
#include "vorlen/utils/StoreEffects.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen {

// The contract every glasses driver fulfils. The device manager holds the one
// active driver through it and reaches the glasses only through it. Pure
// virtual members are what every model must say for itself; the others carry
// the behaviour of a model that lacks the feature. Defaults that forward call
// through the virtual table, so they reach a driver's own implementation.
// Families that only some models have are capabilities (Capabilities.hpp)
// that a driver derives from beside this interface.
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

    virtual bool hasMic() const = 0;
    bool publishesAudioSetup() const override;
    virtual void setMicEnabled(bool enabled) = 0;
    virtual bool isMicSuspendedForAudio() const;
    virtual std::vector<std::string> sortMicRanking(std::vector<std::string> list) = 0;
    virtual void sendJson(const Dictionary& message, bool wakeUp, bool requireAck) = 0;
    virtual void requestPhoto(const PhotoRequest& request) = 0;
    virtual void startStream(const Dictionary& message) = 0;
    virtual void stopStream() = 0;
    virtual void replayStreamControlReady();
    virtual void sendStreamKeepAlive(const Dictionary& message) = 0;
    virtual void startVideoRecording(const std::string& requestId, bool save, bool sound) = 0;
    virtual void queryVideoRecordingStatus(const std::string& requestId);
    // Without its own form, the size, rate and time limit are dropped.
    virtual void startVideoRecording(const std::string& requestId, bool save, bool sound, std::int64_t width,
                                     std::int64_t height, std::int64_t fps, std::int64_t maxRecordingTimeMinutes);
    virtual void stopVideoRecording(const std::string& requestId) = 0;
    // Without its own form, the upload address and token are dropped.
    virtual void stopVideoRecording(const std::string& requestId, const std::optional<std::string>& webhookUrl,
                                    const std::optional<std::string>& authToken);
    void sendButtonPhotoSettings() override = 0;
    void sendButtonVideoRecordingSettings() override = 0;
    void sendButtonMaxRecordingTime() override = 0;
    void sendCameraFovSetting() override = 0;
    bool showBrightnessConfirmation() const override;
    virtual bool showConnectionConfirmation() const;
    virtual bool sceneHandoffRequiresClear() const;
    void setBrightness(std::int64_t level, bool autoMode) override = 0;
    void clearDisplay() override = 0;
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
    void setDashboardMenu(const Dictionary& items) override;
    virtual awaitable<void> showNotificationsPanel();
    // Throws NativeNotificationError unless the driver forwards notifications.
    virtual void sendPhoneNotification(const Dictionary& notification);
    virtual void configureNativeNotifications(const NativeNotificationConfig& config);
    virtual NativeNotificationStatus getNativeNotificationStatus();
    void sendCalendarEvents(const Dictionary& events) override;
    void sendDashboardDisplaySettings() override;
    void setHeadUpAngle(std::int64_t angle) override = 0;
    awaitable<void> setImuEnabled(bool enabled) override;
    virtual void getBatteryStatus() = 0;
    virtual void setSilentMode(bool enabled) = 0;
    void exit() override = 0;
    virtual void sendShutdown() = 0;
    virtual void sendReboot() = 0;
    virtual void sendRgbLedControl(const std::string& requestId, const std::optional<std::string>& packageName,
                                   const std::string& action, const std::optional<std::string>& color,
                                   std::int64_t onDurationMs, std::int64_t offDurationMs, std::int64_t count) = 0;
    virtual void disconnect() = 0;
    virtual void forget() = 0;
    virtual void findCompatibleDevices() = 0;
    virtual void stopScan() = 0;
    virtual void connectById(const std::string& id) = 0;
    virtual std::optional<std::string> getConnectedBluetoothName() = 0;
    void connectController() override = 0;
    virtual void disconnectController() = 0;
    virtual void cleanup() = 0;
    virtual void ping() = 0;
    virtual void dbg1() = 0;
    virtual void dbg2() = 0;
    // False when nothing was sent.
    virtual bool requestSavedWifiNetworks(const std::string& requestId, const std::string& sid);
    // False when nothing was sent.
    virtual bool forgetWifiNetwork(const std::string& ssid, const std::optional<std::string>& requestId,
                                   const std::optional<std::string>& sid);
    virtual void sendWifiAdbState(bool enabled);
    virtual void sendSetSystemTime(std::int64_t millisSince1970);
    virtual void sendUserEmailToGlasses(const std::string& email) = 0;
    // May throw.
    virtual void sendIncidentId(const std::string& incidentId, const std::optional<std::string>& apiBaseUrl) = 0;
    // Throws BluetoothSdkError "unsupported_device" unless the driver reports crashes.
    virtual void sendBesCrashReported(const std::string& incidentKey, const std::string& reportId);
    void sendGalleryMode() override = 0;
    void sendVoiceActivityDetectionSetting() override;
    void sendLoudnessGateSetting() override;
    void sendAutoPowerOffSetting() override;
    void sendMicTuningSetting() override;
    virtual void requestVersionInfo() = 0;

    // The family T when this driver has it, else null.
    template <typename T> T* capability() { return dynamic_cast<T*>(this); }
    template <typename T> const T* capability() const { return dynamic_cast<const T*>(this); }

    // Called by the device manager once it holds this driver as the active one,
    // so that what the driver reports from now on finds it there.
    virtual void didBecomeActive();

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
