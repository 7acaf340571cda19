#include "vorlen/g1/G1.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/RecordingDriverHost.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/g1/G1ArmPeer.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vorlen::g1 {
namespace {

using namespace std::chrono_literals;
using peers::g1::G1ArmPeer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

class G1Test : public ::testing::Test {
protected:
    std::unique_ptr<G1ArmPeer> arm(G1ArmPeer::Side side, int pairId = 45)
    {
        G1ArmPeer::Options options;
        options.side = side;
        options.pairId = pairId;
        return std::make_unique<G1ArmPeer>(env.world(), options);
    }

    std::optional<nlohmann::json> glasses(const char* key) const { return DeviceStore::shared().get("glasses", key); }
    std::size_t count(const std::string& line) const { return std::count(lines.begin(), lines.end(), line); }

    // Both arms of pair 45 connected and initialised.
    void connectPair()
    {
        driver->connectById("45");
        ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 5s));
        env.loop().advance(1s);
    }

    testing::KitTestEnvironment env;
    std::unique_ptr<G1ArmPeer> left = arm(G1ArmPeer::Side::left);
    std::unique_ptr<G1ArmPeer> right = arm(G1ArmPeer::Side::right);
    // The kit as the driver sees it; no device manager.
    std::shared_ptr<testing::RecordingDriverHost> host = std::make_shared<testing::RecordingDriverHost>();
    std::shared_ptr<G1> driver = G1::make(host);
    testing::BridgeRecorder bridge;
    std::vector<std::string>& lines = bridge.logs();
};

TEST_F(G1Test, SearchForAllReportsOnePairAndChoosesNoArm)
{
    auto other = arm(G1ArmPeer::Side::left, 46);
    driver->findCompatibleDevices();
    env.loop().advance(2s);
    const auto results = DeviceStore::shared().get("bluetooth", "searchResults");
    ASSERT_TRUE(results && results->is_array());
    std::vector<std::string> ids;
    for (const auto& entry : *results)
        ids.push_back(entry.value("id", ""));
    EXPECT_THAT(ids, ::testing::UnorderedElementsAre("Even Realities G1:45", "Even Realities G1:46"));
    EXPECT_FALSE(left->isConnected());
    EXPECT_FALSE(right->isConnected());
    EXPECT_NE(glasses("serialNumber"), "S110LABL000123");
    EXPECT_FALSE(Defaults::standard().contains("leftGlassUUID"));
}

TEST_F(G1Test, ConnectByIdReadiesBothArmsWithOneBatteryRequest)
{
    auto other = arm(G1ArmPeer::Side::right, 46);
    connectPair();
    EXPECT_TRUE(left->isConnected());
    EXPECT_TRUE(right->isConnected());
    EXPECT_FALSE(other->isConnected());
    EXPECT_EQ(glasses("serialNumber"), "S110LABL000123");
    EXPECT_EQ(glasses("style"), "Rectangular");
    EXPECT_EQ(glasses("color"), "Grey");
    for (const char* key : {"leftGlassUUID", "leftGlassSearchID", "rightGlassUUID", "rightGlassSearchID"})
        EXPECT_TRUE(Defaults::standard().contains(key)) << key;
    EXPECT_EQ(Defaults::standard().string("leftGlassUUID"), left->identifier().canonical());
    EXPECT_EQ(Defaults::standard().string("rightGlassSearchID"), "_45_");
    // The init command goes to each arm alone, once.
    EXPECT_EQ(left->writesOf(0x4D).size(), 1u);
    EXPECT_EQ(right->writesOf(0x4D).size(), 1u);
    EXPECT_EQ(glasses("connected"), true);
    EXPECT_EQ(left->writesOf(0x2C).size(), 1u);
    EXPECT_EQ(right->writesOf(0x2C).size(), 1u);
    EXPECT_EQ(driver->rightBatteryLevel(), 87);
    EXPECT_EQ(glasses("batteryLevel"), 87);
    EXPECT_EQ(count("Left ready!"), 1u);
    EXPECT_EQ(count("PROC_QUEUE - descriptor not found"), 2u);
    EXPECT_EQ(driver->getConnectedBluetoothName(), G1ArmPeer::armName(G1ArmPeer::Side::left, 45));
}

