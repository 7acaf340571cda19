/*
 * Sorts raw ring packets into kinds by length and leading byte, and formats bytes and states as
 * text. classifyPacket tries its rules in order and returns at the first that fits, leaving
 * gesture decoding to R1Gesture::parse. A packet no rule takes keeps the default kind, other.
 */
#include "vorlen/r1/R1Packet.hpp"

#include "vorlen/r1/R1BLE.hpp"

#include <algorithm>

namespace vorlen::r1 {

R1Packet classifyPacket(std::span<const std::uint8_t> data)
{
    R1Packet packet;
    // This rule ends the search even when parse finds nothing: FF 04 03 is unknownGesture with
    // type 4 and parameter 3, and a longer packet starting with FF never reaches the embedded
    // search.
    if (data.size() >= 3 && data[0] == R1BLE::GESTURE_MARKER) {
        packet.gesture = R1Gesture::parse(data);
        packet.kind = packet.gesture ? R1PacketKind::gesture : R1PacketKind::unknownGesture;
        packet.type = data[1];
        packet.parameter = data[2];
        return packet;
    }
    // A first byte of 101 or more is no level, so such a two-byte packet fits no later rule and
    // stays other.
    if (data.size() == 2 && data[0] <= 100) {
        packet.kind = R1PacketKind::battery;
        packet.value = data[0];
        return packet;
    }
    if (data.size() == 1) {
        packet.kind = R1PacketKind::state;
        packet.value = data[0];
        return packet;
    }
    if (data.size() >= 4) {
        // Only the first marker is tried.
        const auto marker = std::find(data.begin(), data.end(), R1BLE::GESTURE_MARKER);
        const auto at = static_cast<std::size_t>(marker - data.begin());
        // Two bytes must follow the marker: in a five-byte packet a marker at index 2 still fits,
        // one at index 3 does not.
        if (marker != data.end() && at + 2 < data.size()) {
            if (auto gesture = R1Gesture::parse(data.subspan(at, 3))) {
                packet.kind = R1PacketKind::embeddedGesture;
                packet.gesture = gesture;
            }
        }
    }
    return packet;
}

std::string stateName(std::uint8_t value)
{
    if (value == 1)
        return "ready";
    if (value == 0)
        return "menu";
    return "unknown(" + std::to_string(value) + ")";
}

std::optional<std::uint8_t> standardBatteryLevel(std::span<const std::uint8_t> data)
{
    // Unlike the two-byte battery rule, any length from one byte up is accepted and only the first
    // byte counts.
    if (data.empty() || data[0] > 100)
        return std::nullopt;
    return data[0];
}

namespace {
std::string hex(std::span<const std::uint8_t> data, const char* digits)
{
    std::string text;
    text.reserve(data.size() * 3);
    for (const std::uint8_t byte : data) {
        if (!text.empty())
            text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}
} // namespace

std::string upperHex(std::span<const std::uint8_t> data)
{
    return hex(data, "0123456789ABCDEF");
}
std::string hexEncodedString(std::span<const std::uint8_t> data)
{
    return hex(data, "0123456789abcdef");
}

} // namespace vorlen::r1
