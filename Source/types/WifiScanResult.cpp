#include "vorlen/types/WifiScanResult.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

WifiScanResult WifiScanResult::fromValues(const MessageDictionary& values)
{
    return WifiScanResult{stringValue(values, "ssid").value_or(""),
                          boolValue(values, "requiresPassword").value_or(false),
                          intValue(dictionaryEntry(values, "signalStrength")).value_or(-1),
                          intValue(dictionaryEntry(values, "frequency"))};
}

MessageDictionary WifiScanResult::dictionary() const
{
    MessageDictionary out = {
        {"ssid", ssid}, {"requiresPassword", requiresPassword}, {"signalStrength", signalStrength}};
    putIfNotNil(out, "frequency", frequency);
    return out;
}

std::string WifiScanResult::description() const
{
    return "WifiScanResult(ssid: " + ssid + ", signalStrength: " + std::to_string(signalStrength) + ")";
}

} // namespace vorlen
