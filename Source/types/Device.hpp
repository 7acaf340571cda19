#pragma once

#include "vorlen/types/DictionaryValues.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// The closed list of supported models; the raw value is also the case name.
enum class DeviceModel { g1, g2, vorlenLive, vorlenTyxo, pellix, z100, frame, nimo, ar99, simulated, r1 };

std::string_view rawValue(DeviceModel model);
std::optional<DeviceModel> deviceModelFromRawValue(std::string_view text);
// The display name of the model (DeviceTypes / ControllerTypes).
std::string_view deviceType(DeviceModel model);
// The model whose device type is the text; vorlenLive for any other or an absent text.
DeviceModel deviceModelFromDeviceType(std::optional<std::string_view> deviceType);

// A discovered or saved device (glasses or ring).
class Device {
public:
    // What a host sets, by name: Device({.model = DeviceModel::simulated, .name = "Simulated Glasses"}). The model is
    // the camera glasses unless named (as for an unknown device type), everything after the name absent unless
    // given; the identity then follows the rule below.
    struct Options {
        DeviceModel model = DeviceModel::vorlenLive;
        std::string name{};
        std::optional<std::string> identifier{};
        std::optional<std::string> projectName{};
        std::optional<std::int64_t> rssi{};
        std::optional<std::string> id{};
        std::optional<bool> pairingMode{};
        std::optional<std::string> pairingCode{};
        std::optional<bool> securePairingCapable{};
    };

    explicit Device(Options options);
    // The identity is `id` when given (even empty), else a non-empty identifier, else "{deviceType}:{name}".
    Device(DeviceModel model, std::string name, std::optional<std::string> identifier,
           std::optional<std::string> projectName, std::optional<std::int64_t> rssi, std::optional<std::string> id,
           std::optional<bool> pairingMode, std::optional<std::string> pairingCode,
           std::optional<bool> securePairingCapable);

    // Absent when "model" or "name" holds no text.
    static std::optional<Device> fromValues(const MessageDictionary& values);
    MessageDictionary dictionary() const;
    std::string description() const;

    DeviceModel model() const { return model_; }
    const std::string& name() const { return name_; }
    const std::optional<std::string>& identifier() const { return identifier_; }
    const std::optional<std::string>& projectName() const { return projectName_; }
    const std::optional<std::int64_t>& rssi() const { return rssi_; }
    const std::string& id() const { return id_; }
    const std::optional<bool>& pairingMode() const { return pairingMode_; }
    const std::optional<std::string>& pairingCode() const { return pairingCode_; }
    const std::optional<bool>& securePairingCapable() const { return securePairingCapable_; }

    friend bool operator==(const Device&, const Device&) = default;

private:
    DeviceModel model_;
    std::string name_;
    std::optional<std::string> identifier_;
    std::optional<std::string> projectName_;
    std::optional<std::int64_t> rssi_;
    std::string id_;
    std::optional<bool> pairingMode_;
    std::optional<std::string> pairingCode_;
    std::optional<bool> securePairingCapable_;
};

// Tunes one connect call; every option is on unless the caller says otherwise.
struct ConnectOptions {
    bool saveAsDefault = true;
    bool cancelExistingConnectionAttempt = true;
    bool requiresAncs = true;
    bool enableTransportBridging = true;
};

} // namespace vorlen
