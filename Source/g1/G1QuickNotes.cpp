/*
 * Builds the byte packets of a quick-note transfer without any shared state: a fixed opening
 * packet, and one per note that carries a title and a text, each behind its length.
 */
#include "vorlen/g1/G1QuickNotes.hpp"

#include "vorlen/g1/G1Commands.hpp"
#include "vorlen/g1/G1DisplayPackets.hpp"

#include <algorithm>
#include <iterator>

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
    // 25 is everything but the text: 12 head bytes, 11 title bytes, the text length and a zero. A
    // 10-byte text gives 35; one of 255 gives 280, which the mask turns into 24.
    const auto length = static_cast<std::uint8_t>((25 + body.size()) & 0xFF);
    // Adding 256 before the second modulo keeps a negative time in range: -1 becomes 255.
    const auto timeByte = static_cast<std::uint8_t>(((wallSeconds % 256) + 256) % 256);
    const std::uint8_t head[] = {
        rawValue(Commands::QUICK_NOTE_ADD),     length, 0x00, timeByte, 0x03, 0x01, 0x00, 0x01, 0x00, number, 0x01,
        static_cast<std::uint8_t>(title.size())};
    // Sized once and filled: growing a vector from a braced list misleads GCC 12's bounds check.
    Bytes packet(std::size(head) + title.size() + 2 + body.size());
    auto out = std::copy(std::begin(head), std::end(head), packet.begin());
    out = std::copy(title.begin(), title.end(), out);
    *out++ = static_cast<std::uint8_t>(body.size());
    *out++ = 0x00;
    std::copy(body.begin(), body.end(), out);
    return packet;
}

} // namespace vorlen::g1
