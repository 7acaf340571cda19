#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorlen::opus {

// One Opus stream decoded to 16-bit PCM. The decoder keeps its state from packet to packet, as the codec needs;
// reset() starts a new stream. Not thread-safe: one owner decodes one packet at a time.
class OpusDecoder {
public:
    struct Result {
        // Interleaved samples; empty when the packet failed.
        std::vector<std::int16_t> samples;
        // The codec's description of a failure; empty on success.
        std::string error;
    };

    // Nothing when the codec refuses the rate or channel count. `maxSamplesPerChannel` bounds each packet's output:
    // a packet that would decode to more fails instead.
    static std::unique_ptr<OpusDecoder> create(int sampleRate = 16000, int channels = 1,
                                               std::size_t maxSamplesPerChannel = 640);
    ~OpusDecoder();
    OpusDecoder(const OpusDecoder&) = delete;
    OpusDecoder& operator=(const OpusDecoder&) = delete;

    Result decode(std::span<const std::uint8_t> packet);
    void reset();

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    std::size_t maxSamplesPerChannel() const { return maxSamples_; }

private:
    struct State;
    OpusDecoder(std::unique_ptr<State> state, int sampleRate, int channels, std::size_t maxSamples);

    std::unique_ptr<State> state_;
    int sampleRate_;
    int channels_;
    std::size_t maxSamples_;
};

} // namespace vorlen::opus
