/*
 * Shuts the facade down and carries its connections across a loss of Bluetooth power. When
 * Bluetooth goes away, scans are ended, discovery results are cleared and live connections are
 * cut, with a flag on impl_ for each of glasses and controller that was cut. When it returns,
 * those flags decide what is reconnected. Explicit connect and disconnect calls clear them in
 * between, so the host's latest wish wins.
 */
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/sdk/FacadeManager.hpp"
#include "vorlen/sdk/PhoneBluetooth.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace vorlen {

void VorlenBluetoothSDK::invalidate()
{
    onMain([this] {
        // Only the Wi-Fi and hotspot waits are settled here; every other request ends by its own time-out.
        resetWifiProtocolSession("", "sdk_closed");
        // Nobody is left to hear of a photo still on its way: the glasses' driver keeps none of them.
        std::vector<std::string> photos;
        // The ids are copied first, so the map is not being walked while the router is called.
        for (const auto& [requestId, entry] : impl_->pendingPhotoRequests)
            photos.push_back(requestId);
        for (const auto& requestId : photos)
            abandonPhotoRequest(requestId);
        // Each id is reset once its listener is removed, so a second invalidate does not remove it
        // again.
        if (impl_->bluetoothAvailabilityListenerId) {
            phone_bluetooth::removeStateListener(*impl_->bluetoothAvailabilityListenerId);
            impl_->bluetoothAvailabilityListenerId.reset();
        }
        if (impl_->bridgeEventSinkId) {
            Bridge::removeEventSink(*impl_->bridgeEventSinkId);
            impl_->bridgeEventSinkId.reset();
        }
        if (impl_->storeListenerId) {
            DeviceStore::shared().store().removeListener(*impl_->storeListenerId);
            impl_->storeListenerId.reset();
        }
        if (impl_->updateCheck)
            impl_->updateCheck->stop();
        impl_->delegate_.reset();
    });
}

// Scans end before the discovery state is cleared: with no registered session,
// cancelActiveScanSessions relies on the searching flags, which clearBluetoothDiscoveryState sets
// to false.
void VorlenBluetoothSDK::handleBluetoothUnavailable()
{
    // When the backend can say why, a running scan ends with that reason rather than as cancelled.
    if (auto reason = phone_bluetooth::unavailableReason("scan for glasses"))
        cancelActiveScanSessions(ScanStopReason::error, reason);
    else
        cancelActiveScanSessions(ScanStopReason::cancelled);
    clearBluetoothDiscoveryState();
    disconnectActiveConnections();
}

void VorlenBluetoothSDK::cancelActiveScanSessions(ScanStopReason reason, const std::optional<ScanDiagnostic>& failure)
{
    std::vector<std::string> ids;
    for (const auto& [id, session] : impl_->activeScanSessions)
        ids.push_back(id);
    // A scan can be running without a registered session, so the status is checked too. Only the
    // reason reaches stopScan; the failure goes to registered sessions alone.
    if (ids.empty()) {
        const auto status = bluetoothStatus();
        if (status.searching() || status.searchingController())
            stopScan(reason);
        return;
    }
    // Just the first session gets true for the third argument: three sessions are finished with
    // true, false, false.
    for (std::size_t i = 0; i < ids.size(); ++i)
        finishScanSession(ids[i], reason, i == 0, failure);
}

void VorlenBluetoothSDK::clearBluetoothDiscoveryState()
{
    impl_->discoveredDeviceNames.clear();
    auto& store = DeviceStore::shared();
    store.apply("bluetooth", "searching", false);
    store.apply("bluetooth", "searchingController", false);
    store.apply("bluetooth", "searchResults", nlohmann::json::array());
}

// The controller is handled before the early returns for simulated glasses, so a real controller
// is cut even then. The connection is called directly because cancelOrDisconnect would clear the
// restore flags being set here.
void VorlenBluetoothSDK::disconnectActiveConnections()
{
    auto manager = deviceManager();
    const auto status = glassesStatus();
    if (status.controllerConnected()) {
        manager->connection().disconnectController();
        impl_->shouldRestoreControllerOnBluetoothRestore = true;
    }
    // The simulated glasses need no Bluetooth, so they stay connected.
    const std::string simulated(DeviceTypes::SIMULATED);
    if (status.deviceModel() == simulated)
        return;
    if (manager->sgc() && manager->sgc()->type().find(simulated) != std::string::npos)
        return;
    // An attempt still under way counts as well, so it is stopped now and started again on
    // restore.
    if (status.connected() || status.connectionState() != GlassesConnectionState::disconnected) {
        manager->connection().disconnect(true);
        impl_->shouldRestoreGlassesOnBluetoothRestore = true;
    }
}

void VorlenBluetoothSDK::handleBluetoothRestored()
{
    // Both flags are read before being cleared, which makes each power loss lead to at most one
    // restore. Glasses that are already connected or connecting are left alone, and the controller
    // is then considered by itself.
    const bool restoreGlasses = impl_->shouldRestoreGlassesOnBluetoothRestore;
    const bool restoreController = impl_->shouldRestoreControllerOnBluetoothRestore;
    clearBluetoothRestoreIntent();
    const auto status = glassesStatus();
    auto manager = deviceManager();
    if (restoreGlasses && !status.connected() && status.connectionState() == GlassesConnectionState::disconnected) {
        // Connecting the default glasses brings the default ring back as well.
        manager->connection().connectDefault(impl_->requiresAncsForBluetoothRestore);
        return;
    }
    if (restoreController && !status.controllerConnected())
        manager->connection().connectDefaultController();
}

} // namespace vorlen
