#include "LiveLinkFixture.hpp"

#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"

#include <gmock/gmock.h>

namespace vorlen::live::testing {
namespace {

struct NameCase {
    const char* name;
    bool compatible;
    const char* label;
};

TEST(VorlenLiveNames, CompatibleNamesAndTheirLabels)
{
    const NameCase cases[] = {
        {"Xy_A", true, "Standard"},
        {"Xy_AB", false, ""},
        {"XyBLE_3008", true, "Vorlen Live"},
        {"xyble_3008", false, ""},
        {"VORLEN_LIVE_BLE1", true, "Vorlen Live"},
        {"VORLEN_LIVE_BT_2", true, "Vorlen Live"},
        {"Vorlen_Live_3008", true, "Vorlen Live"},
        {"vOrLeN_lIvE", true, "Vorlen Live"},
        {"VorlenLive_A1B2", false, ""},
        {"G1_L_1234", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LiveLink::isCompatibleName(c.name), c.compatible) << c.name;
        if (c.compatible) {
            EXPECT_EQ(LiveLink::modelLabel(c.name), c.label) << c.name;
        }
    }
}

class LiveDiscovery : public LiveLinkTest {
protected:
    void discover()
    {
        driver = makeDriver();
        driver->findCompatibleDevices();
        loop.advance(500ms);
    }
    static LiveGlassesPeer::PairingBlock window(std::uint16_t code = 0x1234)
    {
        LiveGlassesPeer::PairingBlock block;
        block.pairingMode = true;
        block.code = code;
        return block;
    }
};

// One announcement per change of pairing data: the RSSI of a repeated advertisement never reaches the list, a new
// code or capability does, and so does the same advertisement in the next scan.
TEST_F(LiveDiscovery, AnnouncesPairableGlassesOncePerChangeOfTheirPairingData)
{
    peer->advertisePairing(window(0x1A2B));
    peer->peripheral().setRssi(-50);
    discover();
    auto results = searchResults();
    ASSERT_EQ(results.count(peer->name()), 1u);
    const auto entry = results[peer->name()];
    EXPECT_EQ(entry["model"], "Vorlen Live");
    EXPECT_EQ(entry["address"], peer->identifier().canonical());
    EXPECT_EQ(entry["pairingCode"], "1A2B");
    EXPECT_EQ(entry["pairingMode"], true);
    EXPECT_EQ(entry["securePairingCapable"], true);
    EXPECT_EQ(entry["rssi"], -50);
    EXPECT_TRUE(log.contains("Found compatible Vorlen Live glasses device: Vorlen_Live_A1B2 (pairingMode=true)"));
    EXPECT_TRUE(env.world().connectRequests().empty()); // only the saved glasses are connected on their own

    peer->peripheral().setRssi(-70);
    loop.advance(500ms);
    EXPECT_EQ(searchResults()[peer->name()]["rssi"], -50);

    peer->advertisePairing(window(0x0C0D));
    loop.advance(500ms);
    EXPECT_EQ(searchResults()[peer->name()]["pairingCode"], "0C0D");
    EXPECT_EQ(searchResults()[peer->name()]["rssi"], -70);

    peer->advertisePairing(std::nullopt); // legacy firmware is pairable, without a code
    peer->peripheral().setRssi(-60);
    loop.advance(11s); // past the partial-advertisement memory
    EXPECT_EQ(searchResults()[peer->name()]["securePairingCapable"], false);
    EXPECT_EQ(searchResults()[peer->name()]["rssi"], -60);

    peer->peripheral().setRssi(-40);
    driver->findCompatibleDevices();
    loop.advance(500ms);
    EXPECT_EQ(searchResults()[peer->name()]["rssi"], -40);
}

// The half of the split advertisement without the block, seen within 10 s of one with it, changes nothing.
TEST_F(LiveDiscovery, APartialAdvertisementChangesNothing)
{
    peer->advertisePairing(window());
    discover();
    ASSERT_EQ(searchResults()[peer->name()]["securePairingCapable"], true);
    peer->advertisePairing(std::nullopt);
    loop.advance(2s);
    EXPECT_EQ(searchResults()[peer->name()]["securePairingCapable"], true);
    EXPECT_TRUE(log.contains("Found compatible Vorlen Live glasses device: Vorlen_Live_A1B2 (partial advertisement, "
                             "secure trailer seen recently)"));
}

// Secure glasses that close their window leave the list once and come back when they open it again; glasses of
// another owner with a closed window never reach it.
TEST_F(LiveDiscovery, SecureGlassesThatAreNotPairableAreUnlisted)
{
    LiveGlassesPeer other(env.world(), "Vorlen_Live_FFFF", LiveGlassesPeer::PairingBlock{});
    peer->advertisePairing(window());
    discover();
    EXPECT_EQ(searchResults().count(peer->name()), 1u);
    EXPECT_EQ(searchResults().count(other.name()), 0u);
    EXPECT_FALSE(log.contains("Found compatible Vorlen Live glasses device: Vorlen_Live_FFFF"));

    peer->advertisePairing(LiveGlassesPeer::PairingBlock{});
    loop.advance(500ms);
    EXPECT_EQ(searchResults().count(peer->name()), 0u);
    peer->advertisePairing(window());
    loop.advance(500ms);
    EXPECT_EQ(searchResults().count(peer->name()), 1u);
}

TEST_F(LiveDiscovery, UnnamedAdvertisementsAreTracedOncePerScanAndOnlyInADiscovery)
{
    auto unnamed = env.world().addPeripheral(sim::SimPeripheralConfig{});
    const auto line = "PAIRFLOW: discover unnamed id=" + unnamed->identifier().canonical();
    discover();
    loop.advance(1s);
    EXPECT_EQ(log.count(line), 1u);
    driver->findCompatibleDevices();
    loop.advance(1s);
    EXPECT_EQ(log.count(line), 2u);
    driver->stopScan();
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "searching"), false);
    EXPECT_TRUE(log.contains("PAIRFLOW: scan stop"));
    env.world().removePeripheral(unnamed);
}

