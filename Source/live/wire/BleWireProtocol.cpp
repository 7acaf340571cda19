/*
 * Packs message fragments into Q417 frames and reads them back. packBinaryFragment puts the
 * fragment header before the payload and leaves the outer framing to packDataToQ417.
 * extractBinaryFragmentInfo undoes both layers once isBinaryFrame has accepted the leading bytes,
 * and the handshake is an ordinary fragment with its own flag and payload.
 */
#include "vorlen/live/wire/BleWireProtocol.hpp"

namespace vorlen::live::BleWireProtocol {

std::optional<Bytes> packBinaryFragment(std::uint8_t flags, std::uint16_t msgId, std::uint8_t fragIdx,
                                        std::uint8_t fragCount, std::span<const std::uint8_t> payload)
{
    const std::size_t n = payload.size();
    // The outer length counts the header too, so the largest payload is 65528 bytes.
    if (n + binaryHeaderSize > 0xFFFF)
        return std::nullopt;
    Bytes body;
    body.reserve(n + binaryHeaderSize);
    body.push_back(flags);
    body.push_back(static_cast<std::uint8_t>(msgId & 0xFF));
    body.push_back(static_cast<std::uint8_t>(msgId >> 8));
    body.push_back(fragIdx);
    body.push_back(fragCount);
    body.push_back(static_cast<std::uint8_t>(n & 0xFF));
    body.push_back(static_cast<std::uint8_t>(n >> 8));
    body.insert(body.end(), payload.begin(), payload.end());
    return Q417ProtocolUtils::packDataToQ417(body, cmdTypeBinaryMsg, true);
}

bool isBinaryFrame(std::span<const std::uint8_t> data)
{
    return data.size() >= 7 && data[0] == 0x23 && data[1] == 0x23 && data[2] == cmdTypeBinaryMsg;
}

std::optional<BinaryFragmentInfo> extractBinaryFragmentInfo(std::span<const std::uint8_t> frame)
{
    if (!isBinaryFrame(frame))
        return std::nullopt;
    // l covers fragment header and payload. The 7 added below is five bytes in front and two
    // behind: for payload "v2" l is 9 and the frame needs 16 bytes.
    const std::size_t l = frame[3] + 256 * static_cast<std::size_t>(frame[4]);
    if (l < binaryHeaderSize || frame.size() < l + 7)
        return std::nullopt;
    // In range because l is at least 7. The payload starts at 12, after five frame bytes and seven
    // header bytes.
    const std::size_t n = frame[10] + 256 * static_cast<std::size_t>(frame[11]);
    if (l < n + binaryHeaderSize)
        return std::nullopt;
    BinaryFragmentInfo info;
    info.flags = frame[5];
    info.msgId = static_cast<std::uint16_t>(frame[6] | (frame[7] << 8));
    info.fragIdx = frame[8];
    info.fragCount = frame[9];
    info.payload.assign(frame.begin() + 12, frame.begin() + 12 + static_cast<std::ptrdiff_t>(n));
    return info;
}

bool isHandshakeV2(const BinaryFragmentInfo& fragment)
{
    // Other flags may be set as well.
    return (fragment.flags & flagHandshake) != 0 &&
           std::string_view(reinterpret_cast<const char*>(fragment.payload.data()), fragment.payload.size()) ==
               handshakePayloadV2;
}

Bytes handshakeFrame()
{
    const auto payload = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(handshakePayloadV2.data()),
                                                       handshakePayloadV2.size());
    // Two payload bytes are far below the length limit.
    return *packBinaryFragment(flagHandshake | flagFirstFrag | flagLastFrag, 0, 0, 1, payload);
}

} // namespace vorlen::live::BleWireProtocol
