#include "vorlen/sdk/HostCall.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/sdk/PhoneBluetooth.hpp"
#include "vorlen/utils/ConnectedDeviceMatcher.hpp"

#include <nlohmann/json.hpp>

#include <vector>

// The "bluetooth" steps of a store change that tell the host about found devices, running scan sessions and the
// default glasses, and the explanation of a scan that found nothing.

namespace vorlen {

namespace {

// The maps of a "searchResults" value; nothing when the value is no list of maps.
std::optional<std::vector<const nlohmann::json*>> resultMaps(const std::optional<nlohmann::json>& value)
{
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<const nlohmann::json*> maps;
    for (const auto& entry : *value) {
        if (!entry.is_object())
            return std::nullopt;
        maps.push_back(&entry);
    }
    return maps;
}

} // namespace

void VorlenBluetoothSDK::dispatchDefaultDeviceChanged()
{
    if (auto delegate = this->delegate())
        callHost("delegate didChangeDefaultDevice",
                 [&] { delegate->didChangeDefaultDevice(*this, currentDefaultDevice()); });
}

void VorlenBluetoothSDK::dispatchDiscoveredDevices(const std::optional<Dictionary>& searchResults)
{
    const auto maps = resultMaps(searchResults);
    if (!maps)
        return;
    for (const auto* values : *maps) {
        auto name = values->find("name");
        if (name == values->end() || !name->is_string())
            continue;
        // The name counts as seen even when the entry yields no device: it is announced at most once per scan.
        if (!impl_->discoveredDeviceNames.insert(name->get<std::string>()).second)
            continue;
        auto device = Device::fromValues(*values);
        if (!device)
            continue;
        if (auto delegate = this->delegate())
            callHost("delegate didDiscover", [&] { delegate->didDiscover(*this, *device); });
    }
}

void VorlenBluetoothSDK::dispatchScanResults(const std::optional<Dictionary>& searchResults)
{
    const auto maps = resultMaps(searchResults);
    if (!maps)
        return;
    std::vector<Device> devices;
    for (const auto* values : *maps)
        if (auto device = Device::fromValues(*values))
            devices.push_back(std::move(*device));

    // A session's callback may end sessions, its own or others, so walk a snapshot and look each up again.
    std::vector<std::string> ids;
    for (const auto& [id, session] : impl_->activeScanSessions)
        ids.push_back(id);
    for (const auto& id : ids) {
        auto it = impl_->activeScanSessions.find(id);
        if (it == impl_->activeScanSessions.end())
            continue;
        std::vector<Device> matching;
        for (const auto& device : devices)
            if (device.model() == it->second->model)
                matching.push_back(device);
        emitScanResults(matching, id);
    }
}

std::optional<ScanDiagnostic> VorlenBluetoothSDK::scanDiagnostic(DeviceModel model)
{
    if (model == DeviceModel::simulated)
        return std::nullopt;
    const auto status = glassesStatus();
    const auto linkState = status.connectionState();
    if (status.connected() || linkState == GlassesConnectionState::connecting ||
        linkState == GlassesConnectionState::bonding || linkState == GlassesConnectionState::connected)
        return std::nullopt;

    const auto services = ConnectedDeviceMatcher::serviceUUIDs(model);
    const auto defaultDevice = currentDefaultDevice();
    for (const auto& peripheral : phone_bluetooth::connectedPeripherals(services)) {
        if (!ConnectedDeviceMatcher::matches(model, defaultDevice, peripheral.name, peripheral.identifier))
            continue;
        const std::string displayName =
            peripheral.name && !peripheral.name->empty() ? *peripheral.name : peripheral.identifier;
        return ScanDiagnostic{"device_connected_on_phone",
                              "Scan found no glasses, but a matching device \"" + displayName +
                                  "\" is already connected to this phone. "
                                  "If another app is using it, disconnect it there and scan again."};
    }
    return std::nullopt;
}

} // namespace vorlen
