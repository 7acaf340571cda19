#pragma once

#include "vorlen/manager/seam/GlassesStatusView.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/types/PhotoRequest.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlen {

// The ring controller as the device manager holds it, beside the glasses
// driver. Every requirement is the implementation's to fill; none reports an
// error. The status getters inherited from GlassesStatusView read the glasses'
// keys, not the ring's own ("controllerBatteryLevel" and friends).
class ControllerManager : public GlassesStatusView {
public:
    using Dictionary = nlohmann::json;

    virtual ~ControllerManager() = default;
    ControllerManager(const ControllerManager&) = delete;
    ControllerManager& operator=(const ControllerManager&) = delete;

    const std::string& type() const { return type_; }
    void setType(std::string type) { type_ = std::move(type); }

    virtual bool hasMic() const = 0;
    virtual void setMicEnabled(bool enabled) = 0;
    virtual std::vector<std::string> sortMicRanking(std::vector<std::string> list) = 0;
    virtual void sendJson(const Dictionary& message, bool wakeUp, bool requireAck) = 0;
    virtual void requestPhoto(const PhotoRequest& request) = 0;
    virtual void startStream(const Dictionary& message) = 0;
    virtual void stopStream() = 0;
    virtual void sendStreamKeepAlive(const Dictionary& message) = 0;
    virtual void startVideoRecording(const std::string& requestId, bool save, bool sound) = 0;
    virtual void stopVideoRecording(const std::string& requestId) = 0;
    virtual void sendButtonPhotoSettings() = 0;
    virtual void sendButtonVideoRecordingSettings() = 0;
    virtual void sendButtonMaxRecordingTime() = 0;
    virtual void setBrightness(std::int64_t level, bool autoMode) = 0;
    virtual void clearDisplay() = 0;
    virtual void sendTextWall(const std::string& text) = 0;
    virtual void sendDoubleTextWall(const std::string& top, const std::string& bottom) = 0;
    virtual awaitable<bool> displayBitmap(std::string base64ImageData, std::optional<std::int32_t> x,
                                          std::optional<std::int32_t> y, std::optional<std::int32_t> width,
                                          std::optional<std::int32_t> height) = 0;
    virtual void showDashboard() = 0;
    virtual void setDashboardPosition(std::int64_t height, std::int64_t depth) = 0;
    virtual void setHeadUpAngle(std::int64_t angle) = 0;
    virtual void getBatteryStatus() = 0;
    virtual void setSilentMode(bool enabled) = 0;
    virtual void exit() = 0;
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
    virtual void cleanup() = 0;
    virtual void ping() = 0;
    virtual void requestWifiScan() = 0;
    virtual void sendWifiCredentials(const std::string& ssid, const std::string& password) = 0;
    virtual void forgetWifiNetwork(const std::string& ssid) = 0;
    virtual void sendHotspotState(bool enabled) = 0;
    virtual void sendOtaStart(const std::optional<std::string>& otaVersionUrl) = 0;
    virtual void sendOtaQueryStatus() = 0;
    virtual void sendUserEmailToGlasses(const std::string& email) = 0;
    virtual void sendIncidentId(const std::string& incidentId, const std::optional<std::string>& apiBaseUrl) = 0;
    virtual void queryGalleryStatus() = 0;
    virtual void sendGalleryMode() = 0;
    virtual void requestVersionInfo() = 0;

protected:
    explicit ControllerManager(std::string type) : type_(std::move(type)) {}

private:
    std::string type_;
};

} // namespace vorlen
