#pragma once

#include "vorlen/live/wire/Q417ProtocolUtils.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vorlen::live {

// Binary wire v2: a message's bytes as fragments, each a 7-byte little-endian header and its payload inside a
// Q417 frame of type 0x40 whose length is little-endian too.
namespace BleWireProtocol {

inline constexpr std::uint8_t cmdTypeBinaryMsg = 0x40;
inline constexpr std::uint8_t flagFirstFrag = 0x01;
inline constexpr std::uint8_t flagLastFrag = 0x02;
inline constexpr std::uint8_t flagWake = 0x04;
inline constexpr std::uint8_t flagHandshake = 0x08;
inline constexpr std::uint8_t flagAckRequested = 0x10;
inline constexpr std::size_t binaryHeaderSize = 7;
inline constexpr std::size_t maxFragmentPayload = 480;
inline constexpr std::size_t mtuTarget = 509;
inline constexpr std::string_view handshakePayloadV2 = "v2";
inline constexpr int protocolV1 = 1;
inline constexpr int protocolV2 = 2;

struct BinaryFragmentInfo {
    std::uint8_t flags = 0;
    std::uint16_t msgId = 0;
    std::uint8_t fragIdx = 0;
    std::uint8_t fragCount = 0;
    Bytes payload;
    bool operator==(const BinaryFragmentInfo&) const = default;
};

// Nothing when the payload does not fit the 16-bit length fields.
std::optional<Bytes> packBinaryFragment(std::uint8_t flags, std::uint16_t msgId, std::uint8_t fragIdx,
                                        std::uint8_t fragCount, std::span<const std::uint8_t> payload);
bool isBinaryFrame(std::span<const std::uint8_t> data);
std::optional<BinaryFragmentInfo> extractBinaryFragmentInfo(std::span<const std::uint8_t> frame);
bool isHandshakeV2(const BinaryFragmentInfo& fragment);
// The phone's handshake: flags 0x0B, id 0, index 0, count 1, payload "v2".
Bytes handshakeFrame();

} // namespace BleWireProtocol
} // namespace vorlen::live
