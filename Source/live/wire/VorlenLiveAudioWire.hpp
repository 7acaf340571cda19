#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace vorlen::live {

// The glasses microphone on the wire: LC3 notification packets and the switch that turns the stream on or off.
namespace VorlenLiveAudioWire {

inline constexpr std::uint8_t LC3_PACKET_HEADER = 0xF1;
// Bytes per LC3 frame of the glasses microphone: 10 ms of 16 kHz mono.
inline constexpr std::int64_t LC3_FRAME_SIZE = 40;

// F1, a sequence number that wraps at 256, then LC3 frames back to back (possibly none).
struct Lc3Packet {
    std::uint8_t sequence = 0;
    std::span<const std::uint8_t> frames;
};

struct Lc3PacketError {
    enum class Kind { tooShort, badHeader };
    Kind kind = Kind::tooShort;
    std::size_t size = 0;
    std::uint8_t header = 0;
    // The driver's log line for the dropped packet.
    std::string message() const;
};

std::variant<Lc3Packet, Lc3PacketError> parseLc3Packet(std::span<const std::uint8_t> packet);

// {"C": "enable_custom_audio_tx", "B": "{\"enable\":true}"}: a command for the glasses' BES chip, "B" a JSON text.
nlohmann::json enableCustomAudioTxCommand(bool enable);

} // namespace VorlenLiveAudioWire
} // namespace vorlen::live
