/*
 * Drives a simulated peer through a central manager in virtual time and checks what it answers,
 * refuses, records and sends unasked. A test normally connects, writes an encoded frame to the TX
 * characteristic and lets the loop run. Notifications collect as raw values in the shared
 * recorder, and the assembler and decoder turn them back into messages. Both the answers and the
 * peer's own record of commands, bad frames and clock are then checked. Nothing arrives unless the
 * loop is advanced.
 */
#include "vorlen/sim/peers/nimo/NimoPeer.hpp"

#include "platform/ble/sim/SimFixture.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/nimo/NimoAudioParser.hpp"
#include "vorlen/nimo/NimoFrameCodec.hpp"
#include "vorlen/nimo/NimoReceiveAssembler.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace vorlen;
using namespace vorlen::sim;
using namespace vorlen::sim::test;
using namespace std::chrono_literals;
using peers::NimoPeer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The peer seen from a bare central: connected, discovered and subscribed to RX and MIC.
class NimoPeerTest : public ::testing::Test {
protected:
    NimoPeerTest()
    {
        central = env.world().makeCentralManager(recorder, loop.runtime().executor(), CentralManagerOptions{false});
        loop.poll();
    }

    // Gives null if the peer is not found or the link is not up within 5 s, so callers assert on
    // the result before using it. The steps depend on each other: characteristics are looked for
    // in a discovered service, and subscribing needs the discovered characteristics.
    std::shared_ptr<Peripheral> connect()
    {
        auto found = central->retrievePeripherals({peer->identifier()});
        if (found.size() != 1)
            return nullptr;
        auto p = found.front();
        p->setDelegate(recorder);
        central->connect(p, {});
        if (!loop.advanceUntil([&] { return p->state() == PeripheralState::connected; }, 5s))
            return nullptr;
        p->discoverServices({NimoPeer::serviceUuid()});
        loop.advance(100ms);
        // Services were discovered by this one UUID, so the first entry is the peer's service; the
        // 100 ms before it must have been enough to fill the list.
        p->discoverCharacteristics({}, p->services().front());
        loop.advance(100ms);
        p->setNotifyValue(true, characteristic(p, NimoPeer::rxUuid()));
        p->setNotifyValue(true, characteristic(p, NimoPeer::micUuid()));
        loop.advance(100ms);
        // Whatever arrived while subscribing is dropped, so a test starts with an empty list.
        recorder->values.clear();
        return p;
    }

    // Looks through the discovered services only, so it gives null before discovery as well as for
    // an unknown UUID.
    static std::shared_ptr<GattCharacteristic> characteristic(const std::shared_ptr<Peripheral>& p, const BleUuid& u)
    {
        for (auto& s : p->services())
            for (auto& c : s->characteristics())
                if (c->uuid() == u)
                    return c;
        return nullptr;
    }

    // Sends the frame and returns the messages that came back on RX, reassembled and decoded.
    std::vector<nimo::DecodedFrame> exchange(const std::shared_ptr<Peripheral>& p, const nimo::Bytes& frame)
    {
        recorder->values.clear();
        p->writeValue(frame, characteristic(p, NimoPeer::txUuid()), WriteType::withResponse);
        // An answer that takes longer than 500 ms is not in the result; it stays for a later
        // received(), unless another exchange clears it first.
        loop.advance(500ms);
        return received();
    }

    std::vector<nimo::DecodedFrame> received()
    {
        std::vector<nimo::DecodedFrame> out;
        // Values are fed in arrival order because one message may span several of them. Frames
        // that fail to decode are left out, so an empty result means no readable message, not
        // necessarily no traffic.
        for (const auto& value : recorder->values)
            for (const auto& frame : assembler.ingest(value))
                if (auto decoded = nimo::NimoFrameCodec::decode(frame))
                    out.push_back(*decoded);
        // Without this a second call would feed the same pieces to the assembler again.
        recorder->values.clear();
        return out;
    }

    // Stands first because the loop reference and the peer are made from it, and members are
    // destroyed in reverse order, so it outlives them.
    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<CentralManager> central;
    std::unique_ptr<NimoPeer> peer = std::make_unique<NimoPeer>(env.world(), "NIMO_A1B2");
    nimo::NimoReceiveAssembler assembler;
};

