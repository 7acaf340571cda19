/*
 * Starts, cancels and ends connections to glasses and controllers on behalf of the host. Details
 * of the chosen device travel mostly through the device store: connect writes them under pending
 * or default keys and then passes just the name and the ANCS choice to the connection. Cancelling
 * clears the pending keys, so it has to come before they are written. The ANCS choice is also kept
 * on impl_ for a reconnection after Bluetooth power returns.
 */
#include "vorlen/sdk/PhoneBluetooth.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/internal/BluetoothSdkAnalyticsTracker.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/sdk/FacadeManager.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include <nlohmann/json.hpp>

// Every operation here first drops a pending automatic reconnection after Bluetooth power returns: an explicit
// host action always replaces it.

namespace vorlen {

namespace {

constexpr const char* connectOperation = "connect to glasses";

void applyBluetooth(const char* key, nlohmann::json value)
{
    DeviceStore::shared().apply(ObservableStore::bluetoothCategory, key, std::move(value));
}

// Every model takes what it needs of the host's options before glasses are connected.
void applyConnectOptions(const ConnectOptions& options)
{
    // Runs over all drivers, not just the one about to connect. A driver may leave a hook empty,
    // and calling an empty one would throw.
    for (const auto& hooks : DriverFactory::allHooks())
        if (hooks.applyConnectOptions)
            hooks.applyConnectOptions(options);
}

void prepareConnect(DriverHost& host)
{
    for (const auto& hooks : DriverFactory::allHooks())
        if (hooks.prepareConnect)
            hooks.prepareConnect(host);
}

// Overwrites the details of the last chosen device, so a cancelled attempt leaves none of them for
// the next one. The pending_wearable key is not among them.
void clearPendingDeviceKeys()
{
    applyBluetooth("pending_device_name", "");
    applyBluetooth("pending_device_address", "");
    applyBluetooth("pending_device_secure_pairing_capable", "");
}

} // namespace

// Leaves requiresAncsForBluetoothRestore as it is; that value matters only once a glasses restore
// is flagged again.
void VorlenBluetoothSDK::clearBluetoothRestoreIntent()
{
    impl_->shouldRestoreGlassesOnBluetoothRestore = false;
    impl_->shouldRestoreControllerOnBluetoothRestore = false;
}

void VorlenBluetoothSDK::connect(const Device& device, ConnectOptions options)
{
    Runtime::shared().runSync([this, &device, options] {
        clearBluetoothRestoreIntent();
        // Checked before any key is written or connection cut, so a failure here leaves the
        // current connection as it was. Simulated glasses skip it because they need no Bluetooth.
        if (device.model() != DeviceModel::simulated)
            phone_bluetooth::requirePoweredOn(connectOperation);
        const std::string wearable(deviceType(device.model()));
        const bool controller = ControllerTypes::contains(wearable);
        // A controller must not overwrite the ANCS choice kept for the glasses, nor push its
        // options to the glasses drivers.
        if (!controller) {
            impl_->requiresAncsForBluetoothRestore = options.requiresAncs;
            applyConnectOptions(options);
        }
        // Comes before the writes below because cancelOrDisconnect empties the pending keys. For a
        // controller only the controller link is dropped, and the glasses stay connected.
        if (options.cancelExistingConnectionAttempt) {
            if (controller)
                deviceManager()->connection().disconnectController();
            else
                cancelOrDisconnect(std::string(BluetoothSdkAnalyticsTracker::disconnectCancel));
        }
        if (!controller) {
            prepareConnect(*deviceManager()->driverHost());
            if (options.saveAsDefault) {
                writeDefaultDeviceKeys(device);
            } else {
                applyBluetooth("pending_device_name", device.name());
                applyBluetooth("pending_device_address", device.identifier().value_or(""));
                // Written even when the capability is unknown, so the previous device's value does
                // not linger and unknown stays distinct from false.
                if (auto secure = device.securePairingCapable())
                    applyBluetooth("pending_device_secure_pairing_capable", *secure);
                else
                    applyBluetooth("pending_device_secure_pairing_capable", "");
            }
        }
        // Set for glasses and controllers alike, and before connecting, since connectByName is not
        // given the model.
        applyBluetooth("pending_wearable", wearable);
        deviceManager()->connection().connectByName(device.name(), options.requiresAncs);
    });
}

void VorlenBluetoothSDK::connectDefault(ConnectOptions options)
{
    Runtime::shared().runSync([this, options] {
        clearBluetoothRestoreIntent();
        impl_->requiresAncsForBluetoothRestore = options.requiresAncs;
        applyConnectOptions(options);
        // The device is looked up only to check that one exists and whether it needs Bluetooth;
        // the connection is not handed it.
        auto device = currentDefaultDevice();
        if (!device)
            throw BluetoothSdkError("default_device_missing",
                                    "Set a default glasses device before calling connectDefault.", std::nullopt);
        if (device->model() != DeviceModel::simulated)
            phone_bluetooth::requirePoweredOn(connectOperation);
        if (options.cancelExistingConnectionAttempt)
            cancelOrDisconnect(std::string(BluetoothSdkAnalyticsTracker::disconnectCancel));
        deviceManager()->connection().connectDefault(options.requiresAncs);
    });
}

void VorlenBluetoothSDK::connectSimulated()
{
    Runtime::shared().runSync([this] {
        clearBluetoothRestoreIntent();
        deviceManager()->connection().connectSimulated();
    });
}

void VorlenBluetoothSDK::cancelConnectionAttempt()
{
    Runtime::shared().runSync(
        [this] { cancelOrDisconnect(std::string(BluetoothSdkAnalyticsTracker::disconnectCancel)); });
}

// The narrower form of cancelConnectionAttempt: the ring stays connected and the controller's
// restore flag survives, so a controller cut by a power loss can still come back.
void VorlenBluetoothSDK::cancelGlassesConnectionAttempt()
{
    Runtime::shared().runSync([this] {
        impl_->analytics->noteDisconnectRequested(std::string(BluetoothSdkAnalyticsTracker::disconnectCancel));
        impl_->shouldRestoreGlassesOnBluetoothRestore = false;
        clearPendingDeviceKeys();
        deviceManager()->connection().disconnect(true, DeviceConnection::HostDisplay::cleared,
                                                 DeviceConnection::Ring::kept);
    });
}

void VorlenBluetoothSDK::disconnect()
{
    Runtime::shared().runSync(
        [this] { cancelOrDisconnect(std::string(BluetoothSdkAnalyticsTracker::disconnectUser)); });
}

// Shared by connect, connectDefault, cancelConnectionAttempt and disconnect, which differ in the
// reason they report. The reason is noted before the link is cut, so it is already in place when
// the disconnection is seen.
void VorlenBluetoothSDK::cancelOrDisconnect(const std::string& analyticsReason)
{
    impl_->analytics->noteDisconnectRequested(analyticsReason);
    clearBluetoothRestoreIntent();
    clearPendingDeviceKeys();
    deviceManager()->connection().disconnect(true);
}

void VorlenBluetoothSDK::forget()
{
    Runtime::shared().runSync([this] {
        impl_->analytics->noteDisconnectRequested(std::string(BluetoothSdkAnalyticsTracker::disconnectForget));
        clearBluetoothRestoreIntent();
        deviceManager()->connection().forget();
    });
}

// Reports the same reason as forget, but is a coroutine that finishes only when the unpairing has.
// An error from the unpairing reaches the caller after the restore flags are already cleared.
awaitable<void> VorlenBluetoothSDK::unpairImpl()
{
    impl_->analytics->noteDisconnectRequested(std::string(BluetoothSdkAnalyticsTracker::disconnectForget));
    clearBluetoothRestoreIntent();
    // Named first: a temporary inside a co_await expression may not live long enough.
    auto manager = deviceManager();
    auto unpairing = manager->connection().unpair();
    co_await std::move(unpairing);
}

} // namespace vorlen
