#pragma once

#include "vorlen/platform/ble/BleUuid.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlen {

using Bytes = std::vector<std::uint8_t>;

// Adapter state with the platform's raw values, which logs print.
enum class ManagerState : int {
    unknown = 0,
    resetting = 1,
    unsupported = 2,
    unauthorized = 3,
    poweredOff = 4,
    poweredOn = 5,
};

// The app's Bluetooth permission, with the platform's raw values.
enum class ManagerAuthorization : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    allowedAlways = 3,
};

// Why Bluetooth cannot be used on this machine, as far as the backend can tell; none while it can be used or
// while the backend has no more to say than its state.
enum class BluetoothUnavailableReason : int {
    none = 0,
    noSystemBus,
    noDaemon,
    noAdapter,
    poweredOff,
    notAuthorized,
    // Soft- or hard-blocked by rfkill: powering on is refused until the block is lifted.
    radioBlocked,
};

inline int rawValue(ManagerState s)
{
    return static_cast<int>(s);
}
inline int rawValue(ManagerAuthorization a)
{
    return static_cast<int>(a);
}

enum class PeripheralState : int { disconnected = 0, connecting = 1, connected = 2, disconnecting = 3 };

enum class WriteType : int { withResponse = 0, withoutResponse = 1 };

enum class ConnectionEvent : int { peerDisconnected = 0, peerConnected = 1 };

// Characteristic property bits with the values the Bluetooth core standard assigns.
struct CharacteristicProperties {
    enum Bit : std::uint32_t {
        broadcast = 0x01,
        read = 0x02,
        writeWithoutResponse = 0x04,
        write = 0x08,
        notify = 0x10,
        indicate = 0x20,
        authenticatedSignedWrites = 0x40,
        extendedProperties = 0x80,
    };

    std::uint32_t bits = 0;

    constexpr CharacteristicProperties() = default;
    constexpr CharacteristicProperties(std::uint32_t b) : bits(b) {}
    constexpr bool has(Bit b) const { return (bits & b) != 0; }
    constexpr bool operator==(const CharacteristicProperties&) const = default;
};

// What an advertisement carried. Manufacturer data starts with the 2-byte
// company identifier (little-endian), as the platform delivers it.
struct AdvertisementData {
    std::optional<std::string> localName;
    std::optional<Bytes> manufacturerData;
    std::vector<BleUuid> serviceUuids;

    std::optional<std::uint16_t> companyId() const
    {
        if (!manufacturerData || manufacturerData->size() < 2)
            return std::nullopt;
        return static_cast<std::uint16_t>((*manufacturerData)[0] | ((*manufacturerData)[1] << 8));
    }
    bool operator==(const AdvertisementData&) const = default;
};

struct ScanOptions {
    // Report every advertisement, not only the first one per peripheral and scan.
    bool allowDuplicates = false;
    bool operator==(const ScanOptions&) const = default;
};

struct PeripheralConnectOptions {
    bool notifyOnConnection = false;
    bool notifyOnDisconnection = false;
    bool requiresAncs = false;
    bool enableTransportBridging = false;

    bool empty() const
    {
        return !notifyOnConnection && !notifyOnDisconnection && !requiresAncs && !enableTransportBridging;
    }
    bool operator==(const PeripheralConnectOptions&) const = default;
};

struct CentralManagerOptions {
    // Whether the system may ask the user to switch Bluetooth on.
    bool showPowerAlert = true;
    bool operator==(const CentralManagerOptions&) const = default;
};

} // namespace vorlen
