#pragma once

#include "vorlen/platform/ble/BleError.hpp"

#include <string_view>

namespace vorlen::bluez {

// What the link is known to have when a "Not paired" refusal comes back: BlueZ
// folds insufficient authentication, encryption and key size into that one text.
enum class Bonding { none, paired };

// The layer's error for a failed GATT operation (read, write, subscription),
// from the D-Bus error name and text BlueZ answered with.
BleError gattError(std::string_view name, std::string_view message, Bonding bonding);

// BlueZ takes one request per attribute at a time and refuses another meanwhile.
BleError inProgressError();
// An ATT error code as the peer answered it, also one the standard does not name (0x12-0xFF).
BleError attError(unsigned code);

// The layer's error for a failed Connect().
BleError connectError(std::string_view name, std::string_view message);

// True for the bus's own refusals of a caller without permission.
bool isPermissionError(std::string_view name);
// True when nobody owns org.bluez on the bus.
bool isServiceMissing(std::string_view name);

} // namespace vorlen::bluez
