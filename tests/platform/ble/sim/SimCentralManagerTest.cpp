#include "SimFixture.hpp"

#include "vorlen/platform/ble/sim/SimCentralManager.hpp"

namespace vorlen::sim::test {
namespace {

using namespace std::chrono_literals;
using SimCentralManagerTest = SimTest;

// Counts what a scan finds without holding on to any peripheral, as a host that only lists names does.
struct ListingDelegate : CentralManagerDelegate {
    std::map<std::string, int> found;
    void didUpdateState(CentralManager&) override {}
    void didDiscover(CentralManager&, const PeripheralPtr& p, const AdvertisementData&, int) override
    {
        ++found[p->name().value_or("-")];
    }
};

// A long scan among peripherals that come and go: the central forgets the ones that are gone, so what it keeps does
// not grow with all it has ever seen; a peripheral that went out of range and comes back is found again.
TEST_F(SimCentralManagerTest, ALongScanForgetsThePeripheralsThatAreGone)
{
    auto listing = std::make_shared<ListingDelegate>();
    auto lister = world->makeCentralManager(listing, strand, CentralManagerOptions{false});
    loop.poll();
    auto sim = std::dynamic_pointer_cast<SimCentralManager>(lister);
    ASSERT_TRUE(sim);
    lister->scanForPeripherals({}, ScanOptions{true});

    std::size_t most = 0;
    for (int round = 0; round < 50; ++round) {
        std::vector<std::shared_ptr<SimPeripheralPeer>> passing;
        for (int i = 0; i < 4; ++i) {
            SimPeripheralConfig config;
            config.name = "Passing " + std::to_string(round) + "-" + std::to_string(i);
            passing.push_back(world->addPeripheral(config));
        }
        loop.advance(300ms);
        for (std::size_t i = 0; i < passing.size(); ++i) {
            // Half walk out of range and stay in the world, half are switched off for good.
            if (i % 2 == 0)
                passing[i]->setAdvertising(false);
            else
                world->removePeripheral(passing[i]);
        }
        loop.advance(300ms);
        most = std::max(most, sim->proxyCount());
    }
    EXPECT_EQ(listing->found.size(), 200u);
    // One round's peripherals at most, never the fifty rounds'.
    EXPECT_LE(most, 4u);
    EXPECT_EQ(sim->proxyCount(), 0u);

    // Back in range, one that had walked away is found again.
    auto back = world->peripherals().front();
    const auto name = back->name().value_or("-");
    const int before = listing->found[name];
    back->setAdvertising(true);
    loop.advance(300ms);
    EXPECT_GT(listing->found[name], before);
    lister->stopScan();
}

// What the central keeps of a peripheral that walked out of range, by what still ties it to the phone.
TEST_F(SimCentralManagerTest, APeripheralOutOfRangeIsKeptWhileHeldLinkedOrPaired)
{
    struct Case {
        const char* name;
        bool hold;
        bool pair;
        bool link;
        bool kept;
    };
    const Case cases[] = {
        {"nothing", false, false, false, false},
        {"held by the caller", true, false, false, true},
        {"paired", false, true, false, true},
        {"connected", false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = addGlasses(c.name);
        central->scanForPeripherals({}, ScanOptions{false});
        loop.advance(300ms);
        ASSERT_EQ(recorder->discovered.size(), 1u);
        auto held = recorder->discovered.front();
        recorder->discovered.clear();
        held->setDelegate(recorder);
        if (c.pair)
            peer->bond();
        if (c.link) {
            ASSERT_TRUE(connect(held));
        }
        const std::weak_ptr<Peripheral> object = held;
        if (!c.hold)
            held.reset();
        peer->setAdvertising(false);
        loop.advance(300ms);
        EXPECT_EQ(!object.expired(), c.kept);
        // Found again by its identifier, a kept peripheral is the same object.
        const auto again = central->retrievePeripherals({peer->identifier()});
        ASSERT_EQ(again.size(), 1u);
        if (c.kept) {
            EXPECT_EQ(again.front(), object.lock());
        }
        central->stopScan();
        if (c.link)
            central->cancelPeripheralConnection(again.front());
        world->removePeripheral(peer);
        loop.advance(300ms);
    }
}

} // namespace
} // namespace vorlen::sim::test
