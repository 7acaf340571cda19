#pragma once

#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/types/HotspotStatus.hpp"
#include "vorlen/types/WifiStatus.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

enum class GlassesConnectionState { disconnected, scanning, connecting, bonding, connected };

// The upper-case raw value ("DISCONNECTED", ...), also the description.
std::string_view rawValue(GlassesConnectionState state);
// The lower-case state text of the outward form ("disconnected", ...).
std::string_view stateText(GlassesConnectionState state);
std::optional<GlassesConnectionState> glassesConnectionStateFromRawValue(std::string_view text);
// Lenient: trimmed and upper-cased first; absent for an absent, blank or unknown text.
std::optional<GlassesConnectionState> glassesConnectionStateFromValue(const std::optional<std::string>& text);
// The lenient reading, disconnected when it gives nothing.
GlassesConnectionState glassesConnectionState(const std::optional<std::string>& text);
inline bool isConnected(GlassesConnectionState state)
{
    return state == GlassesConnectionState::connected;
}
bool isBusy(GlassesConnectionState state);
// {"state": "connected", "fullyBooted": flag} when connected or either flag is set, else {"state": state text}.
MessageDictionary statusValues(GlassesConnectionState state, bool connected, bool fullyBooted);

// A partial set of glasses status entries under the "glasses" category's keys; every member is optional.
class GlassesStatusUpdate {
public:
    GlassesStatusUpdate();
    explicit GlassesStatusUpdate(MessageDictionary values);

    const MessageDictionary& values() const { return values_; }
    MessageDictionary dictionary() const;
    // The text form of values, with the hotspot password redacted.
    std::string description() const;

    std::optional<bool> fullyBooted() const { return flag("fullyBooted"); }
    std::optional<bool> connected() const { return flag("connected"); }
    std::optional<bool> micEnabled() const { return flag("micEnabled"); }
    std::optional<bool> voiceActivityDetectionEnabled() const { return flag("voiceActivityDetectionEnabled"); }
    std::optional<GlassesConnectionState> connectionState() const;
    std::optional<bool> bluetoothClassicConnected() const { return flag("bluetoothClassicConnected"); }
    std::optional<bool> bluetoothClassicProfilesConnected() const { return flag("bluetoothClassicProfilesConnected"); }
    std::optional<bool> bluetoothAudioRouted() const { return flag("bluetoothAudioRouted"); }
    std::optional<std::int64_t> signalStrength() const { return number("signalStrength"); }
    std::optional<std::int64_t> signalStrengthUpdatedAt() const { return number("signalStrengthUpdatedAt"); }
    std::optional<std::string> deviceModel() const { return text("deviceModel"); }
    std::optional<std::string> androidVersion() const { return text("androidVersion"); }
    std::optional<std::string> firmwareVersion() const { return text("firmwareVersion"); }
    std::optional<std::string> besFirmwareVersion() const { return text("besFirmwareVersion"); }
    std::optional<std::string> mtkFirmwareVersion() const { return text("mtkFirmwareVersion"); }
    std::optional<std::string> bluetoothMacAddress() const { return text("bluetoothMacAddress"); }
    std::optional<std::string> wifiMacAddress() const { return text("wifiMacAddress"); }
    std::optional<std::string> leftMacAddress() const { return text("leftMacAddress"); }
    std::optional<std::string> rightMacAddress() const { return text("rightMacAddress"); }
    std::optional<std::string> macAddress() const { return text("macAddress"); }
    std::optional<std::string> buildNumber() const { return text("buildNumber"); }
    std::optional<std::string> otaVersionUrl() const { return text("otaVersionUrl"); }
    std::optional<std::string> appVersion() const { return text("appVersion"); }
    std::optional<std::string> packageName() const { return text("packageName"); }
    std::optional<std::int64_t> hotspotOtaVersion() const { return number("hotspotOtaVersion"); }
    std::optional<std::string> bluetoothName() const { return text("bluetoothName"); }
    std::optional<std::string> serialNumber() const { return text("serialNumber"); }
    std::optional<std::string> style() const { return text("style"); }
    std::optional<std::string> color() const { return text("color"); }
    std::optional<WifiStatus> wifi() const;
    std::optional<HotspotStatus> hotspot() const;
    std::optional<std::int64_t> batteryLevel() const { return number("batteryLevel"); }
    std::optional<bool> charging() const { return flag("charging"); }
    std::optional<std::int64_t> caseBatteryLevel() const { return number("caseBatteryLevel"); }
    std::optional<bool> caseCharging() const { return flag("caseCharging"); }
    std::optional<bool> caseOpen() const { return flag("caseOpen"); }
    std::optional<bool> caseRemoved() const { return flag("caseRemoved"); }
    std::optional<bool> headUp() const { return flag("headUp"); }
    std::optional<bool> controllerConnected() const { return flag("controllerConnected"); }
    std::optional<bool> controllerFullyBooted() const { return flag("controllerFullyBooted"); }
    std::optional<std::string> controllerMacAddress() const { return text("controllerMacAddress"); }
    std::optional<std::int64_t> controllerBatteryLevel() const { return number("controllerBatteryLevel"); }
    std::optional<std::int64_t> controllerSignalStrength() const { return number("controllerSignalStrength"); }
    std::optional<std::int64_t> ringSignalStrength() const { return number("ringSignalStrength"); }
    std::optional<MessageDictionary> pairingState() const;
    std::optional<MessageDictionary> audioSetup() const;

private:
    std::optional<bool> flag(std::string_view key) const { return optionalBoolValue(values_, key); }
    std::optional<std::int64_t> number(std::string_view key) const { return optionalIntValue(values_, key); }
    std::optional<std::string> text(std::string_view key) const { return optionalStringValue(values_, key); }