TEST_F(G1Test, ReportedLevelIsTheLowerArms)
{
    left->setBatteryLevel(90);
    connectPair();
    EXPECT_EQ(glasses("batteryLevel"), 87);
    EXPECT_EQ(count("G1: Left glass battery: 90%"), 1u);
}

TEST_F(G1Test, HeartbeatEveryTwentySecondsOnlyWhileFullyBooted)
{
    env.loop().advance(20s);
    EXPECT_EQ(driver->heartbeatCounter(), 1);
    connectPair();
    left->clearTimedWrites();
    env.loop().advance(20s);
    const auto beats = left->writesOf(0x25);
    ASSERT_EQ(beats.size(), 1u);
    EXPECT_THAT(beats[0].value, ElementsAre(0x25, 0x02));
    EXPECT_EQ(beats[0].type, WriteType::withoutResponse);
    EXPECT_EQ(count("heartbeatCounter: 2 data[1]: 1"), 2u);
}

TEST_F(G1Test, SilentArmSeesFiveWritesThenTheCommandTimesOut)
{
    connectPair();
    right->setSilent(true);
    right->clearTimedWrites();
    lines.clear();
    driver->queueChunks({{0x01, 0x20}}, false, true);
    env.loop().advance(6s);
    const auto writes = right->writesOf(0x01);
    ASSERT_EQ(writes.size(), 5u);
    for (int retry = 1; retry <= 4; ++retry)
        EXPECT_EQ(count("G1: trying again to send to:R: " + std::to_string(retry)), 1u);
    for (const char* line : {"G1: ⚠️ ACK timeout for R after 300ms", "G1: ⚠️ ACK timeout for R after 500ms",
                             "G1: ⚠️ ACK timeout for R after 700ms", "G1: ⚠️ ACK timeout for R after 900ms",
                             "G1: ⚠️ ACK timeout for R after 1100ms"})
        EXPECT_EQ(count(line), 1u) << line;
    EXPECT_EQ(count("G1: ❌ Command timed out!"), 1u);
    EXPECT_EQ(count("G1: Reconnection attempt 1"), 1u);
    // Each retry goes out one time-out (and the 100 ms before the last chunk) after the previous write.
    EXPECT_EQ(writes[1].at - writes[0].at, 400ms);
    EXPECT_EQ(writes[4].at - writes[3].at, 1000ms);
}

TEST_F(G1Test, HeartbeatEchoIsNoAcknowledgementOfAnotherCommand)
{
    connectPair();
    left->setSilent(true);
    lines.clear();
    driver->queueChunks({{0x01, 0x20}}, true, false);
    env.loop().advance(150ms);
    // The echo of an earlier heartbeat arrives while the brightness command waits.
    left->setSilent(false);
    left->sendPacket({0x25, static_cast<std::uint8_t>(driver->heartbeatCounter() - 1)});
    env.loop().advance(250ms);
    EXPECT_EQ(count("G1: ⚠️ ACK timeout for L after 300ms"), 1u);
}

TEST_F(G1Test, LosingOneArmDropsThePairAndReconnects)
{
    connectPair();
    lines.clear();
    right->dropLink();
    env.loop().advance(100ms);
    EXPECT_EQ(glasses("fullyBooted"), false);
    EXPECT_EQ(glasses("batteryLevel"), -1);
    EXPECT_FALSE(driver->leftReady());
    EXPECT_EQ(count("G1: Reconnection attempt 1"), 1u);
    // The stored arms are tried again at once; the left one is still linked, so the pair comes back.
    ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 40s));
    EXPECT_TRUE(right->isConnected());
}

