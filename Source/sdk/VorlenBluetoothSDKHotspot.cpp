/*
 * Switches the glasses' hotspot, one request after another, and passes the Wi-Fi ADB and system
 * time commands to the router. setHotspotStateImpl chains each request behind the current tail;
 * runHotspotRequest waits for its predecessor, registers a waiter and only then sends. The two
 * handlers settle that waiter from outside, by a matching status or by an error. Because of the
 * chain, the single slot serves one request at a time.
 */
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/sdk/FacadeManager.hpp"
#include "vorlen/sdk/UsageOutcome.hpp"

namespace vorlen {

awaitable<HotspotStatusEvent> VorlenBluetoothSDK::setHotspotStateImpl(bool enabled)
{
    // Each request becomes the tail at once, so a call made meanwhile runs after this one.
    std::shared_ptr<SharedTask<HotspotStatusEvent>> previous = impl_->hotspotTail.value_or(nullptr);
    std::weak_ptr<VorlenBluetoothSDK> weak = weak_from_this();
    auto task = SharedTask<HotspotStatusEvent>::start(
        [weak, previous, enabled] { return runHotspotRequest(weak, previous, enabled); });
    impl_->hotspotTail = task;
    co_return co_await task->join();
}

// Works from a weak pointer, so a queued request does not keep the facade alive. It is tested
// before the wait and locked again after it, since the facade may go while the predecessor runs.
awaitable<HotspotStatusEvent>
VorlenBluetoothSDK::runHotspotRequest(std::weak_ptr<VorlenBluetoothSDK> weak,
                                      std::shared_ptr<SharedTask<HotspotStatusEvent>> previous, bool enabled)
{
    const BluetoothSdkError closed("sdk_closed", "Bluetooth SDK is closed.", std::nullopt);
    if (weak.expired())
        throw closed;
    if (previous) {
        try {
            co_await previous->join();
        } catch (...) {
            // Only the order matters; the previous request's outcome is its caller's.
        }
    }
    auto self = weak.lock();
    if (!self)
        throw closed;
    auto pending = PendingResponse<HotspotStatusEvent>::make(std::string("hotspot ") +
                                                                 (enabled ? "enable" : "disable") + " request",
                                                             std::nullopt, self->requestTimeoutReporter());
    PendingHotspotStatusRequest request;
    request.enabled = enabled;
    // Must precede the send in body, or a quick answer would find no waiter.
    self->impl_->pendingHotspotStatus.add({}, pending, request);
    // Leaves its entry when it ends, if the facade is still there: it holds the facade only weakly while it waits.
    struct LeaveSlot {
        std::weak_ptr<VorlenBluetoothSDK> weak;
        std::shared_ptr<PendingResponse<HotspotStatusEvent>> pending;
        ~LeaveSlot()
        {
            if (auto owner = weak.lock())
                owner->impl_->pendingHotspotStatus.removeOwn({}, pending);
        }
    } leave{weak, pending};

    BluetoothSdkAnalytics* sink = self->impl_->analytics.get();
    self.reset(); // the request holds the facade only weakly while it waits
    // Only enabling is measured. The raw sink belongs to the facade's state, so both callbacks
    // test the weak pointer before they touch it.
    std::function<bool()> analyticsOn = [weak, sink, enabled] {
        return enabled && !weak.expired() && sink->isEnabled();
    };
    std::function<void(std::int64_t, std::optional<std::string>, const HotspotStatusEvent*)> record =
        [weak, sink](std::int64_t latencyMs, std::optional<std::string> errorCode, const HotspotStatusEvent*) {
            if (weak.expired())
                return;
            sink->recordUsage([=](BluetoothSdkUsageTracker& tracker) {
                return std::optional(tracker.hotspotStartSettled(latencyMs, errorCode));
            });
        };
    std::function<awaitable<HotspotStatusEvent>()> body = [pending, enabled] {
        deviceManager()->router().setHotspotState(enabled);
        return pending->wait();
    };
    co_return co_await withUsageOutcome<HotspotStatusEvent>(std::move(analyticsOn), std::move(record), std::move(body));
}

bool VorlenBluetoothSDK::hotspotStatusMatches(const HotspotStatus& status, bool enabled)
{
    return enabled ? status.isEnabled() : !status.isEnabled();
}

// A status with the other state leaves the waiter in place: while an enable waits, a report that
// the hotspot is off is ignored. It is only looked up first, and taken out once it matches.
void VorlenBluetoothSDK::handleHotspotStatusForRequests(const HotspotStatusEvent& event)
{
    const auto* waiting = impl_->pendingHotspotStatus.find({});
    if (!waiting || !hotspotStatusMatches(event.status, waiting->tag.enabled))
        return;
    impl_->pendingHotspotStatus.take({})->resolve(event);
}

// The error is not matched against enable or disable; whichever request waits is rejected, and
// with none waiting nothing happens.
void VorlenBluetoothSDK::handleHotspotErrorForRequests(const HotspotErrorEvent& event)
{
    if (const auto waiting = impl_->pendingHotspotStatus.take({}))
        waiting->reject(BluetoothSdkError("hotspot_command_failed", event.message().value_or("Hotspot command failed."),
                                          std::nullopt));
}

// Completes once the command is handed to the router, without waiting for an answer from the
// glasses.
awaitable<void> VorlenBluetoothSDK::setWifiAdbStateImpl(bool enabled, std::optional<std::string> expectedBluetoothMac)
{
    requireGlassesConnected("toggle Wi-Fi ADB");
    deviceManager()->router().setWifiAdbState(enabled, expectedBluetoothMac);
    co_return;
}

void VorlenBluetoothSDK::setSystemTime(std::int64_t timestampMs)
{
    onMain([timestampMs] { deviceManager()->router().setSystemTime(timestampMs); });
}

} // namespace vorlen
