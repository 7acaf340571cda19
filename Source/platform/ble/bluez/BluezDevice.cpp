/*
 * Turns the D-Bus properties BlueZ reports for a device into a BluezDevice record, and derives
 * stable identifiers from addresses. applyDeviceProperties checks and stores each changed value,
 * then decides whether UUIDs and name also count as advertised. advertisement() and
 * advertisesAny() read those advertised copies, so what becomes known over a connection does not
 * leak into scan results. Identifiers take a separate path, from deviceIdentifier through
 * nameBasedUuid to sha1, and depend on nothing but their inputs and a fixed namespace.
 */
#include "vorlen/platform/ble/bluez/BluezDevice.hpp"

#include <algorithm>
#include <cctype>

namespace vorlen::bluez {

namespace {

// Our own namespace for device identifiers.
constexpr std::array<std::uint8_t, 16> identifierNamespace = {0x6b, 0x1e, 0x4f, 0x52, 0x9a, 0x3c, 0x4d, 0x21,
                                                              0x8e, 0x07, 0x5c, 0xd2, 0x31, 0x90, 0xa4, 0x6f};

// Gives nullopt both when the variant holds another type and when reading it throws, so a
// malformed property becomes a rejected key rather than an exception in the caller.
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

std::uint32_t rotl(std::uint32_t v, int n)
{
    // n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined. The calls
    // here use 1, 5 and 30.
    return (v << n) | (v >> (32 - n));
}

// SHA-1, which name-based UUIDs are defined on; only used to derive identifiers.
std::array<std::uint8_t, 20> sha1(const std::vector<std::uint8_t>& input)
{
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<std::uint8_t> m = input;
    const std::uint64_t bits = static_cast<std::uint64_t>(input.size()) * 8;
    m.push_back(0x80);
    // Padding stops 8 bytes short of a block boundary to leave room for the bit length. A 51-byte
    // input becomes 52 with the 0x80 marker, takes 4 zeros to reach 56 and ends as one 64-byte
    // block; a 56-byte input no longer fits and spills into a second block.
    while (m.size() % 64 != 56)
        m.push_back(0);
    // The length goes in most significant byte first, as do the message words below and the digest
    // at the end; the result must not depend on the host's byte order.
    for (int i = 7; i >= 0; --i)
        m.push_back(static_cast<std::uint8_t>(bits >> (i * 8)));
    for (std::size_t block = 0; block < m.size(); block += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<std::uint32_t>(m[block + 4 * i]) << 24 |
                   static_cast<std::uint32_t>(m[block + 4 * i + 1]) << 16 |
                   static_cast<std::uint32_t>(m[block + 4 * i + 2]) << 8 | m[block + 4 * i + 3];
        for (int i = 16; i < 80; ++i)
            w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        // The sums wrap modulo 2^32, which the algorithm requires, so these have to stay unsigned
        // 32-bit values. Each block starts from the state the previous one left.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<std::uint8_t, 20> out{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[static_cast<std::size_t>(i * 4 + j)] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
    return out;
}

std::string upper(std::string s)
{
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char above 0x7f may be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

} // namespace

AdvertisementData BluezDevice::advertisement() const
{
    AdvertisementData data;
    // Only what the device sent: BlueZ's alias of an unnamed device is its address.
    data.localName = advertisedName;
    data.serviceUuids = advertisedUuids;
    if (!manufacturerData.empty()) {
        // One entry is reported even if several companies are present: the first in the map's
        // order. The company number is put back in front of the payload low byte first, so 0x1234
        // with payload 01 becomes 34 12 01.
        auto& [company, bytes] = *manufacturerData.begin();
        Bytes out{static_cast<std::uint8_t>(company & 0xff), static_cast<std::uint8_t>(company >> 8)};
        out.insert(out.end(), bytes.begin(), bytes.end());
        data.manufacturerData = std::move(out);
    }
    return data;
}

bool BluezDevice::advertisesAny(const std::vector<BleUuid>& services) const
{
    // An empty list matches no device, so a caller for whom no services means no filter has to
    // handle that case before calling.
    return std::any_of(services.begin(), services.end(), [&](const BleUuid& s) {
        return std::find(advertisedUuids.begin(), advertisedUuids.end(), s) != advertisedUuids.end();
    });
}

std::optional<std::string> BluezDevice::displayName() const
{
    if (name)
        return name;
    // An alias that is merely the address written with dashes is not a name: for AA:BB:CC:DD:EE:FF
    // the alias AA-BB-CC-DD-EE-FF yields nullopt. Upper-casing the alias suffices, as
    // applyDeviceProperties stores the address in upper case.
    auto dashed = address;
    std::replace(dashed.begin(), dashed.end(), ':', '-');
    if (alias && upper(*alias) != dashed)
        return alias;
    return std::nullopt;
}

// Returns true if the advertised UUIDs or name were taken over from this change, even when their
// values are the same as before. Keys with an unusable value are appended to `rejected`; keys not
// handled here are skipped without being listed.
bool applyDeviceProperties(BluezDevice& device, const PropertyMap& changed, std::vector<std::string>& rejected)
{
    bool uuidsTaken = false;
    bool nameTaken = false;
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
                // The UUIDs that parsed replace the list even if another entry did not. The key
                // then counts as rejected, which keeps the partial list out of advertisedUuids.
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
                // The limit applies to the sum over all companies. One bad or excess payload
                // rejects the whole property, and the data stored earlier stays.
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
                // ServicesResolved is the fallback of this chain, so a boolean key added to the
                // condition above needs its own case here too.
                bool& slot = key == "Paired"      ? device.paired
                             : key == "Bonded"    ? device.bonded
                             : key == "Connected" ? device.connected
                                                  : device.servicesResolved;
                slot = *v;
            }
        }
        if (!ok)
            rejected.push_back(key);
        else if (key == "UUIDs")
            uuidsTaken = true;
        else if (key == "Name")
            nameTaken = true;
    }
    // Judged on the state the whole change leaves: BlueZ sends the resolved services with ServicesResolved.
    if (device.servicesResolved)
        device.servicesWereResolved = true;
    // servicesWereResolved is never cleared here, so after services were resolved once, later
    // UUIDs changes update device.uuids but not the advertised list, even once disconnected. The
    // name depends on the present connection alone.
    uuidsTaken = uuidsTaken && !device.connected && !device.servicesWereResolved;
    nameTaken = nameTaken && !device.connected;
    if (uuidsTaken)
        device.advertisedUuids = device.uuids;
    if (nameTaken)
        device.advertisedName = device.name;
    return uuidsTaken || nameTaken;
}

