#include "vorlen/types/HotspotStatus.hpp"

#include <nlohmann/json.hpp>

#include "vorlen/types/UnicodeText.hpp"

namespace vorlen {

using unicode::trimmedNonEmpty;

std::string_view rawValue(HotspotStatus::State state)
{
    return state == HotspotStatus::State::enabled ? "enabled" : "disabled";
}

std::optional<HotspotStatus::State> hotspotStatusStateFromRawValue(std::string_view text)
{
    if (text == "enabled") {
        return HotspotStatus::State::enabled;
    }
    if (text == "disabled") {
        return HotspotStatus::State::disabled;
    }
    return std::nullopt;
}

std::optional<HotspotStatus> HotspotStatus::fromFields(bool enabled, const std::optional<std::string>& ssid,
                                                       const std::optional<std::string>& password,
                                                       const std::optional<std::string>& localIp,
                                                       std::optional<std::int64_t> frequency)
{
    if (!enabled) {
        return disabled();
    }
    auto name = trimmedNonEmpty(ssid);
    auto secret = trimmedNonEmpty(password);
    auto address = trimmedNonEmpty(localIp);
    if (!name || !secret || !address) {
        return std::nullopt;
    }
    if (frequency && *frequency < 1) {
        frequency.reset();
    }
    return HotspotStatus(Enabled{std::move(*name), std::move(*secret), std::move(*address), frequency});
}

std::optional<HotspotStatus> HotspotStatus::fromStoreFields(bool enabled, const std::optional<std::string>& ssid,
                                                            const std::optional<std::string>& password,
                                                            const std::optional<std::string>& localIp,
                                                            std::optional<std::int64_t> frequency)
{
    return fromFields(enabled, ssid, password, localIp, frequency);
}

std::optional<HotspotStatus> HotspotStatus::fromValues(const MessageDictionary& outer)
{
    // Walked in a loop: a peer's deeply nested "hotspot" dictionaries must not exhaust the stack.
    const auto* dictionary = &outer;
    while (const auto* nested = dictionaryEntry(*dictionary, "hotspot")) {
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
    if (lowered == "enabled") {
        return fromFields(true, nonEmptyStringValue(values, "ssid"), nonEmptyStringValue(values, "password"),
                          nonEmptyStringValue(values, "localIp"), intValue(dictionaryEntry(values, "frequency")));
    }
    if (lowered == "disabled") {
        return disabled();
    }
    return std::nullopt;
}

std::optional<HotspotStatus> HotspotStatus::fromStoreValues(const MessageDictionary& values)
{
    const auto enabled = boolValue(values, "hotspotEnabled");
    if (!enabled) {
        return std::nullopt;
    }
    return fromFields(*enabled, nonEmptyStringValue(values, "hotspotSsid"),
                      nonEmptyStringValue(values, "hotspotPassword"), nonEmptyStringValue(values, "hotspotGatewayIp"),
                      intValue(dictionaryEntry(values, "hotspotFrequency")));
}

MessageDictionary HotspotStatus::values() const
{
    const auto* e = enabled();
    if (e == nullptr) {
        return {{"state", "disabled"}};
    }
    MessageDictionary out{{"state", "enabled"}, {"ssid", e->ssid}, {"password", e->password}, {"localIp", e->localIp}};
    putIfNotNil(out, "frequency", e->frequency);
    return out;
}

MessageDictionary HotspotStatus::storeValues() const
{
    const auto* e = enabled();
    if (e == nullptr) {
        return {{"hotspotEnabled", false},
                {"hotspotSsid", ""},
                {"hotspotPassword", ""},
                {"hotspotGatewayIp", ""},
                {"hotspotFrequency", 0}};
    }
    return {{"hotspotEnabled", true},
            {"hotspotSsid", e->ssid},
            {"hotspotPassword", e->password},
            {"hotspotGatewayIp", e->localIp},
            {"hotspotFrequency", e->frequency.value_or(0)}};
}

std::string HotspotStatus::description() const
{
    const auto* e = enabled();
    if (e == nullptr) {
        return "HotspotStatus(disabled)";
    }
    return "HotspotStatus(enabled: " + e->ssid + ", localIp: " + e->localIp + ")";
}

HotspotStatusEvent::HotspotStatusEvent(bool enabled, const std::optional<std::string>& ssid,
                                       const std::optional<std::string>& password,
                                       const std::optional<std::string>& localIp)
    : status(
          HotspotStatus::fromFields(enabled, ssid, password, localIp, std::nullopt).value_or(HotspotStatus::disabled()))
{
}

HotspotStatusEvent HotspotStatusEvent::fromValues(const MessageDictionary& values)
{
    return HotspotStatusEvent(HotspotStatus::fromValues(values).value_or(HotspotStatus::disabled()));
}

MessageDictionary HotspotStatusEvent::values() const
{
    auto out = status.values();
    out["type"] = "hotspot_status_change";
    return out;
}

std::string HotspotStatusEvent::description() const
{
    return "HotspotStatusEvent(" + status.description() + ")";
}

HotspotErrorEvent::HotspotErrorEvent(MessageDictionary values) : values(std::move(values)) {}

HotspotErrorEvent HotspotErrorEvent::fromValues(const MessageDictionary& values)
{
    return HotspotErrorEvent(values);
}

} // namespace vorlen
