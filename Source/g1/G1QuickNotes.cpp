#include "vorlen/g1/G1QuickNotes.hpp"

#include "vorlen/g1/G1Commands.hpp"
#include "vorlen/g1/G1DisplayPackets.hpp"

namespace vorlen::g1 {

Bytes quickNoteOpeningPacket()
{
    return {rawValue(Commands::QUICK_NOTE_ADD),
            0x10,
            0x00,
            0xE0,
            0x03,
            0x01,
            0x00,
            0x01,
            0x00,
            0x01,
            0x00,
            0x01,
            0x00,
            0x01,
            0x00,
            0x00};
}

Bytes quickNotePacket(std::uint8_t number, std::string_view text, std::int64_t wallSeconds)
{
    static constexpr std::string_view title = "Quick Note2";
    const std::string_view body = text.substr(0, utf8PrefixLength(text, 255));
    const auto length = static_cast<std::uint8_t>((25 + body.size()) & 0xFF);
    const auto timeByte = static_cast<std::uint8_t>(((wallSeconds % 256) + 256) % 256);
    Bytes packet{
        rawValue(Commands::QUICK_NOTE_ADD),     length, 0x00, timeByte, 0x03, 0x01, 0x00, 0x01, 0x00, number, 0x01,
        static_cast<std::uint8_t>(title.size())};
    packet.insert(packet.end(), title.begin(), title.end());
    packet.push_back(static_cast<std::uint8_t>(body.size()));
    packet.push_back(0x00);
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

} // namespace vorlen::g1
