#pragma once

#include "vorlen/audio/PcmConverter.hpp"
#include "vorlen/manager/microphone/GlassesMicWatchdog.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/types/MicPcmEvent.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vorlen {

class SGCManager;

// The device manager's microphone audio path: decodes the glasses' LC3, keeps
// the health of that stream, forwards every PCM block to the host as "mic_pcm"
// and, re-encoded at the stored frame size, "mic_lc3", and re-arms the glasses'
// microphone when expected audio stays away. Main-loop state; handlePcm() may
// be called from the phone microphone's capture thread and hops to the loop.
class GlassesMicAudio {
public:
    using Bytes = std::vector<std::uint8_t>;
    using DriverProvider = std::function<std::shared_ptr<SGCManager>()>;
    using SecondsClock = std::function<double()>;

    static constexpr Clock::duration reinitInterval = std::chrono::seconds(10);

    // `driver` gives the current glasses driver (null while there is none);
    // `ownAppAudioPlaying` tells whether the app's own audio output is playing.
    GlassesMicAudio(DriverProvider driver, std::function<bool()> ownAppAudioPlaying);
    ~GlassesMicAudio();
    GlassesMicAudio(const GlassesMicAudio&) = delete;
    GlassesMicAudio& operator=(const GlassesMicAudio&) = delete;

    // LC3 frames of `frameSize` bytes from the glasses, header removed.
    void handleGlassesMicData(std::span<const std::uint8_t> lc3, std::int64_t frameSize = 20,
                              std::optional<std::int64_t> sequenceNumber = std::nullopt);
    // PCM a driver decoded itself (Opus glasses).
    void handleGlassesPcm(std::span<const std::uint8_t> pcm);
    // The common forwarding step; callable from any thread.
    void handlePcm(Bytes pcm);
    void reportGlassesAudioActivity();
    void resetMicSequenceBaseline();

    MicHealth micHealth() const;
    void resetMicHealth();

    // Tells the watchdog whether the glasses' microphone should be sending now.
    void updateGlassesMicExpectation();
    // The 10-second check: re-arms the glasses' microphone after 5 seconds of missing audio.
    void checkAndReinitGlassesMic();
    // Schedules the repeating 10-second check from a block on the main loop.
    void startReinitTimer();
    void stopReinitTimer();
    bool reinitTimerRunning() const { return static_cast<bool>(reinitTimer_); }

    // The codec; absent after dropCodec().
    PcmConverter* lc3Converter() { return lc3Converter_.get(); }
    void dropCodec() { lc3Converter_.reset(); }

    // Monotonic seconds of the watchdog; the platform uptime unless replaced.
    SecondsClock micWatchdogNow;
    GlassesMicWatchdog& micWatchdog() { return micWatchdog_; }
    std::optional<std::int64_t> lastLc3Sequence() const { return lastLc3Sequence_; }

private:
    void recordLc3Packet(std::optional<std::int64_t> sequenceNumber);
    void recordMicDecodeFailure();
    void handleSendingPcm(Bytes pcm);
    // The block re-encoded for the host, or nothing (logged) when there is none.
    std::optional<Bytes> convertMicLc3(std::span<const std::uint8_t> pcm);
    static std::int64_t nowMs();

    DriverProvider driver_;
    std::function<bool()> ownAppAudioPlaying_;
    std::unique_ptr<PcmConverter> lc3Converter_;
    GlassesMicWatchdog micWatchdog_;
    std::int64_t sequenceGapEvents_ = 0;
    std::int64_t decodeFailures_ = 0;
    std::optional<std::int64_t> lastLc3ReceivedAt_;
    std::optional<std::int64_t> lastPcmProducedAt_;
    std::optional<std::int64_t> lastLc3Sequence_;
    std::unique_ptr<RepeatingTimer> reinitTimer_;
    // Posted work holds this weakly, so it never reaches a destroyed path.
    std::shared_ptr<GlassesMicAudio*> alive_;
    // The loop this path lives on, as the capture thread reaches it: the thread
    // may outlive the loop, and must never create a new one.
    LoopHandle loop_;
};

} // namespace vorlen