TEST_F(LiveDiscovery, AScanWithBluetoothOffIsRefusedWithItsTrace)
{
    env.world().setPoweredOn(false);
    discover();
    EXPECT_TRUE(log.contains("PAIRFLOW: scan blocked reason=bluetooth_off trigger=scan central=4"));
    EXPECT_FALSE(driver->isScanning());
    EXPECT_FALSE(log.contains("Starting glasses SOC readiness check loop"));
}

// A discovery first looks for the glasses the kit remembers once the central's first state is known, also when the
// central powers on only after the discovery was asked for: they connect, and the discovery goes on for the list.
TEST_F(LiveDiscovery, RememberedGlassesConnectWhenTheCentralPowersOnAfterTheDiscoveryBegan)
{
    Defaults::standard().setString(std::string(LivePairing::prefsDeviceName), peer->name());
    Defaults::standard().setDictionary(std::string(LiveLink::prefsPeripheralIds),
                                       {{peer->name(), peer->identifier().canonical()}});
    env.world().setAdapterState(ManagerState::resetting);
    driver = makeDriver();
    driver->findCompatibleDevices();
    loop.advance(1s);
    EXPECT_FALSE(driver->isScanning());
    env.world().setPoweredOn(true);
    ASSERT_TRUE(linkUp()) << trace();
    EXPECT_TRUE(log.contains("PAIRFLOW: attach decision=savedIdentifier name=" + peer->name())) << trace();
    EXPECT_TRUE(log.contains("PAIRFLOW: scan start trigger=scan")) << trace();
    EXPECT_TRUE(driver->isScanning()); // the discovery goes on for the list
}

// Saved glasses advertising a pairing window are left alone and watched; the watch scan reports duplicates.
TEST_F(LiveDiscovery, SavedGlassesInAPairingWindowAreWatchedNotConnected)
{
    peer->advertisePairing(window());
    driver = makeDriver();
    driver->connectById(peer->name());
    loop.advance(3s);
    EXPECT_TRUE(env.world().connectRequests().empty());
    EXPECT_TRUE(driver->pairingWatchScanActive());
    EXPECT_TRUE(log.contains("PAIRFLOW: discover name=Vorlen_Live_A1B2 id=" + peer->identifier().canonical() +
                             " action=wait_pairing_mode"));
    EXPECT_TRUE(log.contains("PAIRFLOW: scan start trigger=pairing_watch reason=saved_glasses_pairing_mode"));
    ASSERT_FALSE(env.world().scanRequests().empty());
    EXPECT_TRUE(env.world().scanRequests().back().options.allowDuplicates);
}

// A user-started scan lists the glasses the user picked when they are already connected.
TEST_F(LiveDiscovery, APairingScanListsThePickedGlassesWhenAlreadyConnected)
{
    connect();
    DeviceStore::shared().set("bluetooth", "pending_device_name", peer->name());
    DeviceStore::shared().set("bluetooth", "pending_device_secure_pairing_capable", true);
    peer->stopAdvertising();
    driver->findCompatibleDevices();
    loop.advance(200ms);
    EXPECT_TRUE(log.contains("LIVE: Pairing scan: recovering connected pending target Vorlen_Live_A1B2 (" +
                             peer->identifier().canonical() + ")"));
    const auto entry = searchResults()[peer->name()];
    EXPECT_EQ(entry["pairingMode"], true);
    EXPECT_EQ(entry["securePairingCapable"], true);
    EXPECT_FALSE(entry.contains("rssi"));
}

// A connect by name after a discovery uses the peripheral the discovery found.
TEST_F(LiveDiscovery, AConnectAfterADiscoveryUsesTheFoundPeripheral)
{
    peer->advertisePairing(window());
    discover();
    driver->connectById(peer->name());
    ASSERT_TRUE(linkUp());
    EXPECT_TRUE(log.contains("PAIRFLOW: attach decision=cachedPeripheral name=Vorlen_Live_A1B2 cached=true"));
    EXPECT_EQ(env.world().connectRequests().size(), 1u);
}

// The facade's scan session shows what the driver found, through the store's search results.
TEST_F(LiveDiscovery, AFacadeScanSessionListsTheGlasses)
{
    peer->advertisePairing(window());
    auto sdk = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
    loop.advance(100ms); // the kit learns that Bluetooth is on
    std::vector<std::string> latest;
    std::vector<std::string> completed;
    const auto names = [](const std::vector<Device>& devices) {
        std::vector<std::string> out;
        for (const auto& d : devices)
            out.push_back(d.name());
        return out;
    };
    auto session = sdk->scan(
        DeviceModel::vorlenLive, 5, [&](const std::vector<Device>& d) { latest = names(d); },
        [&](const std::vector<Device>& d) { completed = names(d); });
    loop.advance(2s);
    EXPECT_THAT(latest, ::testing::ElementsAre(peer->name()));
    loop.advance(4s);
    EXPECT_THAT(completed, ::testing::ElementsAre(peer->name()));
    sdk.reset();
    loop.advance(1s);
}

} // namespace
} // namespace vorlen::live::testing
