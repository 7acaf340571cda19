#pragma once

#include "core/ExampleEvent.hpp"
#include "core/ExampleSdk.hpp"
#include "vorlen/types/Device.hpp"
#include "vorlen/types/VorlenBluetoothState.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlen {
class Defaults;
}

namespace vorlen::example {

using OptionalGlasses = std::optional<GlassesRuntimeState>;
using OptionalPhone = std::optional<PhoneSdkRuntimeState>;

// The name people know a listed or saved device by. A G1 pair is listed under its pair id alone, which its arms
// advertise as "Even G1_<id>_L_..." and "Even G1_<id>_R_...": the pair goes by "Even G1_<id>".
std::string deviceName(const Device& device);
std::string connectionLabel(const OptionalGlasses& state);
// The same for the Device card: glasses not connected read SCANNING while the phone scans and DISCONNECTED otherwise,
// whichever of the two their driver stored, as some drivers store a scan and leave it after it ended, others never.
// A search while glasses are saved is their connect: it reads CONNECTING on every model, as some drivers store it from
// the request on and others only once the glasses are found.
std::string connectionLabel(const OptionalGlasses& state, const OptionalPhone& phone);
// Glasses not connected whose link is being made, by the kit on its own or by a connect: CONNECTING or BONDING above.
bool glassesLinkUnderWay(const OptionalGlasses& state, const OptionalPhone& phone);
std::string deviceLabel(const OptionalGlasses& state);
std::string modelLabel(const OptionalGlasses& state);
// The same, but glasses that are not connected are named after the saved default device when there is one, and
// connected ones after the saved default of their model: the name they were listed and connected under.
std::string deviceLabel(const OptionalGlasses& state, const OptionalPhone& phone);
std::string modelLabel(const OptionalGlasses& state, const OptionalPhone& phone);
// As above, but with neither connected nor saved glasses to name, the model the scan picker is set to.
std::string deviceLabel(const OptionalGlasses& state, const OptionalPhone& phone, DeviceModel picked);
std::string modelLabel(const OptionalGlasses& state, const OptionalPhone& phone, DeviceModel picked);
std::string discoveredDeviceKey(const Device& device);
// The scan's devices still to pick: the connected ring has its own row, as connected glasses have, and leaves the
// list; the ring paired and not connected stays (the Device tab marks it paired).
std::vector<Device> devicesToPick(const std::vector<Device>& devices, const RingStatus& ring,
                                  const std::optional<std::string>& pairedRingName);
bool shouldShowVorlenLiveVersions(const OptionalGlasses& state);
std::string versionLabel(const std::optional<std::string>& version);
std::string firmwareLabel(const OptionalGlasses& state);
std::string firmwareSubLabel(const OptionalGlasses& state);
// The firmware card of the Device tab, from the view model's glasses state and camera-glasses versions.
std::string firmwareCardLabel(const OptionalGlasses& state, const VorlenLiveVersions& versions);
std::string firmwareCardSubLabel(const OptionalGlasses& state, const VorlenLiveVersions& versions);
std::optional<std::int64_t> batteryLevel(const OptionalGlasses& state);
std::string batteryLabel(const OptionalGlasses& state);
std::string wifiLabel(const OptionalGlasses& state);
std::string hotspotLabel(const OptionalGlasses& state, bool fallbackEnabled);
// Connected glasses whose link reports no signal strength (every model but the camera glasses) say so in words.
std::string rssiLabel(const OptionalGlasses& state);
std::string rssiUpdatedLabel(const OptionalGlasses& state);
// The scan's reading of the connected glasses, by the name they were listed and connected under, when their link
// reports none: the phone measured it of their advertisement.
std::optional<ScanSignal> scanSignalInPlaceOfLink(const OptionalGlasses& glasses, const OptionalPhone& phone,
                                                  const std::vector<ScanSignal>& scanned);
// The same labels, with that reading and its time where the link reports none.
std::string rssiLabel(const OptionalGlasses& state, const std::optional<ScanSignal>& scanned);
std::string rssiUpdatedLabel(const OptionalGlasses& state, const std::optional<ScanSignal>& scanned);
std::string bluetoothSearchLabel(const OptionalPhone& state);
std::string savedConnectionTargetName(const OptionalPhone& state);
std::string savedConnectionTargetDetail(const OptionalPhone& state);
std::vector<WifiScanResult> wifiScanResults(const OptionalPhone& state);
bool hasSavedConnectionTarget(const OptionalPhone& state);
// The glasses in hand (the connected ones, else the saved default) are none of the camera glasses. Once the glasses go,
// the saved ones still lack what they lacked; with none in hand nothing is known to lack a camera.
bool glassesInHandLackCamera(const OptionalGlasses& glasses, const OptionalPhone& phone);
// No glasses connected and, as the phone's state says, none saved for the phone to connect to.
bool noGlassesPaired(const OptionalGlasses& glasses, const OptionalPhone& phone);
// As above, but with none in hand the glasses are those of the model the scan picker is set to.
bool glassesInHandLackCamera(const OptionalGlasses& glasses, const OptionalPhone& phone, DeviceModel picked);
// "HH:MM:SS" of whole seconds; negative counts as 0, hours are not wrapped.
std::string durationLabel(std::int64_t seconds);
// Time from `startedAtWallMillis` to now, as durationLabel; "00:00:00" without a start.
std::string elapsedText(const std::optional<std::int64_t>& startedAtWallMillis);

template <typename T> std::vector<T> ifEmpty(const std::vector<T>& list, const std::vector<T>& fallback)
{
    return list.empty() ? fallback : list;
}
inline std::optional<std::string> nonEmpty(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// "<sentence> (<reason>)" and a full stop, which a reason that ends its own sentence (".", "?", "!" or "...", also
// before closing quotes or brackets) already has: a stop is never doubled.
std::string sentenceWithReason(const std::string& sentence, const std::string& reason);

// The camera glasses' default hotspot password: an app setting (key below), "36925814" when not set.
inline constexpr const char* defaultHotspotPasswordKey = "vorlen.example.settings.defaultHotspotPassword";
inline constexpr const char* builtInDefaultHotspotPassword = "36925814";
std::string defaultHotspotPasswordSetting(const Defaults& defaults);
// Read once from the standard store, on first use.
const std::string& vorlenLiveDefaultHotspotPassword();

} // namespace vorlen::example
