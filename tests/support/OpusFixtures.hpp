#pragma once

#include <cstdint>
#include <vector>

namespace vorlen::testing {

// Opus packets as the NIMO and AR99 glasses send them: 16 kHz mono, VOIP, 16 kbit/s constant rate, 320 samples
// (20 ms) per packet, which makes every packet 40 bytes.
struct OpusFixture {
    std::vector<std::vector<std::uint8_t>> packets;
    // What a fresh libopus decoder makes of the packets, in order, as 16-bit little-endian bytes per packet.
    std::vector<std::vector<std::uint8_t>> referencePcm;
};

// `packetCount` packets of a 440 Hz tone at about half of full scale, or of silence.
OpusFixture opusTone(int packetCount);
OpusFixture opusSilence(int packetCount);

} // namespace vorlen::testing