void invalidateDeviceProperties(BluezDevice& device, const std::vector<std::string>& names)
{
    // An invalidated property comes without a new value, so the old one is dropped. Names not
    // handled here keep their last known value.
    for (auto& n : names) {
        if (n == "RSSI") {
            device.rssi.reset();
        } else if (n == "Name") {
            device.name.reset();
            // Cleared even while connected; advertisement() then has no name until a Name arrives
            // with the device disconnected.
            device.advertisedName.reset();
        } else if (n == "ManufacturerData") {
            device.manufacturerData.clear();
        }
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
    // Flags without an entry in the table add no bit, so an unknown flag does not hide the known
    // ones beside it.
    for (auto& f : flags)
        if (auto it = bits.find(f); it != bits.end())
            out |= it->second;
    return CharacteristicProperties(out);
}

// Builds a version 5 UUID: SHA-1 over the namespace bytes followed by the name, cut from 20 to 16
// bytes. Equal inputs give the same UUID on every run.
BleUuid nameBasedUuid(const BleUuid& space, std::string_view name)
{
    std::vector<std::uint8_t> input(space.bytes().begin(), space.bytes().end());
    input.insert(input.end(), name.begin(), name.end());
    auto digest = sha1(input);
    std::array<std::uint8_t, 16> bytes{};
    std::copy_n(digest.begin(), 16, bytes.begin());
    // The high four bits become the version, 5, and the top two bits of byte 8 the variant: 0xab
    // turns into 0x5b here, and 0xff into 0xbf below.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x50);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    return BleUuid(bytes);
}

BleUuid deviceIdentifier(const std::string& adapterAddress, const std::string& deviceAddress)
{
    // The adapter's address is part of the name, so one device gets different identifiers under
    // two adapters. Letter case makes no difference. Changing the namespace, the separator or the
    // order would change every identifier, and ones kept from before would no longer match.
    return nameBasedUuid(BleUuid(identifierNamespace), upper(adapterAddress) + "/" + upper(deviceAddress));
}

} // namespace vorlen::bluez
