#include "vorlen/types/GlassesStatus.hpp"

#include <nlohmann/json.hpp>

#include "vorlen/types/DescriptionText.hpp"
#include "vorlen/types/MicPcmEvent.hpp"
#include "vorlen/types/PhotoResponse.hpp"
#include "vorlen/types/UnicodeText.hpp"

#include <array>

namespace vorlen {

namespace {

struct StateEntry {
    GlassesConnectionState state;
    std::string_view raw;
    std::string_view text;
};

constexpr std::array<StateEntry, 5> states{{
    {GlassesConnectionState::disconnected, "DISCONNECTED", "disconnected"},
    {GlassesConnectionState::scanning, "SCANNING", "scanning"},
    {GlassesConnectionState::connecting, "CONNECTING", "connecting"},
    {GlassesConnectionState::bonding, "BONDING", "bonding"},
    {GlassesConnectionState::connected, "CONNECTED", "connected"},
}};

constexpr std::array<std::string_view, 3> connectionKeys{"connected", "fullyBooted", "connectionState"};
constexpr std::array<std::string_view, 3> wifiKeys{"wifiConnected", "wifiSsid", "wifiLocalIp"};
constexpr std::array<std::string_view, 4> hotspotKeys{"hotspotEnabled", "hotspotSsid", "hotspotPassword",
                                                      "hotspotGatewayIp"};

template <std::size_t N> DictionaryKeys keysOf(const std::array<std::string_view, N>& keys)
{
    return DictionaryKeys(std::vector<std::string_view>(keys.begin(), keys.end()));
}

template <std::size_t N> void eraseKeys(MessageDictionary& dictionary, const std::array<std::string_view, N>& keys)
{
    for (const auto key : keys) {
        dictionary.erase(std::string(key));
    }
}

void eraseHotspotKeys(MessageDictionary& dictionary)
{
    eraseKeys(dictionary, hotspotKeys);
    dictionary.erase("hotspotFrequency");
}

MessageDictionary connectionValues(const MessageDictionary& values)
{
    return statusValues(glassesConnectionState(stringValue(values, "connectionState")),
                        boolValue(values, "connected").value_or(false),
                        boolValue(values, "fullyBooted").value_or(false));
}

MessageDictionary asObject(const MessageDictionary& values)
{
    return values.is_object() ? values : MessageDictionary::object();
}

} // namespace

std::string_view rawValue(GlassesConnectionState state)
{
    return states[static_cast<std::size_t>(state)].raw;
}
std::string_view stateText(GlassesConnectionState state)
{
    return states[static_cast<std::size_t>(state)].text;
}

std::optional<GlassesConnectionState> glassesConnectionStateFromRawValue(std::string_view text)
{
    for (const auto& entry : states) {
        if (entry.raw == text) {
            return entry.state;
        }
    }
    return std::nullopt;
}

std::optional<GlassesConnectionState> glassesConnectionStateFromValue(const std::optional<std::string>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const auto normalized = unicode::uppercased(unicode::trimmed(*text));
    if (normalized.empty()) {
        return std::nullopt;
    }
    return glassesConnectionStateFromRawValue(normalized);
}

GlassesConnectionState glassesConnectionState(const std::optional<std::string>& text)
{
    return glassesConnectionStateFromValue(text).value_or(GlassesConnectionState::disconnected);
}

bool isBusy(GlassesConnectionState state)
{
    return state == GlassesConnectionState::scanning || state == GlassesConnectionState::connecting ||
           state == GlassesConnectionState::bonding;
}

MessageDictionary statusValues(GlassesConnectionState state, bool connected, bool fullyBooted)
{
    if (state == GlassesConnectionState::connected || connected || fullyBooted) {
        return {{"state", "connected"}, {"fullyBooted", fullyBooted}};
    }
    return {{"state", std::string(stateText(state))}};
}

std::string redactedStatusDescription(const MessageDictionary& values)
{
    // Status dictionaries reach logs and the console; the hotspot password must not.
    auto shown = asObject(values);
    if (shown.contains("hotspotPassword")) {
        shown["hotspotPassword"] = "<redacted>";
    }
    if (auto it = shown.find("hotspot"); it != shown.end() && it->is_object() && it->contains("password")) {
        (*it)["password"] = "<redacted>";
    }
    return describeDictionary(shown);
}

// Update

std::optional<GlassesConnectionState> GlassesStatusUpdate::connectionState() const
{
    return glassesConnectionStateFromValue(optionalStringValue(values_.get(), "connectionState"));
}

std::optional<WifiStatus> GlassesStatusUpdate::wifi() const
{
    if (const auto nested = dictionaryValue(values_.get(), "wifi")) {
        return WifiStatus::fromValues(*nested);
    }
    if (hasAnyKey(values_.get(), keysOf(wifiKeys))) {
        return WifiStatus::fromStoreValues(values_.get());
    }
    return std::nullopt;
}

std::optional<HotspotStatus> GlassesStatusUpdate::hotspot() const
{
    if (const auto nested = dictionaryValue(values_.get(), "hotspot")) {
        return HotspotStatus::fromValues(*nested);
    }
    if (hasAnyKey(values_.get(), keysOf(hotspotKeys))) {
        return HotspotStatus::fromStoreValues(values_.get());
    }
    return std::nullopt;
}

std::optional<MessageDictionary> GlassesStatusUpdate::pairingState() const
{
    return dictionaryValue(values_.get(), "pairingState");
}

std::optional<MessageDictionary> GlassesStatusUpdate::audioSetup() const
{
    return dictionaryValue(values_.get(), "audioSetup");
}

MessageDictionary GlassesStatusUpdate::dictionary() const
{
    return GlassesStatus::updateDictionaryFrom(values_.get());
}

std::string GlassesStatusUpdate::description() const
{
    return redactedStatusDescription(values_.get());
}

// View

bool GlassesStatus::voiceActivityDetectionEnabled() const
{
    return flag("voiceActivityDetectionEnabled", defaultVoiceActivityDetectionEnabled);
}

GlassesConnectionState GlassesStatus::connectionState() const
{
    return glassesConnectionState(stringValue(values_.get(), "connectionState"));
}

WifiStatus GlassesStatus::wifi() const
{
    return WifiStatus::fromStoreValues(values_.get()).value_or(WifiStatus::disconnected());
}

HotspotStatus GlassesStatus::hotspot() const
{
    return HotspotStatus::fromStoreValues(values_.get()).value_or(HotspotStatus::disabled());
}

std::optional<MessageDictionary> GlassesStatus::pairingState() const
{
    return dictionaryValue(values_.get(), "pairingState");
}
std::optional<MessageDictionary> GlassesStatus::audioSetup() const
{
    return dictionaryValue(values_.get(), "audioSetup");
}

MessageDictionary GlassesStatus::dictionaryFrom(const MessageDictionary& values)
{
    auto out = asObject(values);
    out["connection"] = connectionValues(values);
    eraseKeys(out, connectionKeys);
    out["wifi"] = WifiStatus::fromStoreValues(values).value_or(WifiStatus::disconnected()).values();
    out["hotspot"] = HotspotStatus::fromStoreValues(values).value_or(HotspotStatus::disabled()).values();
    eraseKeys(out, wifiKeys);
    eraseHotspotKeys(out);
    return out;
}

MessageDictionary GlassesStatus::updateDictionaryFrom(const MessageDictionary& update)
{
    auto out = asObject(update);

    if (hasAnyKey(update, {"connection", "connected", "fullyBooted", "connectionState"})) {
        if (const auto nested = dictionaryValue(update, "connection")) {
            out["connection"] = *nested;
        } else {
            out["connection"] = connectionValues(update);
        }
        eraseKeys(out, connectionKeys);
    }

    if (hasAnyKey(update, {"wifi", "wifiConnected", "wifiSsid", "wifiLocalIp"})) {
        std::optional<WifiStatus> status;
        if (const auto nested = dictionaryValue(update, "wifi")) {
            status = WifiStatus::fromValues(*nested);
        }
        if (!status) {
            status = WifiStatus::fromStoreValues(update);
        }
        if (status) {
            out["wifi"] = status->values();
        }
        eraseKeys(out, wifiKeys);
    }

    if (hasAnyKey(update, "hotspot")) {
        if (const auto nested = dictionaryValue(update, "hotspot")) {
            if (const auto status = HotspotStatus::fromValues(*nested)) {
                out["hotspot"] = status->values();
            }
        }
    } else if (hasAnyKey(update, keysOf(hotspotKeys))) {
        if (const auto status = HotspotStatus::fromStoreValues(update)) {
            out["hotspot"] = status->values();
        }
        eraseHotspotKeys(out);
    }
    return out;
}

GlassesStatus GlassesStatus::applying(const GlassesStatusUpdate& update) const
{
    auto merged = asObject(values_.get());
    if (update.values().is_object()) {
        for (const auto& [key, value] : update.values().items()) {
            merged[key] = value;
        }
    }
    return GlassesStatus(std::move(merged));
}

GlassesStatus GlassesStatus::withBattery(std::int64_t level, bool charging) const
{
    return applying(GlassesStatusUpdate({{"batteryLevel", level}, {"charging", charging}}));
}

GlassesStatus GlassesStatus::withWifi(const WifiStatus& wifi) const
{
    return applying(GlassesStatusUpdate(wifi.storeValues()));
}

GlassesStatus GlassesStatus::withHotspot(const HotspotStatus& hotspot) const
{
    return applying(GlassesStatusUpdate(hotspot.storeValues()));
}

GlassesStatusUpdate GlassesStatus::disconnectionUpdate()
{
    return GlassesStatusUpdate({
        {"connected", false},
        {"connectionState", "DISCONNECTED"},
        {"fullyBooted", false},
        {"batteryLevel", -1},
        {"charging", false},
        {"hotspotEnabled", false},
        {"hotspotGatewayIp", ""},
        {"hotspotPassword", ""},
        {"hotspotSsid", ""},
        {"wifiConnected", false},
        {"wifiSsid", ""},
        {"wifiLocalIp", ""},
        {"signalStrength", -1},
        {"signalStrengthUpdatedAt", 0},
        {"g2MissingArm", nullptr},
        // The idle audio-link setup state in its map form.
        {"audioSetup", {{"state", "idle"}}},
    });
}

GlassesStatus GlassesStatus::disconnected() const
{
    return applying(disconnectionUpdate());
}

std::string GlassesStatus::description() const
{
    return redactedStatusDescription(values_.get());
}

GlassesStatusUpdate::GlassesStatusUpdate() : GlassesStatusUpdate(MessageDictionary::object()) {}

GlassesStatusUpdate::GlassesStatusUpdate(MessageDictionary values) : values_(std::move(values)) {}

GlassesStatus::GlassesStatus() : GlassesStatus(MessageDictionary::object()) {}

GlassesStatus::GlassesStatus(MessageDictionary values) : values_(std::move(values)) {}

MessageDictionary GlassesStatus::dictionary() const
{
    return dictionaryFrom(values_.get());
}

} // namespace vorlen
