#pragma once

#include "vorlen/audio/BluetoothAudioRoute.hpp"
#include "vorlen/platform/audio/AudioBackend.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlen {

// Answers the device manager's questions about the glasses' classic Bluetooth
// audio from what the audio session reports, probing the category when needed
// (hands-free inputs show only under a recording category), and watches for that
// audio to come or go. All of it is type-level state.
class AudioSessionMonitor {
public:
    using Callback = std::function<void(bool connected, std::optional<std::string> deviceName)>;

    static AudioSessionMonitor& getInstance();

    static bool isAudioSessionConfigured();
    static bool isAudioDeviceConnected(const std::string& devicePattern);
    static bool isOtherAudioDeviceConnected(const std::string& devicePattern);
    static BluetoothAudioRoute::ProfileObservation observeProfiles(const std::string& devicePattern);
    static bool isDevicePaired(const std::string& devicePattern);

    // Written by the camera-glasses driver.
    static bool glassesReportClassicLink();
    static void setGlassesReportClassicLink(bool reported);

    // The watcher.
    static void startMonitoring(const std::string& devicePattern, Callback callback);
    static void stopMonitoring();
    static bool isMonitoring();

    static void resetForTesting();

private:
    AudioSessionMonitor();
};

} // namespace vorlen
