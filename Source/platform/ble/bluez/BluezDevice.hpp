#pragma once

#include "vorlen/platform/ble/BleTypes.hpp"

#include <sdbus-c++/Types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::bluez {

using PropertyMap = std::map<std::string, sdbus::Variant>;

// What BlueZ tells of a device (org.bluez.Device1), kept between property changes.
struct BluezDevice {
    std::string address;
    std::string addressType = "public";
    std::optional<std::string> name;
    std::optional<std::string> alias;
    std::vector<BleUuid> uuids; // the advertised services, then those the services resolved to
    std::optional<int> rssi;
    std::map<std::uint16_t, Bytes> manufacturerData;
    bool paired = false;
    bool bonded = false;
    bool connected = false;
    bool servicesResolved = false;
    // What advertisements carried. BlueZ's UUIDs tell the advertised services until the services first resolve and
    // the resolved ones from then on (device.c `dev_property_get_uuids`, `add_gatt_service` -> `device_add_uuids`); a
    // name that comes during a link was read over GATT (gas.c `read_device_name_cb`).
    std::vector<BleUuid> advertisedUuids;
    std::optional<std::string> advertisedName;
    bool servicesWereResolved = false;

    // The advertisement as the layer reports it: the first manufacturer entry
    // with its company id in front, the advertised services and the name.
    AdvertisementData advertisement() const;
    // True when the advertised services include one of `services`.
    bool advertisesAny(const std::vector<BleUuid>& services) const;
    // The name the device sent, else a name the user gave it; never the stand-in BlueZ makes of the address.
    std::optional<std::string> displayName() const;
};

// Merges changed properties into `device`. A property of the wrong type or out
// of bounds is left out and named in `rejected`; nothing else is touched.
// True when it took services or a name as an advertisement's, not as a link's.
bool applyDeviceProperties(BluezDevice& device, const PropertyMap& changed, std::vector<std::string>& rejected);
// Properties a later change reports as gone.
void invalidateDeviceProperties(BluezDevice& device, const std::vector<std::string>& names);

// A characteristic's "Flags" as the layer's property bits.
CharacteristicProperties propertiesFromFlags(const std::vector<std::string>& flags);

// The identifier the layer hands out for a device: a name-based (version 5)
// UUID of the adapter's and the device's addresses, the same on every run.
BleUuid deviceIdentifier(const std::string& adapterAddress, const std::string& deviceAddress);
// A version 5 UUID of a name within a namespace.
BleUuid nameBasedUuid(const BleUuid& space, std::string_view name);

// The largest advertising payload the radio can carry (extended advertising);
// anything longer did not come from the air.
constexpr std::size_t maxAdvertisingPayload = 1650;

} // namespace vorlen::bluez
