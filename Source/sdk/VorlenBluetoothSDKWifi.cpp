#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/sdk/FacadeManager.hpp"
#include "vorlen/sdk/RequestIds.hpp"
#include "vorlen/sdk/UsageOutcome.hpp"
#include "vorlen/utils/Bridge.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

BluetoothSdkError wifiStatusInFlight()
{
    return BluetoothSdkError("request_in_flight", "A WiFi status command is already waiting for a glasses response.",
                             std::nullopt);
}

BluetoothSdkError negotiationTimedOut()
{
    return BluetoothSdkError(std::string(wifiCapabilityNegotiationTimeoutCode),
                             "WiFi capability negotiation timed out.", std::nullopt);
}

bool isTimeout(const BluetoothSdkError& error)
{
    return error.code() == "request_timeout";
}

SavedWifiNetworksResult savedNetworksUnsupported()
{
    return SavedWifiNetworksResult{SavedWifiNetworksOutcome::unsupported, {}, "saved_wifi_networks_unsupported"};
}

// The wait of a forget or saved-networks request. A time-out while the glasses never said what they support is a
// failed negotiation, not a silence of the glasses.
template <typename Result, typename Record>
awaitable<Result> awaitSessionRequest(RequestSlot<Result, Record>& slot,
                                      std::shared_ptr<PendingResponse<Result>> pending)
{
    try {
        co_return co_await pending->wait();
    } catch (const BluetoothSdkError& error) {
        const auto* own = slot.findOwn({}, pending);
        if (!isTimeout(error) || !own || own->tag.mode != WifiRequestMode::discovering)
            throw;
    }
    throw negotiationTimedOut();
}

// Settles the waiting forget or saved-networks request with what `parse` makes of an answer, but only a request
// sent with identifiers in the current session to glasses that support correlated answers; anything else stays
// waiting, so an answer meant for an older request or session is inert.
template <typename Result, typename Record, typename Parse>
void settleCorrelatedAnswer(RequestSlot<Result, Record>& slot, std::uint64_t epoch,
                            const WifiProtocolCapability& capability, Parse parse)
{
    const auto* waiting = slot.find({});
    if (!waiting)
        return;
    const auto& request = waiting->tag;
    if (request.mode != WifiRequestMode::modern || request.epoch != epoch ||
        capability.kind != WifiProtocolCapability::Kind::supported)
        return;
    auto result = parse(request, capability.version);
    if (!result)
        return;
    slot.take({})->resolve(std::move(*result));
}

} // namespace

// ---- scan

awaitable<std::vector<WifiScanResult>> VorlenBluetoothSDK::requestWifiScanImpl()
{
    // A scan in flight is joined: one command reaches the glasses and every caller gets its outcome.
    if (impl_->wifiScanTask)
        co_return co_await (*impl_->wifiScanTask)->join();

    auto pending =
        PendingResponse<std::vector<WifiScanResult>>::make("WiFi scan request", std::nullopt, requestTimeoutReporter());
    PendingWifiScan scan;
    scan.scanId = wifiScanRequestId();
    const auto scanId = scan.scanId;
    // Left by the scan's task when it ends.
    impl_->pendingWifiScan.add({}, pending, std::move(scan));
    Bridge::claimWifiScanResults(scanId);
    try {
        deviceManager()->router().requestWifiScan(scanId);
    } catch (...) {
        // No task was started to leave the slot.
        impl_->pendingWifiScan.removeOwn({}, pending);
        throw;
    }

    std::weak_ptr<VorlenBluetoothSDK> weak = weak_from_this();
    auto task = SharedTask<std::vector<WifiScanResult>>::start([weak, pending] { return runWifiScan(weak, pending); });
    impl_->wifiScanTask = task;
    co_return co_await task->join();
}

