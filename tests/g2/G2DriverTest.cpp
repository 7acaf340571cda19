#include "vorlen/g2/G2Driver.hpp"

#include "vorlen/manager/DeviceManager.hpp"

#include "g2/G2DriverFixture.hpp"
#include "support/BridgeRecorder.hpp"
#include "support/ClearHoldCases.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Defaults.hpp"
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

TEST_F(G2DriverTest, ANewDriverStartsNothing)
{
    EXPECT_EQ(driver->type(), "Even Realities G2");
    EXPECT_TRUE(driver->hasMic());
    EXPECT_EQ(driver->centralManager(), nullptr);
    EXPECT_EQ(driver->deviceSearchId(), "NOT_SET");
    EXPECT_FALSE(driver->leftPeripheral());
    EXPECT_FALSE(driver->rightPeripheral());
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
    EXPECT_TRUE(G2GlassUUIDs::leftGlassUUID(Defaults::standard(), "S110LABC123456"));
}

} // namespace
} // namespace vorlen::g2

namespace vorlen::g2 {
namespace {

// Logged when the clear did not go out within the hold.
constexpr const char* clearTimedOut = "G2: clear not written in time, disconnecting anyway";

// A pair of simulated G2 glasses and the device manager with the G2 model installed; with what the clear's
// cases ask of it (support/ClearHoldCases.hpp).
struct G2WithManager {
    G2WithManager()
    {
        pair.advertise();
        installDriver();
    }
    testing::KitTestEnvironment env;
    LogCapture log;
    peers::g2::G2PairPeer pair{env.world()};
    std::shared_ptr<DeviceManager> manager = DeviceManager::shared();

    TestLoop& loop() { return env.loop(); }
    // Connected with "Hello" on the page: the page's flush is what a disconnect waits for.
    bool connect()
    {
        manager->connectDevice("Even Realities G2", pair.serial());
        if (!env.loop().advanceUntil([] { return fullyBooted(); }, 5s))
            return false;
        Runtime::shared().spawn(manager->sgc()->sendText("Hello from Vorlen Bluetooth SDK"), "hello");
        env.loop().advance(1s);
        return true;
    }
    bool show() { return static_cast<bool>(pair.right().page()); }
    void forgetReceived() { pair.right().clearMessages(); }
    bool linked() { return pair.right().isConnected(); }
    bool anyLinked() { return pair.left().isConnected() || pair.right().isConnected(); }
    // The right arm's link buffer holds one packet and the arm takes nothing off it.
    void stopAnswering()
    {
        pair.right().peripheral().setWriteWithoutResponseCapacity(1);
        pair.right().peripheral().setWriteWithoutResponseStalled(true);
    }
    void goAway() { pair.left().dropLink(); }
    std::size_t logged(const std::string& line) { return log.count(line); }
    void clearLog() { log.clear(); }
};

TEST(G2DeviceManagerTest, SearchAndConnectThroughTheDeviceManagerReachDeviceReady)
{
    G2WithManager run;
    auto& [env, log, pair, manager] = run;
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

namespace vorlen::g2 {
namespace {

// The text update that blanks the full-screen container 1: RidaRaz command 5, magic 0, field 9 {1: 1, 3: 0, 4: 1,
// 5: "\n"}.
const Bytes clearTextUpdate = {0x08, 0x05, 0x10, 0x00, 0x4A, 0x09, 0x08, 0x01,
                               0x18, 0x00, 0x20, 0x01, 0x2A, 0x01, 0x0A};

std::size_t clearsReceived(peers::g2::G2ArmPeer& arm)
{
    const auto messages = arm.messagesFor(0xE0);
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(),
                                                  [](const G2PeerMessage& m) { return m.payload == clearTextUpdate; }));
}

// A Disconnect and an Unpair both ask the glasses to clear once, before the driver lets their link go, and the
// glasses receive the clear (each text change is sent twice) before their link drops.
TEST(G2DeviceManagerTest, DisconnectAndUnpairClearTheGlassesBeforeTheLinkGoes)
{
    testing::expectDisconnectAndUnpairClearBeforeTheLinkGoes<G2WithManager>(
        clearTimedOut, [](const testing::HostEnd& end, G2WithManager& run) {
            EXPECT_EQ(clearsReceived(run.pair.right()), 2u);
            ASSERT_TRUE(run.pair.right().page());
            EXPECT_EQ(run.pair.right().page()->texts.at(1), "\n");
            std::vector<std::string> order;
            for (const auto& line : run.log.messages())
                if (line == "G2: clearDisplay()" || line == "G2: disconnect()")
                    order.push_back(line);
            // The driver's forget disconnects, then the manager's own disconnect, which has nothing left to clear.
            const std::vector<std::string> expected =
                end.unpair ? std::vector<std::string>{"G2: clearDisplay()", "G2: disconnect()", "G2: disconnect()"}
                           : std::vector<std::string>{"G2: clearDisplay()", "G2: disconnect()"};
            EXPECT_EQ(order, expected);
        });
}

} // namespace
} // namespace vorlen::g2

namespace vorlen::g2 {
namespace {

// Glasses that stop taking writes hold the disconnect no longer than its bound; glasses that go away meanwhile end it
// at once.
TEST(G2DeviceManagerTest, ADisconnectWaitsForTheClearOnlyWithinItsBound)
{
    testing::expectADisconnectWaitsForTheClearOnlyWithinItsBound<G2WithManager>(clearTimedOut);
}

} // namespace
} // namespace vorlen::g2
