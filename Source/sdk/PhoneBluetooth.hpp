#pragma once

#include "vorlen/platform/ble/BleUuid.hpp"
#include "vorlen/types/ScanSession.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// The adapter state of the Bluetooth layer, declared here without its headers: they define names that the kit's
// public value types define too, so a file of the facade cannot include both.
enum class ManagerState : int;

// The facade's view of the phone's Bluetooth availability monitor.
namespace phone_bluetooth {

// Calls the listener at once with the current state and on every change, on the main loop.
BleUuid addStateListener(std::function<void(ManagerState)> listener);
void removeStateListener(const BleUuid& id);
bool isPoweredOff();
bool isPoweredOn(ManagerState state);
bool isUnknown(ManagerState state);
// Throws BluetoothSdkError unless the phone's Bluetooth is powered on; `operation` completes the message.
void requirePoweredOn(std::string_view operation);
// Why Bluetooth cannot be used, as the error code and the backend's own words; absent when the backend gives no
// reason (the phone, the simulated world) or Bluetooth is on.
std::optional<ScanDiagnostic> unavailableReason(std::string_view operation);

// A peripheral that the phone already holds connected.
struct ConnectedPeripheral {
    std::string identifier; // canonical UUID text
    std::optional<std::string> name;
};
// The peripherals connected with any of the given services (UUID texts; unparsable ones are skipped).
std::vector<ConnectedPeripheral> connectedPeripherals(const std::vector<std::string>& serviceUuids);

} // namespace phone_bluetooth
} // namespace vorlen
