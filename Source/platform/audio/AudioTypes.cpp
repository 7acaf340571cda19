/*
 * Describes audio formats as text and allocates the sample storage behind PCM buffers. A buffer
 * fills one of its two vectors, according to the sample format, and the channel accessors return
 * null for the other type.
 */
#include "vorlen/platform/audio/AudioTypes.hpp"

#include <cstdio>

namespace vorlen {

std::string AudioFormat::description() const
{
    char buf[128];
    // Two float channels at 48000 Hz, not interleaved, give "<2 ch, 48000 Hz, Float32,
    // deinterleaved>".
    std::snprintf(buf, sizeof buf, "<%u ch, %.0f Hz, %s, %s>", channels, sampleRate,
                  sampleFormat == AudioSampleFormat::float32 ? "Float32" : "Int16",
                  interleaved ? "interleaved" : "deinterleaved");
    return buf;
}

namespace {
constexpr std::uint64_t maxSamples = 64u * 1024u * 1024u;
}

std::shared_ptr<AudioPcmBuffer> AudioPcmBuffer::create(const AudioFormat& format, std::uint32_t frameCapacity)
{
    if (frameCapacity == 0 || format.channels == 0 ||
        static_cast<std::uint64_t>(frameCapacity) * format.channels > maxSamples)
        return nullptr;
    return std::shared_ptr<AudioPcmBuffer>(new AudioPcmBuffer(format, frameCapacity));
}

AudioPcmBuffer::AudioPcmBuffer(const AudioFormat& format, std::uint32_t capacity) : format_(format), capacity_(capacity)
{
    auto n = static_cast<std::size_t>(capacity) * format.channels;
    if (format.sampleFormat == AudioSampleFormat::float32)
        floats_.assign(n, 0.0f);
    else
        ints_.assign(n, 0);
}

float* AudioPcmBuffer::floatChannel(std::uint32_t channel)
{
    if (floats_.empty() || channel >= format_.channels)
        return nullptr;
    // Planes lie one after another, spaced by capacity and not by length: with a capacity of 480,
    // channel 1 starts at sample 480.
    return floats_.data() + static_cast<std::size_t>(channel) * capacity_;
}

const float* AudioPcmBuffer::floatChannel(std::uint32_t channel) const
{
    // Casting const away is harmless because the other overload just computes an address.
    return const_cast<AudioPcmBuffer*>(this)->floatChannel(channel);
}

std::int16_t* AudioPcmBuffer::int16Channel(std::uint32_t channel)
{
    if (ints_.empty() || channel >= format_.channels)
        return nullptr;
    return ints_.data() + static_cast<std::size_t>(channel) * capacity_;
}

const std::int16_t* AudioPcmBuffer::int16Channel(std::uint32_t channel) const
{
    return const_cast<AudioPcmBuffer*>(this)->int16Channel(channel);
}

} // namespace vorlen
