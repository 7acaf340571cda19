/*
 * Turns raw microphone packets into lists of Opus frames and builds the command that starts or
 * stops the stream, without keeping any state.
 */
#include "vorlen/nimo/NimoAudioParser.hpp"

namespace vorlen::nimo::NimoAudioParser {

std::optional<Packet> parse(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 4 || bytes[0] != HEADER)
        return std::nullopt;
    Packet packet;
    packet.type = bytes[1];
    const std::size_t length = bytes[2] | (bytes[3] << 8);
    if (bytes.size() < 4 + length || (packet.type != TYPE_OPUS_LEFT && packet.type != TYPE_OPUS_RIGHT))
        return packet;
    const auto body = bytes.subspan(4, length);
    if (body.size() < 4)
        return packet;

    packet.sequence = body[0] | (body[1] << 8);
    const int count = body[2];
    std::size_t offset = 4;
    for (int taken = 0; taken < count && offset < body.size(); ++taken) {
        const std::size_t entryLength = body[offset];
        // An entry that runs past the body ends the walk, but the frames gathered so far are kept.
        if (offset + 1 + entryLength > body.size())
            break;
        const auto entry = body.subspan(offset + 1, entryLength);
        offset += 1 + entryLength;
        // The offset has already moved on, so a malformed entry is skipped and those after it are
        // still read.
        if (entryLength < 8)
            continue;
        const std::size_t opusLength = entry[3];
        // With P = 40 the entry needs at least 48 bytes, and the frame is its bytes 8 to 47.
        if (entryLength < 8 + opusLength)
            continue;
        packet.opusFrames.emplace_back(entry.begin() + 8, entry.begin() + 8 + opusLength);
    }
    return packet;
}

std::array<std::uint8_t, 4> command(bool start)
{
    return {HEADER, static_cast<std::uint8_t>(start ? TYPE_START : TYPE_STOP), 0, 0};
}

} // namespace vorlen::nimo::NimoAudioParser
