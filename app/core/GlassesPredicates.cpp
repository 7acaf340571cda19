/*
 * Turns the kit's runtime state, dictionaries and device models into simple answers for the app:
 * truth values, small structs, labels and one-line texts. The functions keep no mutable state, so
 * they can be called in any order. State queries answer missing data with false or an empty
 * optional, and the larger questions are built from the smaller ones: isVorlenLiveRuntime() uses
 * isGlassesConnected() and connectedGlassesInfo(), and lacksCameraGlassesFeatures() combines the
 * first two.
 */
#include "core/GlassesPredicates.hpp"

#include "vorlen/types/DeviceTypes.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace vorlen::example {

bool isGlassesConnected(const std::optional<GlassesRuntimeState>& state)
{
    return state && state->connected();
}

std::optional<JoinedWifi> connectedWifiStatus(const std::optional<GlassesRuntimeState>& state)
{
    if (!state)
        return std::nullopt;
    auto wifi = state->wifi();
    if (!wifi || !wifi->connected())
        return std::nullopt;
    // localIp is optional in JoinedWifi, so a caller must allow for a joined network without an
    // address.
    return JoinedWifi{wifi->connected()->ssid, wifi->connected()->localIp};
}

// Makes no connection check of its own; isVorlenLiveRuntime() and lacksMicrophone() ask
// isGlassesConnected() before they use the result.
std::optional<ConnectedGlassesInfo> connectedGlassesInfo(const std::optional<GlassesRuntimeState>& state)
{
    if (!state)
        return std::nullopt;
    return state->device();
}

bool isVorlenLiveRuntime(const std::optional<GlassesRuntimeState>& state)
{
    if (!isGlassesConnected(state))
        return false;
    auto info = connectedGlassesInfo(state);
    if (!info)
        return false;
    // An empty deviceModel compares unequal here and goes on to the name test, so glasses of
    // unknown model can still match.
    if (info->deviceModel == DeviceModel::vorlenLive)
        return true;
    // Model text and Bluetooth name are searched as one string. With no model and the name "VORLEN
    // Live 7" the text becomes "vorlen live 7" and matches.
    std::string text;
    if (info->deviceModel)
        text = std::string(deviceType(*info->deviceModel));
    if (info->bluetoothName) {
        if (!text.empty())
            text += ' ';
        text += *info->bluetoothName;
    }
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("vorlen live") != std::string::npos;
}

std::optional<EnabledHotspot> enabledHotspotStatus(const HotspotStatus& status)
{
    if (const auto* on = status.enabled())
        return EnabledHotspot{on->ssid, on->password, on->localIp};
    return std::nullopt;
}

std::optional<EnabledHotspot> enabledHotspotStatus(const std::optional<GlassesRuntimeState>& state)
{
    if (!state)
        return std::nullopt;
    auto hotspot = state->hotspot();
    if (!hotspot)
        return std::nullopt;
    return enabledHotspotStatus(*hotspot);
}

std::optional<bool> boolValue(const MessageDictionary& values, const std::string& key)
{
    if (!values.is_object())
        return std::nullopt;
    auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number_integer())
        return it->get<std::int64_t>() != 0;
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>() != 0;
    if (it->is_number_float())
        return it->get<double>() != 0.0;
    return std::nullopt;
}

std::optional<std::string> stringValue(const MessageDictionary& values, const std::string& key)
{
    if (!values.is_object())
        return std::nullopt;
    auto it = values.find(key);
    if (it == values.end() || !it->is_string())
        return std::nullopt;
    // get_ref() avoids a copy but throws on another type, so the is_string() test has to come
    // first.
    const auto& text = it->get_ref<const std::string&>();
    // Whitespace only decides whether there is a value and is not trimmed: " a " comes back as " a
    // ", while "" and " \t" give nothing.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return std::nullopt;
    return text;
}

