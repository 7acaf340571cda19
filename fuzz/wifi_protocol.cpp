// The Wi-Fi protocol messages of the glasses: the capability fields of a version answer, the envelope of the
// correlated results, and the forget and saved-network answers. The identifiers a request would expect are
// taken from the message itself so that the checks past them are reached; an accepted answer reads back the
// same from its own values.
#include "support/FuzzSupport.hpp"
#include "vorlen/sdk/WifiProtocol.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace vorlen;
using json = nlohmann::json;

namespace {

std::string textAt(const json& message, const char* key)
{
    if (!message.is_object())
        return {};
    auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The camel-case answer the facade would get for a result, with the identifiers it was matched against.
json answerOf(json values, const std::string& requestId, const std::string& sid)
{
    values["requestId"] = requestId;
    values["sid"] = sid;
    values["protocolVersion"] = 1;
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto message = fuzz::parseJson(fuzz::text(data, size));
    if (!message)
        return 0;

    WifiSessionCapabilities session;
    session.reset("session-1");
    session.applyVersionInfo1(*message);
    for (const auto& capability : {session.forgetResult, session.savedNetworks})
        fuzz::check(capability.kind != WifiProtocolCapability::Kind::supported || !session.sessionId.empty(),
                    "a capability is usable only with a session identifier");
    (void)session.forgetMode(), (void)session.savedNetworksMode();
    WifiSessionCapabilities fresh;
    fresh.applyVersionInfo1(*message);

    const bool modern = wifiResponseEnvelopeIsValid(*message, false);
    const bool legacy = wifiResponseEnvelopeIsValid(*message, true);
    fuzz::check(!modern || legacy, "an envelope valid without legacy is valid with it");

    const auto requestId = textAt(*message, "requestId");
    const auto sid = textAt(*message, "sid");
    const auto ssid = textAt(*message, "ssid");
    for (std::int64_t version : {0, 1, 2}) {
        if (auto forget = parseWifiForgetResult(requestId, sid, ssid, version, *message)) {
            fuzz::check(version == 1 && forget->ssid == ssid, "a forget answer matches its request");
            fuzz::check(forget->outcome != WifiForgetOutcome::legacyUnverified, "the glasses never claim legacy");
            auto again = answerOf(forget->values(), requestId, sid);
            fuzz::check(parseWifiForgetResult(requestId, sid, ssid, 1, again) == forget,
                        "a forget result reads back from its values");
        }
        if (auto saved = parseSavedWifiNetworks(requestId, sid, version, *message)) {
            fuzz::check(version == 1, "a listing needs protocol version 1");
            auto& names = saved->networks;
            for (std::size_t i = 0; i < names.size(); ++i) {
                fuzz::check(wifiSsidIsValid(names[i]), "listed networks are not blank");
                fuzz::check(std::find(names.begin(), names.begin() + i, names[i]) == names.begin() + i,
                            "listed networks are unique");
            }
            fuzz::check(saved->outcome == SavedWifiNetworksOutcome::confirmed || names.empty(),
                        "only a confirmed listing names networks");
            auto again = answerOf(saved->values(), requestId, sid);
            fuzz::check(parseSavedWifiNetworks(requestId, sid, 1, again) == saved,
                        "a listing reads back from its values");
        }
    }
    return 0;
}