awaitable<std::vector<WifiScanResult>>
VorlenBluetoothSDK::runWifiScan(std::weak_ptr<VorlenBluetoothSDK> weak,
                                std::shared_ptr<PendingResponse<std::vector<WifiScanResult>>> scan)
{
    const auto cleanUp = [&weak, &scan] {
        if (auto self = weak.lock()) {
            self->impl_->pendingWifiScan.removeOwn({}, scan);
            self->impl_->wifiScanTask.reset();
        }
    };
    std::exception_ptr failure;
    try {
        auto results = co_await scan->wait(std::chrono::milliseconds(wifiScanTimeoutMs));
        cleanUp();
        co_return results;
    } catch (const BluetoothSdkError& error) {
        // A scan that saw networks but never heard its end returns the best answer it had.
        std::vector<WifiScanResult> latest;
        if (auto self = weak.lock())
            if (const auto* own = self->impl_->pendingWifiScan.findOwn({}, scan))
                latest = own->tag.latestResults;
        if (isTimeout(error) && !latest.empty()) {
            cleanUp();
            co_return latest;
        }
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    cleanUp();
    std::rethrow_exception(failure);
}

void VorlenBluetoothSDK::handleCorrelatedWifiScanChunk(const std::string& scanId,
                                                       const std::vector<WifiScanResult>& results, bool scanComplete)
{
    auto* waiting = impl_->pendingWifiScan.find({});
    if (!waiting || waiting->tag.scanId != scanId)
        return;
    auto& scan = waiting->tag;
    for (const auto& result : results) {
        bool seen = false;
        for (const auto& kept : scan.accumulated)
            seen = seen || kept.ssid == result.ssid;
        if (!seen)
            scan.accumulated.push_back(result);
    }
    if (!scan.accumulated.empty())
        scan.latestResults = scan.accumulated;
    if (scanComplete) {
        auto accumulated = std::move(scan.accumulated);
        impl_->pendingWifiScan.take({})->resolve(std::move(accumulated));
    }
}

void VorlenBluetoothSDK::updateWifiScanLatestResults(const std::vector<WifiScanResult>& results)
{
    if (auto* waiting = impl_->pendingWifiScan.find({}); waiting && !results.empty())
        waiting->tag.latestResults = results;
}

void VorlenBluetoothSDK::handleWifiScanResultsForRequests(const std::vector<WifiScanResult>& results)
{
    if (const auto scan = impl_->pendingWifiScan.take({}))
        scan->resolve(results);
}

// ---- join

awaitable<WifiStatusEvent> VorlenBluetoothSDK::sendWifiCredentialsImpl(std::string ssid, std::string password)
{
    // The glasses are sent no join without a network name: the host hears so now, not at the reply time-out.
    if (ssid.empty())
        throw BluetoothSdkError("invalid_ssid", "WiFi SSID cannot be empty.", std::nullopt);
    if (impl_->pendingWifiStatus.contains({}) || impl_->pendingWifiForget.contains({}))
        throw wifiStatusInFlight();
    auto pending =
        PendingResponse<WifiStatusEvent>::make("WiFi connect request", std::nullopt, requestTimeoutReporter());
    PendingWifiStatusRequest request;
    request.ssid = ssid;
    const OwnRequestEntry entry(impl_->pendingWifiStatus, {}, pending, std::move(request));

    BluetoothSdkAnalytics* sink = impl_->analytics.get();
    std::function<bool()> enabled = [sink] { return sink->isEnabled(); };
    std::function<void(std::int64_t, std::optional<std::string>, const WifiStatusEvent*)> record =
        [sink](std::int64_t latencyMs, std::optional<std::string> errorCode, const WifiStatusEvent*) {
            sink->recordUsage([=](BluetoothSdkUsageTracker& tracker) {
                return std::optional(tracker.wifiSetupSettled(latencyMs, errorCode));
            });
        };
    auto* self = this;
    std::function<awaitable<WifiStatusEvent>()> body = [self, pending, ssid, password]() -> awaitable<WifiStatusEvent> {
        deviceManager()->router().sendWifiCredentials(ssid, password);
        try {
            co_return co_await pending->wait();
        } catch (const BluetoothSdkError& error) {
            // The glasses may still answer it: that answer must not settle a later join.
            if (isGivenUp(error))
                self->impl_->givenUpWifiJoins.add(ssid);
            throw;
        }
    };
    co_return co_await withUsageOutcome<WifiStatusEvent>(std::move(enabled), std::move(record), std::move(body));
}

bool VorlenBluetoothSDK::wifiStatusMatchesConnect(const WifiStatus& status, const std::string& ssid)
{
    const auto* connected = status.connected();
    return connected && connected->ssid == ssid;
}

void VorlenBluetoothSDK::handleWifiStatusForRequests(const WifiStatusEvent& event,
                                                     const std::optional<std::string>& refusedSsid)
{
    auto& givenUp = impl_->givenUpWifiJoins;
    if (const auto* connected = event.status.connected(); connected && !event.error)
        givenUp.take(connected->ssid);
    const auto* waiting = impl_->pendingWifiStatus.find({});
    const auto ssid = waiting ? waiting->tag.ssid : std::string();
    if (event.error) {
        const auto reject = [&] {
            impl_->pendingWifiStatus.take({})->reject(BluetoothSdkError(
                *event.error, "Glasses failed to join \"" + ssid + "\": " + *event.error, std::nullopt));
        };
        const auto askStatus = [&] {
            Bridge::log("SDK: A WiFi refusal came while an earlier join was unanswered; "
                        "asking the glasses for their WiFi status");
            deviceManager()->router().requestWifiStatus();
        };
        if (refusedSsid) {
            // A refusal that names its network answers the join of that network alone, the earliest one first.
            const bool earlier = givenUp.take(*refusedSsid).has_value();
            if (waiting && *refusedSsid == ssid) {
                if (earlier)
                    askStatus();
                else
                    reject();
            }
            return;
        }
        if (givenUp.empty()) {
            if (waiting)
                reject();
            return;
        }
        // A join given up earlier is still unanswered, and the glasses answer in order: the refusal is taken as its.
        // The waiting join is decided by what the glasses say of it, so they are asked where they are now.
        givenUp.dropOldest();
        if (waiting)
            askStatus();
        return;
    }
    if (waiting && wifiStatusMatchesConnect(event.status, ssid))
        impl_->pendingWifiStatus.take({})->resolve(event);
}

// ---- forget

awaitable<WifiForgetResult> VorlenBluetoothSDK::forgetWifiNetworkImpl(std::string ssid)
{
    if (!wifiSsidIsValid(ssid))
        throw BluetoothSdkError("invalid_ssid", "WiFi SSID cannot be empty.", std::nullopt);
    if (impl_->pendingWifiStatus.contains({}) || impl_->pendingWifiForget.contains({}))
        throw wifiStatusInFlight();
    auto pending =
        PendingResponse<WifiForgetResult>::make("WiFi forget request", std::nullopt, requestTimeoutReporter());
    PendingWifiForgetRequest request;
    request.ssid = ssid;
    request.requestId = wifiForgetRequestId();
    request.sid = impl_->wifiSessionCapabilities.sessionId;
    request.epoch = impl_->wifiSessionCapabilities.epoch;
    request.mode = impl_->wifiSessionCapabilities.forgetMode();
    const OwnRequestEntry entry(impl_->pendingWifiForget, {}, pending, std::move(request));
    dispatchWifiForgetIfReady(pending);
    co_return co_await awaitSessionRequest(impl_->pendingWifiForget, pending);
}

void VorlenBluetoothSDK::dispatchWifiForgetIfReady(const std::shared_ptr<PendingResponse<WifiForgetResult>>& pending)
{
    auto* own = impl_->pendingWifiForget.findOwn({}, pending);
    if (!own || own->tag.epoch != impl_->wifiSessionCapabilities.epoch ||
        own->tag.mode == WifiRequestMode::discovering || own->tag.commandSent)
        return;
    if (own->tag.mode == WifiRequestMode::unsupported) {
        pending->reject(
            BluetoothSdkError("wifi_protocol_unsupported", "Unsupported WiFi forget protocol version.", std::nullopt));
        return;
    }
    own->tag.sid = impl_->wifiSessionCapabilities.sessionId;
    const auto request = own->tag;
    const bool modern = request.mode == WifiRequestMode::modern;
    bool sent = false;
    try {
        sent = deviceManager()->router().forgetWifiNetwork(request.ssid,
                                                           modern ? std::optional(request.requestId) : std::nullopt,
                                                           modern ? std::optional(request.sid) : std::nullopt);
    } catch (...) {
        // Also sent from inside the delivery of the glasses' answer: the refusal ends this request, not the delivery.
        pending->reject(std::current_exception());
        return;
    }
    // Looked up again: the entry may have been settled while the command went out.
    if (auto* still = impl_->pendingWifiForget.findOwn({}, pending))
        still->tag.commandSent = sent;
    if (!sent) {
        pending->reject(
            BluetoothSdkError("dispatch_failed", "No active glasses transport accepted WiFi forget.", std::nullopt));
        return;
    }
    // Legacy glasses send no correlated answer: an accepted command is all there is to know.
    if (!modern) {
        impl_->pendingWifiForget.removeOwn({}, pending);
        pending->resolve(legacyWifiForgetResult(request.ssid));
    }
}

void VorlenBluetoothSDK::handleWifiForgetResultForRequests(const Dictionary& values)
{
    settleCorrelatedAnswer(
        impl_->pendingWifiForget, impl_->wifiSessionCapabilities.epoch, impl_->wifiSessionCapabilities.forgetResult,
        [&values](const PendingWifiForgetRequest& request, std::int64_t version) {
            return parseWifiForgetResult(request.requestId, request.sid, request.ssid, version, values);
        });
}

// ---- saved networks

awaitable<SavedWifiNetworksResult> VorlenBluetoothSDK::getSavedWifiNetworksImpl()
{
    if (impl_->pendingSavedWifiNetworks.contains({}))
        throw BluetoothSdkError("request_in_flight",
                                "A saved WiFi networks request is already waiting for a glasses response.",
                                std::nullopt);
    auto requestId = savedWifiNetworksRequestId();
    const auto mode = impl_->wifiSessionCapabilities.savedNetworksMode();
    if (mode == WifiRequestMode::legacy || mode == WifiRequestMode::unsupported)
        co_return savedNetworksUnsupported();

    auto pending = PendingResponse<SavedWifiNetworksResult>::make("Saved WiFi networks request", std::nullopt,
                                                                  requestTimeoutReporter());
    PendingSavedWifiNetworks request;
    request.requestId = std::move(requestId);
    request.sid = impl_->wifiSessionCapabilities.sessionId;
    request.epoch = impl_->wifiSessionCapabilities.epoch;
    request.mode = mode;
    const OwnRequestEntry entry(impl_->pendingSavedWifiNetworks, {}, pending, std::move(request));
    dispatchSavedWifiNetworksIfReady(pending);
    co_return co_await awaitSessionRequest(impl_->pendingSavedWifiNetworks, pending);
}

void VorlenBluetoothSDK::dispatchSavedWifiNetworksIfReady(
    const std::shared_ptr<PendingResponse<SavedWifiNetworksResult>>& pending)
{
    auto* own = impl_->pendingSavedWifiNetworks.findOwn({}, pending);
    if (!own || own->tag.epoch != impl_->wifiSessionCapabilities.epoch || own->tag.mode != WifiRequestMode::modern ||
        own->tag.commandSent)
        return;
    own->tag.sid = impl_->wifiSessionCapabilities.sessionId;
    const auto request = own->tag;
    bool sent = false;
    try {
        sent = deviceManager()->router().requestSavedWifiNetworks(request.requestId, request.sid);
    } catch (...) {
        // As for a forget: the refusal ends this request, not the delivery that sent it.
        pending->reject(std::current_exception());
        return;
    }
    // Looked up again: the entry may have been settled while the command went out.
    if (auto* still = impl_->pendingSavedWifiNetworks.findOwn({}, pending))
        still->tag.commandSent = sent;
    if (!sent)
        pending->reject(BluetoothSdkError("dispatch_failed", "No active glasses transport accepted saved WiFi request.",
                                          std::nullopt));
}

void VorlenBluetoothSDK::handleSavedWifiNetworksForRequests(const Dictionary& values)
{
    settleCorrelatedAnswer(impl_->pendingSavedWifiNetworks, impl_->wifiSessionCapabilities.epoch,
                           impl_->wifiSessionCapabilities.savedNetworks,
                           [&values](const PendingSavedWifiNetworks& request, std::int64_t version) {
                               return parseSavedWifiNetworks(request.requestId, request.sid, version, values);
                           });
}

// ---- the protocol session

void VorlenBluetoothSDK::applyWifiProtocolCapabilities(const Dictionary& values)
{
    impl_->wifiSessionCapabilities.applyVersionInfo1(values);
    const auto& capabilities = impl_->wifiSessionCapabilities;
    if (auto* forget = impl_->pendingWifiForget.find({});
        forget && forget->tag.epoch == capabilities.epoch && forget->tag.mode == WifiRequestMode::discovering) {
        forget->tag.mode = capabilities.forgetMode();
        const auto pending = forget->response;
        dispatchWifiForgetIfReady(pending);
    }
    if (auto* saved = impl_->pendingSavedWifiNetworks.find({});
        saved && saved->tag.epoch == capabilities.epoch && saved->tag.mode == WifiRequestMode::discovering) {
        saved->tag.mode = capabilities.savedNetworksMode();
        if (saved->tag.mode == WifiRequestMode::legacy || saved->tag.mode == WifiRequestMode::unsupported) {
            impl_->pendingSavedWifiNetworks.take({})->resolve(savedNetworksUnsupported());
        } else {
            const auto pending = saved->response;
            dispatchSavedWifiNetworksIfReady(pending);
        }
    }
}

void VorlenBluetoothSDK::resetWifiProtocolSession(const std::string& sessionId, const std::string& code)
{
    const BluetoothSdkError error(code, "The glasses WiFi protocol session changed.", std::nullopt);
    auto status = impl_->pendingWifiStatus.take({});
    auto forget = impl_->pendingWifiForget.take({});
    auto saved = impl_->pendingSavedWifiNetworks.take({});
    auto scan = impl_->pendingWifiScan.take({});
    auto hotspot = impl_->pendingHotspotStatus.take({});
    impl_->wifiSessionCapabilities.reset(sessionId);
    // A new session of the glasses owes no answer to a join, an LED or video command or an update start of the old one.
    impl_->givenUpWifiJoins.clear();
    impl_->givenUpRgbLeds.clear();
    impl_->givenUpVideoCommands.clear();
    impl_->givenUpOtaStarts.clear();
    if (status)
        status->reject(error);
    if (forget)
        forget->reject(error);
    if (saved)
        saved->reject(error);
    if (scan)
        scan->reject(error);
    if (hotspot)
        hotspot->reject(error);
}

} // namespace vorlen
