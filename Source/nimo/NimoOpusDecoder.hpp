#pragma once

#include "vorlen/nimo/NimoFrameCodec.hpp"
#include "vorlen/platform/opus/OpusDecoder.hpp"

#include <memory>
#include <optional>
#include <span>

namespace vorlen::nimo {

// The glasses' microphone stream: 16 kHz mono Opus, 20 ms per packet, decoded to 16-bit little-endian PCM. One
// decoder serves both arms, packet after packet, so the codec keeps its state across the stream.
class NimoOpusDecoder {
public:
    static constexpr int SAMPLE_RATE = 16000;
    static constexpr int CHANNELS = 1;
    // 40 ms: twice the packets the glasses send.
    static constexpr std::size_t MAX_FRAMES = 640;

    // Nothing when the platform cannot decode Opus.
    static std::optional<NimoOpusDecoder> create();

    // The PCM of one packet, or nothing for an empty packet or one the codec refuses (logged).
    std::optional<Bytes> decode(std::span<const std::uint8_t> packet);

private:
    explicit NimoOpusDecoder(std::unique_ptr<opus::OpusDecoder> converter) : converter_(std::move(converter)) {}

    std::unique_ptr<opus::OpusDecoder> converter_;
};

} // namespace vorlen::nimo
