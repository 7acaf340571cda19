/*
 * Converts file packets between received bytes and FilePacketInfo. extractFilePacket checks the
 * lengths before it reads, copies the slice out and compares its byte sum with the one sent, while
 * packFilePacket writes the same layout. shouldLogFilePacket thins out the log lines for packets
 * that pass.
 */
#include "vorlen/live/wire/FilePacketInfo.hpp"

#include "vorlen/live/wire/VorlenLiveMessageText.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <algorithm>
#include <cstdio>

namespace vorlen::live::Q417ProtocolUtils {

namespace {

// The name follows two start bytes, the type, the size, the index and the file size: 2+1+2+2+4 =
// 11. Its 16 bytes lead to the flags at 27, and the data begins two bytes later.
constexpr std::size_t kNameOffset = 11;
constexpr std::size_t kFlagsOffset = 27;
constexpr std::size_t kDataOffset = 29;

// The caller must make sure that at + 1 lies within the span; be32 needs at + 3.
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at)
{
    // Widened before the shift, since a byte of 0x80 or more shifted by 24 does not fit a signed
    // int.
    return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
           (static_cast<std::uint32_t>(b[at + 2]) << 8) | b[at + 3];
}

std::string hex2(unsigned value)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", value & 0xFFu);
    return buf;
}

} // namespace

std::optional<FilePacketInfo> extractFilePacket(std::span<const std::uint8_t> frame)
{
    // Guarantees that all the fixed fields, which end at byte 28, can be read before packSize is
    // known.
    if (frame.size() <= 30)
        return std::nullopt;
    FilePacketInfo info;
    info.fileType = frame[2];
    info.packSize = be16(frame, 3);
    info.packIndex = be16(frame, 5);
    info.fileSize = be32(frame, 7);
    const auto nameBytes = frame.subspan(kNameOffset, LENGTH_FILE_NAME);
    // A name that fills all 16 bytes has no terminator, and the search then stops at the end of
    // the field.
    const auto nameEnd = std::find(nameBytes.begin(), nameBytes.end(), std::uint8_t{0});
    const auto name = nameBytes.first(static_cast<std::size_t>(nameEnd - nameBytes.begin()));
    // A name that is not valid UTF-8 is left empty; the packet is still read.
    if (MessageText::isValidUtf8(name))
        info.fileName.assign(name.begin(), name.end());
    info.flags = be16(frame, kFlagsOffset);
    const std::size_t p = info.packSize;
    // 29 bytes of header, the data, one sum byte and two end bytes: a slice of 800 needs 832.
    if (frame.size() < p + 32) {
        Bridge::log("Q417ProtocolUtils: File packet too short for data. Need: " + std::to_string(p + 32) +
                    ", Have: " + std::to_string(frame.size()) + ", packSize=" + std::to_string(p) +
                    ", pos=" + std::to_string(kDataOffset));
        return std::nullopt;
    }
    const auto data = frame.subspan(kDataOffset, p);
    info.data.assign(data.begin(), data.end());
    info.verifyCode = frame[kDataOffset + p];
    if (frame[30 + p] != CMD_END_CODE[0] || frame[31 + p] != CMD_END_CODE[1])
        return std::nullopt;
    unsigned sum = 0;
    for (const auto b : data)
        sum += b;
    // Only the low byte counts: 0xFF + 0x02 = 0x101 gives 0x01.
    const auto calculated = static_cast<std::uint8_t>(sum & 0xFF);
    info.isValid = calculated == info.verifyCode;
    if (info.isValid && shouldLogFilePacket(info))
        Bridge::log("Q417ProtocolUtils: File packet extracted successfully: index=" + std::to_string(info.packIndex) +
                    ", size=" + std::to_string(p) + ", fileName=" + info.fileName);
    if (!info.isValid)
        Bridge::log("Q417ProtocolUtils: File packet checksum failed. Expected: " + hex2(info.verifyCode) +
                    ", Calculated: " + hex2(calculated));
    return info;
}

bool shouldLogFilePacket(const FilePacketInfo& packet)
{
    // Rounds up: 1601 bytes make 3 packets, so the last index is 2. The 64-bit type keeps the
    // addition from wrapping for very large sizes.
    const std::int64_t total = (static_cast<std::int64_t>(packet.fileSize) + 799) / 800;
    // An empty file gives 0 instead of -1.
    const std::int64_t last = std::max<std::int64_t>(total - 1, 0);
    return packet.packIndex == 0 || packet.packIndex % 32 == 0 || packet.packIndex >= last;
}

Bytes packFilePacket(const FilePacketInfo& packet, std::optional<std::uint8_t> verifyCode)
{
    // The size field comes from the data, not from packet.packSize, and data beyond 65535 bytes is
    // cut off.
    const std::size_t p = std::min<std::size_t>(packet.data.size(), 0xFFFF);
    Bytes out{CMD_START_CODE[0],
              CMD_START_CODE[1],
              packet.fileType,
              static_cast<std::uint8_t>(p >> 8),
              static_cast<std::uint8_t>(p),
              static_cast<std::uint8_t>(packet.packIndex >> 8),
              static_cast<std::uint8_t>(packet.packIndex)};
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(packet.fileSize >> shift));
    // Shorter names are padded with zeros, longer ones cut at 16 bytes.
    for (std::size_t i = 0; i < LENGTH_FILE_NAME; ++i)
        out.push_back(i < packet.fileName.size() ? static_cast<std::uint8_t>(packet.fileName[i]) : 0);
    out.push_back(static_cast<std::uint8_t>(packet.flags >> 8));
    out.push_back(static_cast<std::uint8_t>(packet.flags));
    unsigned sum = 0;
    for (std::size_t i = 0; i < p; ++i) {
        out.push_back(packet.data[i]);
        sum += packet.data[i];
    }
    // A given verifyCode is written even if it differs from the sum; packet.verifyCode is not
    // consulted.
    out.push_back(verifyCode.value_or(static_cast<std::uint8_t>(sum & 0xFF)));
    out.insert(out.end(), std::begin(CMD_END_CODE), std::end(CMD_END_CODE));
    return out;
}

} // namespace vorlen::live::Q417ProtocolUtils