// A refused discovery step of one arm, and how a test sets or lifts it.
struct DiscoveryFault {
    const char* logPrefix;
    void (*refuse)(sim::SimPeripheralPeer& arm, std::optional<AttErrorCode> error);
};

class G1DiscoveryFaultTest : public G1Test, public ::testing::WithParamInterface<DiscoveryFault> {};

// An arm whose services or characteristics cannot be discovered can never be readied: its link is ended and the
// lost-arm path takes over, until the arm answers again.
TEST_P(G1DiscoveryFaultTest, AFailedDiscoveryEndsTheLinkAttempt)
{
    GetParam().refuse(right->peripheral(), AttErrorCode::unlikelyError);
    driver->connectById("45");
    env.loop().advance(3s);
    EXPECT_THAT(lines, Contains(::testing::StartsWith(GetParam().logPrefix)));
    EXPECT_TRUE(right->writesOf(0x4D).empty());
    EXPECT_FALSE(right->isConnected());
    EXPECT_EQ(glasses("fullyBooted"), false);
    EXPECT_GE(count("G1: Reconnection attempt 1"), 1u);

    GetParam().refuse(right->peripheral(), std::nullopt);
    ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 40s));
    EXPECT_TRUE(right->isConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, G1DiscoveryFaultTest,
    ::testing::Values(DiscoveryFault{"G1: service discovery failed for ",
                                     [](sim::SimPeripheralPeer& arm, std::optional<AttErrorCode> error) {
                                         arm.refuseServiceDiscovery(error);
                                     }},
                      DiscoveryFault{"G1: characteristic discovery failed for ",
                                     [](sim::SimPeripheralPeer& arm, std::optional<AttErrorCode> error) {
                                         arm.refuseCharacteristicDiscovery(G1::UART_SERVICE_UUID, error);
                                     }}));

TEST_F(G1Test, DisconnectRemovesTheKeysAndStartsNoReconnection)
{
    connectPair();
    lines.clear();
    driver->disconnect();
    env.loop().advance(60s);
    EXPECT_FALSE(Defaults::standard().contains("leftGlassUUID"));
    EXPECT_FALSE(Defaults::standard().contains("rightGlassSearchID"));
    EXPECT_EQ(count("G1: Reconnection attempt 1"), 0u);
    EXPECT_FALSE(left->isConnected());
    EXPECT_EQ(glasses("fullyBooted"), false);
}

TEST_F(G1Test, NewDriverWithStoredArmsReconnectsWithoutAScan)
{
    connectPair();
    driver->cleanup();
    driver.reset();
    left->dropLink();
    right->dropLink();
    env.loop().advance(1s);
    lines.clear();
    auto again = G1::make();
    again->connectById("45");
    ASSERT_TRUE(env.loop().advanceUntil([&] { return again->fullyBooted(); }, 5s));
    EXPECT_EQ(count("G1: 🔄 Found and attempting to connect to stored glasses UUIDs"), 1u);
    EXPECT_THAT(lines, Not(Contains(::testing::StartsWith("G1: found peripheral: "))));
}

// A driver the device manager dropped sends nothing more and writes no key under the new one.
TEST_F(G1Test, CleanedUpDriverEndsItsLoops)
{
    connectPair();
    std::weak_ptr<G1> weak = driver;
    driver->cleanup();
    left->clearTimedWrites();
    right->dropLink();
    env.loop().advance(100s);
    EXPECT_TRUE(left->timedWrites().empty());
    EXPECT_EQ(count("G1: Reconnection attempt 1"), 0u);
    driver.reset();
    env.loop().poll();
    EXPECT_TRUE(weak.expired());
}

