#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorlen::nimo {

// The microphone packets on the MIC characteristic: [0x52, type, body length (LE16), body]. An Opus body is
// [sequence (LE16), entry count, unused] followed by entries [L, L bytes], whose byte 3 is the Opus length P and
// whose bytes 8 ..< 8 + P are the Opus packet.
namespace NimoAudioParser {

inline constexpr std::uint8_t HEADER = 0x52;
inline constexpr int TYPE_STOP = 0;
inline constexpr int TYPE_START = 1;
inline constexpr int TYPE_OPUS_LEFT = 2;
inline constexpr int TYPE_OPUS_RIGHT = 3;

struct Packet {
    int type = 0;
    int sequence = 0;
    std::vector<std::vector<std::uint8_t>> opusFrames;
    bool operator==(const Packet&) const = default;
};

// The packet, or nothing when the bytes are not a microphone packet. A body that is cut short or of another type
// gives a packet of its type without frames.
std::optional<Packet> parse(std::span<const std::uint8_t> bytes);

// The command that switches the glasses' microphone on or off.
std::array<std::uint8_t, 4> command(bool start);

} // namespace NimoAudioParser

} // namespace vorlen::nimo
