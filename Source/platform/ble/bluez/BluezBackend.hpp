#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <optional>
#include <string_view>

namespace vorlen::bluez {

enum class BluetoothBackend { bluez, simulated };

// The environment variable that chooses the backend: "bluez" or "simulated".
inline constexpr const char* backendVariable = "VORLEN_BLUETOOTH";

std::optional<BluetoothBackend> parseBluetoothBackend(std::string_view text);
// What the environment asks for; nothing when the variable is unset or unknown (the latter is logged).
std::optional<BluetoothBackend> backendFromEnvironment();

// Makes BlueZ the backend of makeCentralManager() from now on.
void installBluezBackend(Runtime& runtime = Runtime::shared());

// A host's default: BlueZ, unless a backend is already installed or the environment asks for the simulated world.
void installDefaultBackend(Runtime& runtime = Runtime::shared());

} // namespace vorlen::bluez
