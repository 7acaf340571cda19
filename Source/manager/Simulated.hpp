#pragma once

#include "vorlen/manager/seam/SGCManager.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace vorlen {

// Glasses that exist only in software: connected and fully booted once the
// device manager holds them, every command answered with one log line (the
// RGB LED command also with a failure event). Lets the kit run end to end
// without hardware.
class Simulated : public SGCManager,
                  public PhotoCapability,
                  public StreamCapability,
                  public VideoRecordingCapability,
                  public CameraSettingsCapability,
                  public RgbLedCapability,
                  public SilentModeCapability,
                  public ShutdownCapability,
                  public RebootCapability,
                  public WifiCapability,
                  public HotspotCapability,
                  public FirmwareUpdateCapability,
                  public GalleryStatusCapability,
                  public std::enable_shared_from_this<Simulated> {
public:
    // The driver's own idea of the glasses; nothing reads it after construction,
    // the status the kit shows comes from the store.
    struct OwnState {
        bool ready = true;
        std::string connectionState = "CONNECTED";
        std::string appVersion;
        std::string buildNumber;
        std::string deviceModel;
        std::string androidVersion;
        std::string otaVersionUrl;
        std::string firmwareVersion;
        std::string bluetoothMacAddress;
        std::string serialNumber;
        std::string style;
        std::string color;
        std::int64_t batteryLevel = 100;
        bool headUp = false;
        bool micEnabled = false;
        bool caseOpen = false;
        bool caseRemoved = false;
        bool caseCharging = false;
        std::int64_t caseBatteryLevel = -1;
        std::string wifiSsid;
        bool wifiConnected = false;
        std::string wifiLocalIp;
        bool hotspotEnabled = false;
        std::string hotspotSsid;
        std::string hotspotPassword;
        std::string hotspotGatewayIp;
    };

    Simulated();

    const OwnState& ownState() const { return own_; }

    using VideoRecordingCapability::startVideoRecording;
    using VideoRecordingCapability::stopVideoRecording;

    bool hasMic() const override { return false; }
    void setMicEnabled(bool enabled) override;
    std::vector<std::string> sortMicRanking(std::vector<std::string> list) override { return list; }
    void requestPhoto(const PhotoRequest& request) override;
    void startStream(const Dictionary& message) override;
    void stopStream() override;
    void sendStreamKeepAlive(const Dictionary& message) override;
    void startVideoRecording(const std::string& requestId, bool save, bool sound) override;
    void stopVideoRecording(const std::string& requestId) override;
    void sendButtonPhotoSettings() override;
    void sendButtonVideoRecordingSettings() override;
    void sendButtonMaxRecordingTime() override {}
    void sendCameraFovSetting() override;
    void setBrightness(std::int64_t level, bool autoMode) override;
    void clearDisplay() override;
    awaitable<void> sendText(std::string text) override;
    awaitable<void> sendTextWall(std::string text) override;
    awaitable<void> sendDoubleTextWall(std::string top, std::string bottom) override;
    awaitable<bool> displayBitmap(std::string base64ImageData, std::optional<std::int32_t> x,
                                  std::optional<std::int32_t> y, std::optional<std::int32_t> width,
                                  std::optional<std::int32_t> height) override;
    void showDashboard() override;
    void setDashboardPosition(std::int64_t height, std::int64_t depth) override;
    void setHeadUpAngle(std::int64_t angle) override;
    void getBatteryStatus() override;
    void setSilentMode(bool enabled) override;
    void exit() override;
    void sendShutdown() override;
    void sendReboot() override;
    void sendRgbLedControl(const std::string& requestId, const std::optional<std::string>& packageName,
                           const std::string& action, const std::optional<std::string>& color,
                           std::int64_t onDurationMs, std::int64_t offDurationMs, std::int64_t count) override;
    void disconnect() override;
    void forget() override;
    void findCompatibleDevices() override;
    void stopScan() override;
    void connectById(const std::string& id) override;
    std::optional<std::string> getConnectedBluetoothName() override { return std::nullopt; }
    void cleanup() override;
    void ping() override;
    void requestWifiScan(const std::optional<std::string>& scanId) override;
    void sendWifiCredentials(const std::string& ssid, const std::string& password) override;
    void forgetWifiNetwork(const std::string& ssid) override;
    void sendHotspotState(bool enabled) override;
    void sendOtaStart(const std::optional<std::string>& otaVersionUrl) override;
    // Not a capability: the kit asks only glasses that report progress.
    void sendOtaQueryStatus();
    void queryGalleryStatus() override;
    void sendGalleryMode() override;
    void requestVersionInfo() override;

    // Reports the glasses connected and fully booted, one loop turn after the
    // manager took this driver on, so the readiness it triggers finds the
    // driver in place and sees the connection request's settings complete.
    void didBecomeActive() override;

    // The store writes of a connected simulated device: its Bluetooth address, then the eight of its state.
    static void reportConnected();
    // A locally administered address, in the form glasses report theirs.
    static constexpr const char* bluetoothAddress = "02:00:00:5A:1E:01";

private:
    OwnState own_;
};

} // namespace vorlen

namespace vorlen::simulated {

// Registers the simulated glasses with DriverFactory; harmless to call again.
void installDriver();

} // namespace vorlen::simulated
