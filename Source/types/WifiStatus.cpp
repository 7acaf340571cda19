#include "vorlen/types/WifiStatus.hpp"

#include "vorlen/types/UnicodeText.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

using unicode::trimmedNonEmpty;

std::string_view rawValue(WifiStatus::State state)
{
    return state == WifiStatus::State::connected ? "connected" : "disconnected";
}

std::optional<WifiStatus::State> wifiStatusStateFromRawValue(std::string_view text)
{
    if (text == "connected") {
        return WifiStatus::State::connected;
    }
    if (text == "disconnected") {
        return WifiStatus::State::disconnected;
    }
    return std::nullopt;
}

std::optional<WifiStatus> WifiStatus::fromStoreFields(bool connected, const std::optional<std::string>& ssid,
                                                      const std::optional<std::string>& localIp)
{
    if (!connected) {
        return disconnected();
    }
    auto name = trimmedNonEmpty(ssid);
    if (!name) {
        return std::nullopt;
    }
    return WifiStatus(Connected{std::move(*name), trimmedNonEmpty(localIp)});
}

std::optional<WifiStatus> WifiStatus::fromValues(const MessageDictionary& outer)
{
    // Walked in a loop: a peer's deeply nested "wifi" dictionaries must not exhaust the stack.
    const auto* dictionary = &outer;
    while (const auto* nested = dictionaryEntry(*dictionary, "wifi")) {
        if (!nested->is_object()) {
            break;
        }
        dictionary = nested;
    }
    const auto& values = *dictionary;
    const auto state = stringValue(values, "state");
    if (!state) {
        return std::nullopt;
    }
    const auto lowered = unicode::lowercased(*state);
    if (lowered == "connected") {
        return fromStoreFields(true, nonEmptyStringValue(values, "ssid"), nonEmptyStringValue(values, "localIp"));
    }
    if (lowered == "disconnected") {
        return disconnected();
    }
    return std::nullopt;
}

std::optional<WifiStatus> WifiStatus::fromStoreValues(const MessageDictionary& values)
{
    const auto connected = boolValue(values, "wifiConnected");
    if (!connected) {
        return std::nullopt;
    }
    return fromStoreFields(*connected, nonEmptyStringValue(values, "wifiSsid"),
                           nonEmptyStringValue(values, "wifiLocalIp"));
}

MessageDictionary WifiStatus::values() const
{
    const auto* c = connected();
    if (c == nullptr) {
        return {{"state", "disconnected"}};
    }
    MessageDictionary out{{"state", "connected"}, {"ssid", c->ssid}};
    putIfNotNil(out, "localIp", c->localIp);
    return out;
}

MessageDictionary WifiStatus::storeValues() const
{
    const auto* c = connected();
    if (c == nullptr) {
        return {{"wifiConnected", false}, {"wifiSsid", ""}, {"wifiLocalIp", ""}};
    }
    return {{"wifiConnected", true}, {"wifiSsid", c->ssid}, {"wifiLocalIp", c->localIp.value_or("")}};
}

std::string WifiStatus::description() const
{
    const auto* c = connected();
    if (c == nullptr) {
        return "WifiStatus(disconnected)";
    }
    return "WifiStatus(connected: " + c->ssid + ", localIp: " + c->localIp.value_or("unknown") + ")";
}

WifiStatusEvent::WifiStatusEvent(bool connected, const std::optional<std::string>& ssid,
                                 const std::optional<std::string>& localIp)
    : status(WifiStatus::fromStoreFields(connected, ssid, localIp).value_or(WifiStatus::disconnected()))
{
}

WifiStatusEvent WifiStatusEvent::fromValues(const MessageDictionary& values)
{
    auto error = stringValue(values, "error");
    if (error && error->empty()) {
        error.reset();
    }
    return WifiStatusEvent(WifiStatus::fromValues(values).value_or(WifiStatus::disconnected()), std::move(error));
}

MessageDictionary WifiStatusEvent::values() const
{
    auto out = status.values();
    out["type"] = "wifi_status_change";
    putIfNotNil(out, "error", error);
    return out;
}

std::string WifiStatusEvent::description() const
{
    return "WifiStatusEvent(" + status.description() + ")";
}

} // namespace vorlen
