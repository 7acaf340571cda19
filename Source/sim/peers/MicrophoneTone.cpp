/*
 * Produces a steady sine as 16-bit PCM, LC3 or Opus, and runs the timer that asks for it. Both
 * codecs take their samples from pcm(), which moves one shared position forward, so successive
 * packets continue the wave whichever format is asked for. Each encoder is made on first use and
 * kept for later calls.
 */
#include "vorlen/sim/peers/MicrophoneTone.hpp"

#include "vorlen/audio/PcmConverter.hpp"

#include <opus.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vorlen::peers {

struct MicrophoneTone::OpusState {
    OpusEncoder* encoder = nullptr;
    ~OpusState()
    {
        // Null when opus() could not create the encoder and the exception destroys the half-made
        // state.
        if (encoder)
            opus_encoder_destroy(encoder);
    }
};

MicrophoneTone::MicrophoneTone(Runtime& runtime) : timer_(runtime) {}

// Defined here because the unique_ptr members need PcmConverter and OpusState complete, and the
// header only declares them.
MicrophoneTone::~MicrophoneTone() = default;

void MicrophoneTone::start(Clock::duration period, std::function<void()> send)
{
    timer_.stop();
    timer_.start(period, std::move(send));
}

Bytes MicrophoneTone::pcm(std::size_t samples)
{
    Bytes out;
    out.reserve(samples * 2);
    for (std::size_t i = 0; i < samples; ++i, ++position_) {
        // A second holds whole cycles, so wrapping there leaves no jump: sample 16000 gets t = 0,
        // as sample 0 did.
        const double t = static_cast<double>(position_ % sampleRate) / sampleRate;
        const auto value =
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency * t)));
        const auto bits = static_cast<std::uint16_t>(value);
        out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        out.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    return out;
}

Bytes MicrophoneTone::lc3(std::size_t frames, std::int64_t frameSize)
{
    if (!lc3_)
        lc3_ = std::make_unique<PcmConverter>();
    const auto samples = pcm(frames * sampleRate / 100);
    return lc3_->encode(std::span<const std::uint8_t>(samples), frameSize);
}

Bytes MicrophoneTone::opus()
{
    constexpr int frameSamples = sampleRate / 50;
    if (!opus_) {
        auto state = std::make_unique<OpusState>();
        int error = OPUS_OK;
        state->encoder = opus_encoder_create(sampleRate, 1, OPUS_APPLICATION_VOIP, &error);
        if (!state->encoder)
            throw std::runtime_error("libopus refused 16 kHz mono");
        opus_encoder_ctl(state->encoder, OPUS_SET_BITRATE(16000));
        opus_encoder_ctl(state->encoder, OPUS_SET_VBR(0));
        // Kept only once it is set up, so after a throw above opus_ is still null and the next
        // call tries again.
        opus_ = std::move(state);
    }
    const auto bytes = pcm(frameSamples);
    std::vector<opus_int16> samples(frameSamples);
    for (int i = 0; i < frameSamples; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<opus_int16>(
            bytes[2 * static_cast<std::size_t>(i)] | (bytes[2 * static_cast<std::size_t>(i) + 1] << 8));
    Bytes packet(400);
    const int size = opus_encode(opus_->encoder, samples.data(), frameSamples, packet.data(),
                                 static_cast<opus_int32>(packet.size()));
    // A negative size is an Opus error and gives an empty packet, though the tone has moved on by
    // 320 samples.
    packet.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return packet;
}

} // namespace vorlen::peers