    JsonValue values_;
};

// Typed read-only view over the "glasses" category (flat camelCase keys); every member has a fixed default.
class GlassesStatus {
public:
    GlassesStatus();
    explicit GlassesStatus(MessageDictionary values);

    const MessageDictionary& values() const { return values_; }

    // The outward form: the flat connection, Wi-Fi and hotspot keys become "connection", "wifi" and "hotspot".
    static MessageDictionary dictionaryFrom(const MessageDictionary& values);
    static MessageDictionary updateDictionaryFrom(const MessageDictionary& update);
    MessageDictionary dictionary() const;

    GlassesStatus applying(const GlassesStatusUpdate& update) const;
    GlassesStatus withBattery(std::int64_t level, bool charging) const;
    GlassesStatus withWifi(const WifiStatus& wifi) const;
    GlassesStatus withHotspot(const HotspotStatus& hotspot) const;
    // Clears connection, battery, Wi-Fi, hotspot and signal; identity, versions and the rest stay.
    GlassesStatus disconnected() const;
    static GlassesStatusUpdate disconnectionUpdate();

    // The text form of values, with the hotspot password redacted.
    std::string description() const;

    bool fullyBooted() const { return flag("fullyBooted", false); }
    bool connected() const { return flag("connected", false); }
    bool micEnabled() const { return flag("micEnabled", false); }
    bool voiceActivityDetectionEnabled() const;
    GlassesConnectionState connectionState() const;
    bool bluetoothClassicConnected() const { return flag("bluetoothClassicConnected", false); }
    bool bluetoothClassicProfilesConnected() const { return flag("bluetoothClassicProfilesConnected", false); }
    bool bluetoothAudioRouted() const { return flag("bluetoothAudioRouted", false); }
    std::int64_t signalStrength() const { return number("signalStrength", -1); }
    std::int64_t signalStrengthUpdatedAt() const { return number("signalStrengthUpdatedAt", 0); }
    std::string deviceModel() const { return text("deviceModel"); }
    std::string androidVersion() const { return text("androidVersion"); }
    std::string firmwareVersion() const { return text("firmwareVersion"); }
    std::string besFirmwareVersion() const { return text("besFirmwareVersion"); }
    std::string mtkFirmwareVersion() const { return text("mtkFirmwareVersion"); }
    std::string bluetoothMacAddress() const { return text("bluetoothMacAddress"); }
    std::string wifiMacAddress() const { return text("wifiMacAddress"); }
    std::string leftMacAddress() const { return text("leftMacAddress"); }
    std::string rightMacAddress() const { return text("rightMacAddress"); }
    std::string macAddress() const { return text("macAddress"); }
    std::string buildNumber() const { return text("buildNumber"); }
    std::string otaVersionUrl() const { return text("otaVersionUrl"); }
    std::string appVersion() const { return text("appVersion"); }
    std::string packageName() const { return text("packageName"); }
    std::int64_t hotspotOtaVersion() const { return number("hotspotOtaVersion", 0); }
    std::string bluetoothName() const { return text("bluetoothName"); }
    std::string serialNumber() const { return text("serialNumber"); }
    std::string style() const { return text("style"); }
    std::string color() const { return text("color"); }
    WifiStatus wifi() const;
    HotspotStatus hotspot() const;
    std::int64_t batteryLevel() const { return number("batteryLevel", -1); }
    bool charging() const { return flag("charging", false); }
    std::int64_t caseBatteryLevel() const { return number("caseBatteryLevel", -1); }
    bool caseCharging() const { return flag("caseCharging", false); }
    bool caseOpen() const { return flag("caseOpen", true); }
    bool caseRemoved() const { return flag("caseRemoved", true); }
    bool headUp() const { return flag("headUp", false); }
    bool controllerConnected() const { return flag("controllerConnected", false); }
    bool controllerFullyBooted() const { return flag("controllerFullyBooted", false); }
    std::string controllerMacAddress() const { return text("controllerMacAddress"); }
    std::int64_t controllerBatteryLevel() const { return number("controllerBatteryLevel", -1); }
    std::int64_t controllerSignalStrength() const { return number("controllerSignalStrength", -1); }
    std::int64_t ringSignalStrength() const { return number("ringSignalStrength", -1); }
    std::optional<MessageDictionary> pairingState() const;
    std::optional<MessageDictionary> audioSetup() const;

private:
    bool flag(std::string_view key, bool fallback) const { return boolValue(values_, key).value_or(fallback); }
    std::int64_t number(std::string_view key, std::int64_t fallback) const
    {
        return intValue(dictionaryEntry(values_, key)).value_or(fallback);
    }
    std::string text(std::string_view key) const { return stringValue(values_, key).value_or(""); }

    JsonValue values_;
};

// The text form of a status dictionary with "hotspotPassword" (and a nested hotspot's "password") redacted.
std::string redactedStatusDescription(const MessageDictionary& values);

} // namespace vorlen
