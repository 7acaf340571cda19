/*
 * Keeps the ring's and the glasses' identity in the defaults, with each MAC in the map stored as a
 * JSON object around base64 text. Getters read the defaults on every call, so recent_, the order
 * in which names were seen, is the only state besides the pointer, and it is not stored. The
 * defaults are not owned and must outlive the store. recordMac and macFor both start from
 * ringMacAddressMap, so they see the same filtered entries.
 */
#include "vorlen/r1/R1IdentityStore.hpp"

#include "vorlen/platform/Base64.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vorlen::r1 {

namespace {
// Six bytes are exactly eight base64 characters, without padding; this is the defaults' bytes form.
nlohmann::json bytesValue(const MacBytes& mac)
{
    return nlohmann::json{{"$bytes", base64Encode(mac)}};
}

std::optional<MacBytes> macOf(const nlohmann::json& value)
{
    if (!value.is_object() || value.size() != 1 || !value.contains("$bytes") || !value["$bytes"].is_string())
        return std::nullopt;
    const auto& text = value["$bytes"].get_ref<const std::string&>();
    // The length check bounds the copy below: eight base64 characters hold no more than the six
    // bytes of a MAC.
    const auto bytes = text.size() == 8 ? base64Decode(text) : std::nullopt;
    if (!bytes)
        return std::nullopt;
    MacBytes mac{};
    std::copy(bytes->begin(), bytes->end(), mac.begin());
    return mac;
}
} // namespace

std::optional<BleUuid> R1IdentityStore::ringUUID() const
{
    const auto text = defaults_->string(ringUUIDKey);
    // Only the 36-character form is accepted, so a short UUID such as "180F" reads as none.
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
    // An entry macOf rejects is skipped without failing the rest, and is therefore also absent
    // from the dictionary recordMac next writes.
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

    // The order is already updated at this point, so seeing a known name with an unchanged MAC
    // still puts it last, while the defaults are left alone.
    const auto found = map.find(name);
    if (found != map.end() && found->second == mac)
        return false;
    map[name] = mac;
    // recent_ holds every name in the map, so front() has an element to give while the map is over
    // the limit.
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
    // None removes the key, so the next read gives none; a text is stored as given, without a
    // check that it is a MAC.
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
