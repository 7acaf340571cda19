#pragma once

#include "vorlen/r1/R1Gesture.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vorlen::r1 {

// What a value from one of the ring's own characteristics is. The first rule that fits decides.
enum class R1PacketKind {
    gesture,         // 0xFF, type, parameter: a recognised gesture
    unknownGesture,  // starts like a gesture but names none; logged with its type and parameter
    battery,         // two bytes, the first a level of 0 to 100
    state,           // one byte
    embeddedGesture, // four bytes or more with a recognised gesture at the first 0xFF
    other,           // nothing to do beyond logging it
};

struct R1Packet {
    R1PacketKind kind = R1PacketKind::other;
    std::optional<R1Gesture> gesture; // gesture and embeddedGesture
    std::uint8_t type = 0;            // unknownGesture: bytes 1 and 2
    std::uint8_t parameter = 0;
    std::uint8_t value = 0; // battery: the level; state: the byte
};

R1Packet classifyPacket(std::span<const std::uint8_t> data);

// "ready", "menu" or "unknown(<value>)".
std::string stateName(std::uint8_t value);

// The level of a standard battery-level value. Only 0 to 100 is a level: a peer that sends more is not believed,
// as with the two-byte battery packet.
std::optional<std::uint8_t> standardBatteryLevel(std::span<const std::uint8_t> data);

// Bytes as two upper-case hexadecimal digits each, separated by single spaces.
std::string upperHex(std::span<const std::uint8_t> data);
// Bytes as two lower-case hexadecimal digits each, separated by single spaces.
std::string hexEncodedString(std::span<const std::uint8_t> data);

} // namespace vorlen::r1
