#include "vorlen/g2/G2Driver.hpp"

#include "vorlen/manager/DeviceManager.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/g2/G2PairPeer.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>

namespace vorlen::g2 {
namespace {

using namespace std::chrono_literals;
using peers::g2::G2ArmPeer;
using peers::g2::G2PeerMessage;
using ::testing::ElementsAre;

std::optional<nlohmann::json> stored(std::string_view category, std::string_view key)
{
    return DeviceStore::shared().get(category, key);
}

bool fullyBooted()
{
    const auto v = stored("glasses", "fullyBooted");
    return v && v->is_boolean() && v->get<bool>();
}

// "service/command" of each message an arm received, in order.
std::vector<std::string> summary(const std::vector<G2PeerMessage>& messages, std::size_t limit = SIZE_MAX)
{
    std::vector<std::string> list;
    for (const auto& m : messages) {
        if (list.size() == limit)
            break;
        char text[16];
        std::snprintf(text, sizeof text, "%02X/%d", m.service, m.varint(1).value_or(-1));
        list.push_back(text);
    }
    return list;
}

class G2DriverTest : public ::testing::Test {
protected:
    G2DriverTest() { pair.advertise(); }

    bool connectPair(Clock::duration limit = 5s)
    {
        driver->connectById(pair.serial());
        const bool booted = env.loop().advanceUntil([] { return fullyBooted(); }, limit);
        env.loop().advance(300ms); // the completion's own messages drain
        return booted;
    }

