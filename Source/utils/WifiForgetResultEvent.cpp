/*
 * Builds one JSON event from loose fields, picking its mode from which of them are filled and
 * returning nothing when they fit neither. Optional details are added the same way to both modes.
 */
#include "vorlen/utils/WifiForgetResultEvent.hpp"

#include "vorlen/types/UnicodeText.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

bool isModernOutcome(std::string_view outcome)
{
    return outcome == "confirmed" || outcome == "dispatched" || outcome == "not_found" || outcome == "unsupported" ||
           outcome == "failed";
}

} // namespace

std::optional<nlohmann::json> normalizeWifiForgetResultEvent(
    std::string_view requestId, std::string_view sid, std::string_view ssid, std::int64_t protocolVersion,
    std::string_view outcome, std::optional<bool> legacyDispatched, std::optional<bool> connected,
    std::string_view currentSsid, std::string_view localIp, const std::optional<std::string>& error)
{
    if (unicode::isBlank(ssid))
        return std::nullopt;
    nlohmann::json event = nlohmann::json::object();
    // A request id with an unknown outcome does not fall back to legacy: that branch needs the
    // request id, session and outcome empty and version 0.
    if (!requestId.empty() && !sid.empty() && protocolVersion == 1 && isModernOutcome(outcome)) {
        event["mode"] = "modern";
        event["requestId"] = requestId;
        event["sid"] = sid;
        event["ssid"] = ssid;
        event["protocolVersion"] = std::int64_t{1};
        event["outcome"] = outcome;
    } else if (requestId.empty() && sid.empty() && outcome.empty() && protocolVersion == 0 && legacyDispatched) {
        event["mode"] = "legacy";
        event["ssid"] = ssid;
        event["dispatched"] = *legacyDispatched;
    } else {
        return std::nullopt;
    }
    // Presence is what is tested, so a known false is written too. An error that is present but
    // empty also appears, unlike an empty address.
    if (connected)
        event["connected"] = *connected;
    if (!currentSsid.empty())
        event["currentSsid"] = currentSsid;
    if (!localIp.empty())
        event["localIp"] = localIp;
    if (error)
        event["error"] = *error;
    return event;
}

} // namespace vorlen
