#include "core/SimulatedPhoneBluetooth.hpp"

#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/utils/BluetoothAvailability.hpp"

namespace vorlen::example {

SimulatedPhoneBluetooth::SimulatedPhoneBluetooth()
{
    auto world = sim::SimWorld::create();
    world->install();
    world_ = world;
    // The availability monitor reads the backend when it is made; a fresh one sees this world.
    BluetoothAvailability::resetShared();
}

SimulatedPhoneBluetooth::~SimulatedPhoneBluetooth()
{
    BluetoothAvailability::resetShared();
}

void SimulatedPhoneBluetooth::setPoweredOn(bool on)
{
    std::static_pointer_cast<sim::SimWorld>(world_)->setPoweredOn(on);
}

} // namespace vorlen::example
