/*
 * Turns the optional runtime states of the glasses and the phone into the short texts and yes/no
 * answers that screens show. Most functions are pure and accept an absent state, answering with a
 * fixed text; the elapsed time also reads the clock, and the hotspot password reads the stored
 * defaults. Overloads are layered: the one taking the picked model falls back on the one taking
 * the phone, which falls back on the one taking the glasses alone. Device names go through
 * deviceName, so that comparisons and labels agree on one spelling.
 */
#include "core/StatusLabels.hpp"

#include "core/GlassesPredicates.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/types/DeviceTypes.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace vorlen::example {

std::string deviceName(const Device& device)
{
    const auto& name = device.name();
    // The empty test is needed because all_of is true for an empty range. A G1 named "42" becomes
    // "Even G1_42"; the same name on another model stays "42".
    const bool pairId =
        !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (device.model() == DeviceModel::g1 && pairId)
        return "Even G1_" + name;
    return name;
}

std::string sentenceWithReason(const std::string& sentence, const std::string& reason)
{
    // In UTF-8 these marks take several bytes, so they are matched as strings and not through
    // back().
    static const std::string ellipsis = "\u2026";
    static const std::string closingQuote = "\u201D";
    std::string_view end(reason);
    // Steps back over closing brackets, quotes and spaces to find what the reason really ends
    // with. Only the view shrinks; the reason is still printed whole.
    while (!end.empty()) {
        const char last = end.back();
        if (last == ' ' || last == ')' || last == ']' || last == '"' || last == '\'')
            end.remove_suffix(1);
        else if (end.ends_with(closingQuote))
            end.remove_suffix(closingQuote.size());
        else
            break;
    }
    // A reason that ends its own sentence gets no second full stop. "Failed" with "timeout" gives
    // "Failed (timeout)."; with "Try again?" it gives "Failed (Try again?)". An empty reason
    // counts as not stopped.
    const bool stopped =
        !end.empty() && (end.back() == '.' || end.back() == '?' || end.back() == '!' || end.ends_with(ellipsis));
    return sentence + " (" + reason + ")" + (stopped ? "" : ".");
}

bool glassesInHandLackCamera(const OptionalGlasses& glasses, const OptionalPhone& phone)
{
    // Connected glasses decide alone, whatever the phone has saved. Without them the saved
    // default's model decides, and with neither the answer is false, as nothing is known to lack a
    // camera.
    if (isGlassesConnected(glasses))
        return lacksCameraGlassesFeatures(glasses);
    return phone && phone->defaultDevice && phone->defaultDevice->model() != DeviceModel::vorlenLive;
}

bool noGlassesPaired(const OptionalGlasses& glasses, const OptionalPhone& phone)
{
    // Before the phone's state is known, saved glasses may be about to be reported: nothing is known to be unpaired.
    return !isGlassesConnected(glasses) && phone && !phone->defaultDevice;
}

bool glassesInHandLackCamera(const OptionalGlasses& glasses, const OptionalPhone& phone, DeviceModel picked)
{
    // The picked model counts only while there are neither connected glasses nor a saved default.
    if (isGlassesConnected(glasses) || (phone && phone->defaultDevice))
        return glassesInHandLackCamera(glasses, phone);
    return picked != DeviceModel::vorlenLive;
}

std::string connectionLabel(const OptionalGlasses& state)
{
    if (!state)
        return "WAITING";
    return std::string(rawValue(state->connection()));
}

std::string connectionLabel(const OptionalGlasses& state, const OptionalPhone& phone)
{
    // Once connected, or without any state, the phone's search has nothing to add.
    if (!state || state->connected())
        return connectionLabel(state);
    const auto connection = state->connection();
    // Only these two link states are reinterpreted below; any other, such as bonding, is shown as
    // the glasses report it.
    if (connection != GlassesConnectionState::disconnected && connection != GlassesConnectionState::scanning)
        return connectionLabel(state);
    // A reported scan is shown as disconnected unless the phone says it is searching.
    if (!phone || !phone->searching)
        return std::string(rawValue(GlassesConnectionState::disconnected));
    // A search with a default saved is shown as connecting to it, and one without as scanning.
    return std::string(
        rawValue(phone->defaultDevice ? GlassesConnectionState::connecting : GlassesConnectionState::scanning));
}

