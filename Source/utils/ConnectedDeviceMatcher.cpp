/*
 * Decides whether a Bluetooth peripheral belongs to a given glasses model. A saved default device
 * of that model is tried first, by identifier when both sides have one and otherwise by name;
 * after that the model's fixed name patterns decide. Service UUIDs are a separate lookup that the
 * matching itself does not consult. Nothing is stored between calls.
 */
#include "vorlen/utils/ConnectedDeviceMatcher.hpp"

#include "vorlen/types/UnicodeText.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace vorlen {
namespace {

constexpr std::array<std::string_view, 3> cameraGlassesAliases{"XyBLE_3008", "XyBT_3008", "Vorlen_Live_3008"};

bool isAlias(std::string_view name)
{
    return std::find(cameraGlassesAliases.begin(), cameraGlassesAliases.end(), name) != cameraGlassesAliases.end();
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    // The parameters are unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::optional<std::string> nonEmpty(const std::optional<std::string>& text)
{
    // An empty identifier counts as missing, so the comparison in matches falls back to the name.
    return (text && !text->empty()) ? text : std::nullopt;
}

} // namespace

std::vector<std::string> ConnectedDeviceMatcher::serviceUUIDs(DeviceModel model)
{
    switch (model) {
    case DeviceModel::g1:
        return {"6E400001-B5A3-F393-E0A9-E50E24DCCA9E"};
    case DeviceModel::g2:
        return {"00002760-08C2-11E1-9073-0E8AC72E0000"};
    case DeviceModel::vorlenLive:
    case DeviceModel::vorlenTyxo:
        return {"00004860-0000-1000-8000-00805F9B34FB"};
    case DeviceModel::nimo:
        return {"00007033-0000-1000-8000-00805F9B34FB"};
    case DeviceModel::ar99:
        return {"A72EC9A8-CF72-8544-AD96-D1481A02CE98"};
    default:
        return {};
    }
}

bool ConnectedDeviceMatcher::sameSavedName(DeviceModel model, std::string_view saved, std::string_view advertised)
{
    if (saved == advertised)
        return true;
    // Any two aliases count as equal, for this model only: a saved "XyBT_3008" matches an
    // advertised "XyBLE_3008".
    return model == DeviceModel::vorlenLive && isAlias(saved) && isAlias(advertised);
}

bool ConnectedDeviceMatcher::nameRule(DeviceModel model, std::string_view name)
{
    switch (model) {
    case DeviceModel::vorlenLive:
        // The first two patterns are case-sensitive, the last is not. "XyBT_3008" fits none of
        // them and is recognised only through the saved name.
        return name == "Xy_A" || name.starts_with("XyBLE_") || unicode::lowercased(name).starts_with("vorlen_live");
    case DeviceModel::vorlenTyxo:
        return name.starts_with("Tyxo1-") || name.starts_with("VORLEN_DISPLAY_");
    default:
        return false;
    }
}

bool ConnectedDeviceMatcher::matches(DeviceModel model, const std::optional<Device>& defaultDevice,
                                     const std::optional<std::string>& name,
                                     const std::optional<std::string>& identifier)
{
    if (model == DeviceModel::simulated)
        return false;
    if (defaultDevice && defaultDevice->model() == model) {
        const auto saved = nonEmpty(defaultDevice->identifier());
        const auto given = nonEmpty(identifier);
        if (saved && given) {
            if (equalIgnoringCase(*saved, *given))
                return true;
            // Identifiers that disagree decide: the saved name is not consulted.
        } else if (name && !unicode::isBlank(*name) && sameSavedName(model, defaultDevice->name(), *name)) {
            return true;
        }
    }
    // Also reached when the identifiers disagreed, so another unit of the model can still match by
    // its name pattern.
    if (name)
        return nameRule(model, *name);
    return false;
}

} // namespace vorlen
