#pragma once

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/audio/AudioBackend.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// Capture of the phone's own microphone: configures and activates the audio
// session for a mode, taps the input, converts every block to 16 kHz mono
// 16-bit PCM and hands it to the device manager on the capture thread.
//
// Its state is guarded by one re-entrant lock that is never held while calling
// the device manager, and nothing in a stop waits for the capture thread, so a
// capture thread that is itself waiting for the main loop cannot deadlock a stop
// made on the main loop.
class PhoneMic : public std::enable_shared_from_this<PhoneMic> {
public:
    static std::shared_ptr<PhoneMic> shared();
    static void resetShared();
    static std::shared_ptr<PhoneMic> create(std::shared_ptr<AudioBackend> backend);
    ~PhoneMic();

    bool isRecording() const;
    std::string currentMicMode() const;
    bool isRecordingWithMode(std::string_view mode) const;
    bool startMode(std::string_view mode);
    bool stopMode(std::string_view mode);
    bool startRecording();
    void stopRecording();
    void cleanup();

    bool checkPermissions() const;
    awaitable<bool> requestPermissions();
    std::map<std::string, std::string> getAvailableInputDevices() const;
    bool setPreferredInputDevice(std::string_view name);
    std::optional<std::string> getActiveInputDevice() const;

    // For tests: whether an engine (running or left behind) is held.
    bool holdsEngine() const;

private:
    explicit PhoneMic(std::shared_ptr<AudioBackend> backend);
    AudioSession& session() const { return backend_->session(); }

    bool startRecordingInternal();
    bool startRecordingPhoneInternal();
    bool startRecordingBtHighQuality();
    bool startModeWith(std::string_view mode, std::uint32_t options, std::vector<std::string_view> portTypes,
                       bool overrideNone, std::string_view failureLine);
    bool isHighQualityBluetoothAvailable() const;
    void handleInterruption(const AudioNotification& n);
    void handleRouteChange(const AudioNotification& n);
    void dropEngine(bool removeTap);

    std::shared_ptr<AudioBackend> backend_;
    mutable std::recursive_mutex mutex_;
    std::unique_ptr<AudioInputEngine> audioEngine_;
    bool audioSessionHeld_ = false;
    bool isRecording_ = false;
    std::string currentMicMode_;
    std::vector<AudioNotificationCenter::Subscription> observers_;
};

} // namespace vorlen
