#include "vorlen/g2/G2Driver.hpp"

#include "g2/G2DriverFixture.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/sim/peers/g2/G2PairPeer.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>

namespace vorlen::g2 {
namespace {

using namespace std::chrono_literals;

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

} // namespace
} // namespace vorlen::g2
