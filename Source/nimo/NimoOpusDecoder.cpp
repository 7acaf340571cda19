#include "vorlen/nimo/NimoOpusDecoder.hpp"

#include "vorlen/utils/Bridge.hpp"

namespace vorlen::nimo {

std::optional<NimoOpusDecoder> NimoOpusDecoder::create()
{
    auto converter = opus::OpusDecoder::create(SAMPLE_RATE, CHANNELS, MAX_FRAMES);
    if (!converter)
        return std::nullopt;
    return NimoOpusDecoder(std::move(converter));
}

std::optional<Bytes> NimoOpusDecoder::decode(std::span<const std::uint8_t> packet)
{
    if (!converter_ || packet.empty())
        return std::nullopt;
    const auto result = converter_->decode(packet);
    if (!result.error.empty()) {
        Bridge::log("NIMO: Opus decode error: " + result.error);
        return std::nullopt;
    }
    if (result.samples.empty())
        return std::nullopt;
    Bytes pcm;
    pcm.reserve(result.samples.size() * 2);
    for (const std::int16_t sample : result.samples) {
        const auto bits = static_cast<std::uint16_t>(sample);
        pcm.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        pcm.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    return pcm;
}

} // namespace vorlen::nimo