    testing::KitTestEnvironment env;
    LogCapture log;
    peers::g2::G2PairPeer pair{env.world()};
    std::shared_ptr<G2> driver = std::make_shared<G2>(DeviceManager::shared()->driverHost());
    testing::BridgeRecorder bridge;
    std::vector<testing::BridgeRecorder::Event>& events = bridge.events();
};

TEST_F(G2DriverTest, ANewDriverStartsNothing)
{
    EXPECT_EQ(driver->type(), "Even Realities G2");
    EXPECT_TRUE(driver->hasMic());
    EXPECT_EQ(driver->centralManager(), nullptr);
    EXPECT_EQ(driver->deviceSearchId(), "NOT_SET");
    EXPECT_FALSE(driver->leftPeripheral());
    EXPECT_FALSE(driver->rightPeripheral());
}

TEST_F(G2DriverTest, ASearchListsThePairOnceAndConnectsNothing)
{
    driver->findCompatibleDevices();
    env.loop().advance(2s);
    const auto results = stored("bluetooth", "searchResults");
    ASSERT_TRUE(results && results->is_array());
    ASSERT_EQ(results->size(), 1u);
    EXPECT_EQ((*results)[0]["id"], "Even Realities G2:S110LABC123456");
    EXPECT_EQ(stored("glasses", "leftMacAddress"), "66:55:44:33:22:11");
    EXPECT_EQ(stored("glasses", "bluetoothMacAddress"), "66:55:44:33:22:11");
    EXPECT_EQ(stored("glasses", "rightMacAddress"), "66:55:44:33:22:12");
    EXPECT_FALSE(pair.left().isConnected());
    EXPECT_FALSE(pair.right().isConnected());
    EXPECT_TRUE(log.contains("G2: Discovered: Even G2_L_3456 (SN: S110LABC123456) mfgData[22]: E9 0A 53 31"));
}

TEST_F(G2DriverTest, ConnectingRunsTheSetUpSequenceOnBothArms)
{
    ASSERT_TRUE(connectPair());
    EXPECT_TRUE(driver->connectionSession().isReady());
    // Completion sends the notification settings before the heartbeats.
    EXPECT_THAT(summary(pair.right().messages(), 12), ElementsAre("80/4", "80/5", "80/128", "10/1", "0D/0", "0C/2",
                                                                  "01/2", "07/10", "04/1", "E0/12", "80/14", "09/2"));
    EXPECT_THAT(summary(pair.left().messages(), 5), ElementsAre("80/4", "80/128", "01/2", "E0/12", "80/14"));

    // Magic values are drawn in message order, the left authentication first.
    std::vector<std::int32_t> rightMagic, leftMagic;
    for (std::size_t i = 0; i < 8; ++i)
        rightMagic.push_back(pair.right().messages()[i].varint(2).value_or(-1));
    for (std::size_t i = 0; i < 3; ++i)
        leftMagic.push_back(pair.left().messages()[i].varint(2).value_or(-1));
    EXPECT_THAT(rightMagic, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
    EXPECT_THAT(leftMagic, ElementsAre(0, 3, 7));

    // Four 200 ms waits between the requests.
    const auto& right = pair.right().messages();
    EXPECT_GE(right[0].at - pair.left().messages()[0].at, 200ms);
    EXPECT_GE(right[1].at - right[0].at, 200ms);
    EXPECT_GE(right[3].at - right[2].at, 200ms);

    EXPECT_EQ(stored("glasses", "serialNumber"), "S110LABC123456");
    EXPECT_EQ(stored("bluetooth", "device_name"), "S110LABC123456");
    EXPECT_EQ(stored("glasses", "bluetoothName"), "Even G2_R_3456");
    EXPECT_EQ(stored("glasses", "deviceModel"), "Even Realities G2");
    EXPECT_EQ(stored("glasses", "connected"), true);
    EXPECT_EQ(G2GlassUUIDs::leftGlassUUID("S110LABC123456"), pair.left().identifier());
    EXPECT_EQ(G2GlassUUIDs::rightGlassUUID("S110LABC123456"), pair.right().identifier());
    EXPECT_EQ(log.count("G2: Both arms authenticated and initialization complete, glasses ready"), 1u);

    // The information answer is stored and reported.
    EXPECT_EQ(stored("glasses", "batteryLevel"), 77);
    EXPECT_EQ(stored("glasses", "leftFirmwareVersion"), "1.6.0");
    EXPECT_EQ(stored("glasses", "firmwareVersion"), "1.6.1");
    const bool reported = std::any_of(events.begin(), events.end(), [](const auto& e) {
        return e.name == "battery_status" && e.body.value("level", -1) == 77;
    });
    EXPECT_TRUE(reported);
}

TEST_F(G2DriverTest, CompletionWaitsForALateAnswerAndRunsOnce)
{
    pair.right().authDelay = 2s;
    driver->connectById(pair.serial());
    env.loop().advance(1500ms);
    EXPECT_FALSE(fullyBooted());
    EXPECT_TRUE(driver->connectionSession().setupComplete());
    env.loop().advance(1500ms);
    EXPECT_TRUE(fullyBooted());
    EXPECT_EQ(log.count("G2: Both arms authenticated and initialization complete, glasses ready"), 1u);
}

TEST_F(G2DriverTest, HeartbeatsEveryTenSecondsWithTheInformationRequestOnEveryTenth)
{
    ASSERT_TRUE(connectPair());
    pair.right().clearMessages();
    env.loop().advance(95s);
    const auto right = summary(pair.right().messages());
    EXPECT_EQ(std::count(right.begin(), right.end(), "E0/12"), 9);
    EXPECT_EQ(std::count(right.begin(), right.end(), "80/14"), 9);
    // The completion's heartbeat was the first; the ninth of the loop is the tenth.
    EXPECT_EQ(std::count(right.begin(), right.end(), "09/2"), 1);
    EXPECT_EQ(driver->heartbeatCounter(), 10);
}

TEST_F(G2DriverTest, ANewDriverReconnectsTheKnownArmsWithoutAdvertisements)
{
    ASSERT_TRUE(connectPair());
    driver->disconnect();
    env.loop().advance(1s);
    driver.reset();
    pair.left().stopAdvertising();
    pair.right().stopAdvertising();
    driver = std::make_shared<G2>(DeviceManager::shared()->driverHost());
    ASSERT_TRUE(connectPair());
}

TEST_F(G2DriverTest, AnArmDroppingResetsAndReconnects)
{
    ASSERT_TRUE(connectPair());
    const auto generation = driver->connectionSession().generation();
    pair.right().dropLink();
    env.loop().advance(100ms);
    EXPECT_TRUE(log.contains("G2: Disconnected RIGHT: "));
    EXPECT_FALSE(fullyBooted());
    EXPECT_EQ(driver->connectionSession().generation(), generation + 1);
    EXPECT_TRUE(env.loop().advanceUntil([] { return fullyBooted(); }, 5s));
    EXPECT_TRUE(log.contains("G2: Reconnection attempt 1"));
}

// An arm changes its table while connected (a service-changed indication): the driver finds it again, subscribes to
// what moved, and the session goes on without a reset.
TEST_F(G2DriverTest, AnArmWhoseTableChangedIsDiscoveredAgainAndTheSessionGoesOn)
{
    ASSERT_TRUE(connectPair());
    const auto generation = driver->connectionSession().generation();
    for (const bool inFront : {false, true}) {
        SCOPED_TRACE(inFront ? "a service in front moves every handle" : "a service behind keeps what was found");
        auto& arm = pair.right().peripheral();
        auto table = arm.services();
        table.insert(inFront ? table.begin() : table.end(),
                     sim::SimService{BleUuid::fromShort(inFront ? 0x180A : 0x1811), {}});
        arm.changeServices(table);
        EXPECT_EQ(arm.isSubscribed(G2BLE::CHAR_NOTIFY()), !inFront);
        env.loop().advance(1s);
        EXPECT_TRUE(arm.isSubscribed(G2BLE::CHAR_NOTIFY()));
        EXPECT_TRUE(arm.isSubscribed(G2BLE::AUDIO_NOTIFY()));

        // Heartbeats still go out and are answered: the session stays up under the same generation.
        pair.right().clearMessages();
        const auto beats = driver->heartbeatCounter();
        env.loop().advance(21s);
        const auto right = summary(pair.right().messages());
        EXPECT_EQ(std::count(right.begin(), right.end(), "80/14"), 2);
        EXPECT_EQ(driver->heartbeatCounter(), beats + 2);
        EXPECT_TRUE(fullyBooted());
        EXPECT_EQ(driver->connectionSession().generation(), generation);
    }
}

TEST_F(G2DriverTest, AFailedAuthenticationResetsAndReconnects)
{
    pair.right().authAnswer = G2ArmPeer::AuthAnswer::failure;
    driver->connectById(pair.serial());
    env.loop().advance(1s);
    EXPECT_TRUE(log.contains("G2: Authentication response: R secAuth=false"));
    EXPECT_GE(driver->connectionSession().generation(), 1u);
    pair.right().authAnswer = G2ArmPeer::AuthAnswer::success;
    EXPECT_TRUE(env.loop().advanceUntil([] { return fullyBooted(); }, 40s));
}

TEST_F(G2DriverTest, ThePairingTimeOutNamesTheMissingArm)
{
    pair.right().setUnreachable(true);
    driver->connectById(pair.serial());
    env.loop().advance(2s);
    EXPECT_EQ(stored("glasses", "g2MissingArm"), nullptr);
    env.loop().advance(2s);
    EXPECT_EQ(stored("glasses", "g2MissingArm"), "right");
    env.loop().advance(11s);
    EXPECT_TRUE(log.contains("G2: Pair initialization timed out; retrying both arms"));
    const auto failure =
        std::find_if(events.begin(), events.end(), [](const auto& e) { return e.name == "pair_failure"; });
    ASSERT_NE(failure, events.end());
    EXPECT_EQ(failure->body.value("error", ""), "errors:g2RightArmUnavailable");
}

struct PairingTimeoutCase {
    const char* what;
    bool leftUnreachable;
    bool rightUnreachable;
    bool silentAuthentication;
    const char* error;
    std::optional<std::string> missingArm;
};

class G2PairingTimeoutTest : public G2DriverTest, public ::testing::WithParamInterface<PairingTimeoutCase> {};

TEST_P(G2PairingTimeoutTest, AfterFifteenSecondsThePairFailureNamesWhatIsMissing)
{
    const auto& c = GetParam();
    pair.left().setUnreachable(c.leftUnreachable);
    pair.right().setUnreachable(c.rightUnreachable);
    if (c.silentAuthentication) {
        pair.left().authAnswer = G2ArmPeer::AuthAnswer::never;
        pair.right().authAnswer = G2ArmPeer::AuthAnswer::never;
    }
    driver->connectById(pair.serial());
    env.loop().advance(4s);
    if (c.missingArm)
        EXPECT_EQ(stored("glasses", "g2MissingArm"), *c.missingArm);
    else
        EXPECT_EQ(stored("glasses", "g2MissingArm"), nullptr);
    env.loop().advance(10s);
    EXPECT_FALSE(log.contains("G2: Pair initialization timed out"));
    env.loop().advance(1s);
    EXPECT_TRUE(log.contains("G2: Pair initialization timed out; retrying both arms"));
    std::vector<std::string> failures;
    for (const auto& [name, body] : events)
        if (name == "pair_failure")
            failures.push_back(body.value("error", ""));
    EXPECT_THAT(failures, ElementsAre(c.error));
    EXPECT_EQ(stored("glasses", "g2MissingArm"), nullptr) << "the reset clears the missing arm";
}

INSTANTIATE_TEST_SUITE_P(
    Table, G2PairingTimeoutTest,
    ::testing::Values(PairingTimeoutCase{"rightMissing", false, true, false, "errors:g2RightArmUnavailable", "right"},
                      PairingTimeoutCase{"leftMissing", true, false, false, "errors:g2LeftArmUnavailable", "left"},
                      PairingTimeoutCase{"noAnswer", false, false, true, "errors:g2ConnectionTimedOut", std::nullopt}),
    [](const auto& info) { return std::string(info.param.what); });

awaitable<void> waitAck(std::shared_ptr<G2> driver, std::int64_t session, std::int32_t fragment,
                        std::optional<bool>* out)
{
    *out = co_await driver->awaitImageAck(session, fragment);
}

TEST_F(G2DriverTest, ImageAcknowledgementsFromEitherArmCompleteTheWait)
{
    ASSERT_TRUE(connectPair());
    auto ack = [](std::int32_t session, std::int32_t fragment, std::int32_t code) {
        return peers::g2::wire::writeFields(
            {{6, peers::g2::wire::writeFields({{3, session}, {6, fragment}, {8, code}})}});
    };
    struct Case {
        const char* what;
        bool fromLeft;
        Bytes packet;
        std::optional<bool> outcome; // right after the packet; nothing: still waiting
    };
    const auto good = peers::g2::wire::frame(0xE0, 1, ack(9, 2, 4)).front();
    auto damaged = good;
    damaged[9] ^= 0x01;
    const Case cases[] = {
        {"success right", false, good, true},
        {"success left", true, good, true},
        {"other code", false, peers::g2::wire::frame(0xE0, 1, ack(9, 2, 5)).front(), false},
        {"other fragment", false, peers::g2::wire::frame(0xE0, 1, ack(9, 1, 4)).front(), std::nullopt},
        {"damaged", false, damaged, std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<bool> outcome;
        env.loop().runtime().spawn(waitAck(driver, 9, 2, &outcome));
        env.loop().poll();
        auto& arm = c.fromLeft ? pair.left() : pair.right();
        ASSERT_TRUE(arm.sendRaw(c.packet));
        env.loop().advance(50ms);
        EXPECT_EQ(outcome, c.outcome) << c.what;
        env.loop().advance(2s);
        EXPECT_TRUE(outcome.has_value()) << c.what;
        if (!c.outcome) {
            EXPECT_EQ(outcome, false) << c.what << ": times out";
        }
    }
    EXPECT_TRUE(log.contains("G2: img_res: session=9 fragment=1 errorCode=4 success=true"));
}

TEST_F(G2DriverTest, BluetoothOffResetsTheLinkAndPoweringOnSearchesAgain)
{
    ASSERT_TRUE(connectPair());
    env.world().setPoweredOn(false);
    env.loop().advance(500ms);
    EXPECT_TRUE(log.contains("G2: Bluetooth state: 4"));
    EXPECT_FALSE(fullyBooted());
    EXPECT_FALSE(driver->leftPeripheral());
    env.world().setPoweredOn(true);
    EXPECT_TRUE(env.loop().advanceUntil([] { return fullyBooted(); }, 5s));
}

TEST_F(G2DriverTest, RoutesAnswersAndLogsWhatItCannotHandle)
{
    ASSERT_TRUE(connectPair());
    pair.right().clearMessages();
    pair.left().clearMessages();
    ASSERT_TRUE(pair.right().sendMessage(0x10, Bytes{0x0A, 0x0B, 0x0C}));
    ASSERT_TRUE(pair.right().sendMessage(0x01, Bytes{0x08, 0x03, 0x10, 0x07, 0x32, 0x02, 0x08, 0x2A}));
    ASSERT_TRUE(pair.right().sendMessage(0x03, Bytes(40, 0xAB)));
    env.loop().advance(100ms);
    EXPECT_TRUE(log.contains("G2: Unhandled service 16 (3 bytes): 0A0B0C"));
    std::string hex;
    for (int k = 0; k < 32; ++k)
        hex += "AB";
    const auto lines = log.messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "G2: menu response: " + hex), lines.end())
        << "only the first 32 bytes are logged";
    const auto answers = pair.right().messagesFor(0x01);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].payload, (Bytes{0x08, 0x04, 0x10, 0x07, 0x2A, 0x04, 0x08, 0x2A, 0x10, 0x00}));
    EXPECT_EQ(pair.left().messagesFor(0x01).size(), 1u);
}

