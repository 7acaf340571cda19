#pragma once

#include "vorlen/g1/G1Commands.hpp"
#include "vorlen/platform/ble/BleTypes.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace vorlen::g1 {

enum class Side { left, right };

// "L" or "R".
const char* sideLetter(Side side);

// --- What an arm sends: each notification decodes to one event that the driver applies. ---------------------

// Nothing to do: an empty or too short packet, a battery reply that fails its check, a device event without a
// case.
struct IgnoredPacket {};
// An opcode without a case; the driver logs the packet.
struct UnhandledPacket {};
// A reply that answers a sent command. `opcode` is the reply's byte 0; 0x39 and 0x50 answer whatever waits.
struct AckPacket {
    std::uint8_t opcode = 0;
    bool success = false;
    int sequenceNumber = -1;
};
// The init reply: an acknowledgement and the arm's readiness at once.
struct InitReplyPacket {
    bool success = false;
};
// A battery reply that passed its check (at least 6 bytes, 0x66 in byte 1); also acknowledges the request.
struct BatteryPacket {
    std::uint8_t level = 0;
};
// The heartbeat echo; it acknowledges when it equals the counter minus one.
struct HeartbeatEchoPacket {
    std::uint8_t value = 0;
};
// LC3 microphone audio in 20-byte frames.
struct MicAudioPacket {
    Bytes lc3;
};
struct DeviceEventPacket {
    DeviceOrders order = DeviceOrders::DISPLAY_READY;
    // Byte 2, where the packet has one.
    std::optional<std::uint8_t> parameter;
};

using ReceivedPacket = std::variant<IgnoredPacket, UnhandledPacket, AckPacket, InitReplyPacket, BatteryPacket,
                                    HeartbeatEchoPacket, MicAudioPacket, DeviceEventPacket>;

ReceivedPacket parseReceivedPacket(std::span<const std::uint8_t> packet);

// Whether a heartbeat echo answers the heartbeat sent with `counter` (modulo 256: counter 0 expects 255).
bool heartbeatEchoMatches(std::uint8_t echo, std::uint8_t counter);

// Replies whose command is unknown; they answer any plain wait of their arm.
bool answersAnyCommand(std::uint8_t opcode);

// What a device event does, in order: log lines and writes of "glasses" keys.
struct LogStep {
    std::string line;
};
struct StoreStep {
    std::string key;
    std::variant<bool, int> value;
};
using DeviceEventStep = std::variant<LogStep, StoreStep>;
std::vector<DeviceEventStep> deviceEventSteps(const DeviceEventPacket& event);

// --- What the phone sends. -------------------------------------------------------------------------------------

inline constexpr std::size_t AUDIO_FRAME_SIZE = 20;

Bytes initPacket();
Bytes batteryRequestPacket();
Bytes heartbeatPacket(std::uint8_t counter);
// 255 wraps to 0.
std::uint8_t nextHeartbeatCounter(std::uint8_t counter);
// Battery levels are asked after every heartbeat while one is missing (-1), else after every tenth.
bool batteryRequestDue(int leftLevel, int rightLevel, std::uint8_t counter);

// --- Acknowledgement keys: the waiting write and the arriving reply build the same text. -------------------------

// Byte 1 of a last chunk that starts with 0x4E or 0x16, else -1.
int commandSequenceNumber(std::span<const std::uint8_t> lastChunk);
// "L"/"R" alone for -1, else the letter, "-" and the number in decimal ("L-7").
std::string ackKey(Side side, int sequenceNumber);
// 300 ms for the first attempt, 200 ms more for each retry.
std::int64_t ackTimeoutMs(int attemptNumber);
inline constexpr int MAX_SEND_ATTEMPTS = 5;

} // namespace vorlen::g1
