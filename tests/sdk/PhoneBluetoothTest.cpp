/*
 * Defines the helper that drives the simulated phone's Bluetooth, then tests the phone-side state
 * functions with it. The test switches the simulated radio off and on, polls the loop so that
 * listeners hear of it, and compares the reported states with what the query functions answer.
 */
#include "PhoneBluetoothWorld.hpp"

#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/ble/sim/SimPeripheralPeer.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sdk/PhoneBluetooth.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/utils/BluetoothAvailability.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorlen::testing {

// Availability is shared state that outlives a single test, so it is reset here and again on
// destruction to keep one test's radio state out of the next.
PhoneBluetoothWorld::PhoneBluetoothWorld(KitTestEnvironment& env) : world_(env.worldPtr())
{
    BluetoothAvailability::resetShared();
}

PhoneBluetoothWorld::~PhoneBluetoothWorld()
{
    BluetoothAvailability::resetShared();
}

void PhoneBluetoothWorld::setPoweredOn(bool on)
{
    // The cast is unchecked, so the environment's world has to be a SimWorld.
    std::static_pointer_cast<sim::SimWorld>(world_)->setPoweredOn(on);
}

std::string PhoneBluetoothWorld::addPhoneConnectedPeripheral(const std::string& serviceUuid,
                                                             std::optional<std::string> name)
{
    sim::SimPeripheralConfig config;
    config.name = std::move(name);
    // The parse result is dereferenced directly, so serviceUuid must be a valid UUID.
    config.services.push_back(sim::SimService{*BleUuid::parse(serviceUuid), {}});
    auto peer = std::static_pointer_cast<sim::SimWorld>(world_)->addPeripheral(std::move(config));
    peer->setConnectedToSystem(true);
    return peer->identifier().canonical();
}

} // namespace vorlen::testing

using namespace vorlen;

TEST(PhoneBluetooth, ReportsStatesAndRefusesWhileOff)
{
    vorlen::testing::KitTestEnvironment env;
    vorlen::testing::PhoneBluetoothWorld world(env);
    auto& loop = env.loop();
    std::vector<ManagerState> states;
    auto id = phone_bluetooth::addStateListener([&](ManagerState s) { states.push_back(s); });
    loop.poll();
    world.setPoweredOn(false);
    loop.poll();
    // Guards the back() calls below, which are undefined on an empty vector. Only the latest state
    // is compared, so the number of earlier reports does not matter.
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), ManagerState::poweredOff);
    EXPECT_TRUE(phone_bluetooth::isPoweredOff());
    EXPECT_FALSE(phone_bluetooth::isPoweredOn(states.back()));
    EXPECT_THROW(phone_bluetooth::requirePoweredOn("scan for glasses"), BluetoothSdkError);
    world.setPoweredOn(true);
    loop.poll();
    EXPECT_TRUE(phone_bluetooth::isPoweredOn(states.back()));
    EXPECT_NO_THROW(phone_bluetooth::requirePoweredOn("scan for glasses"));
    // The listener writes to the local states vector, so it is removed before that vector goes
    // away.
    phone_bluetooth::removeStateListener(id);
    EXPECT_TRUE(phone_bluetooth::isUnknown(ManagerState::unknown));
    // Text that is not a UUID gives an empty list, not an exception.
    EXPECT_TRUE(phone_bluetooth::connectedPeripherals({"not a uuid"}).empty());
}
