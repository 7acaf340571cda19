#pragma once

#include "core/ExampleEvent.hpp"
#include "core/StatusLabels.hpp"
#include "vorlen/types/TouchGesture.hpp"
#include "vorlen/types/VorlenBluetoothState.hpp"
#include "vorlen/types/WifiScanResult.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::example {

// ---- Wi-Fi card

// How many scan results the collapsed card lists.
inline constexpr std::size_t wifiCollapsedNetworkLimit = 3;

// The scan results in the kit's order without the network the glasses are on; nothing else is dropped or sorted.
std::vector<WifiScanResult> allWifiScanResults(const OptionalGlasses& glasses, const OptionalPhone& phone);

// What the card lists of the results.
struct WifiListView {
    std::vector<WifiScanResult> visible;
    bool moreAvailable = false;
    std::size_t hiddenCount = 0;
};
WifiListView wifiListView(const std::vector<WifiScanResult>& all, bool expanded);
std::string wifiSubtitle(std::size_t networks);
std::string wifiShowMoreCaption(bool expanded, std::size_t hiddenCount);
// A scan row's first line ("Unknown" for an empty name) and second line ("secured · -52").
std::string wifiScanRowName(const WifiScanResult& result);
std::string wifiScanRowSub(const WifiScanResult& result);

// ---- Hotspot and Wi-Fi debugging cards

std::string hotspotSubtitle(const OptionalGlasses& glasses, bool connected, bool hotspotEnabled);
// The gallery URL line; the given URL, or the hint to enable the hotspot. `available`: whether these glasses have a
// hotspot at all (only the camera glasses do); without one there is nothing to enable.
std::string galleryUrlLine(const std::optional<std::string>& url, bool available = true);
// "Join Wi-Fi <ssid> · password <password>"; shown only while the glasses report an enabled hotspot.
std::string galleryJoinLine(const OptionalGlasses& glasses, const std::string& password);
// `available`: whether these glasses have wireless debugging at all (only the camera glasses do).
// `wifiAdb` is none while the connected glasses' state is not known (they never report it).
std::string wifiAdbStatusText(bool connected, std::optional<bool> wifiAdb, bool available);
// Why the chips are off before any tap; empty where they can switch. `nothingPaired`: no glasses are in hand, only
// the model picked to scan for.
std::string wifiAdbUnavailableReason(bool glassesLackIt, bool kitProvidesIt, bool nothingPaired = false);
// Why a control only the camera glasses have is off: the glasses in hand lack `feature`, or, with no glasses paired,
// the model picked does; `need` is what needs the camera glasses ("the LED controls need").
std::string cameraGlassesOnlyNote(bool nothingPaired, std::string_view feature, std::string_view need);
// The two titles under which a Wi-Fi debugging switch runs.
bool isWifiAdbBusy(const std::optional<std::string>& activeAction);

// ---- Microphone card

struct MicrophoneView {
    bool glassesConnected = false;
    bool glassesLackMicrophone = false;
    // The glasses that lack a microphone are only the model picked to scan for.
    bool nothingPaired = false;
    bool micRecording = false;
    bool micPlaying = false;
    std::int64_t pcmBytes = 0;
    std::optional<std::int64_t> lastMicDurationSeconds;
    std::int64_t lastMicBytes = 0;
};
std::string formatPcmBytes(std::int64_t bytes);
std::string recordingMicrophoneStatusText(const MicrophoneView& mic);
std::string microphoneStatusText(const MicrophoneView& mic);
// Whether the glasses in hand have no microphone: connected, else saved, else of the model picked to scan for.
bool glassesInHandLackMicrophone(const OptionalGlasses& glasses, const OptionalPhone& phone, DeviceModel picked);

// ---- Inputs card

struct InputChipModel {
    std::string id;
    std::string age;
    std::string label;
    friend bool operator==(const InputChipModel&, const InputChipModel&) = default;
};
// The three newest inputs of the event log (newest first) as chips; one placeholder chip when there is none.
std::vector<InputChipModel> recentInputChips(const std::vector<ExampleEvent>& events);
// The card's chips: the recent inputs; without any, while no glasses are connected, one chip that says so instead of
// the placeholder that waits for an input.
std::vector<InputChipModel> inputsCardChips(const std::vector<ExampleEvent>& events, bool glassesConnected);
// The label of an entry that describes an input, or nothing.
std::optional<std::string> inputLabel(std::string_view text);
std::string normalizeInputText(std::string_view text);
std::string beautifyInputPayload(std::string_view payload);
// "Single Tap" for single_tap, and so on.
std::string touchGestureCaption(TouchGesture gesture);

// ---- RGB LED card

const std::vector<std::string>& ledColorOptions();
// "Red" for "red".
std::string ledColorLabel(const std::string& name);

} // namespace vorlen::example