bool glassesLinkUnderWay(const OptionalGlasses& state, const OptionalPhone& phone)
{
    if (!state || state->connected())
        return false;
    // Goes by the label rather than the raw link state, so a search for the saved default also
    // counts as under way, while a search without a default does not.
    const auto link = connectionLabel(state, phone);
    return link == rawValue(GlassesConnectionState::connecting) || link == rawValue(GlassesConnectionState::bonding);
}

std::string deviceLabel(const OptionalGlasses& state)
{
    auto info = connectedGlassesInfo(state);
    if (!info)
        return "Vorlen Live";
    // The names are tried from most to least specific: Bluetooth name, serial number, model, then
    // a fixed text. Empty strings are passed over like absent ones.
    if (info->bluetoothName && !info->bluetoothName->empty())
        return *info->bluetoothName;
    if (info->serialNumber && !info->serialNumber->empty())
        return *info->serialNumber;
    if (info->deviceModel)
        return deviceModelLabel(*info->deviceModel);
    return "Vorlen Live";
}

std::string modelLabel(const OptionalGlasses& state)
{
    auto info = connectedGlassesInfo(state);
    if (!info || !info->deviceModel)
        return "Vorlen Live";
    return deviceModelLabel(*info->deviceModel);
}

namespace {
// Null when glasses are connected or nothing is saved. The pointer leads into the caller's phone
// state, so it must not be kept beyond that state's life or a change of its default.
const Device* savedWhileDisconnected(const OptionalGlasses& state, const OptionalPhone& phone)
{
    if (isGlassesConnected(state) || !phone || !phone->defaultDevice)
        return nullptr;
    return &*phone->defaultDevice;
}
} // namespace

std::string deviceLabel(const OptionalGlasses& state, const OptionalPhone& phone)
{
    // A saved default without a name falls through to the labels below.
    if (const auto* saved = savedWhileDisconnected(state, phone); saved && !saved->name().empty())
        return deviceName(*saved);
    // Connected glasses go by the name the scan listed and the kit connected under, the saved default of their model,
    // not by what they call themselves once connected (a G1 pair's serial, a G2 arm's name) or their model.
    const auto info = connectedGlassesInfo(state);
    // The models must agree, or glasses of one model would be shown under the saved name of
    // another.
    if (info && info->deviceModel && phone && phone->defaultDevice &&
        phone->defaultDevice->model() == *info->deviceModel && !phone->defaultDevice->name().empty())
        return deviceName(*phone->defaultDevice);
    return deviceLabel(state);
}

std::string modelLabel(const OptionalGlasses& state, const OptionalPhone& phone)
{
    if (const auto* saved = savedWhileDisconnected(state, phone))
        return deviceModelLabel(saved->model());
    return modelLabel(state);
}

namespace {
// Neither connected glasses that say who they are nor a saved default.
bool nothingToName(const OptionalGlasses& state, const OptionalPhone& phone)
{
    const auto info = connectedGlassesInfo(state);
    const bool named = info && ((info->bluetoothName && !info->bluetoothName->empty()) ||
                                (info->serialNumber && !info->serialNumber->empty()) || info->deviceModel);
    return !named && !savedWhileDisconnected(state, phone);
}
} // namespace

std::string deviceLabel(const OptionalGlasses& state, const OptionalPhone& phone, DeviceModel picked)
{
    // The picked model stands in only when there is nothing better; otherwise the narrower
    // overload names the glasses.
    return nothingToName(state, phone) ? deviceModelLabel(picked) : deviceLabel(state, phone);
}

std::string modelLabel(const OptionalGlasses& state, const OptionalPhone& phone, DeviceModel picked)
{
    return nothingToName(state, phone) ? deviceModelLabel(picked) : modelLabel(state, phone);
}

std::string discoveredDeviceKey(const Device& device)
{
    return device.id();
}

std::vector<Device> devicesToPick(const std::vector<Device>& devices, const RingStatus& ring,
                                  const std::optional<std::string>& pairedRingName)
{
    // A connected ring that reports no name goes by the paired name. If that is absent too, or no
    // ring is connected, the list is left unfiltered.
    const auto connectedRing = ring.connected ? (ring.name.empty() ? pairedRingName : ring.name) : std::nullopt;
    std::vector<Device> shown;
    // Leaves out just the controller whose name is the connected ring's; glasses of the same name
    // stay, and so does the order. The name is compared in its deviceName form.
    for (const auto& device : devices)
        if (!connectedRing || !ControllerTypes::contains(deviceType(device.model())) ||
            deviceName(device) != *connectedRing)
            shown.push_back(device);
    return shown;
}

