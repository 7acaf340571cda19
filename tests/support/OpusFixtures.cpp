/*
 * Makes Opus packets from generated sound, along with the PCM a decoder gets back from them, so
 * that a test can compare another decoding byte by byte. Both public functions build samples and
 * pass them to encode(), which runs one encoder and one decoder side by side over the whole
 * signal.
 */
#include "support/OpusFixtures.hpp"

#include <opus.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vorlen::testing {

namespace {

constexpr int rate = 16000;
constexpr int frameSamples = 320;

// Codec state carries over from packet to packet, so the reference holds only for packets decoded
// in order from the first. Samples after the last full 320 would be left out; both callers pass
// whole multiples.
OpusFixture encode(const std::vector<std::int16_t>& pcm)
{
    int error = OPUS_OK;
    OpusEncoder* encoder = opus_encoder_create(rate, 1, OPUS_APPLICATION_VOIP, &error);
    OpusDecoder* decoder = opus_decoder_create(rate, 1, &error);
    if (!encoder || !decoder)
        throw std::runtime_error("libopus refused 16 kHz mono");
    // Bits per second, equal to the sample rate only by coincidence: 16000 * 0.02 s / 8 gives 40
    // bytes. Turning VBR off keeps each packet at that size.
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(16000));
    opus_encoder_ctl(encoder, OPUS_SET_VBR(0));

    OpusFixture fixture;
    for (std::size_t at = 0; at + frameSamples <= pcm.size(); at += frameSamples) {
        // Room to spare for the encoder, cut down to the real size below.
        std::vector<std::uint8_t> packet(400);
        const int size =
            opus_encode(encoder, pcm.data() + at, frameSamples, packet.data(), static_cast<opus_int32>(packet.size()));
        if (size <= 0)
            throw std::runtime_error("libopus failed to encode");
        packet.resize(static_cast<std::size_t>(size));

        std::vector<std::int16_t> decoded(640);
        const int samples = opus_decode(decoder, packet.data(), size, decoded.data(), 640, 0);
        if (samples <= 0)
            throw std::runtime_error("libopus failed to decode its own packet");
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < samples; ++i) {
            // Unsigned, so that the shift brings in no sign bits: -2 becomes 0xFFFE and is stored
            // as FE, FF.
            const auto bits = static_cast<std::uint16_t>(decoded[static_cast<std::size_t>(i)]);
            bytes.push_back(static_cast<std::uint8_t>(bits & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
        }
        fixture.packets.push_back(std::move(packet));
        fixture.referencePcm.push_back(std::move(bytes));
    }
    opus_encoder_destroy(encoder);
    opus_decoder_destroy(decoder);
    return fixture;
}

} // namespace

OpusFixture opusTone(int packetCount)
{
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(packetCount) * frameSamples);
    // The phase runs on across packets, 8.8 periods in each, so there is no jump at a packet
    // boundary.
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] =
            static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / rate));
    return encode(pcm);
}

OpusFixture opusSilence(int packetCount)
{
    return encode(std::vector<std::int16_t>(static_cast<std::size_t>(packetCount) * frameSamples, 0));
}

} // namespace vorlen::testing
