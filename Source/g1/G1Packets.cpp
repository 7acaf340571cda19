/*
 * Translates between raw Bluetooth bytes and typed values, in both directions, and keeps no state
 * of its own. Incoming bytes go through parseReceivedPacket, and a resulting device event can then
 * be expanded by deviceEventSteps into an ordered list of logs and stores for the caller to carry
 * out. The remaining functions build small requests and supply the counters, keys and timeouts
 * with which a caller pairs a reply to its command.
 */
#include "vorlen/g1/G1Packets.hpp"

namespace vorlen::g1 {

namespace {

constexpr std::uint8_t kAck = rawValue(CommandResponse::ACK);

// The sequence number -1 means none, which ackKey turns into the bare side letter.
AckPacket ackIf(std::uint8_t opcode, bool success)
{
    return AckPacket{opcode, success, -1};
}

} // namespace

const char* sideLetter(Side side)
{
    return side == Side::left ? "L" : "R";
}

// Byte 0 selects the command, and the meaning of byte 1 depends on it. Lengths are tested before
// each read because indexing a span is not bounds-checked.
ReceivedPacket parseReceivedPacket(std::span<const std::uint8_t> packet)
{
    if (packet.empty())
        return IgnoredPacket{};
    const std::uint8_t opcode = packet[0];
    const auto command = commandFromRaw(opcode);
    if (!command)
        return UnhandledPacket{};
    // Answered before the length check, so a single byte is enough for these two.
    if (*command == Commands::UNK_1 || *command == Commands::UNK_2)
        return ackIf(opcode, true);
    // Every other row reads byte 1.
    if (packet.size() < 2)
        return IgnoredPacket{};
    const std::uint8_t status = packet[1];
    switch (*command) {
    case Commands::BLE_REQ_INIT:
        return InitReplyPacket{status == kAck};
    case Commands::BLE_REQ_BATTERY:
        // Only byte 2 is used, but the length and the marker in byte 1 must fit first. The level
        // is passed on as received, without a range check: 0x55 becomes 85.
        if (packet.size() < 6 || status != 0x66)
            return IgnoredPacket{};
        return BatteryPacket{packet[2]};
    case Commands::BLE_REQ_HEARTBEAT:
        return HeartbeatEchoPacket{status};
    case Commands::BLE_REQ_EVENAI:
        if (packet.size() < 3)
            return IgnoredPacket{};
        // Byte 1 holds the status here, so the sequence number comes from byte 2, while
        // commandSequenceNumber finds it in byte 1 of the sent chunk.
        return AckPacket{opcode, status == kAck, packet[2]};
    case Commands::BLE_REQ_TRANSFER_MIC_DATA:
        // Drops the opcode and byte 1 and copies the rest, so the audio does not depend on the
        // caller's buffer. A two-byte packet gives empty audio.
        return MicAudioPacket{Bytes(packet.begin() + 2, packet.end())};
    case Commands::BLE_REQ_DEVICE_ORDER: {
        const auto order = deviceOrderFromRaw(status);
        if (!order)
            return IgnoredPacket{};
        DeviceEventPacket event{*order, std::nullopt};
        if (packet.size() >= 3)
            event.parameter = packet[2];
        return event;
    }
    case Commands::CRC_CHECK:
        // Byte 1 is the sequence number here and not a status, so the reply counts as a success
        // whatever its value.
        return AckPacket{opcode, true, status};
    case Commands::QUICK_NOTE_ADD:
        return ackIf(opcode, status == 0x10 || status == 0x43);
    case Commands::WHITELIST:
        return ackIf(opcode, status == rawValue(CommandResponse::CONTINUE) || status == kAck);
    case Commands::DASHBOARD_LAYOUT_COMMAND:
        return ackIf(opcode, status == 0x06);
    case Commands::DASHBOARD_SHOW:
        return ackIf(opcode, status == 0x07 || status == 0x90 || status == 0x0C);
    case Commands::BLE_EXIT_ALL_FUNCTIONS:
    case Commands::BLE_REQ_MIC_ON:
    case Commands::BMP_END:
    case Commands::BRIGHTNESS:
    case Commands::SILENT_MODE:
    case Commands::HEAD_UP_ANGLE:
        return ackIf(opcode, status == kAck);
    case Commands::UNK_1:
    case Commands::UNK_2:
        break;
    }
    return ackIf(opcode, true);
}

bool heartbeatEchoMatches(std::uint8_t echo, std::uint8_t counter)
{
    // The subtraction is done in int, so counter 0 gives -1. Without the cast back to a byte, an
    // echo of 255 would never match it.
    return echo == static_cast<std::uint8_t>(counter - 1);
}

bool answersAnyCommand(std::uint8_t opcode)
{
    return opcode == rawValue(Commands::UNK_1) || opcode == rawValue(Commands::UNK_2);
}

// Performs nothing itself. The order within each list is part of the result: the case open and
// close events store before they log, the head events log first.
std::vector<DeviceEventStep> deviceEventSteps(const DeviceEventPacket& event)
{
    auto log = [](std::string line) { return DeviceEventStep{LogStep{std::move(line)}}; };
    auto store = [](std::string key, std::variant<bool, int> value) {
        return DeviceEventStep{StoreStep{std::move(key), value}};
    };
    switch (event.order) {
    case DeviceOrders::DISPLAY_READY:
        return {log("G1: DISPLAY_READY")};
    case DeviceOrders::TRIGGER_CHANGE_PAGE:
        return {log("G1: TRIGGER_CHANGE_PAGE")};
    case DeviceOrders::TRIGGER_FOR_AI:
        return {log("G1: TRIGGER AI")};
    case DeviceOrders::TRIGGER_FOR_STOP_RECORDING:
        return {log("G1: STOP RECORDING")};
    // These two yield no steps, so HEAD_DOWN leaves "headUp" as it was and only HEAD_DOWN2 stores
    // false.
    case DeviceOrders::G1_IS_READY:
    case DeviceOrders::HEAD_DOWN:
        return {};
    case DeviceOrders::HEAD_UP:
        return {log("G1: HEAD_UP"), store("headUp", true)};
    case DeviceOrders::SILENCED:
        return {log("G1: SILENCED")};
    case DeviceOrders::ACTIVATED:
        return {log("G1: ACTIVATED")};
    case DeviceOrders::HEAD_UP2:
        return {log("G1: HEAD_UP2"), store("headUp", true)};
    case DeviceOrders::HEAD_DOWN2:
        return {log("G1: HEAD_DOWN2"), store("headUp", false)};
    case DeviceOrders::CASE_REMOVED:
        return {log("G1: REMOVED FROM CASE"), store("caseRemoved", true)};
    case DeviceOrders::CASE_REMOVED2:
        return {log("G1: REMOVED FROM CASE2"), store("caseRemoved", true)};
    case DeviceOrders::CASE_OPEN:
        // Opening and closing both clear "caseRemoved", so the flag stays true only until the next
        // case event of either kind.
        return {store("caseOpen", true), store("caseRemoved", false), log("G1: CASE OPEN")};
    case DeviceOrders::CASE_CLOSED:
        return {store("caseOpen", false), store("caseRemoved", false), log("G1: CASE CLOSED")};
    case DeviceOrders::CASE_CHARGING_STATUS: {
        // Without the parameter nothing is stored, so the last known charging state stands. With
        // it, 1 means charging and every other value means not charging.
        if (!event.parameter)
            return {};
        const bool charging = *event.parameter == 1;
        return {store("caseCharging", charging), log(charging ? "G1: CASE CHARGING" : "G1: CASE NOT CHARGING")};
    }
    case DeviceOrders::CASE_CHARGE_INFO: {
        std::vector<DeviceEventStep> steps{log("G1: CASE CHARGE INFO")};
        // The event is logged even without a level, but "caseBatteryLevel" is written only when
        // the byte arrived.
        if (event.parameter) {
            const int level = *event.parameter;
            steps.push_back(store("caseBatteryLevel", level));
            steps.push_back(log("G1: Case battery level: " + std::to_string(level) + "%"));
        }
        return steps;
    }
    case DeviceOrders::DOUBLE_TAP:
        return {log("G1: DOUBLE TAP / display turned off")};
    }
    return {};
}

Bytes initPacket()
{
    return {rawValue(Commands::BLE_REQ_INIT), 0x01};
}

Bytes batteryRequestPacket()
{
    return {rawValue(Commands::BLE_REQ_BATTERY), 0x01};
}

Bytes heartbeatPacket(std::uint8_t counter)
{
    return {rawValue(Commands::BLE_REQ_HEARTBEAT), counter};
}

std::uint8_t nextHeartbeatCounter(std::uint8_t counter)
{
    return counter == 255 ? 0 : counter + 1;
}

bool batteryRequestDue(int leftLevel, int rightLevel, std::uint8_t counter)
{
    // The counter wraps after 255, so with both levels known the requests fall on 0, 10 and so on
    // up to 250, and the next one comes six beats later at 0.
    return leftLevel == -1 || rightLevel == -1 || counter % 10 == 0;
}

// Must agree with the sequence numbers parseReceivedPacket extracts, or the waiting key and the
// reply's key differ. A left chunk starting 0x4E, 0x07 gives 7 and so the key "L-7".
int commandSequenceNumber(std::span<const std::uint8_t> lastChunk)
{
    if (lastChunk.size() < 2)
        return -1;
    if (lastChunk[0] == rawValue(Commands::BLE_REQ_EVENAI) || lastChunk[0] == rawValue(Commands::CRC_CHECK))
        return lastChunk[1];
    return -1;
}

std::string ackKey(Side side, int sequenceNumber)
{
    std::string key = sideLetter(side);
    // Only -1 leaves out the suffix. Zero is a real sequence number and gives "L-0".
    if (sequenceNumber != -1)
        key += "-" + std::to_string(sequenceNumber);
    return key;
}

// Attempts count from 0, so the five allowed by MAX_SEND_ATTEMPTS wait 300, 500, 700, 900 and 1100
// ms.
std::int64_t ackTimeoutMs(int attemptNumber)
{
    return static_cast<std::int64_t>((0.3 + 0.2 * attemptNumber) * 1000);
}

} // namespace vorlen::g1
