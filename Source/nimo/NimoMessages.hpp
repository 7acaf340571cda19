#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlen::nimo {

// Readers of what the glasses report and answer: the data sections of decoded frames (offsets from 0).
namespace NimoMessages {

// Both arms' battery: left level, right level, left charging, right charging (charging only when the byte is 1).
struct BatteryReading {
    int left = 0;
    int right = 0;
    bool leftCharging = false;
    bool rightCharging = false;
    // The glasses report the weaker arm, and charging when either arm charges.
    int level() const { return left < right ? left : right; }
    bool charging() const { return leftCharging || rightCharging; }
    bool operator==(const BatteryReading&) const = default;
};

// The heartbeat's body after its type byte: byte 8 the arm-to-arm link, byte 9 the other arm's readiness.
struct Heartbeat {
    bool twsConnected = false;
    bool peerCompanionReady = false;
    bool operator==(const Heartbeat&) const = default;
};

// What an input code asks for. Touch press and release codes are ignored; codes outside the table are unknown.
struct InputAction {
    enum class Kind { headUp, headDown, touch, ignored, unknown };
    Kind kind = Kind::unknown;
    // "single_tap", "double_tap" or "long_press" for a touch; empty otherwise.
    std::string_view gesture;
    bool operator==(const InputAction&) const = default;
};

// Nothing when the body is shorter than 4 bytes.
std::optional<BatteryReading> battery(std::span<const std::uint8_t> body);
// Nothing when the body is shorter than 10 bytes.
std::optional<Heartbeat> heartbeat(std::span<const std::uint8_t> body);
InputAction input(int code);

// The packed version as four decimal numbers (4, 7, 9 and 12 bits from the top); nothing below 4 bytes.
std::optional<std::string> packedVersion(std::span<const std::uint8_t> data);
// The detail version text without its trailing zero bytes and surrounding white space; "" when not UTF-8.
std::string detailVersion(std::span<const std::uint8_t> data);

// Whether a raw RX notification is the canvas app's answer (command 7 with key 1, 3 or 4), which bypasses the
// receive assembler.
bool isCanvasResponse(std::span<const std::uint8_t> notification);

} // namespace NimoMessages

} // namespace vorlen::nimo
