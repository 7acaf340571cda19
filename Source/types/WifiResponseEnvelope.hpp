#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace vorlen {

// Not blank after trimming white space and line ends; serves SSIDs and the envelope's identifiers.
bool wifiSsidIsValid(std::string_view text);
// The envelope rule of the glasses' "wifi_forget_result" and "saved_wifi_networks" messages (snake-case keys).
bool wifiResponseEnvelopeIsValid(const nlohmann::json& message, bool allowLegacy);
// A Wi-Fi protocol version of 1: a number (1 or 1.0), never a Boolean or a text; false for none.
bool isWifiProtocolV1(const nlohmann::json* value);
// The value under `key` of a JSON object; none for a missing key or a value that is not an object.
const nlohmann::json* wifiJsonEntry(const nlohmann::json& object, const char* key);

} // namespace vorlen