TEST_F(G2DriverTest, ADestroyedDriverHearsNothingMoreAndLeavesNoWorkBehind)
{
    ASSERT_TRUE(connectPair());
    driver.reset();
    log.clear();
    pair.right().dropLink();
    pair.left().sendMessage(0x10, Bytes{0x01});
    env.loop().advance(60s);
    EXPECT_FALSE(log.contains("G2: "));
}

// The work the driver's parts leave on the loop (the display's microphone restart and dashboard depth, the pairing's
// reconnection attempts and time-out) holds the driver weakly: a driver let go is freed at once, and that work
// then does nothing.
TEST_F(G2DriverTest, WorkThePartsLeaveOnTheLoopLetsTheDriverGo)
{
    ASSERT_TRUE(connectPair());
    driver->setMicEnabled(true);
    driver->showDashboard();
    pair.right().dropLink();
    env.loop().advance(100ms);
    ASSERT_TRUE(log.contains("G2: Attempting reconnection..."));
    const std::weak_ptr<G2> weak = driver;
    driver.reset();
    EXPECT_TRUE(weak.expired());
    log.clear();
    env.loop().advance(60s);
    EXPECT_FALSE(log.contains("G2: "));
}

TEST_F(G2DriverTest, NotificationsFromAPeripheralThatIsNoArmAreDropped)
{
    ASSERT_TRUE(connectPair());
    peers::g2::G2PairPeer other(env.world(), "OTHER123");
    auto stranger = driver->centralManager()->retrievePeripherals({other.right().identifier()});
    ASSERT_EQ(stranger.size(), 1u);
    log.clear();
    driver->handleNotifyData(peers::g2::wire::frame(0x10, 1, Bytes{0x0A}).front(), stranger.front());
    driver->handleNotifyData(peers::g2::wire::frame(0x10, 1, Bytes{0x0A}).front(), nullptr);
    EXPECT_FALSE(log.contains("G2: Unhandled service"));
}

