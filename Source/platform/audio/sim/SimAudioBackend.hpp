#pragma once

#include "vorlen/platform/audio/AudioBackend.hpp"
#include "vorlen/platform/audio/sim/SimAudioEngines.hpp"
#include "vorlen/platform/audio/sim/SimAudioSession.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorlen {

// The simulated audio platform the tests use: a scripted session, notifications
// posted on the test's thread of choice, output engines that play on virtual
// time, and input engines fed by the test.
class SimAudioBackend : public AudioBackend {
public:
    SimAudioBackend();
    ~SimAudioBackend() override;

    // Makes a new simulated backend the shared one and returns it.
    static std::shared_ptr<SimAudioBackend> installNew();

    AudioSession& session() override { return session_; }
    AudioNotificationCenter& notifications() override { return center_; }
    std::unique_ptr<AudioOutputEngine> makeOutputEngine() override;
    std::unique_ptr<AudioInputEngine> makeInputEngine() override;
    std::optional<AudioFormat> makeFormat(AudioSampleFormat sampleFormat, double sampleRate, std::uint32_t channels,
                                          bool interleaved) override;
    std::unique_ptr<AudioConverter> makeConverter(const AudioFormat& from, const AudioFormat& to) override;

    SimAudioSession& sim() { return session_; }

    // Notifications, delivered on the calling thread.
    void interrupt(bool began, std::optional<std::uint64_t> options = std::nullopt);
    // Sets the new route and posts a route change carrying the old one (unless
    // `withPrevious` is false). `stopsEngines` stops every running output engine first,
    // as the platform does when the output hardware changes.
    void changeRoute(AudioRoute route, std::uint64_t reason, bool withPrevious = true, bool stopsEngines = false);
    void resetMediaServices();
    // As a server that went away: nothing starts on it from then on.
    void loseMediaServices();
    bool mediaServicesLost() const override;
    void silenceSecondaryAudioHint(std::optional<std::uint64_t> type);
    void becomeActive();
    void post(const AudioNotification& n) { center_.post(n); }

    // Output.
    void failNextOutputStart(std::string description, int times = 1);
    void failFormats(bool fail);
    std::vector<std::shared_ptr<SimPlayerNode>> playerNodes() const;
    std::size_t runningOutputEngines() const;
    void stopOutputEngines();
    std::optional<std::string> takeOutputStartFailure();

    // Input.
    struct InputScript {
        bool engineCreatable = true;
        bool nodeAttached = true;
        std::uint32_t inputCount = 1;
        AudioFormat format{AudioSampleFormat::float32, 48000, 1, false};
        std::optional<std::string> startFailure;
        bool converterCreatable = true;
    };
    void setInputScript(InputScript script);
    InputScript inputScript() const;
    // Hands the block to the tap of every running input engine, on the calling
    // thread, without holding any lock of the backend. Returns the taps reached.
    std::size_t feedInput(const AudioPcmBuffer& block);
    // A block of `frames` frames of the scripted input format with `value` in every sample.
    std::shared_ptr<AudioPcmBuffer> makeInputBlock(std::uint32_t frames, float value = 0.0f) const;
    std::size_t inputEnginesMade() const;
    std::size_t tappedInputEngines() const;

private:
    friend class SimOutputEngine;
    friend class SimInputEngine;

    SimAudioSession session_;
    AudioNotificationCenter center_;
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<SimOutputCore>> outputs_;
    std::vector<std::weak_ptr<SimPlayerNode>> nodes_;
    std::vector<std::weak_ptr<SimInputCore>> inputs_;
    std::optional<std::string> outputStartFailure_;
    int outputStartFailures_ = 0;
    bool failFormats_ = false;
    bool lost_ = false;
    InputScript input_;
    std::size_t inputEnginesMade_ = 0;
};

} // namespace vorlen
