#pragma once

#include "vorlen/nimo/NimoProtocol.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorlen::nimo {

using Bytes = std::vector<std::uint8_t>;

// CRC-16/CCITT-FALSE over the bytes; the frames store it low byte first.
std::uint16_t nimoCrc16(std::span<const std::uint8_t> bytes);

// One received frame that passed the checks. The four optional fields are all set when the body has at least the
// 5-byte received header, and all absent otherwise.
struct DecodedFrame {
    std::uint8_t transportStatus = 0;
    int index = 0;
    std::optional<int> cmd;
    std::optional<int> key;
    std::optional<int> statusCode;
    std::optional<Bytes> data;
    bool operator==(const DecodedFrame&) const = default;
};

// Stateless builders and the decoder of the glasses' frames: an 8-byte transport header
// [0xBF, status, length, checksum, index] followed by a body. Values wider than a field are cut to it.
namespace NimoFrameCodec {

inline constexpr std::size_t TRANSPORT_HEADER_SIZE = 8;
inline constexpr std::size_t DEVICE_TIME_SIZE = 9;

std::array<std::uint8_t, 8> transportHeader(std::span<const std::uint8_t> body, int index = 0, bool needsAck = true);
std::array<std::uint8_t, 4> applicationHeader(int cmd, int key, int payloadSize);
Bytes encodeFrame(int cmd, int key, std::span<const std::uint8_t> payload = {}, int index = 0, bool needsAck = true);
// The frames of one content update in sending order: indices 1, 2, ... and 0 for the last. `chunkSize` must be
// positive.
std::vector<Bytes> updateContentFrames(int appId, int layoutId, int resId, int resType,
                                       std::span<const std::uint8_t> content, int chunkSize = NimoBLE::CHUNK_SIZE);

// The 9-byte device time of an instant (wall milliseconds since 1970) in an ICU zone ("Asia/Kolkata",
// "GMT+05:30"); an empty zone id means the system's own zone.
std::array<std::uint8_t, DEVICE_TIME_SIZE> encodeDeviceTime(std::int64_t wallMillis, const std::string& zoneId = {});
// The same for the current wall clock.
std::array<std::uint8_t, DEVICE_TIME_SIZE> encodeDeviceTime(const std::string& zoneId = {});

// The frame, or nothing when it is short, foreign, marked as an error or fails its checksum. Bytes after the
// body are ignored.
std::optional<DecodedFrame> decode(std::span<const std::uint8_t> frame);

} // namespace NimoFrameCodec

} // namespace vorlen::nimo
