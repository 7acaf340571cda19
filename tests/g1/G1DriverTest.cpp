#include "vorlen/g1/G1Driver.hpp"

#include "manager/ManagerTestFixture.hpp"
#include "support/BridgeRecorder.hpp"
#include "support/ClearHoldCases.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/manager/Simulated.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/g1/G1ArmPeer.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace vorlen::g1 {
namespace {

using namespace std::chrono_literals;
using peers::g1::G1ArmPeer;

class G1DriverTest : public ::testing::Test {
protected:
    G1DriverTest() { installDriver(); }

    std::unique_ptr<G1ArmPeer> arm(G1ArmPeer::Side side)
    {
        G1ArmPeer::Options options;
        options.side = side;
        return std::make_unique<G1ArmPeer>(env.world(), options);
    }

    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::optional<nlohmann::json> glasses(const char* key) const { return DeviceStore::shared().get("glasses", key); }

    // A driver the kit let go neither reconnects a lost arm nor writes to the other one.
    void expectQuietAfterALostArm()
    {
        using namespace std::chrono_literals;
        left->clearTimedWrites();
        lines.clear();
        right->dropLink();
        env.loop().advance(60s);
        EXPECT_TRUE(left->timedWrites().empty());
        EXPECT_FALSE(logged("G1: Reconnection attempt 1"));
    }

    testing::KitTestEnvironment env;
    std::unique_ptr<G1ArmPeer> left = arm(G1ArmPeer::Side::left);
    std::unique_ptr<G1ArmPeer> right = arm(G1ArmPeer::Side::right);
    testing::BridgeRecorder bridge;
    std::vector<std::string>& lines = bridge.logs();
};

TEST_F(G1DriverTest, DeviceManagerFindsAndConnectsThePairUntilReady)
{
    EXPECT_TRUE(DriverFactory::isInstalled(DeviceTypes::G1));
    auto manager = DeviceManager::shared();
    manager->initSGC(std::string(DeviceTypes::G1));
    manager->findCompatibleDevices(std::string(DeviceTypes::G1));
    env.loop().advance(2s);
    const auto results = DeviceStore::shared().get("bluetooth", "searchResults");
    ASSERT_TRUE(results && results->size() == 1);
    EXPECT_EQ((*results)[0].value("name", ""), "45");

    manager->connectDevice(std::string(DeviceTypes::G1), "45");
    ASSERT_TRUE(env.loop().advanceUntil([&] { return logged("MAN: handleDeviceReady(): Even Realities G1"); }, 5s));
    EXPECT_EQ(glasses("fullyBooted"), true);
    // The ready routine asks for the battery levels a second later, on top of the driver's own request.
    env.loop().advance(3s);
    EXPECT_EQ(left->writesOf(0x2C).size(), 2u);
    EXPECT_EQ(glasses("batteryLevel"), 87);
}

// An arm changes its table while connected (a service-changed indication): the driver finds the UART again,
// subscribes to its new receive characteristic, and commands and answers flow as before.
TEST_F(G1DriverTest, ArmWhoseTableChangedIsDiscoveredAgainAndKeepsAnswering)
{
    auto manager = DeviceManager::shared();
    manager->initSGC(std::string(DeviceTypes::G1));
    manager->connectDevice(std::string(DeviceTypes::G1), "45");
    ASSERT_TRUE(env.loop().advanceUntil([&] { return logged("MAN: handleDeviceReady(): Even Realities G1"); }, 5s));
    env.loop().advance(3s);
    ASSERT_EQ(glasses("batteryLevel"), 87);

    // A service in front moves every handle: the UART found before is gone, and its subscription with it.
    auto table = left->peripheral().services();
    table.insert(table.begin(), sim::SimService{BleUuid::fromShort(0x180A), {}});
    left->peripheral().changeServices(table);
    EXPECT_FALSE(left->peripheral().isSubscribed(G1ArmPeer::rxUuid()));
    env.loop().advance(1s);
    EXPECT_TRUE(left->peripheral().isSubscribed(G1ArmPeer::rxUuid()));
    EXPECT_TRUE(left->isConnected());
    EXPECT_EQ(glasses("fullyBooted"), true);

    left->setBatteryLevel(55);
    right->setBatteryLevel(55);
    const auto asked = left->writesOf(0x2C).size();
    manager->sgc()->getBatteryStatus();
    env.loop().advance(1s);
    EXPECT_EQ(left->writesOf(0x2C).size(), asked + 1);
    EXPECT_EQ(glasses("batteryLevel"), 55);
}

// The old driver stops with its replacement's arrival: it writes no key and sends nothing under the new one.
TEST_F(G1DriverTest, ReplacedDriverGoesQuiet)
{
    simulated::installDriver();
    auto manager = DeviceManager::shared();
    manager->initSGC(std::string(DeviceTypes::G1));
    manager->connectDevice(std::string(DeviceTypes::G1), "45");
    ASSERT_TRUE(env.loop().advanceUntil([&] { return glasses("fullyBooted") == true; }, 5s));
    manager->initSGC(std::string(DeviceTypes::SIMULATED));
    env.loop().advance(1s);
    expectQuietAfterALostArm();
    EXPECT_FALSE(logged("G1: @@@@@ RIGHT PERIPHERAL DISCONNECTED @@@@@"));
}

// A reset device manager lets go of its driver, which stops although a task of the old manager (the connection
// confirmation's pause) still holds it: a link lost then is not reconnected and nothing more is written.
TEST_F(G1DriverTest, DriverOfAResetManagerGoesQuiet)
{
    std::weak_ptr<SGCManager> driver;
    {
        auto manager = DeviceManager::shared();
        manager->initSGC(std::string(DeviceTypes::G1));
        manager->connectDevice(std::string(DeviceTypes::G1), "45");
        ASSERT_TRUE(env.loop().advanceUntil([&] { return glasses("fullyBooted") == true; }, 5s));
        driver = manager->sgc();
    }
    DeviceManager::resetShared();
    env.loop().poll();
    ASSERT_FALSE(driver.expired()) << "nothing holds the driver past the reset; the case needs a holder";
    expectQuietAfterALostArm();
    EXPECT_TRUE(driver.expired());
}

} // namespace
} // namespace vorlen::g1

