/*
 * Runs the glasses driver end to end over real D-Bus traffic: a simulated peer is put on a private
 * bus by the fake BlueZ, and the driver connects to it by name. The test turns the event loop by
 * hand until the peer has seen the connection, the subscriptions and the "phone_ready" message.
 * Driver and device manager go before the fake and the bus they talk to.
 */
#include "FakeBluez.hpp"
#include "PrivateBus.hpp"

#include "support/KitTestEnvironment.hpp"
#include "vorlen/live/VorlenLive.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/ble/bluez/BluezBackend.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/live/LiveGlassesPeer.hpp"
#include "vorlen/types/DeviceTypes.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <gtest/gtest.h>

namespace vorlen::testing {
namespace {

// The camera glasses' driver, unchanged, on the BlueZ backend: its peer is served by the fake BlueZ.
TEST(BluezDriver, CameraGlassesConnectThroughBluezAndReachReady)
{
    KitTestEnvironment env;
    auto& loop = env.loop();
    live::installDriver();
    {
        PrivateBus bus;
        auto fake = FakeBluez::start(env.worldPtr(), loop.runtime());
        bluez::installBluezBackend(loop.runtime());
        peers::LiveGlassesPeer peer(env.world());

        DeviceManager::shared()->initSGC(std::string(DeviceTypes::LIVE));
        auto driver = std::dynamic_pointer_cast<live::VorlenLive>(DeviceManager::shared()->sgc());
        // A null here means that the device manager holds no driver, or one of another type.
        ASSERT_TRUE(driver);
        driver->connectById(peer.name());

        auto phoneReady = [&] {
            auto names = peer.messageNames();
            return std::find(names.begin(), names.end(), "phone_ready") != names.end();
        };
        // Real time bounds the wait; if it runs out, the expectations after the loop show what was
        // missing.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Without outstanding work, run_one_for would return at once instead of waiting for bus
        // traffic.
        auto guard = boost::asio::make_work_guard(loop.io());
        while (!(peer.isConnected() && peer.peripheral().isSubscribed(live::VorlenLive::RX_CHAR_UUID()) &&
                 peer.peripheral().isSubscribed(live::VorlenLive::LC3_READ_UUID()) && phoneReady()) &&
               std::chrono::steady_clock::now() < deadline) {
            loop.advance(std::chrono::milliseconds(2));
            // An io_context that has stopped runs no handlers until it is restarted.
            loop.io().restart();
            loop.io().run_one_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(peer.isConnected());
        EXPECT_TRUE(peer.peripheral().isSubscribed(live::VorlenLive::FILE_READ_UUID()));
        EXPECT_TRUE(phoneReady());
        // 23 is the default ATT MTU, so only a larger, negotiated value passes.
        EXPECT_GT(driver->currentMtu(), 23);
        EXPECT_EQ(driver->getConnectedBluetoothName(), peer.name());

        driver.reset();
        env.retireDeviceManager();
        fake.reset();
    }
}

} // namespace
} // namespace vorlen::testing
