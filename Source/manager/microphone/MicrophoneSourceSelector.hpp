#pragma once

#include "vorlen/manager/microphone/MicrophonePorts.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/audio/AudioNotifications.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

class AudioRouteObservation;
class SGCManager;

// Decides which microphone source is live (glasses, phone, Bluetooth headset):
// walks the ranking, keeps or starts the first source that can run, stops the
// others and publishes the choice in the store ("currentMic", "micRanking").
// Also keeps the glasses' classic-audio flags and reacts to audio interruptions.
// Main-loop state; onInterruption() may be called from any thread.
class MicrophoneSourceSelector {
public:
    struct Ports {
        // The current glasses driver; null while there is none.
        std::function<std::shared_ptr<SGCManager>()> driver;
        // Absent: no phone-side source can start.
        std::shared_ptr<PhoneMicrophone> phoneMic;
        // Absent: the glasses' classic audio device is never found.
        std::shared_ptr<GlassesAudioDeviceMonitor> audioDevices;
        // Phone-side sources do not start while the application is in the background.
        std::function<bool()> isAppInBackground;
        // Runs after each selection has stored "currentMic" (the glasses-microphone expectation).
        std::function<void()> onSelectionStored;
    };

    explicit MicrophoneSourceSelector(Ports ports);
    ~MicrophoneSourceSelector();
    MicrophoneSourceSelector(const MicrophoneSourceSelector&) = delete;
    MicrophoneSourceSelector& operator=(const MicrophoneSourceSelector&) = delete;

    // micEnabled = any of the host's audio wishes, then updateMicState().
    void setMicState();
    void updateMicState();
    // Switches the phone's built-in microphone directly, outside the ranking (runs on the main loop).
    void setOnboardMicEnabled(bool enabled);

    // Follows route changes and app activation on `center`, re-checking the audio
    // device and the microphone at once and after the settling delays.
    void observeAudioRoutes(AudioNotificationCenter& center);
    // Re-runs the route check now when routes are observed.
    void checkCurrentAudioDevice();
    // The route-change handler: refreshAudioDeviceState() then updateMicState().
    void handleRouteChange();
    void refreshAudioDeviceState();
    std::string getAudioDevicePattern() const;

    // From the phone microphone's interruption handler, any thread.
    void onInterruption(bool began);

    // Local speech-to-text is not part of this kit.
    bool isSttModelLoaded(std::string_view modelName) const;
    awaitable<bool> restartTranscriber();
    awaitable<std::optional<std::string>> finishTranscription();

private:
    std::shared_ptr<SGCManager> currentDriver() const;
    bool phoneSourcesUnavailable() const;

    Ports ports_;
    std::shared_ptr<AudioRouteObservation> routeObservation_;
    std::shared_ptr<MicrophoneSourceSelector*> alive_;
};

} // namespace vorlen
