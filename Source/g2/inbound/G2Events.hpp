#pragma once

#include "vorlen/g2/channel/G2Envelope.hpp"
#include "vorlen/g2/proto/Protobuf.hpp"
#include "vorlen/g2/proto/RidaRazProto.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlen::g2 {

std::string_view osEventTypeName(OsEventType type);
// The gesture name the host gets; nothing for abnormal exits and IMU reports.
std::optional<std::string_view> mapEventTypeToGesture(OsEventType type);

struct ImuSample {
    float x = 0, y = 0, z = 0;
    bool operator==(const ImuSample&) const = default;
};
// Fixed-32 fields 1, 2, 3 as little-endian floats, each tag one byte; reading stops at the first field of another
// wire type or a value cut short. Nothing unless all three were read.
std::optional<ImuSample> parseImuReportData(std::span<const std::uint8_t> data);

// "AA:BB:CC:DD:EE:FF" in either case; empty parts and parts that are not one hex byte are left out. Nothing
// unless exactly six bytes remain.
std::optional<std::array<std::uint8_t, 6>> ringMacBytes(std::string_view text);

// The part of one microphone notification handed on: at most 200 bytes, nothing under one 40-byte frame or when
// it repeats the previous block.
inline constexpr std::size_t g2AudioFrameSize = 40;
inline constexpr std::size_t g2AudioMaxBlock = 200;
std::optional<Bytes> audioBlock(std::span<const std::uint8_t> value, const std::optional<Bytes>& previous);

// The glasses' echo of a RidaRaz heartbeat: the marker anywhere in the payload's hex text.
bool isHeartbeatEcho(std::span<const std::uint8_t> payload);

// The shortest decimal form that reads back as the same float, whole numbers with ".0".
std::string shortestFloat(float value);

// A field map for log lines: "[1: 9, 3: 4 bytes]", by field number.
std::string fieldsText(const std::map<int, ProtobufReader::Value>& fields);

// Text of a protobuf field trimmed of NULs at both ends; nothing when absent, not bytes or not UTF-8.
std::optional<std::string> nulTrimmedText(const std::map<int, ProtobufReader::Value>& fields, int field);

} // namespace vorlen::g2
