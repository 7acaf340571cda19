/*
 * Implements the simulated phone Bluetooth and checks that switching its power reaches the shared
 * availability monitor once the loop has turned.
 */
#include "sdk/SimPhoneBluetooth.hpp"

#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/utils/BluetoothAvailability.hpp"

#include <gtest/gtest.h>

namespace vorlen::testing {

// Defined here so that the header needs no simulator types.
struct SimPhoneBluetooth::World {
    std::shared_ptr<sim::SimWorld> world;
};

SimPhoneBluetooth::SimPhoneBluetooth() : world_(std::make_unique<World>())
{
    world_->world = sim::SimWorld::create(Runtime::shared());
    world_->world->install();
    BluetoothAvailability::resetShared();
    BluetoothAvailability::shared();
}

SimPhoneBluetooth::~SimPhoneBluetooth()
{
    // Runs before world_ is destroyed, since members go after the destructor body, so the shared
    // monitor is reset while the world still exists.
    BluetoothAvailability::resetShared();
}

void SimPhoneBluetooth::setPoweredOn(bool on)
{
    world_->world->setPoweredOn(on);
}

} // namespace vorlen::testing

TEST(SimPhoneBluetooth, PowerChangesReachTheAvailabilityMonitor)
{
    vorlen::TestLoop loop;
    vorlen::testing::SimPhoneBluetooth bluetooth;
    loop.poll();
    EXPECT_FALSE(vorlen::BluetoothAvailability::shared().isPoweredOff());
    bluetooth.setPoweredOn(false);
    loop.poll();
    EXPECT_TRUE(vorlen::BluetoothAvailability::shared().isPoweredOff());
}
