#pragma once

#include "support/KitTestEnvironment.hpp"

#include <memory>

namespace vorlen::testing {

// The phone's Bluetooth as a simulated world, behind a header free of the Bluetooth layer's types (their names
// clash with the kit's value types in one translation unit).
class SimPhoneBluetooth {
public:
    // The environment's powered-on world as the Bluetooth backend and a fresh availability monitor.
    explicit SimPhoneBluetooth(KitTestEnvironment& env);
    ~SimPhoneBluetooth();
    SimPhoneBluetooth(const SimPhoneBluetooth&) = delete;
    SimPhoneBluetooth& operator=(const SimPhoneBluetooth&) = delete;

    void setPoweredOn(bool on);

private:
    struct World;
    std::unique_ptr<World> world_;
};

} // namespace vorlen::testing
