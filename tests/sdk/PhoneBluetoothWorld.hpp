#pragma once

#include "support/KitTestEnvironment.hpp"

#include <memory>
#include <optional>
#include <string>

namespace vorlen::testing {

// The test environment's simulated Bluetooth world as the phone's backend, with a fresh availability monitor. Kept
// apart from the Bluetooth layer's headers, which clash with the kit's value types.
class PhoneBluetoothWorld {
public:
    explicit PhoneBluetoothWorld(KitTestEnvironment& env);
    ~PhoneBluetoothWorld();
    PhoneBluetoothWorld(const PhoneBluetoothWorld&) = delete;
    PhoneBluetoothWorld& operator=(const PhoneBluetoothWorld&) = delete;

    void setPoweredOn(bool on);
    // A peripheral offering the service that the phone already holds connected (another app's link, say);
    // gives its identifier as upper-case UUID text.
    std::string addPhoneConnectedPeripheral(const std::string& serviceUuid, std::optional<std::string> name);

private:
    std::shared_ptr<void> world_;
};

} // namespace vorlen::testing
