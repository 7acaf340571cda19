#pragma once

#include "vorlen/types/Device.hpp"
#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/types/GlassesInputEvents.hpp"
#include "vorlen/types/VorlenBluetoothState.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::example {

struct JoinedWifi {
    std::string ssid;
    std::optional<std::string> localIp;
    friend bool operator==(const JoinedWifi&, const JoinedWifi&) = default;
};

struct EnabledHotspot {
    std::string ssid;
    std::string password;
    std::string localIp;
    friend bool operator==(const EnabledHotspot&, const EnabledHotspot&) = default;
};

bool isGlassesConnected(const std::optional<GlassesRuntimeState>& state);
std::optional<JoinedWifi> connectedWifiStatus(const std::optional<GlassesRuntimeState>& state);
// Connected glasses that are the maker's camera glasses, by model or by a Bluetooth name with "vorlen live".
bool isVorlenLiveRuntime(const std::optional<GlassesRuntimeState>& state);
std::optional<ConnectedGlassesInfo> connectedGlassesInfo(const std::optional<GlassesRuntimeState>& state);
std::optional<EnabledHotspot> enabledHotspotStatus(const std::optional<GlassesRuntimeState>& state);
std::optional<EnabledHotspot> enabledHotspotStatus(const HotspotStatus& status);
// A Boolean, or the truth of a number; text and other types give nothing.
std::optional<bool> boolValue(const MessageDictionary& values, const std::string& key);
// The text under the key when it is text that is not blank.
std::optional<std::string> stringValue(const MessageDictionary& values, const std::string& key);
std::optional<std::int64_t> intValue(const MessageDictionary& values, const std::string& key);

// Short display names of the models ("Even G1", "Vorlen Live", ...).
std::string deviceModelLabel(DeviceModel model);
// The models the scan picker offers, in order.
const std::vector<DeviceModel>& scanModelOptions();
// The picker's models: scanModelOptions(), then a further model when one is given and not among them.
std::vector<DeviceModel> scanModelChoices(const std::optional<DeviceModel>& extra);

// Connected glasses with a model that has a display (not the camera glasses, not the ring).
bool supportsDisplay(const std::optional<GlassesRuntimeState>& state);
// Connected glasses other than the camera glasses: the kit refuses them the camera, Wi-Fi, hotspot, streaming and
// firmware-over-Wi-Fi commands ("This command requires Vorlen Live glasses."), so the cards say so up front.
bool lacksCameraGlassesFeatures(const std::optional<GlassesRuntimeState>& state);
// Connected glasses without a microphone: the kit's own simulated glasses, and the ring alone.
bool lacksMicrophone(const std::optional<GlassesRuntimeState>& state);
// "http://<hotspot address>:<port>" of the glasses' gallery server, when one is known.
std::optional<std::string> galleryServerUrl(const std::optional<GlassesRuntimeState>& state, bool fallbackEnabled,
                                            std::uint16_t port = 8089);

// Up to three entries "key: value" joined with ", "; "empty update" for an empty dictionary.
std::string summarize(const MessageDictionary& values);
// "<setting> <status>" with "fov=", "roi=" and the error code when present.
std::string describeSettingsAck(const SettingsAckEvent& ack);

} // namespace vorlen::example