namespace vorlen::g1 {
namespace {

using namespace std::chrono_literals;

// The G1 model's ready routine, on a stand-in driver that records what it is asked.
class G1ReadyRoutineTest : public vorlen::testing::ManagerTest {};

TEST_F(G1ReadyRoutineTest, StartupSequenceOnVirtualTime)
{
    installDriver();
    DriverFactory::setCreator(DeviceTypes::G1, [this](const DriverHostPtr&) {
        lastFake = std::make_shared<vorlen::testing::FakeDriver>("Even Realities G1");
        return lastFake;
    });
    store().set("bluetooth", "shouldSendBootingMessage", false);
    store().set("bluetooth", "brightness", 70);
    manager().initSGC("Even Realities G1");
    store().apply("glasses", "fullyBooted", true);
    loop.advance(900ms);
    EXPECT_FALSE(lastFake->called("setSilentMode"));
    loop.advance(200ms);
    EXPECT_TRUE(lastFake->called("setSilentMode(false)"));
    EXPECT_TRUE(lastFake->called("getBatteryStatus()"));
    EXPECT_FALSE(lastFake->called("setHeadUpAngle"));
    loop.advance(400ms);
    EXPECT_TRUE(lastFake->called("setHeadUpAngle(30)"));
    loop.advance(400ms);
    EXPECT_TRUE(lastFake->called("setBrightness(70,true)"));
}

// A driver that took the ready one's place, of whichever model, is not configured by the old routine; what the ready
// driver got before it was replaced stays as it was.
TEST_F(G1ReadyRoutineTest, StopsOnceTheReadyDriverIsNoLongerActive)
{
    const struct {
        Clock::duration replacedAfter;
        std::vector<std::string> readyDriverGot;
    } cases[] = {
        {500ms, {}},
        {1200ms, {"setSilentMode(false)", "getBatteryStatus()"}},
        {1600ms, {"setSilentMode(false)", "getBatteryStatus()", "setHeadUpAngle(30)"}},
    };
    installDriver();
    DriverFactory::setCreator(DeviceTypes::G1, [this](const DriverHostPtr&) {
        lastFake = std::make_shared<vorlen::testing::FakeDriver>("Even Realities G1");
        return lastFake;
    });
    store().set("bluetooth", "shouldSendBootingMessage", false);
    for (const auto& c : cases) {
        manager().initSGC("Even Realities G1");
        store().apply("glasses", "fullyBooted", true);
        auto ready = lastFake;
        ready->calls.clear();
        loop.advance(c.replacedAfter);
        auto other = std::make_shared<vorlen::testing::FakeDriver>(std::string(DeviceTypes::SIMULATED));
        manager().setSgc(other);
        loop.advance(5s);
        const char* routine[] = {"setSilentMode", "getBatteryStatus", "setHeadUpAngle", "setBrightness"};
        for (const auto* call : routine)
            EXPECT_FALSE(other->called(call)) << call;
        std::vector<std::string> got;
        for (const auto& call : ready->calls)
            if (std::any_of(std::begin(routine), std::end(routine),
                            [&](const char* name) { return call.rfind(name, 0) == 0; }))
                got.push_back(call);
        EXPECT_EQ(got, c.readyDriverGot) << "replaced after " << toSeconds(c.replacedAfter) << " s";
        manager().setSgc(nullptr);
        store().apply("glasses", "fullyBooted", false);
    }
}

} // namespace
} // namespace vorlen::g1