std::optional<std::int64_t> intValue(const MessageDictionary& values, const std::string& key)
{
    if (!values.is_object())
        return std::nullopt;
    auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_number_unsigned())
        return static_cast<std::int64_t>(it->get<std::uint64_t>());
    if (it->is_number_float()) {
        double d = it->get<double>();
        // Both bounds lie just inside the 64-bit range, since casting a double beyond it is
        // undefined. NaN fails both comparisons and gives nothing. The cast cuts towards zero: 2.9
        // gives 2 and -2.9 gives -2.
        if (d >= -9.2e18 && d <= 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::string deviceModelLabel(DeviceModel model)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a newly added model. A value matching no case reaches the return after the switch.
    switch (model) {
    case DeviceModel::g1:
        return "Even G1";
    case DeviceModel::g2:
        return "Even G2";
    case DeviceModel::vorlenLive:
        return "Vorlen Live";
    case DeviceModel::vorlenTyxo:
        return "Vorlen Tyxo";
    case DeviceModel::pellix:
        return "Pellix";
    case DeviceModel::z100:
        return "Z100";
    case DeviceModel::frame:
        return "Frame";
    case DeviceModel::nimo:
        return "Nimo";
    case DeviceModel::ar99:
        return "AR99";
    case DeviceModel::simulated:
        return "Simulated";
    case DeviceModel::r1:
        return "R1";
    }
    return "Vorlen Live";
}

bool supportsDisplay(const std::optional<GlassesRuntimeState>& state)
{
    if (!state)
        return false;
    auto info = state->device();
    if (!info || !info->deviceModel)
        return false;
    return *info->deviceModel != DeviceModel::vorlenLive && *info->deviceModel != DeviceModel::r1;
}

bool lacksMicrophone(const std::optional<GlassesRuntimeState>& state)
{
    if (!isGlassesConnected(state))
        return false;
    const auto info = connectedGlassesInfo(state);
    // An unknown model equals neither value, so the answer is then false.
    return info && (info->deviceModel == DeviceModel::simulated || info->deviceModel == DeviceModel::r1);
}

bool lacksCameraGlassesFeatures(const std::optional<GlassesRuntimeState>& state)
{
    // Not the opposite of isVorlenLiveRuntime(): without connected glasses both are false.
    return isGlassesConnected(state) && !isVorlenLiveRuntime(state);
}

std::optional<std::string> galleryServerUrl(const std::optional<GlassesRuntimeState>& state, bool fallbackEnabled,
                                            std::uint16_t port)
{
    if (auto hotspot = enabledHotspotStatus(state))
        return "http://" + hotspot->localIp + ":" + std::to_string(port);
    // The fixed address serves only when there is no state at all. A state that is present with
    // its hotspot off gives no URL, whatever fallbackEnabled says.
    if (!state && fallbackEnabled)
        return "http://192.168.43.1:" + std::to_string(port);
    return std::nullopt;
}

namespace {
// Strings go out without the quotes dump() would add: "on" shows as on, while 5 and true keep
// their JSON spelling.
std::string textForm(const nlohmann::json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    return value.dump();
}
} // namespace

std::string summarize(const MessageDictionary& values)
{
    if (!values.is_object() || values.empty())
        return "empty update";
    std::string out;
    int n = 0;
    // n both stops the loop after three entries and places the separators. Four entries a=1,
    // b="x", c=true, d=2 give "a: 1, b: x, c: true".
    for (auto it = values.begin(); it != values.end() && n < 3; ++it, ++n) {
        if (n > 0)
            out += ", ";
        out += it.key() + ": " + textForm(it.value());
    }
    return out;
}

std::string describeSettingsAck(const SettingsAckEvent& ack)
{
    std::string out = ack.setting() + " " + ack.status();
    if (ack.values().is_object() && ack.values().contains("fov"))
        out += " fov=" + textForm(ack.values()["fov"]);
    if (ack.values().is_object() && ack.values().contains("roiPosition"))
        out += " roi=" + textForm(ack.values()["roiPosition"]);
    if (auto code = ack.errorCode())
        out += " " + *code;
    return out;
}

const std::vector<DeviceModel>& scanModelOptions()
{
    static const std::vector<DeviceModel> options{DeviceModel::vorlenLive, DeviceModel::g2};
    return options;
}

std::vector<DeviceModel> scanModelChoices(const std::optional<DeviceModel>& extra)
{
    // auto makes a copy here, so the additions below leave the shared static list alone.
    auto choices = scanModelOptions();
    // Beside a simulated ring the glasses around are the kit's own simulated ones: once unpaired they are paired
    // again from their own chip.
    if (extra && ControllerTypes::contains(deviceType(*extra)))
        choices.push_back(DeviceModel::simulated);
    // Runs after the simulated entry may have been added, so no model is appended twice. An extra
    // g2 is already listed and adds nothing.
    if (extra && std::find(choices.begin(), choices.end(), *extra) == choices.end())
        choices.push_back(*extra);
    return choices;
}

} // namespace vorlen::example