// A disconnect between two steps of the set-up sequence ends it: no later step reaches either arm.
TEST_F(G2DriverTest, ADisconnectDuringTheSetUpSequenceEndsIt)
{
    driver->connectById(pair.serial());
    ASSERT_TRUE(env.loop().advanceUntil([&] { return log.contains("G2: Running auth sequence"); }, 5s));
    env.loop().advance(100ms);
    driver->disconnect();
    pair.left().clearMessages();
    pair.right().clearMessages();
    env.loop().advance(5s);
    EXPECT_TRUE(pair.left().messages().empty());
    EXPECT_TRUE(pair.right().messages().empty());
    EXPECT_FALSE(log.contains("G2: Sent full Even-compatible init sequence"));
    EXPECT_FALSE(fullyBooted());
}

TEST_F(G2DriverTest, DisconnectAndForgetStopEverything)
{
    ASSERT_TRUE(connectPair());
    driver->disconnect();
    env.loop().advance(1s);
    EXPECT_FALSE(fullyBooted());
    EXPECT_FALSE(pair.left().isConnected());
    EXPECT_FALSE(pair.right().isConnected());
    pair.right().clearMessages();
    env.loop().advance(60s);
    EXPECT_TRUE(pair.right().messages().empty());
    driver->forget();
    EXPECT_EQ(driver->deviceSearchId(), "NOT_SET");
    EXPECT_TRUE(G2GlassUUIDs::leftGlassUUID("S110LABC123456"));
}

} // namespace
} // namespace vorlen::g2

namespace vorlen::g2 {
namespace {

TEST(G2DeviceManagerTest, SearchAndConnectThroughTheDeviceManagerReachDeviceReady)
{
    testing::KitTestEnvironment env;
    LogCapture log;
    peers::g2::G2PairPeer pair{env.world()};
    pair.advertise();
    installDriver();
    auto manager = DeviceManager::shared();
    manager->initSGC("Even Realities G2");
    ASSERT_TRUE(std::dynamic_pointer_cast<G2>(manager->sgc()));
    manager->findCompatibleDevices("Even Realities G2");
    env.loop().advance(2s);
    const auto results = stored("bluetooth", "searchResults");
    ASSERT_TRUE(results && results->size() == 1);
    manager->connectDevice("Even Realities G2", pair.serial());
    EXPECT_TRUE(env.loop().advanceUntil([] { return fullyBooted(); }, 5s));
    env.loop().advance(500ms);
    EXPECT_TRUE(log.contains("MAN: handleDeviceReady(): Even Realities G2"));
}

} // namespace
} // namespace vorlen::g2
