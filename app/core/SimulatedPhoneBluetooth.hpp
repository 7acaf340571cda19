#pragma once

#include <memory>

namespace vorlen::example {

// The phone's Bluetooth for the app on a machine without glasses: the simulated adapter, powered on and with no
// peripherals around, installed as the kit's backend. The kit's simulated glasses need nothing more. Kept apart from
// the Bluetooth layer's headers, which clash with the kit's value types. Create and destroy on the main loop.
class SimulatedPhoneBluetooth {
public:
    SimulatedPhoneBluetooth();
    ~SimulatedPhoneBluetooth();
    SimulatedPhoneBluetooth(const SimulatedPhoneBluetooth&) = delete;
    SimulatedPhoneBluetooth& operator=(const SimulatedPhoneBluetooth&) = delete;

    void setPoweredOn(bool on);

private:
    std::shared_ptr<void> world_;
};

} // namespace vorlen::example
