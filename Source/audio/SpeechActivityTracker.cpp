/*
 * Cuts a stream of 16-bit PCM bytes into fixed frames, asks the classifier about each and reports
 * a transition only when the answer flips. Blocks may have any length, since an odd byte and a
 * partial frame carry over to the next call. When audio stops, fillGap feeds zeros through the
 * same analysis so the classifier can still find the end of speech. There is no lock, so calls
 * must be serialized by the owner.
 */
#include "vorlen/audio/SpeechActivityTracker.hpp"

#include <algorithm>

namespace vorlen {

SpeechActivityTracker::SpeechActivityTracker(std::shared_ptr<SpeechActivityClassifier> classifier,
                                             std::int64_t minSilenceMs)
    : minSilenceMs_(std::max<std::int64_t>(0, minSilenceMs)), classifier_(std::move(classifier))
{
    frame_.reserve(frameSamples);
}

std::vector<SpeechActivityTransition> SpeechActivityTracker::accept(std::span<const std::uint8_t> block,
                                                                    std::int64_t nowMs)
{
    std::vector<SpeechActivityTransition> out;
    if (block.empty())
        return out;
    lastAudioAtMs_ = nowMs;
    // Real audio starts a new gap, whose fill is counted from zero.
    gapFilledSamples_ = 0;
    std::size_t i = 0;
    if (carry_) {
        auto low = *carry_;
        carry_.reset();
        appendSample(low, block[0], out);
        i = 1;
    }
    for (; i + 1 < block.size(); i += 2)
        appendSample(block[i], block[i + 1], out);
    // Three bytes make one sample and leave the third as the low byte of the next.
    if (i < block.size())
        carry_ = block[i];
    return out;
}

void SpeechActivityTracker::appendSample(std::uint8_t low, std::uint8_t high,
                                         std::vector<SpeechActivityTransition>& out)
{
    // Low 0x00 and high 0x80 give 0x8000, which is -32768 as int16 and -1.0 after scaling.
    auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>((high << 8) | low));
    frame_.push_back(static_cast<float>(value) / 32768.0f);
    if (static_cast<std::int64_t>(frame_.size()) == frameSamples)
        analyzeFrame(out);
}

void SpeechActivityTracker::analyzeFrame(std::vector<SpeechActivityTransition>& out)
{
    detecting_ = classifier_->isSpeech(frame_);
    analyzedSamples_ += static_cast<std::int64_t>(frame_.size());
    frame_.clear();
    if (detecting_ && !speaking_) {
        speaking_ = true;
        out.push_back({true, 0});
    } else if (!detecting_ && speaking_) {
        speaking_ = false;
        // Reports the configured minimum, not a measured duration.
        out.push_back({false, minSilenceMs_});
    }
}

std::optional<std::int64_t> SpeechActivityTracker::nextGapFillDueMs(std::int64_t nowMs) const
{
    if (!needsGapFill())
        return std::nullopt;
    auto due = *lastAudioAtMs_ + gapFillAfterMs;
    if (nowMs < due)
        return due;
    return nowMs + frameSamples / samplesPerMs;
}

std::vector<SpeechActivityTransition> SpeechActivityTracker::fillGap(std::int64_t nowMs)
{
    std::vector<SpeechActivityTransition> out;
    if (!lastAudioAtMs_)
        return out;
    auto elapsed = nowMs - *lastAudioAtMs_;
    if (elapsed < gapFillAfterMs)
        return out;
    // Zeros may cover only the time since the last audio. gapFilledSamples_ carries over between
    // calls, so the same stretch is not filled twice.
    auto budget = elapsed * samplesPerMs;
    // An odd byte from before the gap would otherwise be paired with the first byte after it and
    // shift every later sample.
    carry_.reset();
    while (needsGapFill()) {
        auto missing = frameSamples - static_cast<std::int64_t>(frame_.size());
        if (gapFilledSamples_ + missing > budget)
            break;
        frame_.insert(frame_.end(), static_cast<std::size_t>(missing), 0.0f);
        gapFilledSamples_ += missing;
        filledSamples_ += missing;
        analyzeFrame(out);
    }
    return out;
}

} // namespace vorlen
