#include "vorlen/sdk/PhoneBluetooth.hpp"

#include "vorlen/utils/BluetoothAvailability.hpp"

namespace vorlen::phone_bluetooth {

BleUuid addStateListener(std::function<void(ManagerState)> listener)
{
    return BluetoothAvailability::shared().addStateListener(std::move(listener));
}

void removeStateListener(const BleUuid& id)
{
    BluetoothAvailability::shared().removeStateListener(id);
}

bool isPoweredOff()
{
    return BluetoothAvailability::shared().isPoweredOff();
}

bool isPoweredOn(ManagerState state)
{
    return state == ManagerState::poweredOn;
}

bool isUnknown(ManagerState state)
{
    return state == ManagerState::unknown;
}

void requirePoweredOn(std::string_view operation)
{
    BluetoothAvailability::shared().requirePoweredOn(operation);
}

std::optional<ScanDiagnostic> unavailableReason(std::string_view operation)
{
    auto& availability = BluetoothAvailability::shared();
    if (availability.unavailableReason() == BluetoothUnavailableReason::none)
        return std::nullopt;
    auto error = availability.unavailableError(operation);
    if (!error)
        return std::nullopt;
    return ScanDiagnostic{error->code(), error->message()};
}

std::vector<ConnectedPeripheral> connectedPeripherals(const std::vector<std::string>& serviceUuids)
{
    std::vector<BleUuid> services;
    for (const auto& text : serviceUuids)
        if (auto uuid = BleUuid::parse(text))
            services.push_back(*uuid);
    std::vector<ConnectedPeripheral> result;
    for (const auto& peripheral : BluetoothAvailability::shared().connectedPeripherals(services))
        if (peripheral)
            result.push_back({peripheral->identifier().canonical(), peripheral->name()});
    return result;
}

} // namespace vorlen::phone_bluetooth
