/*
 * Reads and writes the remembered default device as plain strings in the store. Reading builds a
 * Device only when the stored model and name are both usable. Writing goes through
 * writeDefaultDeviceKeys, which raises a suppression flag, applies the keys one by one and leaves
 * the lowering of the flag to a posted turn of the loop. A generation number ties that turn to its
 * write, so with several writes in quick succession only the last one ends the suppression and
 * tells the delegate.
 */
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/utils/DeviceStore.hpp"
#include <nlohmann/json.hpp>

// The default device lives in four "bluetooth" keys of the store, where the device manager and the drivers read
// and write it too. A write by the facade tells the delegate once, after the store's own change notifications.

namespace vorlen {

namespace {

// A missing key, a value that is no string and an empty string all count as absent. The type test
// must come before get_ref, which throws on any other type.
std::optional<std::string> nonEmptyText(const nlohmann::json& values, const char* key)
{
    auto it = values.find(key);
    if (it == values.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace

std::optional<Device> VorlenBluetoothSDK::getDefaultDevice() const
{
    return Runtime::shared().runSync([this] { return currentDefaultDevice(); });
}

// Model and name are required, address and project are optional: a stored model without a name
// gives no device at all.
std::optional<Device> VorlenBluetoothSDK::currentDefaultDevice() const
{
    const auto values = DeviceStore::shared().store().getCategory(ObservableStore::bluetoothCategory);
    auto wearable = nonEmptyText(values, "default_wearable");
    if (!wearable)
        return std::nullopt;
    auto name = nonEmptyText(values, "device_name");
    if (!name)
        return std::nullopt;
    return Device(deviceModelFromDeviceType(*wearable), *name, nonEmptyText(values, "device_address"),
                  nonEmptyText(values, "project_name"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt);
}

void VorlenBluetoothSDK::setDefaultDevice(const std::optional<Device>& device)
{
    Runtime::shared().runSync([this, &device] {
        if (device)
            writeDefaultDeviceKeys(device);
        else
            clearDefaultDevice();
    });
}

void VorlenBluetoothSDK::clearDefaultDevice()
{
    writeDefaultDeviceKeys(std::nullopt);
}

// Without a device the four identity keys get empty strings, which nonEmptyText reads back as
// absent. The flag goes up before the first apply, so no key of this write is stored while it is
// down.
void VorlenBluetoothSDK::writeDefaultDeviceKeys(const std::optional<Device>& device)
{
    const auto generation = ++impl_->defaultDeviceApplyGeneration;
    impl_->suppressDefaultDeviceEvents = true;
    auto& store = DeviceStore::shared();
    const std::string bluetooth(ObservableStore::bluetoothCategory);
    store.apply(bluetooth, "default_wearable", device ? std::string(deviceType(device->model())) : std::string());
    store.apply(bluetooth, "device_name", device ? device->name() : std::string());
    store.apply(bluetooth, "device_address", device ? device->identifier().value_or("") : std::string());
    store.apply(bluetooth, "project_name", device ? device->projectName().value_or("") : std::string());
    store.apply(bluetooth, "pending_device_name", "");
    store.apply(bluetooth, "pending_device_address", "");
    store.apply(bluetooth, "pending_device_secure_pairing_capable", "");
    finishDefaultDeviceApply(generation);
}

void VorlenBluetoothSDK::finishDefaultDeviceApply(std::int64_t generation)
{
    // Queued behind the store's notifications of this write, so those run while the suppression holds.
    std::weak_ptr<VorlenBluetoothSDK> weak = weak_from_this();
    // If writes 1 and 2 both happen before the loop turns, the turn of write 1 finds generation 2
    // and returns, and the turn of write 2 lowers the flag and dispatches. The weak pointer keeps
    // a queued turn from extending the facade's life.
    Runtime::shared().post([weak, generation] {
        auto self = weak.lock();
        if (!self || generation != self->impl_->defaultDeviceApplyGeneration)
            return;
        self->impl_->suppressDefaultDeviceEvents = false;
        self->dispatchDefaultDeviceChanged();
    });
}

} // namespace vorlen
