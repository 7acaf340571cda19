#include "vorlen/live/wire/VorlenLiveAudioWire.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace vorlen::live::VorlenLiveAudioWire {

std::string Lc3PacketError::message() const
{
    if (kind == Kind::tooShort)
        return "LIVE: Invalid LC3 audio packet: too short (" + std::to_string(size) + " bytes)";
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", header);
    return std::string("LIVE: Invalid LC3 packet header: 0x") + hex;
}

std::variant<Lc3Packet, Lc3PacketError> parseLc3Packet(std::span<const std::uint8_t> packet)
{
    if (packet.size() < 2)
        return Lc3PacketError{Lc3PacketError::Kind::tooShort, packet.size(), 0};
    if (packet[0] != LC3_PACKET_HEADER)
        return Lc3PacketError{Lc3PacketError::Kind::badHeader, packet.size(), packet[0]};
    return Lc3Packet{packet[1], packet.subspan(2)};
}

nlohmann::json enableCustomAudioTxCommand(bool enable)
{
    return {{"C", "enable_custom_audio_tx"}, {"B", nlohmann::json{{"enable", enable}}.dump()}};
}

} // namespace vorlen::live::VorlenLiveAudioWire
