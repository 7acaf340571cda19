/*
 * Turns blocks of PCM into mono samples at another rate by linear interpolation. convert() pulls
 * blocks from its caller's callback, take() mixes each one down into history_ and resamples it
 * into ready_, and convert() then copies from ready_ into the output. What does not fit stays in
 * ready_ for the next call, so one converter has to serve one continuous stream until reset().
 */
#include "vorlen/platform/audio/AudioConverter.hpp"

#include <algorithm>
#include <cmath>

namespace vorlen {

std::unique_ptr<AudioConverter> AudioConverter::create(const AudioFormat& from, const AudioFormat& to)
{
    if (from.channels == 0 || !(from.sampleRate > 0) || to.channels != 1 || !(to.sampleRate > 0))
        return nullptr;
    return std::unique_ptr<AudioConverter>(new AudioConverter(from, to));
}

// step_ is how many input samples one output sample advances: 48000 Hz to 16000 Hz gives 3.
AudioConverter::AudioConverter(const AudioFormat& from, const AudioFormat& to)
    : from_(from), to_(to), step_(from.sampleRate / to.sampleRate)
{
}

void AudioConverter::reset()
{
    position_ = 0;
    history_.clear();
    ready_.clear();
    readyHead_ = 0;
}

void AudioConverter::take(const AudioPcmBuffer& block)
{
    auto frames = block.frameLength();
    auto channels = std::min(block.format().channels, from_.channels);
    if (frames == 0 || channels == 0)
        return;
    auto base = history_.size();
    history_.resize(base + frames, 0.0f);
    for (std::uint32_t c = 0; c < channels; ++c) {
        if (auto* f = block.floatChannel(c)) {
            for (std::uint32_t i = 0; i < frames; ++i)
                history_[base + i] += f[i];
        } else if (auto* s = block.int16Channel(c)) {
            for (std::uint32_t i = 0; i < frames; ++i)
                history_[base + i] += static_cast<float>(s[i]) / 32768.0f;
        }
    }
    // The mix is the average of the channels, which keeps a full-scale input within full scale.
    if (channels > 1)
        for (std::uint32_t i = 0; i < frames; ++i)
            history_[base + i] /= static_cast<float>(channels);

    if (readyHead_ > 0 && readyHead_ == ready_.size()) {
        ready_.clear();
        readyHead_ = 0;
    }
    // At equal rates the samples pass through unchanged and none is held back for interpolation.
    if (step_ == 1.0) {
        ready_.insert(ready_.end(), history_.begin(), history_.end());
        history_.clear();
        return;
    }
    // Linear interpolation; the last input sample stays for the next block.
    while (true) {
        // With step 1.5 and four samples, outputs come from positions 0 and 1.5. Position 3 has no
        // right-hand neighbour yet, so three samples are dropped and the fourth becomes
        // history_[0] at position 0.
        auto i = static_cast<std::size_t>(position_);
        if (i + 1 >= history_.size())
            break;
        auto frac = static_cast<float>(position_ - static_cast<double>(i));
        ready_.push_back(history_[i] + (history_[i + 1] - history_[i]) * frac);
        position_ += step_;
    }
    // A large step can carry position_ past the end. With step 3 and two samples, both are
    // consumed and position_ stays at 1, which skips one sample of the next block.
    auto consumed = std::min(static_cast<std::size_t>(position_), history_.size());
    history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(consumed));
    position_ -= static_cast<double>(consumed);
}

AudioConverter::Status AudioConverter::convert(AudioPcmBuffer& out, std::string& error, const InputBlock& input)
{
    error.clear();
    if (out.format().channels != 1 || out.format().sampleFormat != to_.sampleFormat) {
        error = "output buffer does not have the converter's output format";
        return Status::error;
    }
    auto* f = out.floatChannel(0);
    auto* s = out.int16Channel(0);
    std::uint32_t written = 0;
    auto capacity = out.frameCapacity();
    bool ended = false;
    while (written < capacity) {
        if (readyHead_ < ready_.size()) {
            auto n = std::min<std::size_t>(capacity - written, ready_.size() - readyHead_);
            for (std::size_t k = 0; k < n; ++k) {
                float v = ready_[readyHead_ + k];
                if (f) {
                    f[written + k] = v;
                } else {
                    // 1.0 scales to 32768, one more than 16 bits can hold, hence the second clamp.
                    auto scaled = std::lround(std::clamp(v, -1.0f, 1.0f) * 32768.0f);
                    s[written + k] = static_cast<std::int16_t>(std::clamp<long>(scaled, -32768, 32767));
                }
            }
            readyHead_ += n;
            written += static_cast<std::uint32_t>(n);
            continue;
        }
        if (!input)
            break;
        InputStatus status = InputStatus::noDataNow;
        const AudioPcmBuffer* block = input(status);
        if (status == InputStatus::haveData && block) {
            take(*block);
            continue;
        }
        // haveData with a null block ends the loop like noDataNow.
        ended = status == InputStatus::endOfStream;
        break;
    }
    out.setFrameLength(written);
    if (written == capacity)
        return Status::haveData;
    // A partly filled last buffer is returned as inputRanDry; endOfStream follows on a call that
    // writes nothing.
    if (ended && written == 0)
        return Status::endOfStream;
    return Status::inputRanDry;
}

} // namespace vorlen