bool shouldShowVorlenLiveVersions(const OptionalGlasses& state)
{
    return isVorlenLiveRuntime(state);
}

std::string versionLabel(const std::optional<std::string>& version)
{
    return version.value_or("Unknown");
}

std::string firmwareLabel(const OptionalGlasses& state)
{
    if (!state)
        return "Unknown";
    auto firmware = state->firmware();
    if (!firmware || !firmware->version)
        return "Unknown";
    return *firmware->version;
}

std::string firmwareSubLabel(const OptionalGlasses& state)
{
    if (!state)
        return "not reported";
    auto firmware = state->firmware();
    if (!firmware)
        return "not reported";
    switch (firmware->source) {
    case FirmwareSource::app:
        // An app source without a version says no more than an unknown one, so both read "not
        // reported".
        return firmware->appVersion ? "ASG app " + *firmware->appVersion : "not reported";
    case FirmwareSource::bes:
        return "BES firmware";
    case FirmwareSource::firmware:
        return "reported";
    case FirmwareSource::mtk:
        return "MTK firmware";
    case FirmwareSource::unknown:
        return "not reported";
    }
    return "not reported";
}

std::string firmwareCardLabel(const OptionalGlasses& state, const VorlenLiveVersions& versions)
{
    // The sub-label below tests the same condition, so that the version and the caption naming its
    // origin switch together. Change both or neither.
    if (shouldShowVorlenLiveVersions(state) && versions.appVersion)
        return *versions.appVersion;
    return firmwareLabel(state);
}

std::string firmwareCardSubLabel(const OptionalGlasses& state, const VorlenLiveVersions& versions)
{
    if (shouldShowVorlenLiveVersions(state) && versions.appVersion)
        return "ASG client";
    return firmwareSubLabel(state);
}

std::optional<std::int64_t> batteryLevel(const OptionalGlasses& state)
{
    if (!isGlassesConnected(state))
        return std::nullopt;
    auto battery = state->battery();
    // A negative level counts as unknown, while 0 is a real reading. With the cap below, -1 gives
    // nothing, 0 gives 0 and 104 gives 100.
    if (!battery || !battery->level || *battery->level < 0)
        return std::nullopt;
    return std::min<std::int64_t>(*battery->level, 100);
}

std::string batteryLabel(const OptionalGlasses& state)
{
    if (auto level = batteryLevel(state)) {
        std::string text = std::to_string(*level) + "%";
        // Both dereferences rely on batteryLevel having returned a value, which it does only after
        // finding a state and a battery.
        if (state->battery()->charging)
            text += " charging";
        return text;
    }
    // Without a level, a link that is down is told apart from a status still to come; an absent
    // state counts as the latter.
    if (state && (!state->connected() || state->connection() == GlassesConnectionState::disconnected))
        return "Not connected";
    return "Waiting for status";
}

std::string wifiLabel(const OptionalGlasses& state)
{
    if (!state || !state->connected())
        return "Unknown";
    auto wifi = state->wifi();
    if (wifi && wifi->connected())
        return wifi->connected()->ssid;
    return "Not connected";
}

std::string hotspotLabel(const OptionalGlasses& state, bool fallbackEnabled)
{
    if (auto hotspot = enabledHotspotStatus(state))
        return hotspot->ssid + " \u00B7 " + hotspot->localIp;
    // The fallback matters only before any state has arrived; once there is one, a hotspot that is
    // not enabled reads "disabled" whatever the flag says.
    if (!state && fallbackEnabled)
        return "waiting for SSID";
    return "disabled";
}

std::string rssiLabel(const OptionalGlasses& state)
{
    if (!state)
        return "Unknown";
    auto signal = state->signal();
    if (signal && signal->strengthDbm)
        return std::to_string(*signal->strengthDbm) + " dBm";
    return "Unknown";
}

std::string rssiUpdatedLabel(const OptionalGlasses& state)
{
    if (state) {
        auto signal = state->signal();
        // A time of zero or less counts as never updated.
        if (signal && signal->updatedAt && *signal->updatedAt > 0)
            return "updated " + exampleEventTime(*signal->updatedAt);
        // Only the camera glasses' link has its strength read: the others' is unknown, not none, as their scan shows.
        if (lacksCameraGlassesFeatures(state) && !(signal && signal->strengthDbm))
            return "not read while connected";
    }
    return "signal";
}