// A pair driven with a host of its own answers that host; the bridge hears nothing of it. The arms it found are kept
// in the host's store.
TEST_F(G1Test, ADriverWithAHostOfItsOwnSendsItsEventsThereOnly)
{
    host->active = driver.get();
    driver->sendRgbLedControl("led-1", std::nullopt, "blink", std::nullopt, 100, 100, 1);
    connectPair();
    EXPECT_EQ(host->sent->events(),
              (std::vector<testing::RecordingHostEvents::Event>{{"rgb_led_control_response",
                                                                 {{"type", "rgb_led_control_response"},
                                                                  {"requestId", "led-1"},
                                                                  {"state", "error"},
                                                                  {"errorCode", "device_not_supported"}}}}));
    EXPECT_EQ(bridge.count("rgb_led_control_response"), 0u);
    const auto found = host->store().get("bluetooth", "searchResults");
    ASSERT_TRUE(found && found->is_array() && found->size() == 1);
    EXPECT_EQ((*found)[0].value("id", ""), "Even Realities G1:45");
    EXPECT_EQ(host->store().get("glasses", "serialNumber"), "S110LABL000123");
}

TEST_F(G1Test, ReceivedDeviceEventsReachTheStore)
{
    connectPair();
    left->sendPacket({0xF5, 0x1E});
    left->sendPacket({0xF5, 0x0F, 0x2D});
    left->sendPacket({0x02, 0x00});
    env.loop().advance(100ms);
    EXPECT_EQ(glasses("headUp"), true);
    EXPECT_EQ(glasses("caseBatteryLevel"), 45);
    EXPECT_EQ(count("G1: received from G1(not handled): 02 00"), 1u);
}

TEST_F(G1Test, CommandsGoOneAtATimeWithTheirPauses)
{
    connectPair();
    left->clearTimedWrites();
    right->clearTimedWrites();
    const auto start = Clock::now();
    driver->queueChunks({{0x15, 0x00, 0xAA}, {0x15, 0x01, 0xBB}, {0x20, 0x0D, 0x0E}});
    driver->queueChunks({{0x03, 0x00}});
    driver->queueChunks({{0x0B, 0x1E}});
    env.loop().advance(2s);
    for (auto* peer : {left.get(), right.get()}) {
        const auto& writes = peer->timedWrites();
        ASSERT_EQ(writes.size(), 5u);
        std::vector<int> opcodes;
        for (const auto& w : writes)
            opcodes.push_back(w.value[0]);
        EXPECT_THAT(opcodes, ElementsAre(0x15, 0x15, 0x20, 0x03, 0x0B));
        EXPECT_EQ(writes[0].type, WriteType::withoutResponse);
        EXPECT_EQ(writes[2].type, WriteType::withResponse);
        // 8 ms after each chunk but the last, 100 ms before the last.
        EXPECT_GE(writes[1].at - writes[0].at, 8ms);
        EXPECT_GE(writes[2].at - start, 116ms);
        // The next command waits for both arms' acknowledgements, 8 ms and its own 100 ms.
        EXPECT_GE(writes[3].at - writes[2].at, 108ms);
        EXPECT_LT(writes[3].at - writes[2].at, 200ms);
    }
}

TEST_F(G1Test, OneArmAndEmptyCommands)
{
    connectPair();
    left->clearTimedWrites();
    right->clearTimedWrites();
    driver->queueChunks({{0x01, 0x20}}, true, false);
    driver->queueChunks({});
    driver->queueChunks({{0x03, 0x00}}, false, true);
    env.loop().advance(1s);
    EXPECT_EQ(left->writesOf(0x01).size(), 1u);
    EXPECT_TRUE(right->writesOf(0x01).empty());
    EXPECT_EQ(right->writesOf(0x03).size(), 1u);
    EXPECT_TRUE(left->writesOf(0x03).empty());
    EXPECT_EQ(count("G1: @@@ chunks was empty! @@@"), 1u);
}

