/*
 * Checks the packet functions on plain bytes, without a link, a driver or a clock. A received
 * packet is sorted by its first byte into one alternative of a variant, and the tests fix which
 * alternative comes out and what it carries. Device events take a second stage, which turns them
 * into an ordered list of log lines and stored values. The rest covers the sending side: fixed
 * commands, the heartbeat counter, when a battery request is due, and the keys and waiting times
 * with which a command is matched to its reply.
 */
#include "vorlen/g1/G1Packets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlen::g1 {
namespace {

using ::testing::ElementsAre;

// One reply and what must be read from it. A sequence number of -1 means that replies with this
// opcode carry none, which keeps it apart from a real number 0.
struct AckCase {
    Bytes packet;
    bool success;
    int sequenceNumber;
};

class G1PacketsAckTest : public ::testing::TestWithParam<AckCase> {};

TEST_P(G1PacketsAckTest, RepliesAcknowledgeByTheirRow)
{
    const auto& c = GetParam();
    const auto parsed = parseReceivedPacket(c.packet);
    const auto* ack = std::get_if<AckPacket>(&parsed);
    // Stops the test here, since the checks below dereference the pointer.
    ASSERT_NE(ack, nullptr);
    EXPECT_EQ(ack->opcode, c.packet[0]);
    EXPECT_EQ(ack->success, c.success);
    EXPECT_EQ(ack->sequenceNumber, c.sequenceNumber);
}

// The status that means success depends on the opcode: 0xC9 is success for 0x18 but failure for
// 0x1E, 0x26 and 0x06, and 0xCB is success for 0x04 but failure for 0x0B. For 0x16 the second byte
// is the sequence number itself, 0x12 = 18. For 0x4E it is the third byte, and it is reported on
// failure too. 0x39 needs no status at all.
INSTANTIATE_TEST_SUITE_P(Rows, G1PacketsAckTest,
                         ::testing::Values(AckCase{{0x18, 0xC9}, true, -1}, AckCase{{0x18, 0xCA}, false, -1},
                                           AckCase{{0x0E, 0xC9}, true, -1}, AckCase{{0x20, 0xC9}, true, -1},
                                           AckCase{{0x01, 0xC9}, true, -1}, AckCase{{0x03, 0xC9}, true, -1},
                                           AckCase{{0x0B, 0xC9}, true, -1}, AckCase{{0x0B, 0xCB}, false, -1},
                                           AckCase{{0x1E, 0x10}, true, -1}, AckCase{{0x1E, 0x43}, true, -1},
                                           AckCase{{0x1E, 0xC9}, false, -1}, AckCase{{0x04, 0xCB}, true, -1},
                                           AckCase{{0x04, 0xC9}, true, -1}, AckCase{{0x04, 0x00}, false, -1},
                                           AckCase{{0x26, 0x06}, true, -1}, AckCase{{0x26, 0xC9}, false, -1},
                                           AckCase{{0x06, 0x07}, true, -1}, AckCase{{0x06, 0x90}, true, -1},
                                           AckCase{{0x06, 0x0C}, true, -1}, AckCase{{0x06, 0xC9}, false, -1},
                                           AckCase{{0x16, 0x12}, true, 18}, AckCase{{0x4E, 0xC9, 0x05}, true, 5},
                                           AckCase{{0x4E, 0xCA, 0x05}, false, 5}, AckCase{{0x39}, true, -1},
                                           AckCase{{0x50, 0x01, 0x02}, true, -1}));

TEST(G1PacketsTest, PacketsShorterThanTheirRowAreIgnored)
{
    // Most entries are too short, such as 0x4E without its third byte. Three have enough bytes but
    // a second byte that is not accepted: 0x2C followed by 0x65, and 0xF5 followed by 0x0A or
    // 0x21.
    const std::vector<Bytes> cases = {
        {},
        {0x18},
        {0x4D},
        {0x4E, 0xC9},
        {0x16},
        {0x25},
        {0xF1},
        {0xF5},
        {0x2C, 0x66, 0x57},
        {0x2C, 0x65, 0x57, 0x00, 0x00, 0x00},
        {0xF5, 0x0A},
        {0xF5, 0x21, 0x01},
    };
    for (const auto& packet : cases)
        EXPECT_TRUE(std::holds_alternative<IgnoredPacket>(parseReceivedPacket(packet))) << packet.size();
    // An opcode without a row is reported as unhandled, not ignored, and its length does not
    // matter: 0x15 alone is enough.
    EXPECT_TRUE(std::holds_alternative<UnhandledPacket>(parseReceivedPacket(Bytes{0x02, 0x00})));
    EXPECT_TRUE(std::holds_alternative<UnhandledPacket>(parseReceivedPacket(Bytes{0x15})));
}

TEST(G1PacketsTest, InitBatteryHeartbeatAndAudio)
{
    const Bytes initOk{0x4D, 0xC9}, initBad{0x4D, 0xCA};
    EXPECT_TRUE(std::get<InitReplyPacket>(parseReceivedPacket(initOk)).success);
    EXPECT_FALSE(std::get<InitReplyPacket>(parseReceivedPacket(initBad)).success);

    // The level is the third byte, 0x57 = 87, and the packet counts only with all six bytes
    // present.
    const Bytes battery{0x2C, 0x66, 0x57, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::get<BatteryPacket>(parseReceivedPacket(battery)).level, 87);

    const Bytes echo{0x25, 0xFF};
    const auto heartbeat = std::get<HeartbeatEchoPacket>(parseReceivedPacket(echo));
    // The counter has already moved on when the echo arrives, so a match is an echo one behind it.
    // The step wraps at a byte: counter 0 expects 255, and an echo equal to the counter is
    // refused.
    EXPECT_TRUE(heartbeatEchoMatches(heartbeat.value, 0));
    EXPECT_FALSE(heartbeatEchoMatches(heartbeat.value, 255));
    EXPECT_TRUE(heartbeatEchoMatches(5, 6));

    Bytes mic{0xF1, 0x07};
    for (int i = 0; i < 40; ++i)
        mic.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(std::get<MicAudioPacket>(parseReceivedPacket(mic)).lc3, Bytes(mic.begin() + 2, mic.end()));
    // The two header bytes alone are still an audio packet, with an empty payload.
    const Bytes micEmpty{0xF1, 0x07};
    EXPECT_TRUE(std::get<MicAudioPacket>(parseReceivedPacket(micEmpty)).lc3.empty());
}

// Turns the steps into text so that their order, keys and values are compared in one go, and a
// failure prints readably.
std::vector<std::string> describe(const std::vector<DeviceEventStep>& steps)
{
    std::vector<std::string> out;
    for (const auto& step : steps) {
        if (const auto* log = std::get_if<LogStep>(&step)) {
            out.push_back("log " + log->line);
        } else {
            const auto& store = std::get<StoreStep>(step);
            // Booleans are written as words, so a stored true cannot pass for the number 1.
            const std::string value = std::holds_alternative<bool>(store.value)
                                          ? (std::get<bool>(store.value) ? "true" : "false")
                                          : std::to_string(std::get<int>(store.value));
            out.push_back(store.key + "=" + value);
        }
    }
    return out;
}

TEST(G1PacketsTest, DeviceEventsGiveTheirLinesAndKeys)
{
    struct Case {
        Bytes packet;
        std::vector<std::string> steps;
    };
    // The order of steps is part of the expectation: 0x08 stores before it logs, while 0x0F logs,
    // stores and logs again. 0x0E and 0x0F read a third byte (0x2D = 45); without it 0x0E gives no
    // steps and 0x0F just its first line. 0x09 and 0x1F are known events with nothing to do,
    // unlike the ignored ones above.
    const std::vector<Case> cases = {
        {{0xF5, 0x00}, {"log G1: DISPLAY_READY"}},
        {{0xF5, 0x01}, {"log G1: TRIGGER_CHANGE_PAGE"}},
        {{0xF5, 0x17}, {"log G1: TRIGGER AI"}},
        {{0xF5, 0x18}, {"log G1: STOP RECORDING"}},
        {{0xF5, 0x09}, {}},
        {{0xF5, 0x1E}, {"log G1: HEAD_UP", "headUp=true"}},
        {{0xF5, 0x1F}, {}},
        {{0xF5, 0x04}, {"log G1: SILENCED"}},
        {{0xF5, 0x05}, {"log G1: ACTIVATED"}},
        {{0xF5, 0x02}, {"log G1: HEAD_UP2", "headUp=true"}},
        {{0xF5, 0x03}, {"log G1: HEAD_DOWN2", "headUp=false"}},
        {{0xF5, 0x07}, {"log G1: REMOVED FROM CASE", "caseRemoved=true"}},
        {{0xF5, 0x06}, {"log G1: REMOVED FROM CASE2", "caseRemoved=true"}},
        {{0xF5, 0x08}, {"caseOpen=true", "caseRemoved=false", "log G1: CASE OPEN"}},
        {{0xF5, 0x0B}, {"caseOpen=false", "caseRemoved=false", "log G1: CASE CLOSED"}},
        {{0xF5, 0x0E, 0x01}, {"caseCharging=true", "log G1: CASE CHARGING"}},
        {{0xF5, 0x0E, 0x00}, {"caseCharging=false", "log G1: CASE NOT CHARGING"}},
        {{0xF5, 0x0E}, {}},
        {{0xF5, 0x0F, 0x2D}, {"log G1: CASE CHARGE INFO", "caseBatteryLevel=45", "log G1: Case battery level: 45%"}},
        {{0xF5, 0x0F}, {"log G1: CASE CHARGE INFO"}},
        {{0xF5, 0x20}, {"log G1: DOUBLE TAP / display turned off"}},
    };
    for (const auto& c : cases) {
        const auto parsed = parseReceivedPacket(c.packet);
        const auto* event = std::get_if<DeviceEventPacket>(&parsed);
        // The cast prints the event code as a number; a plain byte would be printed as a
        // character.
        ASSERT_NE(event, nullptr) << int(c.packet[1]);
        EXPECT_EQ(describe(deviceEventSteps(*event)), c.steps) << int(c.packet[1]);
    }
}

TEST(G1PacketsTest, OutgoingPacketsAndHeartbeatCounter)
{
    EXPECT_THAT(initPacket(), ElementsAre(0x4D, 0x01));
    EXPECT_THAT(batteryRequestPacket(), ElementsAre(0x2C, 0x01));
    EXPECT_THAT(heartbeatPacket(1), ElementsAre(0x25, 0x01));
    EXPECT_EQ(nextHeartbeatCounter(0), 1);
    // The counter is one byte on the wire, so it goes from 255 back to 0.
    EXPECT_EQ(nextHeartbeatCounter(255), 0);

    // A level of -1 on either arm makes the request due at any counter. With both levels known it
    // waits for a multiple of ten: 30 and 0 are due, 31 to 39 are not.
    EXPECT_TRUE(batteryRequestDue(-1, 80, 31));
    EXPECT_TRUE(batteryRequestDue(80, -1, 31));
    EXPECT_TRUE(batteryRequestDue(80, 90, 30));
    EXPECT_TRUE(batteryRequestDue(80, 90, 0));
    for (int counter = 31; counter < 40; ++counter)
        EXPECT_FALSE(batteryRequestDue(80, 90, static_cast<std::uint8_t>(counter)));
}

TEST(G1PacketsTest, AcknowledgementKeysAndTimeouts)
{
    // Commands with 0x4E or 0x16 have their sequence number in the second byte, unlike a 0x4E
    // reply, where it is the third. The 0x10 after 0x01 is no sequence number, and a lone 0x4E is
    // too short to hold one, so both keys are just the side's letter.
    const Bytes text{0x4E, 0x07, 0x01}, crc{0x16, 0xA1}, brightness{0x01, 0x10}, oneByte{0x4E};
    EXPECT_EQ(ackKey(Side::left, commandSequenceNumber(text)), "L-7");
    EXPECT_EQ(ackKey(Side::right, commandSequenceNumber(crc)), "R-161");
    EXPECT_EQ(ackKey(Side::left, commandSequenceNumber(brightness)), "L");
    EXPECT_EQ(ackKey(Side::right, commandSequenceNumber(oneByte)), "R");
    EXPECT_EQ(ackKey(Side::right, 255), "R-255");
    // Zero is a real sequence number and must stay in the key.
    EXPECT_EQ(ackKey(Side::left, 0), "L-0");

    std::vector<std::int64_t> timeouts;
    for (int attempt = 0; attempt < MAX_SEND_ATTEMPTS; ++attempt)
        timeouts.push_back(ackTimeoutMs(attempt));
    // Each attempt waits 200 ms longer than the one before: 300 + 200 * attempt, for five attempts
    // counted from zero.
    EXPECT_THAT(timeouts, ElementsAre(300, 500, 700, 900, 1100));
}

} // namespace
} // namespace vorlen::g1