std::optional<ScanSignal> scanSignalInPlaceOfLink(const OptionalGlasses& glasses, const OptionalPhone& phone,
                                                  const std::vector<ScanSignal>& scanned)
{
    if (!lacksCameraGlassesFeatures(glasses))
        return std::nullopt;
    // A strength read over the link is preferred, so the scan is used only where the link gives
    // none.
    if (const auto signal = glasses->signal(); signal && signal->strengthDbm)
        return std::nullopt;
    const auto info = connectedGlassesInfo(glasses);
    if (!info || !info->deviceModel)
        return std::nullopt;
    // The phone-aware label is needed here: it prefers the saved name the scan listed, where the
    // glasses' own serial or name might match no entry.
    const auto name = deviceLabel(glasses, phone);
    // Model and name must both match, as a name alone could belong to another model. The first
    // match wins.
    const auto it = std::find_if(scanned.begin(), scanned.end(), [&](const ScanSignal& signal) {
        return signal.model == *info->deviceModel && signal.name == name;
    });
    return it == scanned.end() ? std::nullopt : std::optional(*it);
}

std::string rssiLabel(const OptionalGlasses& state, const std::optional<ScanSignal>& scanned)
{
    // A scanned reading, when given, takes the place of the link's; rssiUpdatedLabel makes the
    // same choice, so value and caption speak of the same reading when both get the same argument.
    return scanned ? std::to_string(scanned->rssi) + " dBm" : rssiLabel(state);
}

std::string rssiUpdatedLabel(const OptionalGlasses& state, const std::optional<ScanSignal>& scanned)
{
    return scanned ? "from scan " + exampleEventTime(scanned->atWallMillis) : rssiUpdatedLabel(state);
}

std::string bluetoothSearchLabel(const OptionalPhone& state)
{
    return state && state->searching ? "Scanning" : "Idle";
}

std::string savedConnectionTargetName(const OptionalPhone& state)
{
    if (!state || !state->defaultDevice)
        return "Saved glasses";
    return deviceName(*state->defaultDevice);
}

std::string savedConnectionTargetDetail(const OptionalPhone& state)
{
    std::string model = state && state->defaultDevice ? std::string(deviceType(state->defaultDevice->model()))
                                                      : std::string("Saved model");
    return model + " \u00B7 vorlenBluetoothSdk.connectDefault()";
}

std::vector<WifiScanResult> wifiScanResults(const OptionalPhone& state)
{
    return state ? state->wifiScanResults : std::vector<WifiScanResult>{};
}

bool hasSavedConnectionTarget(const OptionalPhone& state)
{
    return state && state->defaultDevice.has_value();
}

std::string durationLabel(std::int64_t seconds)
{
    // Negative durations show as zero. Hours are not wrapped into days: 3725 gives "01:02:05" and
    // 360000 gives "100:00:00".
    std::int64_t s = std::max<std::int64_t>(seconds, 0);
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>((s % 3600) / 60), static_cast<long long>(s % 60));
    return text;
}

std::string elapsedText(const std::optional<std::int64_t>& startedAtWallMillis)
{
    if (!startedAtWallMillis)
        return "00:00:00";
    std::int64_t millis = Clock::wallMillis() - *startedAtWallMillis;
    // A start later than the current wall clock, as after the clock was set back, shows zero. Part
    // seconds are dropped: 1999 ms shows as one second.
    return durationLabel(millis <= 0 ? 0 : millis / 1000);
}

std::string defaultHotspotPasswordSetting(const Defaults& defaults)
{
    auto value = defaults.string(defaultHotspotPasswordKey);
    // An empty stored password counts as none, so the built-in one is used.
    if (!value || value->empty())
        return builtInDefaultHotspotPassword;
    return *value;
}

const std::string& vorlenLiveDefaultHotspotPassword()
{
    static std::once_flag once;
    static std::string value;
    // Read once, on the first call; concurrent first callers wait for it. A setting changed later
    // is not seen through this function until the process restarts, which lets it return a
    // reference to a string that no longer changes.
    std::call_once(once, [] { value = defaultHotspotPasswordSetting(Defaults::standard()); });
    return value;
}

} // namespace vorlen::example