// The kit checks the size (a two-byte block is no whole frame); the driver hands on what follows the opcode and
// the sequence byte, in 20-byte frames.
TEST_F(G1Test, MicrophoneAudioGoesToTheHostWithoutItsHeader)
{
    connectPair();
    host->reports.clear();
    left->sendPacket({0xF1, 0x07, 0x01, 0x02});
    env.loop().advance(100ms);
    EXPECT_THAT(host->reports, ElementsAre("lc3 2/20"));
    EXPECT_THAT(host->lc3, ElementsAre(0x01, 0x02));
}

TEST_F(G1Test, BluetoothOffAndOnBringsThePairBack)
{
    connectPair();
    lines.clear();
    env.world().setPoweredOn(false);
    env.loop().advance(1s);
    EXPECT_EQ(count("G1: Bluetooth was turned off."), 1u);
    env.world().setPoweredOn(true);
    env.loop().advance(100ms);
    EXPECT_EQ(count("G1: Bluetooth was powered on"), 1u);
    ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 40s));
}

TEST_F(G1Test, ForgetDropsThePairAndEndsTheHeartbeat)
{
    connectPair();
    driver->forget();
    env.loop().advance(1s);
    EXPECT_EQ(driver->deviceSearchId(), "NOT_SET");
    EXPECT_FALSE(Defaults::standard().contains("leftGlassUUID"));
    EXPECT_FALSE(left->isConnected());
    const auto counter = driver->heartbeatCounter();
    env.loop().advance(60s);
    EXPECT_EQ(driver->heartbeatCounter(), counter);
    EXPECT_EQ(count("G1: Reconnection attempt 1"), 0u);
}

TEST_F(G1Test, OneStoredArmScansForTheOther)
{
    connectPair();
    driver->cleanup();
    driver.reset();
    left->dropLink();
    right->dropLink();
    Defaults::standard().remove("rightGlassUUID");
    env.loop().advance(1s);
    lines.clear();
    auto again = G1::make();
    again->connectById("45");
    ASSERT_TRUE(env.loop().advanceUntil([&] { return again->fullyBooted(); }, 5s));
    EXPECT_EQ(count("G1: 🔄 Found and attempting to connect to stored glasses UUIDs"), 0u);
    EXPECT_EQ(count("G1: 🔵 Successfully retrieved left glass: " + G1ArmPeer::armName(G1ArmPeer::Side::left, 45)), 1u);
    EXPECT_THAT(lines, Contains("G1: Found right arm: " + G1ArmPeer::armName(G1ArmPeer::Side::right, 45)));
}

TEST_F(G1Test, BatteryRequestsFollowEveryTenthHeartbeatOnceBothLevelsAreKnown)
{
    connectPair();
    ASSERT_EQ(driver->heartbeatCounter(), 0);
    left->clearTimedWrites();
    env.loop().advance(180s + 600ms);
    EXPECT_EQ(driver->heartbeatCounter(), 9);
    EXPECT_TRUE(left->writesOf(0x2C).empty());
    env.loop().advance(20s);
    EXPECT_EQ(left->writesOf(0x2C).size(), 1u);
    EXPECT_EQ(left->writesOf(0x25).size(), 10u);
}

// A stray reply of another opcode while a command waits is no acknowledgement of it.
TEST_F(G1Test, StrayRepliesDoNotDeliverTheWaitingCommand)
{
    for (const Bytes& stray : {Bytes{0x01, 0xC9}, Bytes{0x25, 0x00}, Bytes{0x0B, 0xC9}}) {
        connectPair();
        left->setWrongStatus(0x03, 0xCA);
        lines.clear();
        driver->queueChunks({{0x03, 0x00}}, true, false);
        env.loop().advance(150ms);
        left->sendPacket(stray);
        env.loop().advance(250ms);
        EXPECT_EQ(count("G1: ⚠️ ACK timeout for L after 300ms"), 1u) << int(stray[0]);
        left->setWrongStatus(0x03, std::nullopt);
        env.loop().advance(5s);
    }
}

