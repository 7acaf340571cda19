#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::live {

using Bytes = std::vector<std::uint8_t>;

// Q417 frames: "##", a command type, a 16-bit payload length, the payload, "$$". Text payloads are C-wrapped
// JSON. Pure: the caller passes the peer's length byte order and does its own logging.
namespace Q417ProtocolUtils {

inline constexpr std::uint8_t CMD_START_CODE[2] = {0x23, 0x23};
inline constexpr std::uint8_t CMD_END_CODE[2] = {0x24, 0x24};
inline constexpr std::size_t FRAME_OVERHEAD = 7;

inline constexpr std::uint8_t CMD_TYPE_STRING = 0x30;
inline constexpr std::uint8_t CMD_TYPE_PHOTO = 0x31;
inline constexpr std::uint8_t CMD_TYPE_VIDEO = 0x32;
inline constexpr std::uint8_t CMD_TYPE_MUSIC = 0x33;
inline constexpr std::uint8_t CMD_TYPE_AUDIO = 0x34;
inline constexpr std::uint8_t CMD_TYPE_DATA = 0x35;
inline constexpr std::uint8_t CMD_TYPE_BINARY_MSG = 0x40;

inline constexpr std::string_view FIELD_C = "C";
inline constexpr std::string_view FIELD_V = "V";
inline constexpr std::string_view FIELD_B = "B";
inline constexpr std::string_view FIELD_W = "W";

// Lengths whose byte order the receive path can tell apart stay at or below this.
inline constexpr std::size_t MAX_DETECTED_LENGTH = 512;

// The frame; the length field holds the low 16 bits of the payload size (no sender comes near 65,535 bytes).
Bytes packDataToQ417(std::span<const std::uint8_t> payload, std::uint8_t cmdType, bool littleEndian);
// The same with the length high byte first, always.
Bytes packDataCommand(std::span<const std::uint8_t> payload, std::uint8_t cmdType);

// A type 0x30 frame holding {"C": message} and, to wake the glasses, "W": 1. Nothing when the wrapper cannot be
// serialised (text that is not UTF-8).
std::optional<Bytes> packJson(std::string_view message, bool wakeUp, bool littleEndian);
// {"C": message} as text, never with a wake flag.
std::optional<std::string> createCWrappedJson(std::string_view message);
// A BES command object serialised whole (with "W": 1 added to wake the glasses) in a type 0x30 frame.
std::optional<Bytes> packRawCommand(nlohmann::json command, bool wakeUp, bool littleEndian);

bool isQ417ProtocolFormat(std::span<const std::uint8_t> data);
// The payload by the detected length order (little-endian when it cannot be told); nothing when the buffer is
// shorter.
std::optional<Bytes> extractPayloadFromQ417(std::span<const std::uint8_t> data);
// A message wrapper without wake flag (only "C"), or a BES command ("C", "V" and "B").
bool isCWrappedJson(std::string_view text);

struct DetectedLength {
    std::size_t length = 0;
    bool isLE = false;
    bool operator==(const DetectedLength&) const = default;
};
// The payload length of a received frame and the byte order it was written in; nothing when neither order
// gives a length of 1 to 512 that fits the frame.
std::optional<DetectedLength> q417DetectStringLength(std::span<const std::uint8_t> frame);

} // namespace Q417ProtocolUtils
} // namespace vorlen::live
