#pragma once

#include "FakeDriver.hpp"
#include "vorlen/manager/microphone/MicrophonePorts.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorlen::mictest {

// The shared recording driver, plus what the microphone side asks of it. Like
// the real drivers it reports its microphone state in "glasses" "micEnabled".
class RecordingMicDriver : public testing::BasicFakeDriver<> {
public:
    // Set in the body because an initialiser list cannot name an inherited member.
    explicit RecordingMicDriver(bool withMic = true) { micPresent = withMic; }

    std::vector<bool> micEnabledCalls;
    std::vector<std::vector<std::string>> rankingsSeen;
    // When empty, sortMicRanking returns its list unchanged.
    std::function<std::vector<std::string>(std::vector<std::string>)> reorder;
    bool suspendedForAudio = false;

    void setMicEnabled(bool enabled) override
    {
        micEnabledCalls.push_back(enabled);
        DeviceStore::shared().set("glasses", "micEnabled", enabled);
    }
    bool isMicSuspendedForAudio() const override { return suspendedForAudio; }
    std::vector<std::string> sortMicRanking(std::vector<std::string> list) override
    {
        // Copied before the move below, so the log holds the ranking as it was passed in.
        rankingsSeen.push_back(list);
        return reorder ? reorder(std::move(list)) : list;
    }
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
        // A start never switches modes: with "phone" running, "bluetooth" gives false even if it
        // is startable, and "phone" gives true again.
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
        // Stopping a mode that is not running is logged but leaves the running one alone.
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
        // Leaves recordingMode untouched, so isRecordingWithMode does not change after this call.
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
    // The pattern is ignored here and in the next method, so every device gets the same answer.
    BluetoothAudioRoute::ProfileObservation observeProfiles(std::string_view) override { return profiles; }
    bool isOtherAudioDeviceConnected(std::string_view) override { return otherConnected; }
};

} // namespace vorlen::mictest