TEST_F(G1Test, HeadUpReachesTheHostOnce)
{
    connectPair();
    left->sendPacket({0xF5, 0x1E});
    left->sendPacket({0xF5, 0x1E});
    env.loop().advance(100ms);
    int headUps = 0;
    for (const auto& body : bridge.all("head_up"))
        headUps += body.value("up", false);
    EXPECT_EQ(headUps, 1);
    EXPECT_EQ(count("G1: HEAD_UP"), 2u);
}

// Arms the phone already holds are taken up without a connect request.
TEST_F(G1Test, ArmsConnectedToTheSystemBeforehandAreUsed)
{
    left->setConnectedToSystem(true);
    right->setConnectedToSystem(true);
    driver->connectById("45");
    ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 5s));
    EXPECT_EQ(count("G1: connnectedDevices.count: (2)"), 1u);
    EXPECT_EQ(count("G1: Connected to device: " + G1ArmPeer::armName(G1ArmPeer::Side::left, 45)), 1u);
}

// The reply to the first attempt comes after its time-out, during the second attempt's wait: same command, so it
// ends that wait, long before the second attempt's own reply.
TEST_F(G1Test, LateReplyToAnEarlierAttemptEndsTheRetry)
{
    connectPair();
    left->setReplyDelay(350ms);
    left->clearTimedWrites();
    lines.clear();
    const auto start = Clock::now();
    driver->queueChunks({{0x01, 0x20}}, true, false, std::chrono::milliseconds(0), false, std::chrono::milliseconds(8),
                        std::chrono::milliseconds(0));
    driver->queueChunks({{0x03, 0x00}}, true, false, std::chrono::milliseconds(0), false, std::chrono::milliseconds(8),
                        std::chrono::milliseconds(0));
    env.loop().advance(3s);
    const auto first = left->writesOf(0x01);
    ASSERT_EQ(first.size(), 2u);
    // The next command (answered as late) follows at once and ends the same way.
    const auto next = left->writesOf(0x03);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_LT(next[0].at - start, 500ms);
    EXPECT_EQ(count("G1: ⚠️ ACK timeout for L after 300ms"), 2u);
    EXPECT_EQ(count("G1: trying again to send to:L: 1"), 2u);
    EXPECT_EQ(count("G1: trying again to send to:L: 2"), 0u);
}

// Chunks wait for room on the link instead of being refused while the arm's queue is full.
TEST_F(G1Test, ChunksWaitForRoomOnTheLink)
{
    connectPair();
    left->peripheral().setWriteWithoutResponseCapacity(1);
    left->peripheral().setWriteWithoutResponseStalled(true);
    left->clearTimedWrites();
    driver->queueChunks({{0x15, 0x00}, {0x15, 0x01}, {0x15, 0x02}, {0x20, 0x0D, 0x0E}}, true, false);
    env.loop().advance(100ms);
    EXPECT_TRUE(left->timedWrites().empty());
    left->peripheral().setWriteWithoutResponseStalled(false);
    env.loop().advance(2s);
    std::vector<Bytes> values;
    for (const auto& w : left->timedWrites())
        values.push_back(w.value);
    EXPECT_THAT(values, ElementsAre(Bytes{0x15, 0x00}, Bytes{0x15, 0x01}, Bytes{0x15, 0x02}, Bytes{0x20, 0x0D, 0x0E}));
}

