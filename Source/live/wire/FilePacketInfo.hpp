#pragma once

#include "vorlen/live/wire/Q417ProtocolUtils.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vorlen::live {

// One received file packet: a fixed big-endian header, one slice of the file and a sum byte over it.
struct FilePacketInfo {
    std::uint8_t fileType = 0;
    std::uint16_t packSize = 0;
    std::uint16_t packIndex = 0;
    std::uint32_t fileSize = 0;
    std::string fileName;
    std::uint16_t flags = 0;
    Bytes data;
    std::uint8_t verifyCode = 0;
    bool isValid = false;
};

namespace Q417ProtocolUtils {

inline constexpr std::size_t FILE_PACK_SIZE = 800;
inline constexpr std::size_t LENGTH_FILE_START = 2;
inline constexpr std::size_t LENGTH_FILE_TYPE = 1;
inline constexpr std::size_t LENGTH_FILE_PACKSIZE = 2;
inline constexpr std::size_t LENGTH_FILE_PACKINDEX = 2;
inline constexpr std::size_t LENGTH_FILE_SIZE = 4;
inline constexpr std::size_t LENGTH_FILE_NAME = 16;
inline constexpr std::size_t LENGTH_FILE_FLAG = 2;
inline constexpr std::size_t LENGTH_FILE_VERIFY = 1;
inline constexpr std::size_t LENGTH_FILE_END = 2;

inline bool isFilePacketType(std::uint8_t type)
{
    return type == CMD_TYPE_PHOTO || type == CMD_TYPE_VIDEO || type == CMD_TYPE_AUDIO || type == CMD_TYPE_DATA;
}

// The packet of one whole received frame; nothing when it cannot be read. A packet whose sum byte does not match
// comes back with isValid false (and the checksum line logged), so the caller decides what to do with it.
std::optional<FilePacketInfo> extractFilePacket(std::span<const std::uint8_t> frame);
// The first packet, every 32nd and the last (or any past it) are worth a log line.
bool shouldLogFilePacket(const FilePacketInfo& packet);
// A packet as the glasses write it (the sum byte computed unless one is given), for peers and tests.
Bytes packFilePacket(const FilePacketInfo& packet, std::optional<std::uint8_t> verifyCode = std::nullopt);

} // namespace Q417ProtocolUtils
} // namespace vorlen::live
