#include "vorlen/r1/R1IdentityStore.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vorlen::r1 {

namespace {
// Six bytes are exactly eight Base64 characters, without padding; this is the defaults' bytes form.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

nlohmann::json bytesValue(const MacBytes& mac)
{
    std::string text;
    for (std::size_t i = 0; i < mac.size(); i += 3) {
        const std::uint32_t n = mac[i] << 16 | mac[i + 1] << 8 | mac[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            text += alphabet[(n >> shift) & 63];
    }
    return nlohmann::json{{"$bytes", text}};
}

std::optional<MacBytes> macOf(const nlohmann::json& value)
{
    if (!value.is_object() || value.size() != 1 || !value.contains("$bytes") || !value["$bytes"].is_string())
        return std::nullopt;
    const auto& text = value["$bytes"].get_ref<const std::string&>();
    if (text.size() != 8)
        return std::nullopt;
    MacBytes mac{};
    for (std::size_t group = 0; group < 2; ++group) {
        std::uint32_t n = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char* at = std::find(alphabet, alphabet + 64, text[group * 4 + i]);
            if (at == alphabet + 64)
                return std::nullopt;
            n = n << 6 | static_cast<std::uint32_t>(at - alphabet);
        }
        mac[group * 3] = static_cast<std::uint8_t>(n >> 16);
        mac[group * 3 + 1] = static_cast<std::uint8_t>(n >> 8);
        mac[group * 3 + 2] = static_cast<std::uint8_t>(n);
    }
    return mac;
}
} // namespace

std::optional<BleUuid> R1IdentityStore::ringUUID() const
{
    const auto text = defaults_->string(ringUUIDKey);
    if (!text || text->size() != 36)
        return std::nullopt;
    return BleUuid::parse(*text);
}

void R1IdentityStore::setRingUUID(const std::optional<BleUuid>& uuid)
{
    if (uuid)
        defaults_->setString(ringUUIDKey, uuid->canonical());
    else
        defaults_->remove(ringUUIDKey);
}

std::map<std::string, MacBytes> R1IdentityStore::ringMacAddressMap() const
{
    std::map<std::string, MacBytes> map;
    const auto stored = defaults_->dictionary(ringMacAddressMapKey);
    if (!stored)
        return map;
    for (const auto& [name, value] : stored->items())
        if (const auto mac = macOf(value))
            map.emplace(name, *mac);
    return map;
}

std::optional<MacBytes> R1IdentityStore::macFor(const std::string& name) const
{
    const auto map = ringMacAddressMap();
    const auto found = map.find(name);
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

bool R1IdentityStore::recordMac(const std::string& name, const MacBytes& mac)
{
    auto map = ringMacAddressMap();
    // Stored names not seen in this run go first, in stored order.
    std::vector<std::string> order;
    for (const auto& [stored, bytes] : map)
        if (std::find(recent_.begin(), recent_.end(), stored) == recent_.end())
            order.push_back(stored);
    for (const auto& seen : recent_)
        if (map.contains(seen) && seen != name)
            order.push_back(seen);
    order.push_back(name);
    recent_ = order;

    const auto found = map.find(name);
    if (found != map.end() && found->second == mac)
        return false;
    map[name] = mac;
    while (map.size() > maxMapNames) {
        map.erase(recent_.front());
        recent_.erase(recent_.begin());
    }
    nlohmann::json stored = nlohmann::json::object();
    for (const auto& [entry, bytes] : map)
        stored[entry] = bytesValue(bytes);
    defaults_->setDictionary(ringMacAddressMapKey, stored);
    return true;
}

std::optional<std::string> R1IdentityStore::ringMacAddress() const
{
    return defaults_->string(ringMacAddressKey);
}

void R1IdentityStore::setRingMacAddress(const std::optional<std::string>& mac)
{
    if (mac)
        defaults_->setString(ringMacAddressKey, *mac);
    else
        defaults_->remove(ringMacAddressKey);
}

std::optional<std::string> R1IdentityStore::glassesMacAddress() const
{
    return defaults_->string(glassesMacAddressKey);
}

void R1IdentityStore::setGlassesMacAddress(std::string_view text)
{
    defaults_->setString(glassesMacAddressKey, text);
}

} // namespace vorlen::r1
