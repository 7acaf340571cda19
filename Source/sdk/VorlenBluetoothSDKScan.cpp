/*
 * Runs scans for glasses, either bare through startScan and stopScan or as sessions with callbacks
 * and a timeout. A session is stored in activeScanSessions under a random id, gets its device
 * lists through emitScanResults and ends in finishScanSession, which the host's handle and the
 * timer both reach by that id. The map decides whether a session is still running: once its id is
 * erased, later results and further stops for it have no effect.
 */
#include "vorlen/sdk/HostCall.hpp"
#include "vorlen/sdk/PhoneBluetooth.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/sdk/FacadeManager.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/RandomUuid.hpp"

#include <chrono>
#include <cmath>

namespace vorlen {

namespace {

constexpr double defaultScanTimeoutSeconds = 15.0;
// Longer waits are clamped: ten years keeps the clock's arithmetic in range.
constexpr double longestScanTimeoutSeconds = 10.0 * 365 * 24 * 3600;

// Zero, negative, NaN and infinite values all become 15 seconds, 2.5 stays 2.5 seconds, and 1e12
// is cut to ten years before the cast, which could otherwise overflow the clock's integer count.
Clock::duration scanTimeout(double seconds)
{
    const double effective = seconds > 0 && std::isfinite(seconds) ? seconds : defaultScanTimeoutSeconds;
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::min(effective, longestScanTimeoutSeconds)));
}

} // namespace

void VorlenBluetoothSDK::startScan(DeviceModel model)
{
    Runtime::shared().runSync([this, model] {
        // The check comes first, so if it throws, the earlier names and the searching flag stay as
        // they were. Simulated glasses need no phone Bluetooth and skip it.
        if (model != DeviceModel::simulated)
            phone_bluetooth::requirePoweredOn("scan for glasses");
        impl_->discoveredDeviceNames.clear();
        DeviceStore::shared().apply(ObservableStore::bluetoothCategory, "searching", true);
        deviceManager()->connection().findCompatibleDevices(std::string(deviceType(model)));
    });
}

void VorlenBluetoothSDK::stopScan()
{
    Runtime::shared().runSync([this] { stopScan(ScanStopReason::cancelled); });
}

// Does not switch to the main loop itself, so callers must already be there. The flag is cleared
// before the delegate is told, so a delegate that reads it no longer sees a search.
void VorlenBluetoothSDK::stopScan(ScanStopReason reason)
{
    deviceManager()->connection().stopScan();
    DeviceStore::shared().apply(ObservableStore::bluetoothCategory, "searching", false);
    if (auto delegate = this->delegate())
        callHost("delegate didStopScan", [&] { delegate->didStopScan(*this, reason); });
}

std::shared_ptr<ScanSession> VorlenBluetoothSDK::scan(DeviceModel model, double timeoutSeconds,
                                                      std::function<void(const std::vector<Device>&)> onResults,
                                                      std::function<void(const std::vector<Device>&)> onComplete)
{
    return scan(model, timeoutSeconds, std::move(onResults), nullptr, std::move(onComplete));
}

std::shared_ptr<ScanSession> VorlenBluetoothSDK::scan(DeviceModel model, double timeoutSeconds,
                                                      std::function<void(const std::vector<Device>&)> onResults,
                                                      std::function<void(const ScanDiagnostic&)> onDiagnostic,
                                                      std::function<void(const std::vector<Device>&)> onComplete)
{
    return Runtime::shared().runSync([&]() -> std::shared_ptr<ScanSession> {
        const auto timeout = scanTimeout(timeoutSeconds);
        const auto id = randomUuidString();
        auto session = std::make_shared<ActiveScanSession>();
        session->model = model;
        session->onResults = std::move(onResults);
        session->onComplete = std::move(onComplete);
        session->onDiagnostic = std::move(onDiagnostic);

        // Weak, so neither the handle nor the timer keeps the SDK alive; once it is gone they do
        // nothing. Both carry the id, so whichever fires second finds no session.
        std::weak_ptr<VorlenBluetoothSDK> weak = weak_from_this();
        // The host may stop from any thread; the session itself lives on the main loop.
        auto handle = std::make_shared<ScanSession>([weak, id] {
            Runtime::shared().runSync([&weak, &id] {
                if (auto self = weak.lock())
                    self->finishScanSession(id, ScanStopReason::cancelled, true);
            });
        });
        session->publicSession = handle;
        // Must precede the first emit, which looks the session up by id. That emit gives the host
        // an empty list before the scan starts.
        impl_->activeScanSessions[id] = session;

        emitScanResults({}, id);
        try {
            startScan(model);
        } catch (...) {
            // A scan that cannot start leaves no session behind, and the caller gets the exception
            // instead of an onComplete call.
            impl_->activeScanSessions.erase(id);
            handle->markStopped();
            throw;
        }

        // Devices already in the status are delivered without waiting for a new discovery, limited
        // to the requested model.
        std::vector<Device> current;
        for (const auto& device : bluetoothStatus().searchResults())
            if (device.model() == model)
                current.push_back(device);
        emitScanResults(current, id);

        // A host callback may have ended the session by now; it then gets no timer.
        if (impl_->activeScanSessions.count(id))
            session->timeoutTask = DelayedWork::after(timeout, [weak, id] {
                if (auto self = weak.lock())
                    self->finishScanSession(id, ScanStopReason::completed, true);
            });
        return handle;
    });
}

void VorlenBluetoothSDK::emitScanResults(const std::vector<Device>& devices, const std::string& sessionId)
{
    auto it = impl_->activeScanSessions.find(sessionId);
    if (it == impl_->activeScanSessions.end())
        return;
    auto session = it->second; // the host's callback may end the session
    // Kept even without an onResults callback, as finishScanSession reads the list for its
    // diagnostic and for onComplete.
    session->latestResults = devices;
    if (session->onResults)
        callHost("scan onResults", [&] { session->onResults(session->latestResults); });
}

void VorlenBluetoothSDK::finishScanSession(const std::string& sessionId, ScanStopReason reason, bool shouldStopScan,
                                           const std::optional<ScanDiagnostic>& failure)
{
    auto it = impl_->activeScanSessions.find(sessionId);
    if (it == impl_->activeScanSessions.end())
        return;
    auto session = it->second;
    // Erased before any callback runs, so a callback that stops the session again returns at the
    // lookup above. The local pointer keeps the session alive until the end.
    impl_->activeScanSessions.erase(it);
    if (session->timeoutTask)
        session->timeoutTask->cancel();
    if (auto handle = session->publicSession.lock())
        handle->markStopped();
    if (shouldStopScan)
        stopScan(reason);
    // A given failure takes precedence. Otherwise a diagnostic is looked up only when the scan ran
    // its full time and found nothing; a cancelled scan gets none.
    if (failure && session->onDiagnostic)
        callHost("scan onDiagnostic", [&] { session->onDiagnostic(*failure); });
    else if (reason == ScanStopReason::completed && session->latestResults.empty() && session->onDiagnostic)
        if (auto diagnostic = scanDiagnostic(session->model))
            callHost("scan onDiagnostic", [&] { session->onDiagnostic(*diagnostic); });
    // Runs last and for every stop reason, so a cancelled scan also hands over the devices found
    // so far.
    if (session->onComplete)
        callHost("scan onComplete", [&] { session->onComplete(session->latestResults); });
}

} // namespace vorlen
