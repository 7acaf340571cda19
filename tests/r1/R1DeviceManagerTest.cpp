/*
 * Drives the ring through the shared device manager instead of a driver held by the fixture. One
 * test follows a ring from connecting to being forgotten while a glasses link stays up on a
 * separate central; the other searches and then creates the controller. Time is simulated, so the
 * loop has to be advanced before results are read.
 */
#include "R1DriverFixture.hpp"

#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/types/DeviceTypes.hpp"

namespace vorlen::r1::testing {
namespace {

// Glasses on a central of their own, as a glasses driver holds them beside the ring.
struct GlassesLink : CentralManagerDelegate, PeripheralDelegate {
    std::vector<Bytes> values;
    bool connected = false;
    void didUpdateState(CentralManager&) override {}
    void didConnect(CentralManager&, const PeripheralPtr&) override { connected = true; }
    void didDisconnect(CentralManager&, const PeripheralPtr&, const MaybeBleError&) override { connected = false; }
};

class R1DeviceManagerTest : public R1DriverTest {
protected:
    R1DeviceManagerTest()
    {
        // Releases the driver that the fixture made, so the ring under test is the one the manager
        // creates through the installed driver.
        ring.reset();
        installDriver();
    }

    // Asks the manager anew on each call and gives null when it holds no controller or one of
    // another type.
    std::shared_ptr<R1> heldRing() { return std::dynamic_pointer_cast<R1>(DeviceManager::shared()->controller()); }
};

TEST_F(R1DeviceManagerTest, InstalledRingConnectsBesideGlassesOnAnotherCentral)
{
    const auto glassesService = *BleUuid::parse("6E400001-B5A3-F393-E0A9-E50E24DCCA9E");
    sim::SimPeripheralConfig table;
    table.name = "Glasses";
    table.services = {{glassesService, {{*BleUuid::parse("6E400003-B5A3-F393-E0A9-E50E24DCCA9E"), 0x10, {}}}}};
    peers::PeerBase glassesPeer(env.world(), table);
    auto link = std::make_shared<GlassesLink>();
    auto glassesCentral = env.world().makeCentralManager(link, env.loop().runtime().executor(), {});
    env.loop().poll();
    // Finding the peripheral by its identifier avoids a scan; front() relies on the simulated peer
    // already being known.
    auto glassesPeripheral = glassesCentral->retrievePeripherals({glassesPeer.identifier()}).front();
    glassesCentral->connect(glassesPeripheral);
    env.loop().advance(1s);
    ASSERT_TRUE(link->connected);

    auto& peer = addRing();
    // The recording driver has to be in place before the ring connects, because its
    // connectController calls are counted below.
    auto glassesDriver = holdGlassesDriver();
    store().apply("glasses", "bluetoothMacAddress", "AA:BB:CC:DD:EE:FF");
    DeviceManager::shared()->connectDevice(std::string(ControllerTypes::R1), "7F3A");
    // This reference lives until the test ends, so the disconnect checked after forgetting must
    // come from the manager's call and not from the driver being destroyed.
    auto held = heldRing();
    ASSERT_TRUE(held);
    env.loop().advanceUntil([&] { return logged("R1: Ring connected"); }, 10s);
    // The connected line is not the end of the work: the state and the two recorded calls are
    // checked after this further time.
    env.loop().advance(1100ms);
    EXPECT_TRUE(peer.isConnected());
    EXPECT_TRUE(link->connected);
    EXPECT_EQ(glasses("controllerConnected"), true);
    EXPECT_EQ(glassesDriver->count("connectController"), 2u);

    peer.sendGesture(0x03, 0x00);
    env.loop().advance(100ms);
    const auto touches = touchEvents();
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_EQ(touches[0]["gestureName"], "hold");
    EXPECT_EQ(touches[0]["deviceModel"], "Even Realities R1");
    EXPECT_FALSE(touches[0].contains("source"));

    DeviceManager::shared()->forgetController();
    env.loop().advance(500ms);
    EXPECT_FALSE(DeviceManager::shared()->controller());
    // Forgetting removes the current ring's identifier and address but keeps the map from names to
    // addresses.
    EXPECT_FALSE(defaults().contains("r1_ringUUID"));
    EXPECT_FALSE(defaults().contains("r1_ringMacAddress"));
    EXPECT_TRUE(defaults().dictionary("r1_ringMacAddressMap")->contains("EVEN R1_7F3A"));
    EXPECT_FALSE(peer.isConnected());
    // The glasses use their own central, so forgetting the ring must not touch their link.
    EXPECT_TRUE(link->connected);
}

TEST_F(R1DeviceManagerTest, SearchThroughTheManagerListsTheRing)
{
    addRing();
    DeviceManager::shared()->findCompatibleDevices(std::string(ControllerTypes::R1));
    env.loop().advance(1s);
    const auto results = store().get("bluetooth", "searchResults");
    // The size is read only when the store has a value, since the left side is tested first.
    ASSERT_TRUE(results && results->size() == 1u);
    EXPECT_EQ((*results)[0]["id"], "Even Realities R1:7F3A");
    // Installing again keeps the held creator and the held ring.
    installDriver();
    DeviceManager::shared()->initController(std::string(ControllerTypes::R1));
    EXPECT_TRUE(heldRing());
}

} // namespace
} // namespace vorlen::r1::testing
