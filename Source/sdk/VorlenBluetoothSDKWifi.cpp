#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/manager/DeviceManager.hpp"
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
// failed negotiation, not a silence of the glasses. Whatever the outcome, the slot is emptied while it still holds
// `request`.
template <typename Result, typename Record>
awaitable<Result> awaitSessionRequest(std::optional<std::shared_ptr<Record>>& slot, std::shared_ptr<Record> request)
{
    std::exception_ptr failure;
    std::optional<Result> result;
    try {
        result = co_await request->pending->wait();
    } catch (const BluetoothSdkError& error) {
        failure = isTimeout(error) && request->mode == WifiRequestMode::discovering
                      ? std::make_exception_ptr(negotiationTimedOut())
                      : std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    clearOwnSlot(slot, request);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

// Settles the waiting forget or saved-networks request with what `parse` makes of an answer, but only a request
// sent with identifiers in the current session to glasses that support correlated answers; anything else stays
// waiting, so an answer meant for an older request or session is inert.
template <typename Record, typename Parse>
void settleCorrelatedAnswer(std::optional<std::shared_ptr<Record>>& slot, std::uint64_t epoch,
                            const WifiProtocolCapability& capability, Parse parse)
{
    if (!slot)
        return;
    auto request = *slot;
    if (request->mode != WifiRequestMode::modern || request->epoch != epoch ||
        capability.kind != WifiProtocolCapability::Kind::supported)
        return;
    auto result = parse(*request, capability.version);
    if (!result)
        return;
    slot.reset();
    request->pending->resolve(std::move(*result));
}

} // namespace

// ---- scan

awaitable<std::vector<WifiScanResult>> VorlenBluetoothSDK::requestWifiScanImpl()
{
    // A scan in flight is joined: one command reaches the glasses and every caller gets its outcome.
    if (impl_->wifiScanTask)
        co_return co_await (*impl_->wifiScanTask)->join();

    auto scan = std::make_shared<PendingWifiScan>();
    scan->pending =
        PendingResponse<std::vector<WifiScanResult>>::make("WiFi scan request", std::nullopt, requestTimeoutReporter());
    scan->scanId = wifiScanRequestId();
    impl_->pendingWifiScan = scan;
    Bridge::claimWifiScanResults(scan->scanId);
    DeviceManager::shared()->requestWifiScan(scan->scanId);

    std::weak_ptr<VorlenBluetoothSDK> weak = weak_from_this();
    auto task = SharedTask<std::vector<WifiScanResult>>::start([weak, scan] { return runWifiScan(weak, scan); });
    impl_->wifiScanTask = task;
    co_return co_await task->join();
}

awaitable<std::vector<WifiScanResult>> VorlenBluetoothSDK::runWifiScan(std::weak_ptr<VorlenBluetoothSDK> weak,
                                                                       std::shared_ptr<PendingWifiScan> scan)
{
    const auto cleanUp = [&weak, &scan] {
        if (auto self = weak.lock()) {
            clearOwnSlot(self->impl_->pendingWifiScan, scan);
            self->impl_->wifiScanTask.reset();
        }
    };
    std::exception_ptr failure;
    try {
        auto results = co_await scan->pending->wait(std::chrono::milliseconds(wifiScanTimeoutMs));
        cleanUp();
        co_return results;
    } catch (const BluetoothSdkError& error) {
        // A scan that saw networks but never heard its end returns the best answer it had.
        if (isTimeout(error) && !scan->latestResults.empty()) {
            cleanUp();
            co_return scan->latestResults;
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
    if (!impl_->pendingWifiScan || (*impl_->pendingWifiScan)->scanId != scanId)
        return;
    auto scan = *impl_->pendingWifiScan;
    for (const auto& result : results) {
        bool seen = false;
        for (const auto& kept : scan->accumulated)
            seen = seen || kept.ssid == result.ssid;
        if (!seen)
            scan->accumulated.push_back(result);
    }
    if (!scan->accumulated.empty())
        scan->latestResults = scan->accumulated;
    if (scanComplete) {
        impl_->pendingWifiScan.reset();
        scan->pending->resolve(scan->accumulated);
    }
}

void VorlenBluetoothSDK::updateWifiScanLatestResults(const std::vector<WifiScanResult>& results)
{
    if (!results.empty() && impl_->pendingWifiScan)
        (*impl_->pendingWifiScan)->latestResults = results;
}

void VorlenBluetoothSDK::handleWifiScanResultsForRequests(const std::vector<WifiScanResult>& results)
{
    if (!impl_->pendingWifiScan)
        return;
    auto scan = *impl_->pendingWifiScan;
    impl_->pendingWifiScan.reset();
    scan->pending->resolve(results);
}

// ---- join

awaitable<WifiStatusEvent> VorlenBluetoothSDK::sendWifiCredentialsImpl(std::string ssid, std::string password)
{
    if (impl_->pendingWifiStatus || impl_->pendingWifiForget)
        throw wifiStatusInFlight();
    auto request = std::make_shared<PendingWifiStatusRequest>();
    request->ssid = ssid;
    request->pending =
        PendingResponse<WifiStatusEvent>::make("WiFi connect request", std::nullopt, requestTimeoutReporter());
    impl_->pendingWifiStatus = request;

    std::exception_ptr failure;
    std::optional<WifiStatusEvent> event;
    try {
        BluetoothSdkAnalytics* sink = impl_->analytics.get();
        std::function<bool()> enabled = [sink] { return sink->isEnabled(); };
        std::function<void(std::int64_t, std::optional<std::string>, const WifiStatusEvent*)> record =
            [sink](std::int64_t latencyMs, std::optional<std::string> errorCode, const WifiStatusEvent*) {
                sink->recordUsage([=](BluetoothSdkUsageTracker& tracker) {
                    return std::optional(tracker.wifiSetupSettled(latencyMs, errorCode));
                });
            };
        std::function<awaitable<WifiStatusEvent>()> body = [request, ssid, password] {
            DeviceManager::shared()->sendWifiCredentials(ssid, password);
            return request->pending->wait();
        };
        event = co_await withUsageOutcome<WifiStatusEvent>(std::move(enabled), std::move(record), std::move(body));
    } catch (...) {
        failure = std::current_exception();
    }
    clearOwnSlot(impl_->pendingWifiStatus, request);
    if (failure)
        std::rethrow_exception(failure);
    co_return *event;
}

bool VorlenBluetoothSDK::wifiStatusMatchesConnect(const WifiStatus& status, const std::string& ssid)
{
    const auto* connected = status.connected();
    return connected && connected->ssid == ssid;
}

void VorlenBluetoothSDK::handleWifiStatusForRequests(const WifiStatusEvent& event)
{
    if (!impl_->pendingWifiStatus)
        return;
    auto request = *impl_->pendingWifiStatus;
    if (event.error) {
        impl_->pendingWifiStatus.reset();
        request->pending->reject(BluetoothSdkError(
            *event.error, "Glasses failed to join \"" + request->ssid + "\": " + *event.error, std::nullopt));
        return;
    }
    if (wifiStatusMatchesConnect(event.status, request->ssid)) {
        impl_->pendingWifiStatus.reset();
        request->pending->resolve(event);
    }
}

// ---- forget

awaitable<WifiForgetResult> VorlenBluetoothSDK::forgetWifiNetworkImpl(std::string ssid)
{
    if (!wifiSsidIsValid(ssid))
        throw BluetoothSdkError("invalid_ssid", "WiFi SSID cannot be empty.", std::nullopt);
    if (impl_->pendingWifiStatus || impl_->pendingWifiForget)
        throw wifiStatusInFlight();
    auto request = std::make_shared<PendingWifiForgetRequest>();
    request->pending =
        PendingResponse<WifiForgetResult>::make("WiFi forget request", std::nullopt, requestTimeoutReporter());
    request->ssid = ssid;
    request->requestId = wifiForgetRequestId();
    request->sid = impl_->wifiSessionCapabilities.sessionId;
    request->epoch = impl_->wifiSessionCapabilities.epoch;
    request->mode = impl_->wifiSessionCapabilities.forgetMode();
    impl_->pendingWifiForget = request;
    dispatchWifiForgetIfReady(request);
    co_return co_await awaitSessionRequest<WifiForgetResult>(impl_->pendingWifiForget, request);
}

void VorlenBluetoothSDK::dispatchWifiForgetIfReady(const std::shared_ptr<PendingWifiForgetRequest>& request)
{
    if (!impl_->pendingWifiForget || *impl_->pendingWifiForget != request ||
        request->epoch != impl_->wifiSessionCapabilities.epoch || request->mode == WifiRequestMode::discovering ||
        request->commandSent)
        return;
    if (request->mode == WifiRequestMode::unsupported) {
        request->pending->reject(
            BluetoothSdkError("wifi_protocol_unsupported", "Unsupported WiFi forget protocol version.", std::nullopt));
        return;
    }
    request->sid = impl_->wifiSessionCapabilities.sessionId;
    const bool modern = request->mode == WifiRequestMode::modern;
    request->commandSent = DeviceManager::shared()->forgetWifiNetwork(
        request->ssid, modern ? std::optional(request->requestId) : std::nullopt,
        modern ? std::optional(request->sid) : std::nullopt);
    if (!request->commandSent) {
        request->pending->reject(
            BluetoothSdkError("dispatch_failed", "No active glasses transport accepted WiFi forget.", std::nullopt));
        return;
    }
    // Legacy glasses send no correlated answer: an accepted command is all there is to know.
    if (!modern) {
        impl_->pendingWifiForget.reset();
        request->pending->resolve(legacyWifiForgetResult(request->ssid));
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
    if (impl_->pendingSavedWifiNetworks)
        throw BluetoothSdkError("request_in_flight",
                                "A saved WiFi networks request is already waiting for a glasses response.",
                                std::nullopt);
    auto requestId = savedWifiNetworksRequestId();
    const auto mode = impl_->wifiSessionCapabilities.savedNetworksMode();
    if (mode == WifiRequestMode::legacy || mode == WifiRequestMode::unsupported)
        co_return savedNetworksUnsupported();

    auto request = std::make_shared<PendingSavedWifiNetworks>();
    request->pending = PendingResponse<SavedWifiNetworksResult>::make("Saved WiFi networks request", std::nullopt,
                                                                      requestTimeoutReporter());
    request->requestId = std::move(requestId);
    request->sid = impl_->wifiSessionCapabilities.sessionId;
    request->epoch = impl_->wifiSessionCapabilities.epoch;
    request->mode = mode;
    impl_->pendingSavedWifiNetworks = request;
    dispatchSavedWifiNetworksIfReady(request);
    co_return co_await awaitSessionRequest<SavedWifiNetworksResult>(impl_->pendingSavedWifiNetworks, request);
}

void VorlenBluetoothSDK::dispatchSavedWifiNetworksIfReady(const std::shared_ptr<PendingSavedWifiNetworks>& request)
{
    if (!impl_->pendingSavedWifiNetworks || *impl_->pendingSavedWifiNetworks != request ||
        request->epoch != impl_->wifiSessionCapabilities.epoch || request->mode != WifiRequestMode::modern ||
        request->commandSent)
        return;
    request->sid = impl_->wifiSessionCapabilities.sessionId;
    request->commandSent = DeviceManager::shared()->requestSavedWifiNetworks(request->requestId, request->sid);
    if (!request->commandSent)
        request->pending->reject(BluetoothSdkError(
            "dispatch_failed", "No active glasses transport accepted saved WiFi request.", std::nullopt));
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
    if (impl_->pendingWifiForget) {
        auto request = *impl_->pendingWifiForget;
        if (request->epoch == impl_->wifiSessionCapabilities.epoch && request->mode == WifiRequestMode::discovering) {
            request->mode = impl_->wifiSessionCapabilities.forgetMode();
            dispatchWifiForgetIfReady(request);
        }
    }
    if (impl_->pendingSavedWifiNetworks) {
        auto request = *impl_->pendingSavedWifiNetworks;
        if (request->epoch == impl_->wifiSessionCapabilities.epoch && request->mode == WifiRequestMode::discovering) {
            request->mode = impl_->wifiSessionCapabilities.savedNetworksMode();
            if (request->mode == WifiRequestMode::legacy || request->mode == WifiRequestMode::unsupported) {
                impl_->pendingSavedWifiNetworks.reset();
                request->pending->resolve(savedNetworksUnsupported());
            } else {
                dispatchSavedWifiNetworksIfReady(request);
            }
        }
    }
}

void VorlenBluetoothSDK::resetWifiProtocolSession(const std::string& sessionId, const std::string& code)
{
    const BluetoothSdkError error(code, "The glasses WiFi protocol session changed.", std::nullopt);
    auto status = std::exchange(impl_->pendingWifiStatus, std::nullopt);
    auto forget = std::exchange(impl_->pendingWifiForget, std::nullopt);
    auto saved = std::exchange(impl_->pendingSavedWifiNetworks, std::nullopt);
    auto scan = std::exchange(impl_->pendingWifiScan, std::nullopt);
    auto hotspot = std::exchange(impl_->pendingHotspotStatus, std::nullopt);
    impl_->wifiSessionCapabilities.reset(sessionId);
    if (status)
        (*status)->pending->reject(error);
    if (forget)
        (*forget)->pending->reject(error);
    if (saved)
        (*saved)->pending->reject(error);
    if (scan)
        (*scan)->pending->reject(error);
    if (hotspot)
        (*hotspot)->pending->reject(error);
}

} // namespace vorlen
