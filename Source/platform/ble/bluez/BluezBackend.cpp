/*
 * Chooses the Bluetooth backend at start-up and registers BlueZ as the central manager factory
 * unless something else has precedence. A factory that is already set wins, then an environment
 * value of "simulated", which leaves the slot as it is.
 */
#include "vorlen/platform/ble/bluez/BluezBackend.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/bluez/BluezCentralManager.hpp"
#include "vorlen/platform/ble/bluez/BluezNames.hpp"

#include <cstdlib>
#include <string>

namespace vorlen::bluez {

std::optional<BluetoothBackend> parseBluetoothBackend(std::string_view text)
{
    if (text == "bluez")
        return BluetoothBackend::bluez;
    if (text == "simulated")
        return BluetoothBackend::simulated;
    return std::nullopt;
}

std::optional<BluetoothBackend> backendFromEnvironment()
{
    const char* value = std::getenv(backendVariable);
    if (!value || !*value)
        return std::nullopt;
    auto backend = parseBluetoothBackend(value);
    // An unknown value is logged and then counts as unset, so "BlueZ", which fails the
    // case-sensitive match, still ends in the default.
    if (!backend)
        log().error(std::string("unknown ") + backendVariable + " value ignored: " + value);
    return backend;
}

void installBluezBackend(Runtime& runtime)
{
    // The factory keeps a reference to `runtime` in the process-wide slot, so the runtime must
    // outlive every later makeCentralManager() call.
    setCentralManagerFactory([&runtime](std::weak_ptr<CentralManagerDelegate> delegate,
                                        boost::asio::any_io_executor executor,
                                        CentralManagerOptions options) -> std::shared_ptr<CentralManager> {
        return BluezCentralManager::create(std::move(delegate), std::move(executor), options, runtime);
    });
}

void installDefaultBackend(Runtime& runtime)
{
    if (hasCentralManagerFactory() || backendFromEnvironment() == BluetoothBackend::simulated)
        return;
    installBluezBackend(runtime);
}

} // namespace vorlen::bluez
