#include "vorlen/platform/ble/bluez/BluezDevice.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

namespace vorlen::bluez {

namespace {

// Our own namespace for device identifiers.
constexpr std::array<std::uint8_t, 16> identifierNamespace = {0x6b, 0x1e, 0x4f, 0x52, 0x9a, 0x3c, 0x4d, 0x21,
                                                              0x8e, 0x07, 0x5c, 0xd2, 0x31, 0x90, 0xa4, 0x6f};

template <typename T> std::optional<T> take(const sdbus::Variant& v)
{
    if (!v.containsValueOfType<T>())
        return std::nullopt;
    try {
        return v.get<T>();
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
}

std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

} // namespace

AdvertisementData BluezDevice::advertisement() const
{
    AdvertisementData data;
    data.localName = name ? name : alias;
    data.serviceUuids = uuids;
    if (!manufacturerData.empty()) {
        auto& [company, bytes] = *manufacturerData.begin();
        Bytes out{static_cast<std::uint8_t>(company & 0xff), static_cast<std::uint8_t>(company >> 8)};
        out.insert(out.end(), bytes.begin(), bytes.end());
        data.manufacturerData = std::move(out);
    }
    return data;
}

void applyDeviceProperties(BluezDevice& device, const PropertyMap& changed, std::vector<std::string>& rejected)
{
    for (auto& [key, value] : changed) {
        bool ok = true;
        if (key == "Address") {
            auto v = take<std::string>(value);
            ok = v && v->size() == 17;
            if (ok)
                device.address = upper(*v);
        } else if (key == "AddressType") {
            auto v = take<std::string>(value);
            ok = v && (*v == "public" || *v == "random");
            if (ok)
                device.addressType = *v;
        } else if (key == "Name" || key == "Alias") {
            auto v = take<std::string>(value);
            ok = v && v->size() <= 248;
            if (ok)
                (key == "Name" ? device.name : device.alias) = *v;
        } else if (key == "UUIDs") {
            auto v = take<std::vector<std::string>>(value);
            ok = v.has_value();
            if (ok) {
                std::vector<BleUuid> uuids;
                for (auto& text : *v) {
                    if (auto u = BleUuid::parse(text))
                        uuids.push_back(*u);
                    else
                        ok = false;
                }
                device.uuids = std::move(uuids);
            }
        } else if (key == "RSSI") {
            auto v = take<std::int16_t>(value);
            ok = v.has_value();
            if (ok)
                device.rssi = *v;
        } else if (key == "ManufacturerData") {
            auto v = take<std::map<std::uint16_t, sdbus::Variant>>(value);
            ok = v.has_value();
            std::map<std::uint16_t, Bytes> data;
            std::size_t total = 0;
            for (auto& [company, payload] : v.value_or(std::map<std::uint16_t, sdbus::Variant>{})) {
                auto bytes = take<std::vector<std::uint8_t>>(payload);
                if (!bytes || (total += bytes->size()) > maxAdvertisingPayload) {
                    ok = false;
                    break;
                }
                data[company] = std::move(*bytes);
            }
            if (ok)
                device.manufacturerData = std::move(data);
        } else if (key == "Paired" || key == "Bonded" || key == "Connected" || key == "ServicesResolved") {
            auto v = take<bool>(value);
            ok = v.has_value();
            if (ok) {
                bool& slot = key == "Paired"      ? device.paired
                             : key == "Bonded"    ? device.bonded
                             : key == "Connected" ? device.connected
                                                  : device.servicesResolved;
                slot = *v;
            }
        }
        if (!ok)
            rejected.push_back(key);
    }
}

void invalidateDeviceProperties(BluezDevice& device, const std::vector<std::string>& names)
{
    for (auto& n : names) {
        if (n == "RSSI")
            device.rssi.reset();
        else if (n == "Name")
            device.name.reset();
        else if (n == "ManufacturerData")
            device.manufacturerData.clear();
    }
}

CharacteristicProperties propertiesFromFlags(const std::vector<std::string>& flags)
{
    static const std::map<std::string, std::uint32_t> bits = {
        {"broadcast", CharacteristicProperties::broadcast},
        {"read", CharacteristicProperties::read},
        {"write-without-response", CharacteristicProperties::writeWithoutResponse},
        {"write", CharacteristicProperties::write},
        {"notify", CharacteristicProperties::notify},
        {"indicate", CharacteristicProperties::indicate},
        {"authenticated-signed-writes", CharacteristicProperties::authenticatedSignedWrites},
        {"extended-properties", CharacteristicProperties::extendedProperties},
    };
    std::uint32_t out = 0;
    for (auto& f : flags)
        if (auto it = bits.find(f); it != bits.end())
            out |= it->second;
    return CharacteristicProperties(out);
}

BleUuid deviceIdentifier(const std::string& adapterAddress, const std::string& deviceAddress)
{
    std::string name = upper(adapterAddress) + "/" + upper(deviceAddress);
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    auto* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    EVP_DigestUpdate(ctx, identifierNamespace.data(), identifierNamespace.size());
    EVP_DigestUpdate(ctx, name.data(), name.size());
    EVP_DigestFinal_ex(ctx, digest.data(), &length);
    EVP_MD_CTX_free(ctx);
    std::array<std::uint8_t, 16> bytes{};
    std::copy_n(digest.begin(), 16, bytes.begin());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x50);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    return BleUuid(bytes);
}

} // namespace vorlen::bluez
