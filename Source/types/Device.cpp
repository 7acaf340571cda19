/*
 * Maps device models to their raw names and display names, and converts devices to and from
 * message dictionaries. One table serves the lookups in both directions: by position from a model,
 * by linear search from a text. Both public constructors end in the same body, which settles the
 * identity. dictionary() writes that identity out, so fromValues restores it instead of deriving
 * it again.
 */
#include "vorlen/types/Device.hpp"

#include "vorlen/types/DeviceTypes.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace vorlen {

namespace {

struct ModelEntry {
    DeviceModel model;
    std::string_view raw;
    std::string_view deviceType;
};

// Rows must stand in the order of the DeviceModel enumerators, because entry() uses the
// enumerator's number as the index. A model added in the middle of the enum needs its row at the
// same place and a larger array size.
constexpr std::array<ModelEntry, 11> models{{
    {DeviceModel::g1, "g1", DeviceTypes::G1},
    {DeviceModel::g2, "g2", DeviceTypes::G2},
    {DeviceModel::vorlenLive, "vorlenLive", DeviceTypes::LIVE},
    {DeviceModel::vorlenTyxo, "vorlenTyxo", DeviceTypes::TYXO},
    {DeviceModel::pellix, "pellix", DeviceTypes::PELLIX},
    {DeviceModel::z100, "z100", DeviceTypes::Z100},
    {DeviceModel::frame, "frame", DeviceTypes::FRAME},
    {DeviceModel::nimo, "nimo", DeviceTypes::NIMO},
    {DeviceModel::ar99, "ar99", DeviceTypes::AR99},
    {DeviceModel::simulated, "simulated", DeviceTypes::SIMULATED},
    {DeviceModel::r1, "r1", ControllerTypes::R1},
}};

const ModelEntry& entry(DeviceModel model)
{
    return models[static_cast<std::size_t>(model)];
}

// Folds an empty text into an absent one, so the two look alike in dictionaries.
std::optional<std::string> nonEmpty(std::optional<std::string> text)
{
    if (text && text->empty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::string_view rawValue(DeviceModel model)
{
    return entry(model).raw;
}

// The match is exact, including case: "vorlenLive" is found, "vorlenlive" is not.
std::optional<DeviceModel> deviceModelFromRawValue(std::string_view text)
{
    for (const auto& e : models) {
        if (e.raw == text) {
            return e.model;
        }
    }
    return std::nullopt;
}

std::string_view deviceType(DeviceModel model)
{
    return entry(model).deviceType;
}

DeviceModel deviceModelFromDeviceType(std::optional<std::string_view> type)
{
    if (type) {
        for (const auto& e : models) {
            if (e.deviceType == *type) {
                return e.model;
            }
        }
    }
    return DeviceModel::vorlenLive;
}

Device::Device(Options o)
    : Device(o.model, std::move(o.name), std::move(o.identifier), std::move(o.projectName), o.rssi, std::move(o.id),
             o.pairingMode, std::move(o.pairingCode), o.securePairingCapable)
{
}

Device::Device(DeviceModel model, std::string name, std::optional<std::string> identifier,
               std::optional<std::string> projectName, std::optional<std::int64_t> rssi, std::optional<std::string> id,
               std::optional<bool> pairingMode, std::optional<std::string> pairingCode,
               std::optional<bool> securePairingCapable)
    : model_(model), name_(std::move(name)), identifier_(std::move(identifier)), projectName_(std::move(projectName)),
      rssi_(rssi), pairingMode_(pairingMode), pairingCode_(std::move(pairingCode)),
      securePairingCapable_(securePairingCapable)
{
    // Reads the members, not the parameters, because name and identifier were moved from in the
    // initialiser list. With neither id nor identifier, a g1 named "Left" gets "Even Realities
    // G1:Left".
    if (id) {
        id_ = std::move(*id);
    } else if (identifier_ && !identifier_->empty()) {
        id_ = *identifier_;
    } else {
        id_ = std::string(deviceType(model_)) + ":" + name_;
    }
}

// "model" is expected to hold the display name, not the raw value: "Even Realities G1" gives g1,
// while "g1" matches no device type and falls back to vorlenLive. An empty name is accepted; only
// a missing or non-text one rejects the dictionary.
std::optional<Device> Device::fromValues(const MessageDictionary& values)
{
    const auto modelText = stringValue(values, "model");
    auto name = stringValue(values, "name");
    if (!modelText || !name) {
        return std::nullopt;
    }
    // The id skips nonEmpty because an empty one still counts as given. An rssi that does not
    // convert to an integer is simply absent and does not reject the device.
    return Device(deviceModelFromDeviceType(*modelText), std::move(*name), nonEmpty(stringValue(values, "address")),
                  nonEmpty(stringValue(values, "projectName")), intValue(dictionaryEntry(values, "rssi")),
                  stringValue(values, "id"), boolValue(values, "pairingMode"),
                  nonEmpty(stringValue(values, "pairingCode")), boolValue(values, "securePairingCapable"));
}

MessageDictionary Device::dictionary() const
{
    MessageDictionary out = MessageDictionary::object();
    out["id"] = id_;
    out["model"] = std::string(deviceType(model_));
    out["name"] = name_;
    // The constructor keeps empty texts as given, so they are filtered here on the way out.
    putIfNotNil(out, "address", nonEmpty(identifier_));
    putIfNotNil(out, "projectName", nonEmpty(projectName_));
    putIfNotNil(out, "rssi", rssi_);
    putIfNotNil(out, "pairingMode", pairingMode_);
    putIfNotNil(out, "pairingCode", nonEmpty(pairingCode_));
    putIfNotNil(out, "securePairingCapable", securePairingCapable_);
    return out;
}

std::string Device::description() const
{
    return "Device(model: " + std::string(rawValue(model_)) + ", name: " + name_ + ")";
}

} // namespace vorlen
