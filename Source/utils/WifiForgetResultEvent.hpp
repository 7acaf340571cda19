#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// The "wifi_forget_result" event body of the glasses' answer to forgetting a
// saved network: the modern form (request, session, protocol version 1 and a
// known outcome) or the legacy form (only the dispatched flag); nothing for any
// other combination or a blank SSID. Pure; neither logs nor fails.
std::optional<nlohmann::json> normalizeWifiForgetResultEvent(
    std::string_view requestId, std::string_view sid, std::string_view ssid, std::int64_t protocolVersion,
    std::string_view outcome, std::optional<bool> legacyDispatched, std::optional<bool> connected,
    std::string_view currentSsid, std::string_view localIp, const std::optional<std::string>& error);

} // namespace vorlen
