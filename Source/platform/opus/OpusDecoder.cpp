/*
 * Wraps a libopus decoder that gives interleaved 16-bit samples. create checks the size bound and
 * makes the codec state, which State owns and destroys; decode runs one packet through it and
 * reports codec failures as text in the Result.
 */
#include "vorlen/platform/opus/OpusDecoder.hpp"

#include <opus.h>

#include <climits>

namespace vorlen::opus {

struct OpusDecoder::State {
    ::OpusDecoder* decoder = nullptr;
    ~State()
    {
        if (decoder)
            opus_decoder_destroy(decoder);
    }
};

OpusDecoder::OpusDecoder(std::unique_ptr<State> state, int sampleRate, int channels, std::size_t maxSamples)
    : state_(std::move(state)), sampleRate_(sampleRate), channels_(channels), maxSamples_(maxSamples)
{
}

OpusDecoder::~OpusDecoder() = default;

std::unique_ptr<OpusDecoder> OpusDecoder::create(int sampleRate, int channels, std::size_t maxSamplesPerChannel)
{
    // The bound is later passed to libopus as an int; half of INT_MAX also leaves room for two
    // channels.
    if (maxSamplesPerChannel == 0 || maxSamplesPerChannel > INT_MAX / 2)
        return nullptr;
    int error = OPUS_OK;
    auto state = std::make_unique<State>();
    state->decoder = opus_decoder_create(sampleRate, channels, &error);
    if (error != OPUS_OK || !state->decoder)
        return nullptr;
    return std::unique_ptr<OpusDecoder>(new OpusDecoder(std::move(state), sampleRate, channels, maxSamplesPerChannel));
}

OpusDecoder::Result OpusDecoder::decode(std::span<const std::uint8_t> packet)
{
    Result result;
    if (packet.empty() || packet.size() > INT_MAX) {
        result.error = opus_strerror(OPUS_BAD_ARG);
        return result;
    }
    // Sized for the largest packet allowed, then cut to what was decoded.
    result.samples.resize(maxSamples_ * static_cast<std::size_t>(channels_));
    const int decoded = opus_decode(state_->decoder, packet.data(), static_cast<opus_int32>(packet.size()),
                                    result.samples.data(), static_cast<int>(maxSamples_), 0);
    if (decoded < 0) {
        result.samples.clear();
        result.error = opus_strerror(decoded);
        return result;
    }
    // libopus counts samples per channel, so 320 decoded in stereo keeps 640 values.
    result.samples.resize(static_cast<std::size_t>(decoded) * static_cast<std::size_t>(channels_));
    return result;
}

void OpusDecoder::reset()
{
    opus_decoder_ctl(state_->decoder, OPUS_RESET_STATE);
}

} // namespace vorlen::opus
