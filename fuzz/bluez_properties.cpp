// What BlueZ sends of a device and of a refused operation: device properties of any key and D-Bus type (the bytes
// pick both, then the value), merged into the device record, and error names and texts mapped to the layer's
// errors. Wrong types and sizes are left out; the record never holds more than the radio can carry.
#include "support/FuzzSupport.hpp"
#include "vorlen/platform/ble/bluez/BluezDevice.hpp"
#include "vorlen/platform/ble/bluez/BluezErrors.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using namespace vorlen;
using namespace vorlen::bluez;

namespace {

const char* const keys[] = {
    "Address",          "AddressType",     "Name", "Alias", "UUIDs", "RSSI", "Paired", "Bonded", "Connected",
    "ManufacturerData", "ServicesResolved"};

sdbus::Variant variantOf(std::uint8_t type, const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    switch (type % 7) {
    case 0:
        return sdbus::Variant(text);
    case 1:
        return sdbus::Variant(static_cast<std::int16_t>(size ? data[0] - 128 : 0));
    case 2:
        return sdbus::Variant(size > 0 && (data[0] & 1));
    case 3:
        return sdbus::Variant(std::vector<std::uint8_t>(data, data + size));
    case 4: {
        std::vector<std::string> list;
        for (std::size_t i = 0; i + 4 <= size; i += 4)
            list.emplace_back(text.substr(i, 4));
        list.push_back(text);
        return sdbus::Variant(list);
    }
    case 5: {
        std::map<std::uint16_t, sdbus::Variant> data16;
        // The size byte scales the payload, so huge manufacturer data is reached too.
        std::size_t repeat = size ? data[0] * 16u : 0;
        data16[static_cast<std::uint16_t>(size)] = sdbus::Variant(std::vector<std::uint8_t>(repeat + size, 0x5a));
        return sdbus::Variant(data16);
    }
    default:
        return sdbus::Variant(static_cast<std::uint32_t>(size));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorlen::fuzz::quietLogs();
    BluezDevice device;
    std::size_t at = 0;
    while (at + 3 <= size) {
        auto key = keys[data[at] % std::size(keys)];
        auto type = data[at + 1];
        std::size_t length = std::min<std::size_t>(data[at + 2], size - at - 3);
        std::vector<std::string> rejected;
        try {
            applyDeviceProperties(device, {{key, variantOf(type, data + at + 3, length)}}, rejected);
        } catch (const sdbus::Error&) {
            // Text that is not UTF-8: the bus library refuses it on both ends, so it never reaches the kit.
        }
        at += 3 + length;
    }
    std::size_t total = 0;
    for (auto& [company, bytes] : device.manufacturerData)
        total += bytes.size();
    vorlen::fuzz::check(total <= maxAdvertisingPayload, "manufacturer data beyond what the radio carries");
    auto advertisement = device.advertisement();
    vorlen::fuzz::check(!advertisement.manufacturerData || advertisement.manufacturerData->size() >= 2,
                        "manufacturer data without its company id");

    auto text = vorlen::fuzz::text(data, size);
    auto split = text.find('\n');
    auto name = text.substr(0, split);
    auto message = split == std::string_view::npos ? std::string_view{} : text.substr(split + 1);
    auto error = gattError(name, message, size % 2 ? Bonding::paired : Bonding::none);
    vorlen::fuzz::check(error.domain == BleError::attDomain || error.domain == BleError::platformDomain,
                        "error outside the layer's domains");
    // An ATT code is one byte and never 0; codes past the standard's own (application, profile) keep their number.
    if (error.domain == BleError::attDomain)
        vorlen::fuzz::check(error.code >= 1 && error.code <= 0xff, "ATT code out of range");
    auto c = connectError(name, message);
    vorlen::fuzz::check(c.domain == BleError::platformDomain, "connect error outside the platform domain");
    return 0;
}
