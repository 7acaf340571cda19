#pragma once

#include "vorlen/platform/audio/AudioTypes.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorlen {

// Converts PCM of any rate and channel count (float or 16-bit) to a mono output
// format (float or 16-bit, any rate). Its resampling position and the samples
// it has converted but not yet handed out carry from one call to the next.
class AudioConverter {
public:
    enum class InputStatus { haveData, noDataNow, endOfStream };
    enum class Status { haveData, inputRanDry, endOfStream, error };
    // Asked for input as often as the converter needs it; returns the block (only
    // read during the call) with haveData, or null with another status.
    using InputBlock = std::function<const AudioPcmBuffer*(InputStatus& status)>;

    // Null when either format is unsupported (no channels, no rate, or a
    // multi-channel output).
    static std::unique_ptr<AudioConverter> create(const AudioFormat& from, const AudioFormat& to);

    const AudioFormat& inputFormat() const { return from_; }
    const AudioFormat& outputFormat() const { return to_; }

    // Fills `out` (of the output format) with up to its capacity. haveData when it
    // is full, inputRanDry when the input had no more for now (what was
    // converted is in `out`), endOfStream when the input ended and nothing is left.
    Status convert(AudioPcmBuffer& out, std::string& error, const InputBlock& input);

    void reset();

private:
    AudioConverter(const AudioFormat& from, const AudioFormat& to);
    void take(const AudioPcmBuffer& block);

    AudioFormat from_;
    AudioFormat to_;
    double step_;
    double position_ = 0;        // of the next output sample, in input samples from history_[0]
    std::vector<float> history_; // mono input not yet passed by position_
    std::vector<float> ready_;   // converted samples not yet handed out
    std::size_t readyHead_ = 0;
};

} // namespace vorlen