TEST_F(NimoPeerTest, AdvertisesItsNameOrAnother)
{
    peer->advertiseName("NIMO_xx_BLE");
    central->scanForPeripherals({}, {});
    loop.advance(300ms);
    ASSERT_FALSE(recorder->advertisements.empty());
    EXPECT_EQ(recorder->advertisements.back().localName, "NIMO_xx_BLE");
}

TEST_F(NimoPeerTest, AnswersGetAndSetWithItsScriptedStatus)
{
    auto p = connect();
    ASSERT_NE(p, nullptr);
    // The two levels and two flags come back as four data bytes in the same order: 80, 40, true as
    // 1, false as 0.
    peer->setBattery(80, 40, true, false);
    auto battery = exchange(p, nimo::NimoFrameCodec::encodeFrame(2, 6));
    ASSERT_EQ(battery.size(), 1u);
    EXPECT_EQ(battery[0].statusCode, 0);
    EXPECT_THAT(*battery[0].data, ElementsAre(80, 40, 1, 0));

    peer->answer(3, 1, {.status = 1});
    auto refused = exchange(p, nimo::NimoFrameCodec::encodeFrame(3, 1, nimo::Bytes(9, 0)));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].statusCode, 1);

    // No status means no answer at all, but the command is still recorded: the count of 2 at the
    // end is this one and the refused one.
    peer->answer(3, 1, {.status = std::nullopt});
    EXPECT_THAT(exchange(p, nimo::NimoFrameCodec::encodeFrame(3, 1, nimo::Bytes(9, 0))), IsEmpty());

    // The exchange sees only the first 500 ms of the 2 s delay; the further 2 s bring the time to
    // 2.5 s, past the answer. The script sets no data, so the byte 1 is the peer's own.
    peer->answer(2, 22, {.status = 0, .delay = 2s});
    EXPECT_THAT(exchange(p, nimo::NimoFrameCodec::encodeFrame(2, 22)), IsEmpty());
    loop.advance(2s);
    const auto late = received();
    ASSERT_EQ(late.size(), 1u);
    EXPECT_THAT(*late[0].data, ElementsAre(1));
    EXPECT_EQ(peer->commandsFor(3, 1).size(), 2u);
}

TEST_F(NimoPeerTest, ChecksEveryFrameAndLeavesThePhoneTypeUnanswered)
{
    auto p = connect();
    ASSERT_NE(p, nullptr);
    auto corrupted = nimo::NimoFrameCodec::encodeFrame(2, 6);
    // One flipped bit is enough for the frame to be counted as bad, and it is neither recorded as
    // a command nor answered.
    corrupted[4] ^= 1;
    EXPECT_THAT(exchange(p, corrupted), IsEmpty());
    EXPECT_EQ(peer->badFrames(), 1);
    EXPECT_THAT(peer->commands(), IsEmpty());

    // The final false is what the peer later shows as needsAck. This frame is intact, so unlike
    // the corrupted one it is recorded, though it gets no answer either.
    EXPECT_THAT(exchange(p, nimo::NimoFrameCodec::encodeFrame(3, 20, nimo::Bytes{1}, 0, false)), IsEmpty());
    ASSERT_EQ(peer->commands().size(), 1u);
    EXPECT_FALSE(peer->commands()[0].needsAck);
}

