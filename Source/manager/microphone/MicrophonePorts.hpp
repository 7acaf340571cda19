#pragma once

#include "vorlen/audio/BluetoothAudioRoute.hpp"

#include <memory>
#include <string_view>

namespace vorlen {

// The phone microphone capture as the source selection drives it. Modes are
// source names ("phone", "bluetooth"); a start that cannot run answers false.
class PhoneMicrophone {
public:
    virtual ~PhoneMicrophone() = default;

    virtual bool isRecordingWithMode(std::string_view mode) = 0;
    virtual bool startMode(std::string_view mode) = 0;
    // True when capture ran in that mode and was stopped.
    virtual bool stopMode(std::string_view mode) = 0;
    virtual bool checkPermissions() = 0;
    virtual bool startRecording() = 0;
    virtual void stopRecording() = 0;
};

// What the audio session says about the glasses' classic Bluetooth audio device,
// found by a name pattern.
class GlassesAudioDeviceMonitor {
public:
    virtual ~GlassesAudioDeviceMonitor() = default;

    virtual bool isDevicePaired(std::string_view devicePattern) = 0;
    virtual BluetoothAudioRoute::ProfileObservation observeProfiles(std::string_view devicePattern) = 0;
    virtual bool isOtherAudioDeviceConnected(std::string_view devicePattern) = 0;
};

// The kit's phone microphone (PhoneMic::shared()), looked up at each call. While
// no audio backend is installed nothing records and nothing starts.
std::shared_ptr<PhoneMicrophone> makePhoneMicrophone();

// The kit's audio session monitor (AudioSessionMonitor). While no audio backend is
// installed the glasses' audio device is never found.
std::shared_ptr<GlassesAudioDeviceMonitor> makeGlassesAudioDeviceMonitor();

// Whether the app's own audio output is playing (PhoneAudioMonitor).
bool ownAppAudioPlaying();

} // namespace vorlen
