#pragma once

#include "vorlen/manager/seam/ControllerManager.hpp"
#include "vorlen/types/DeviceTypes.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vorlen::testing {

// A ring that records the calls the device manager makes of it.
class FakeController : public ControllerManager {
public:
    FakeController() : ControllerManager(std::string(ControllerTypes::R1)) {}

    std::vector<std::string> calls;

    void cleanup() override { calls.push_back("cleanup"); }
    void disconnect() override { calls.push_back("disconnect"); }
    void forget() override { calls.push_back("forget"); }
    void findCompatibleDevices() override { calls.push_back("findCompatibleDevices"); }
    void stopScan() override { calls.push_back("stopScan"); }
    void connectById(const std::string& id) override { calls.push_back("connectById(" + id + ")"); }

    bool hasMic() const override { return false; }
    void setMicEnabled(bool) override {}
    std::vector<std::string> sortMicRanking(std::vector<std::string> list) override { return list; }
    void sendJson(const Dictionary&, bool, bool) override {}
    void requestPhoto(const PhotoRequest&) override {}
    void startStream(const Dictionary&) override {}
    void stopStream() override {}
    void sendStreamKeepAlive(const Dictionary&) override {}
    void startVideoRecording(const std::string&, bool, bool) override {}
    void stopVideoRecording(const std::string&) override {}
    void sendButtonPhotoSettings() override {}
    void sendButtonVideoRecordingSettings() override {}
    void sendButtonMaxRecordingTime() override {}
    void setBrightness(std::int64_t, bool) override {}
    void clearDisplay() override {}
    void sendTextWall(const std::string&) override {}
    void sendDoubleTextWall(const std::string&, const std::string&) override {}
    awaitable<bool> displayBitmap(std::string, std::optional<std::int32_t>, std::optional<std::int32_t>,
                                  std::optional<std::int32_t>, std::optional<std::int32_t>) override
    {
        co_return false;
    }
    void showDashboard() override {}
    void setDashboardPosition(std::int64_t, std::int64_t) override {}
    void setHeadUpAngle(std::int64_t) override {}
    void getBatteryStatus() override {}
    void setSilentMode(bool) override {}
    void exit() override {}
    void sendShutdown() override {}
    void sendReboot() override {}
    void sendRgbLedControl(const std::string&, const std::optional<std::string>&, const std::string&,
                           const std::optional<std::string>&, std::int64_t, std::int64_t, std::int64_t) override
    {
    }
    std::optional<std::string> getConnectedBluetoothName() override { return std::nullopt; }
    void ping() override {}
    void requestWifiScan() override {}
    void sendWifiCredentials(const std::string&, const std::string&) override {}
    void forgetWifiNetwork(const std::string&) override {}
    void sendHotspotState(bool) override {}
    void sendOtaStart(const std::optional<std::string>&) override {}
    void sendOtaQueryStatus() override {}
    void sendUserEmailToGlasses(const std::string&) override {}
    void sendIncidentId(const std::string&, const std::optional<std::string>&) override {}
    void queryGalleryStatus() override {}
    void sendGalleryMode() override {}
    void requestVersionInfo() override {}
};

} // namespace vorlen::testing