// The set-time payload read as the frame format gives it; 2024-02-29 is a Thursday.
TEST_F(NimoPeerTest, SetsItsClockOnlyFromAValidDeviceTime)
{
    auto p = connect();
    ASSERT_NE(p, nullptr);
    // The year is little-endian: 0xE8, 0x07 is 0x07E8, or 2024. Month, day, hour, minute, second
    // and weekday take a byte each, and the last byte is signed: 0xF8 is 248 - 256 = -8.
    const nimo::Bytes leapDay{0xE8, 0x07, 2, 29, 23, 59, 58, 4, 0xF8};
    auto set = exchange(p, nimo::NimoFrameCodec::encodeFrame(3, 1, leapDay));
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].statusCode, 0);
    EXPECT_EQ(peer->clock(), (NimoPeer::DeviceTime{2024, 2, 29, 23, 59, 58, 4, -8}));

    const nimo::Bytes wrong[] = {
        {0xE8, 0x07, 2, 29, 23, 59, 58, 5, 0xF8}, // not that date's weekday
        {0xE7, 0x07, 2, 29, 12, 0, 0, 3, 0},      // no leap day in 2023
        {0xE8, 0x07, 13, 1, 12, 0, 0, 1, 0},      // no 13th month
        {0xE8, 0x07, 3, 1, 24, 0, 0, 5, 0},       // hour 24
        {0xE8, 0x07, 3, 1, 12, 0, 0, 5, 49},      // beyond UTC+12
        {0xE8, 0x07, 3, 1, 12, 0, 0, 5},          // one byte short
    };
    for (const auto& payload : wrong) {
        auto refused = exchange(p, nimo::NimoFrameCodec::encodeFrame(3, 1, payload));
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].statusCode, 1);
    }
    // One for each payload above. These frames arrive intact and are answered with status 1, yet
    // they count as bad, while the valid leap day added nothing.
    EXPECT_EQ(peer->badFrames(), 6);
    EXPECT_EQ(peer->clock()->day, 29) << "a refused time leaves the clock as it was";

    // A restart drops the link and forgets the clock, so clock() is empty again.
    peer->restart();
    EXPECT_FALSE(peer->clock());
    EXPECT_FALSE(peer->isConnected());
}

TEST_F(NimoPeerTest, SplitsLongAnswersIntoPiecesThatFitTheLink)
{
    auto p = connect();
    ASSERT_NE(p, nullptr);
    // A running alphabet rather than one repeated byte, so that pieces lost or joined in the wrong
    // order would show in the comparison.
    nimo::Bytes detail(500);
    for (std::size_t i = 0; i < detail.size(); ++i)
        detail[i] = static_cast<std::uint8_t>('a' + i % 26);
    peer->setDetailVersion(detail);
    // Written out here instead of calling exchange(), which would reassemble and clear the raw
    // values whose sizes are checked below.
    recorder->values.clear();
    p->writeValue(nimo::NimoFrameCodec::encodeFrame(2, 11), characteristic(p, NimoPeer::txUuid()),
                  WriteType::withResponse);
    loop.advance(500ms);
    ASSERT_GT(recorder->values.size(), 2u);
    // A notification spends 3 bytes of the MTU on its opcode and attribute handle, which leaves
    // mtu - 3 for the value.
    for (const auto& value : recorder->values)
        EXPECT_LE(value.size(), static_cast<std::size_t>(peer->peripheral().mtu() - 3));
    const auto whole = received();
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(*whole[0].data, detail);
}

TEST_F(NimoPeerTest, ReportsAndMicrophoneAudio)
{
    auto p = connect();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(peer->sendTwsReport(true));
    EXPECT_TRUE(peer->sendHeartbeat(true, false, 9));
    loop.advance(100ms);
    // Also empties the recorder, so the audio packet further down is counted alone.
    const auto reports = received();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].cmd, 6);
    EXPECT_EQ(reports[0].key, 3);
    EXPECT_EQ(reports[1].data->size(), 10u);

    // Audio is refused until the central has written the start command to the MIC characteristic,
    // as the next step does.
    EXPECT_FALSE(peer->sendOpus(true, {nimo::Bytes(40, 7)}));
    p->writeValue(nimo::Bytes{0x52, 1, 0, 0}, characteristic(p, NimoPeer::micUuid()), WriteType::withResponse);
    loop.advance(100ms);
    ASSERT_TRUE(peer->micStarted());
    EXPECT_TRUE(peer->sendOpus(false, {nimo::Bytes(40, 7), nimo::Bytes(40, 8)}));
    loop.advance(100ms);
    // Both 40-byte frames travel in one notification. Audio is parsed directly, not through
    // received(), since it has its own packet format.
    ASSERT_EQ(recorder->values.size(), 1u);
    const auto packet = nimo::NimoAudioParser::parse(recorder->values[0]);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->type, 2);
    EXPECT_THAT(packet->opusFrames, ElementsAre(nimo::Bytes(40, 7), nimo::Bytes(40, 8)));
}

} // namespace