namespace vorlen::g1 {
namespace {

using namespace std::chrono_literals;

// The text wall of one space, the G1's clear: opcode 0x4E, any sequence number, one packet of index 0, screen status
// 0x71, then 00 00 00 01 and the space.
bool isClear(const Bytes& packet)
{
    const Bytes tail = {0x01, 0x00, 0x71, 0x00, 0x00, 0x00, 0x01, 0x20};
    return packet.size() == 10 && packet[0] == 0x4E && std::equal(tail.begin(), tail.end(), packet.begin() + 2);
}

std::size_t clearsReceived(const G1ArmPeer& arm)
{
    const auto writes = arm.timedWrites();
    return static_cast<std::size_t>(
        std::count_if(writes.begin(), writes.end(), [](const auto& w) { return isClear(w.value); }));
}

// Logged when the clear did not go out within the hold.
constexpr const char* clearTimedOut = "G1: clear not acknowledged in time, disconnecting anyway";

// Both arms connected through the device manager, the connection notice and its clear over.
struct G1ThroughManager {
    G1ThroughManager()
    {
        installDriver();
        manager->initSGC(std::string(DeviceTypes::G1));
        manager->connectDevice(std::string(DeviceTypes::G1), "45");
        booted =
            env.loop().advanceUntil([] { return DeviceStore::shared().get("glasses", "fullyBooted") == true; }, 5s);
        env.loop().advance(10s);
    }
    testing::KitTestEnvironment env;
    testing::BridgeRecorder bridge;
    std::unique_ptr<G1ArmPeer> left =
        std::make_unique<G1ArmPeer>(env.world(), G1ArmPeer::Options{.side = G1ArmPeer::Side::left});
    std::unique_ptr<G1ArmPeer> right =
        std::make_unique<G1ArmPeer>(env.world(), G1ArmPeer::Options{.side = G1ArmPeer::Side::right});
    std::shared_ptr<DeviceManager> manager = DeviceManager::shared();
    bool booted = false;

