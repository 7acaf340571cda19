#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vorlen {

// One change between speech and silence.
struct SpeechActivityTransition {
    bool speaking = false;
    std::int64_t silentForMs = 0;
    bool operator==(const SpeechActivityTransition&) const = default;
};

// Judges one frame of 512 samples of 16 kHz audio (floats in -1 up to 1). May
// keep state between frames; called only from the tracker's thread.
class SpeechActivityClassifier {
public:
    virtual ~SpeechActivityClassifier() = default;
    virtual bool isSpeech(std::span<const float> frame) = 0;
};

// Turns 16 kHz 16-bit mono PCM blocks into speech transitions, and fills a gap
// in the audio with silence in step with the time that has passed. Reads no
// clock: callers pass the monotonic time.
class SpeechActivityTracker {
public:
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t frameSamples = 512;
    static constexpr std::int64_t defaultMinSilenceMs = 300;
    static constexpr std::int64_t gapFillAfterMs = 100;

    explicit SpeechActivityTracker(std::shared_ptr<SpeechActivityClassifier> classifier,
                                   std::int64_t minSilenceMs = defaultMinSilenceMs);

    std::vector<SpeechActivityTransition> accept(std::span<const std::uint8_t> block, std::int64_t nowMs);
    std::vector<SpeechActivityTransition> fillGap(std::int64_t nowMs);
    std::optional<std::int64_t> nextGapFillDueMs(std::int64_t nowMs) const;

    bool needsGapFill() const { return lastAudioAtMs_.has_value() && (speaking_ || detecting_); }
    bool speaking() const { return speaking_; }
    std::int64_t minSilenceMs() const { return minSilenceMs_; }
    std::int64_t analyzedSamples() const { return analyzedSamples_; }
    std::int64_t filledSamples() const { return filledSamples_; }

private:
    static constexpr std::int64_t samplesPerMs = 16;
    void appendSample(std::uint8_t low, std::uint8_t high, std::vector<SpeechActivityTransition>& out);
    void analyzeFrame(std::vector<SpeechActivityTransition>& out);

    std::int64_t minSilenceMs_;
    std::shared_ptr<SpeechActivityClassifier> classifier_;
    std::vector<float> frame_;
    std::optional<std::uint8_t> carry_;
    bool detecting_ = false;
    std::optional<std::int64_t> lastAudioAtMs_;
    std::int64_t gapFilledSamples_ = 0;
    bool speaking_ = false;
    std::int64_t analyzedSamples_ = 0;
    std::int64_t filledSamples_ = 0;
};

} // namespace vorlen
