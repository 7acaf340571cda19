#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace vorlen {

// Not blank after trimming white space and line ends; serves SSIDs and the envelope's identifiers.
bool wifiSsidIsValid(std::string_view text);
// The envelope rule of the glasses' "wifi_forget_result" and "saved_wifi_networks" messages (snake-case keys).
bool wifiResponseEnvelopeIsValid(const nlohmann::json& message, bool allowLegacy);

} // namespace vorlen