    // What the clear's cases ask of the glasses (support/ClearHoldCases.hpp).
    TestLoop& loop() { return env.loop(); }
    bool connect() const { return booted; }
    bool show()
    {
        Runtime::shared().spawn(manager->sgc()->sendText("Hello from Vorlen Bluetooth SDK"), "hello");
        env.loop().advance(3s);
        return right->texts().back() == "Hello from Vorlen Bluetooth SDK";
    }
    void forgetReceived()
    {
        left->clearTimedWrites();
        right->clearTimedWrites();
    }
    bool linked() const { return right->isConnected(); }
    bool anyLinked() const { return left->isConnected() || right->isConnected(); }
    void stopAnswering() { right->setSilent(true); }
    void goAway() { left->dropLink(); }
    std::size_t logged(const std::string& line)
    {
        return static_cast<std::size_t>(std::count(bridge.logs().begin(), bridge.logs().end(), line));
    }
    void clearLog() { bridge.logs().clear(); }
};

// A Disconnect and an Unpair clear both arms before their links go, and the clear reaches both of them.
TEST(G1ManagerEndTest, DisconnectAndUnpairClearBothArmsBeforeTheLinksGo)
{
    testing::expectDisconnectAndUnpairClearBeforeTheLinkGoes<G1ThroughManager>(
        clearTimedOut, [](const testing::HostEnd&, G1ThroughManager& run) {
            EXPECT_EQ(clearsReceived(*run.left), 1u);
            EXPECT_EQ(clearsReceived(*run.right), 1u);
            EXPECT_EQ(run.right->texts().back(), " ");
        });
}

// A Connect right after a Disconnect, while the old driver still holds the arms' links for its clear, reaches the
// glasses: the new driver does not take the held links for its own only to lose them when the hold ends. The old
// driver looks at its hold every 10 ms: the Connect comes at each moment in between.
TEST(G1ManagerEndTest, AConnectDuringTheClearsHoldReachesTheGlasses)
{
    for (int after = 0; after < 10; ++after) {
        SCOPED_TRACE(std::to_string(after) + " ms after the Disconnect");
        testing::KitTestEnvironment env;
        installDriver();
        auto left = std::make_unique<G1ArmPeer>(env.world(), G1ArmPeer::Options{.side = G1ArmPeer::Side::left});
        auto right = std::make_unique<G1ArmPeer>(env.world(), G1ArmPeer::Options{.side = G1ArmPeer::Side::right});
        auto manager = DeviceManager::shared();
        const auto booted = [] { return DeviceStore::shared().get("glasses", "fullyBooted") == true; };
        manager->initSGC(std::string(DeviceTypes::G1));
        manager->connectDevice(std::string(DeviceTypes::G1), "45");
        ASSERT_TRUE(env.loop().advanceUntil(booted, 5s));
        env.loop().advance(10s);
        right->setSilent(true); // the clear stays unacknowledged: the hold lasts its full bound
        manager->disconnect();
        env.loop().advance(std::chrono::milliseconds(after));
        ASSERT_TRUE(right->isConnected()) << "no hold for the clear";
        right->setSilent(false);
        manager->initSGC(std::string(DeviceTypes::G1));
        manager->connectDevice(std::string(DeviceTypes::G1), "45");
        EXPECT_TRUE(env.loop().advanceUntil(booted, 30s));
        env.loop().advance(5s);
        EXPECT_TRUE(booted());
        EXPECT_TRUE(left->isConnected());
        EXPECT_TRUE(right->isConnected());
    }
}

// Glasses that stop answering hold the disconnect no longer than its bound; glasses that go away meanwhile end it at
// once.
TEST(G1ManagerEndTest, ADisconnectWaitsForTheClearOnlyWithinItsBound)
{
    testing::expectADisconnectWaitsForTheClearOnlyWithinItsBound<G1ThroughManager>(clearTimedOut);
}

} // namespace
} // namespace vorlen::g1
