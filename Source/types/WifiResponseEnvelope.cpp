#include "vorlen/types/WifiResponseEnvelope.hpp"

#include "vorlen/types/UnicodeText.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {
using json = nlohmann::json;

bool isWifiProtocolV1(const json* value)
{
    if (!value || !value->is_number())
        return false;
    if (value->is_number_float())
        return value->get<double>() == 1.0;
    if (value->is_number_unsigned())
        return value->get<std::uint64_t>() == 1;
    return value->get<std::int64_t>() == 1;
}

const json* wifiJsonEntry(const json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool wifiSsidIsValid(std::string_view text)
{
    return !unicode::isBlank(text);
}

bool wifiResponseEnvelopeIsValid(const json& message, bool allowLegacy)
{
    for (const char* key : {"connected", "dispatched"}) {
        const json* value = wifiJsonEntry(message, key);
        if (value && !value->is_boolean())
            return false;
    }
    const json* version = wifiJsonEntry(message, "protocol_version");
    const json* requestId = wifiJsonEntry(message, "requestId");
    const json* sid = wifiJsonEntry(message, "sid");
    if (version || requestId || sid) {
        return requestId && requestId->is_string() && sid && sid->is_string() && isWifiProtocolV1(version) &&
               wifiSsidIsValid(requestId->get<std::string>()) && wifiSsidIsValid(sid->get<std::string>()) &&
               !wifiJsonEntry(message, "dispatched");
    }
    return allowLegacy && !wifiJsonEntry(message, "outcome");
}

} // namespace vorlen
