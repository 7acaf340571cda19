/*
 * Turns the version information and the answers of the glasses, both JSON, into typed capabilities
 * and results, and results back into JSON. A session starts with both capabilities unknown;
 * version information settles each, and requestMode maps it to the way a request is made. The two
 * parsers take the identifiers of the request being answered and return nothing on a mismatch, so
 * an answer to another request yields no result.
 */
#include "vorlen/sdk/WifiProtocol.hpp"

#include "vorlen/types/UnicodeText.hpp"
#include "vorlen/types/WifiResponseEnvelope.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vorlen {
namespace {

using json = nlohmann::json;

// A value of another type counts as absent, so a number under the key gives nullopt instead of the
// exception get<std::string>() would throw.
std::optional<std::string> text(const json& object, const char* key)
{
    const json* value = wifiJsonEntry(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::string> nonEmptyText(const json& object, const char* key)
{
    auto value = text(object, key);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

} // namespace

void WifiSessionCapabilities::reset(const std::string& newSessionId)
{
    // Advances even when the same identifier is given again, so an epoch stored before the reset
    // no longer matches.
    epoch += 1; // unsigned: wraps at the top of its range
    sessionId = newSessionId;
    // With both capabilities unknown again, both modes read as discovering until version
    // information is applied.
    forgetResult = WifiProtocolCapability::unknown();
    savedNetworks = WifiProtocolCapability::unknown();
}

void WifiSessionCapabilities::applyVersionInfo1(const json& values)
{
    // Must come before the two capability calls, which read sessionId. A missing or empty sid
    // keeps the identifier already held: version 1 without a sid gives supported after reset("a")
    // but unsupported after reset("").
    if (auto sid = nonEmptyText(values, "sid"))
        sessionId = *sid;
    forgetResult = capability(wifiJsonEntry(values, "wifiForgetResultVersion"));
    savedNetworks = capability(wifiJsonEntry(values, "savedWifiNetworksVersion"));
}

WifiRequestMode WifiSessionCapabilities::requestMode(const WifiProtocolCapability& capability)
{
    switch (capability.kind) {
    case WifiProtocolCapability::Kind::supported:
        return WifiRequestMode::modern;
    case WifiProtocolCapability::Kind::unknown:
        return WifiRequestMode::discovering;
    case WifiProtocolCapability::Kind::unsupported:
        return WifiRequestMode::unsupported;
    case WifiProtocolCapability::Kind::legacy:
        return WifiRequestMode::legacy;
    }
    return WifiRequestMode::unsupported;
}

WifiProtocolCapability WifiSessionCapabilities::capability(const json* value) const
{
    // No entry at all means legacy; an entry that is present but not usable ends as unsupported
    // below.
    if (!value)
        return WifiProtocolCapability::legacy();
    // Correlated answers name the session, so version 1 is usable only once a session identifier is known.
    if (isWifiProtocolV1(value) && !sessionId.empty())
        return WifiProtocolCapability::supported(1);
    return WifiProtocolCapability::unsupported();
}

std::string_view rawValue(WifiForgetOutcome outcome)
{
    switch (outcome) {
    case WifiForgetOutcome::confirmed:
        return "confirmed";
    case WifiForgetOutcome::dispatched:
        return "dispatched";
    case WifiForgetOutcome::notFound:
        return "not_found";
    case WifiForgetOutcome::unsupported:
        return "unsupported";
    case WifiForgetOutcome::failed:
        return "failed";
    case WifiForgetOutcome::legacyUnverified:
        return "legacy_unverified";
    }
    // Reached only by a value outside the enumerators, which is then reported as a failure.
    return "failed";
}

std::optional<WifiForgetOutcome> wifiForgetOutcomeFromRawValue(std::string_view text)
{
    // Searching through rawValue keeps the read and written spellings the same; the match is
    // exact, including case. An enumerator left out of this list could be written but not read
    // back.
    for (auto outcome :
         {WifiForgetOutcome::confirmed, WifiForgetOutcome::dispatched, WifiForgetOutcome::notFound,
          WifiForgetOutcome::unsupported, WifiForgetOutcome::failed, WifiForgetOutcome::legacyUnverified})
        if (rawValue(outcome) == text)
            return outcome;
    return std::nullopt;
}

std::string_view rawValue(SavedWifiNetworksOutcome outcome)
{
    switch (outcome) {
    case SavedWifiNetworksOutcome::confirmed:
        return "confirmed";
    case SavedWifiNetworksOutcome::unsupported:
        return "unsupported";
    case SavedWifiNetworksOutcome::failed:
        return "failed";
    }
    return "failed";
}

std::optional<SavedWifiNetworksOutcome> savedWifiNetworksOutcomeFromRawValue(std::string_view text)
{
    for (auto outcome :
         {SavedWifiNetworksOutcome::confirmed, SavedWifiNetworksOutcome::unsupported, SavedWifiNetworksOutcome::failed})
        if (rawValue(outcome) == text)
            return outcome;
    return std::nullopt;
}

json WifiForgetResult::values() const
{
    json out = {{"ssid", ssid}, {"outcome", rawValue(outcome)}};
    // Unset fields are left out, not written as null, so a reader can tell an unknown connected
    // from false.
    if (connected)
        out["connected"] = *connected;
    if (currentSsid)
        out["currentSsid"] = *currentSsid;
    if (localIp)
        out["localIp"] = *localIp;
    if (error)
        out["error"] = *error;
    return out;
}

json SavedWifiNetworksResult::values() const
{
    json out = {{"outcome", rawValue(outcome)}, {"networks", networks}};
    if (error)
        out["error"] = *error;
    return out;
}

std::optional<WifiForgetResult> parseWifiForgetResult(std::string_view expectedRequestId, std::string_view expectedSid,
                                                      std::string_view expectedSsid, std::int64_t capabilityVersion,
                                                      const json& data)
{
    // Empty expected identifiers are refused first, since an answer with an empty requestId or sid
    // would otherwise match them.
    if (capabilityVersion != 1 || expectedRequestId.empty() || expectedSid.empty())
        return std::nullopt;
    // A missing or non-string field gives nullopt, which never equals an optional holding a value.
    // An empty expectedSsid therefore matches only an ssid that is present and empty.
    if (text(data, "requestId") != std::optional<std::string>(expectedRequestId) ||
        text(data, "sid") != std::optional<std::string>(expectedSid) ||
        text(data, "ssid") != std::optional<std::string>(expectedSsid))
        return std::nullopt;
    if (!isWifiProtocolV1(wifiJsonEntry(data, "protocolVersion")))
        return std::nullopt;
    auto outcomeText = text(data, "outcome");
    auto outcome = outcomeText ? wifiForgetOutcomeFromRawValue(*outcomeText) : std::nullopt;
    // The name legacy_unverified can be parsed, but that outcome belongs to results built by
    // legacyWifiForgetResult, so an answer claiming it is refused.
    if (!outcome || *outcome == WifiForgetOutcome::legacyUnverified)
        return std::nullopt;
    WifiForgetResult result;
    result.ssid = std::string(expectedSsid);
    result.outcome = *outcome;
    // The remaining fields are optional: a connected of another type stays unset and the result
    // still stands.
    if (const json* connected = wifiJsonEntry(data, "connected"); connected && connected->is_boolean())
        result.connected = connected->get<bool>();
    result.currentSsid = text(data, "currentSsid");
    result.localIp = text(data, "localIp");
    result.error = nonEmptyText(data, "error");
    return result;
}

std::optional<SavedWifiNetworksResult> parseSavedWifiNetworks(std::string_view expectedRequestId,
                                                              std::string_view expectedSid,
                                                              std::int64_t capabilityVersion, const json& data)
{
    if (capabilityVersion != 1 || expectedRequestId.empty() || expectedSid.empty())
        return std::nullopt;
    if (text(data, "requestId") != std::optional<std::string>(expectedRequestId) ||
        text(data, "sid") != std::optional<std::string>(expectedSid) ||
        !isWifiProtocolV1(wifiJsonEntry(data, "protocolVersion")))
        return std::nullopt;
    auto outcomeText = text(data, "outcome");
    auto outcome = outcomeText ? savedWifiNetworksOutcomeFromRawValue(*outcomeText) : std::nullopt;
    if (!outcome)
        return std::nullopt;
    const json* list = wifiJsonEntry(data, "networks");
    if (!list || !list->is_array())
        return std::nullopt;
    // One non-string item refuses the whole answer, and the get<std::string>() in the later loop
    // relies on this check.
    for (const auto& item : *list)
        if (!item.is_string())
            return std::nullopt;
    // Counts the items as received, so a failed outcome listing nothing but blank names is refused
    // too.
    if (*outcome != SavedWifiNetworksOutcome::confirmed && !list->empty())
        return std::nullopt;
    SavedWifiNetworksResult result;
    result.outcome = *outcome;
    for (const auto& item : *list) {
        auto name = item.get<std::string>();
        if (unicode::isBlank(name))
            continue;
        // Keeps the first of equal names and the order of the answer: ["Home", "Cafe", "Home"]
        // becomes ["Home", "Cafe"]. The comparison is exact, so "home" would stay beside "Home".
        if (std::find(result.networks.begin(), result.networks.end(), name) != result.networks.end())
            continue;
        result.networks.push_back(std::move(name));
    }
    result.error = nonEmptyText(data, "error");
    return result;
}

WifiForgetResult legacyWifiForgetResult(const std::string& ssid)
{
    WifiForgetResult result;
    result.ssid = ssid;
    result.outcome = WifiForgetOutcome::legacyUnverified;
    return result;
}

} // namespace vorlen