// A chunk that finds no room within one second fails its attempt: the rest of the command, its last chunk included,
// is not written, and the next attempt writes the whole command again from its first chunk.
TEST_F(G1Test, AChunkThatNeverFindsRoomFailsTheAttemptAndTheCommandIsSentAgainWhole)
{
    connectPair();
    left->peripheral().setWriteWithoutResponseCapacity(1);
    left->peripheral().setWriteWithoutResponseStalled(true);
    left->clearTimedWrites();
    lines.clear();
    const auto start = Clock::now();
    driver->queueChunks({{0x15, 0x00}, {0x15, 0x01}, {0x15, 0x02}, {0x20, 0x0D, 0x0E}}, true, false);
    const std::string givenUp =
        "G1: ⚠️ chunk not written to L: No room on the link for a write without response within 1000 ms";
    env.loop().advance(1s);
    EXPECT_EQ(count(givenUp), 0u);
    env.loop().advance(50ms);
    EXPECT_EQ(count(givenUp), 1u);
    EXPECT_EQ(count("G1: trying again to send to:L: 1"), 1u);
    left->peripheral().setWriteWithoutResponseStalled(false);
    env.loop().advance(2s);
    std::vector<Bytes> values;
    for (const auto& w : left->timedWrites())
        values.push_back(w.value);
    // The first attempt's one chunk that had room, then the second attempt whole.
    EXPECT_THAT(values, ElementsAre(Bytes{0x15, 0x00}, Bytes{0x15, 0x00}, Bytes{0x15, 0x01}, Bytes{0x15, 0x02},
                                    Bytes{0x20, 0x0D, 0x0E}));
    const auto last = left->writesOf(0x20);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_GE(last[0].at - start, 1000ms);
    EXPECT_EQ(count(givenUp), 1u);
    EXPECT_EQ(count("G1: trying again to send to:L: 2"), 0u);
}

// Five attempts that each find no room give the command up, as five unanswered attempts do.
TEST_F(G1Test, ALinkThatNeverFreesRoomGivesTheCommandUpAfterFiveAttempts)
{
    connectPair();
    left->peripheral().setWriteWithoutResponseCapacity(1);
    left->peripheral().setWriteWithoutResponseStalled(true);
    left->clearTimedWrites();
    lines.clear();
    driver->queueChunks({{0x15, 0x00}, {0x15, 0x01}, {0x20, 0x0D, 0x0E}}, true, false);
    env.loop().advance(4500ms);
    EXPECT_EQ(count("G1: ❌ Command timed out!"), 0u);
    env.loop().advance(1s);
    EXPECT_EQ(count("G1: ❌ Command timed out!"), 1u);
    EXPECT_EQ(count("G1: trying again to send to:L: 4"), 1u);
    EXPECT_TRUE(left->writesOf(0x20).empty());
}

// A chunk waiting for room when its arm's link drops ends at once, unwritten, instead of waiting out its second;
// the attempt then goes on to the arm that comes back.
TEST_F(G1Test, AChunkWaitingForRoomEndsWhenTheLinkDrops)
{
    connectPair();
    left->peripheral().setWriteWithoutResponseCapacity(1);
    left->peripheral().setWriteWithoutResponseStalled(true);
    left->clearTimedWrites();
    driver->queueChunks({{0x15, 0x00}, {0x15, 0x01}, {0x20, 0x0D, 0x0E}}, true, false);
    env.loop().advance(100ms);
    const auto droppedAt = Clock::now();
    left->dropLink();
    // The arm comes back on a link with room.
    left->peripheral().setWriteWithoutResponseStalled(false);
    env.loop().advance(2s);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("G1: ⚠️ chunk not written", 0) == 0; }),
              0);
    const auto last = left->writesOf(0x20);
    ASSERT_FALSE(last.empty());
    EXPECT_LT(last[0].at - droppedAt, 500ms);
    // The new link gets the command whole, from its first chunk, not the rest of the one cut short.
    std::vector<Bytes> afterDrop;
    for (const auto& w : left->timedWrites())
        if (w.at >= droppedAt && (w.value[0] == 0x15 || w.value[0] == 0x20))
            afterDrop.push_back(w.value);
    EXPECT_THAT(afterDrop, ElementsAre(Bytes{0x15, 0x00}, Bytes{0x15, 0x01}, Bytes{0x20, 0x0D, 0x0E}));
}

} // namespace
} // namespace vorlen::g1
