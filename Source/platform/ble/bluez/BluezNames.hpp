#pragma once

#include "vorlen/platform/Log.hpp"

#include <string>

namespace vorlen::bluez {

// The backend's one log category, shared by all its files.
inline const Logger& log()
{
    static const Logger logger("ble.bluez");
    return logger;
}

// BlueZ's bus name and the interfaces of the objects it exports.
inline const std::string service = "org.bluez";
inline const std::string adapterInterface = "org.bluez.Adapter1";
inline const std::string deviceInterface = "org.bluez.Device1";
inline const std::string serviceInterface = "org.bluez.GattService1";
inline const std::string characteristicInterface = "org.bluez.GattCharacteristic1";
inline const std::string descriptorInterface = "org.bluez.GattDescriptor1";
inline const std::string propertiesInterface = "org.freedesktop.DBus.Properties";
// What a call gets when the kit's own time-out passed first.
inline const std::string timeoutError = "org.freedesktop.DBus.Error.Timeout";

} // namespace vorlen::bluez
