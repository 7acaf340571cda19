/*
 * Builds the byte packets that the display and settings methods queue, and converts stored
 * settings into the ranges those packets accept. The functions keep no state: a setter first
 * narrows its 64-bit value to a byte, then a packet function puts that byte behind its command.
 * Longer payloads are cut into numbered pieces, and UTF-8 text can be cut without splitting a
 * character.
 */
#include "vorlen/g1/G1DisplayPackets.hpp"

#include "vorlen/g1/G1Commands.hpp"

#include <algorithm>
#include <iterator>

namespace vorlen::g1 {

Bytes micPacket(bool enabled)
{
    return {rawValue(Commands::BLE_REQ_MIC_ON), static_cast<std::uint8_t>(enabled ? 0x01 : 0x00)};
}

Bytes brightnessPacket(std::uint8_t level, bool autoMode)
{
    // Limited again here, because setBrightnessRaw can be called with a level that never went
    // through brightnessLevel.
    return {rawValue(Commands::BRIGHTNESS), std::min<std::uint8_t>(level, 41),
            static_cast<std::uint8_t>(autoMode ? 0x01 : 0x00)};
}

Bytes headUpAnglePacket(std::uint8_t angle)
{
    // The angle is sent as given; headUpAngle does the limiting.
    return {rawValue(Commands::HEAD_UP_ANGLE), angle, 0x01};
}

Bytes silentModePacket(bool enabled)
{
    // On and off are 0x0C and 0x0A here, not 1 and 0 as for the microphone.
    return {rawValue(Commands::SILENT_MODE), static_cast<std::uint8_t>(enabled ? 0x0C : 0x0A), 0x00};
}

Bytes dashboardPositionPacket(std::uint8_t counter, std::uint8_t height, std::uint8_t depth)
{
    // Height ends up in 0 to 8 and depth in 1 to 9, so a depth of 0 is sent as 1.
    return {rawValue(Commands::DASHBOARD_LAYOUT_COMMAND),
            0x08,
            0x00,
            counter,
            0x02,
            0x01,
            std::min<std::uint8_t>(height, 8),
            std::clamp<std::uint8_t>(depth, 1, 9)};
}

Bytes exitPacket()
{
    return {rawValue(Commands::BLE_EXIT_ALL_FUNCTIONS)};
}

std::uint8_t brightnessLevel(std::int64_t percent)
{
    // The fraction is cut off, not rounded: 50 gives 20.5 and so level 20, and 100 gives 41.
    // Clamping in 64 bits before the cast keeps values such as 120 or -10 from wrapping.
    const auto level = static_cast<std::int64_t>(static_cast<double>(percent) / 100.0 * 41.0);
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(level, 0, 41));
}

std::uint8_t headUpAngle(std::int64_t degrees)
{
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(degrees, 0, 60));
}

std::uint8_t dashboardByte(std::int64_t value)
{
    // A stored 260 becomes 255 and then height 8; cast directly, it would become 4.
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255));
}

std::uint8_t nextGlobalCounter(std::uint8_t counter)
{
    // The sum is computed as an int, and the cast brings 256 back to 0.
    return static_cast<std::uint8_t>(counter + 1);
}

Bytes singleTextPacket(std::string_view text)
{
    // Sized once and filled: growing a vector from a braced list misleads GCC 12's bounds check.
    const std::uint8_t head[] = {rawValue(Commands::BLE_REQ_EVENAI), 0x00, 0x01, 0x00, 0x71, 0x00, 0x00, 0x01, 0x01};
    Bytes packet(std::size(head) + text.size());
    // The inner copy returns the position just after the nine head bytes, where the text begins.
    std::copy(text.begin(), text.end(), std::copy(std::begin(head), std::end(head), packet.begin()));
    return packet;
}

std::vector<Bytes> countedChunks(std::span<const std::uint8_t> bytes, std::uint8_t op, bool withZero,
                                 std::size_t pieceSize)
{
    std::vector<Bytes> packets;
    // Checked first, since the size is a divisor below.
    if (pieceSize == 0)
        return packets;
    // Rounds up: 400 bytes in pieces of 176 give 575 / 176 = 3 packets, holding 176, 176 and 48
    // bytes. Empty input gives a count of 0 and no packets.
    const std::size_t count = (bytes.size() + pieceSize - 1) / pieceSize;
    if (count > 255)
        return packets;
    for (std::size_t i = 0; i < count; ++i) {
        Bytes packet{op};
        if (withZero)
            packet.push_back(0x00);
        packet.push_back(static_cast<std::uint8_t>(count));
        packet.push_back(static_cast<std::uint8_t>(i));
        const auto piece = bytes.subspan(i * pieceSize, std::min(pieceSize, bytes.size() - i * pieceSize));
        packet.insert(packet.end(), piece.begin(), piece.end());
        packets.push_back(std::move(packet));
    }
    return packets;
}

std::size_t utf8PrefixLength(std::string_view text, std::size_t limit)
{
    if (limit >= text.size())
        return text.size();
    std::size_t cut = limit;
    // Steps back over continuation bytes (10xxxxxx). For "aé", bytes 61 C3 A9, a limit of 2 points
    // at A9, so the cut moves to 1 and only "a" is kept. A limit inside the first character gives
    // 0.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace vorlen::g1
