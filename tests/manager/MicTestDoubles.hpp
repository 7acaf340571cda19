#pragma once

#include "manager/MicrophonePorts.hpp"
#include "manager/SGCManager.hpp"
#include "types/DeviceTypes.hpp"
#include "utils/DeviceStore.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorlen::mictest {

// A glasses driver that records what the microphone side asks of it. Like the
// real drivers it reports its microphone state in "glasses" "micEnabled".
class RecordingMicDriver : public SGCManager {
public:
    explicit RecordingMicDriver(bool withMic = true) : SGCManager(std::string(DeviceTypes::G1)), withMic_(withMic) {}

    std::vector<bool> micEnabledCalls;
    std::vector<std::vector<std::string>> rankingsSeen;
    std::function<std::vector<std::string>(std::vector<std::string>)> reorder;
    bool suspendedForAudio = false;

    bool hasMic() const override { return withMic_; }
    void setMicEnabled(bool enabled) override
    {
        micEnabledCalls.push_back(enabled);
        DeviceStore::shared().set("glasses", "micEnabled", enabled);
    }
    bool isMicSuspendedForAudio() const override { return suspendedForAudio; }
    std::vector<std::string> sortMicRanking(std::vector<std::string> list) override
    {
        rankingsSeen.push_back(list);
        return reorder ? reorder(std::move(list)) : list;
    }

    using SGCManager::forgetWifiNetwork;
    using SGCManager::startVideoRecording;
    using SGCManager::stopVideoRecording;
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
    void sendCameraFovSetting() override {}
    void setBrightness(std::int64_t, bool) override {}
    void clearDisplay() override {}
    awaitable<void> sendText(std::string) override { co_return; }
    awaitable<void> sendTextWall(std::string) override { co_return; }
    awaitable<void> sendDoubleTextWall(std::string, std::string) override { co_return; }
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
    void disconnect() override {}
    void forget() override {}
    void findCompatibleDevices() override {}
    void stopScan() override {}
    void connectById(const std::string&) override {}
    std::optional<std::string> getConnectedBluetoothName() override { return std::nullopt; }
    void connectController() override {}
    void disconnectController() override {}
    void cleanup() override {}
    void ping() override {}
    void dbg1() override {}
    void dbg2() override {}
    void requestWifiScan(const std::optional<std::string>&) override {}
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

private:
    bool withMic_;
};

// The phone microphone: records every call as "start:phone", "stop:bluetooth"...
// and starts only the modes it is told it can.
class RecordingPhoneMic : public PhoneMicrophone {
public:
    std::vector<std::string> calls;
    std::optional<std::string> recordingMode;
    std::set<std::string, std::less<>> startable{"phone"};
    bool permission = true;
    bool recordingStarts = true;

    bool isRecordingWithMode(std::string_view mode) override { return recordingMode && *recordingMode == mode; }
    bool startMode(std::string_view mode) override
    {
        calls.push_back("start:" + std::string(mode));
        if (recordingMode)
            return *recordingMode == mode;
        if (!startable.contains(mode))
            return false;
        recordingMode = std::string(mode);
        return true;
    }
    bool stopMode(std::string_view mode) override
    {
        calls.push_back("stop:" + std::string(mode));
        if (!isRecordingWithMode(mode))
            return false;
        recordingMode.reset();
        return true;
    }
    bool checkPermissions() override
    {
        calls.push_back("checkPermissions");
        return permission;
    }
    bool startRecording() override
    {
        calls.push_back("startRecording");
        return recordingStarts;
    }
    void stopRecording() override { calls.push_back("stopRecording"); }
};

class FakeAudioDevices : public GlassesAudioDeviceMonitor {
public:
    std::vector<std::string> patternsAsked;
    bool paired = false;
    BluetoothAudioRoute::ProfileObservation profiles;
    bool otherConnected = false;

    bool isDevicePaired(std::string_view pattern) override
    {
        patternsAsked.emplace_back(pattern);
        return paired;
    }
    BluetoothAudioRoute::ProfileObservation observeProfiles(std::string_view) override { return profiles; }
    bool isOtherAudioDeviceConnected(std::string_view) override { return otherConnected; }
};

} // namespace vorlen::mictest
