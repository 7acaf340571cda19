#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/types/RgbLedRequest.hpp"
#include "vorlen/types/UnicodeText.hpp"

namespace vorlen {

namespace {

BluetoothSdkError videoInFlight(const std::string& requestId)
{
    return BluetoothSdkError("request_in_flight",
                             "A video recording command is already waiting for requestId " + requestId + ".",
                             std::nullopt);
}

using VideoTable = std::map<std::string, std::shared_ptr<PendingVideoRecordingRequest>>;

// Sends a registered video command and waits for it; removes its own entry however it ends. The table outlives
// the wait: the facade is kept alive while its operation runs.
awaitable<VideoRecordingStatusEvent> awaitVideoCommand(VideoTable& table, std::string requestId,
                                                       std::shared_ptr<PendingVideoRecordingRequest> entry,
                                                       std::function<void()> send, std::int64_t timeoutMs)
{
    try {
        send();
    } catch (...) {
        removeOwnEntry(table, requestId, entry);
        throw;
    }
    std::optional<VideoRecordingStatusEvent> event;
    try {
        auto wait = entry->pending->wait(std::chrono::milliseconds(timeoutMs));
        event.emplace(co_await std::move(wait));
    } catch (...) {
        removeOwnEntry(table, requestId, entry);
        throw;
    }
    removeOwnEntry(table, requestId, entry);
    co_return *event;
}

} // namespace

awaitable<RgbLedControlResponseEvent> VorlenBluetoothSDK::rgbLedControlImpl(RgbLedRequest request)
{
    const auto id = request.requestId;
    auto pending = PendingResponse<RgbLedControlResponseEvent>::make("RGB LED command " + id, "RGB LED command",
                                                                     requestTimeoutReporter());
    const OwnRequestEntry entry(impl_->pendingRgbLedRequests, id, pending);
    DeviceManager::shared()->rgbLedControl(
        id, request.packageName, std::string(rawValue(request.action)),
        request.color ? std::optional<std::string>(std::string(rawValue(*request.color))) : std::nullopt,
        request.onDurationMs, request.offDurationMs, request.count);
    auto wait = pending->wait();
    co_return co_await std::move(wait);
}

awaitable<VideoRecordingStatusEvent> VorlenBluetoothSDK::startVideoRecordingImpl(VideoRecordingRequest request)
{
    const auto id = request.requestId;
    if (id.empty())
        throw BluetoothSdkError("missing_request_id", "requestId is required to start video recording.", std::nullopt);
    requireGlassesConnected("start video recording");
    auto pending = PendingResponse<VideoRecordingStatusEvent>::make("start video recording " + id,
                                                                    "start video recording", requestTimeoutReporter());
    if (impl_->pendingVideoRecordingRequests.count(id))
        throw videoInFlight(id);
    auto entry = std::make_shared<PendingVideoRecordingRequest>();
    entry->expectedStatus = "recording_started";
    entry->pending = pending;
    impl_->pendingVideoRecordingRequests[id] = entry;
    impl_->analytics->updateUsage([&](BluetoothSdkUsageTracker& tracker) {
        tracker.videoRequested(id, static_cast<int>(request.width), static_cast<int>(request.height),
                               static_cast<int>(request.fps), request.save,
                               static_cast<int>(request.maxRecordingTimeMinutes));
    });
    auto op = awaitVideoCommand(
        impl_->pendingVideoRecordingRequests, id, entry,
        [request] {
            DeviceManager::shared()->startVideoRecording(request.requestId, request.save, request.sound, request.width,
                                                         request.height, request.fps, request.maxRecordingTimeMinutes);
        },
        defaultRequestTimeoutMs);
    co_return co_await std::move(op);
}

awaitable<VideoRecordingStatusEvent> VorlenBluetoothSDK::stopVideoRecordingImpl(std::string requestId,
                                                                                std::optional<std::string> webhookUrl,
                                                                                std::optional<std::string> authToken)
{
    if (requestId.empty())
        throw BluetoothSdkError("missing_request_id", "requestId is required to stop video recording.", std::nullopt);
    requireGlassesConnected("stop video recording");
    auto pending = PendingResponse<VideoRecordingStatusEvent>::make("stop video recording " + requestId,
                                                                    "stop video recording", requestTimeoutReporter());
    if (impl_->pendingVideoRecordingRequests.count(requestId))
        throw videoInFlight(requestId);
    auto entry = std::make_shared<PendingVideoRecordingRequest>();
    entry->expectedStatus = "recording_stopped";
    entry->pending = pending;
    entry->waitForUpload = webhookUrl && !unicode::trimmed(*webhookUrl).empty();
    impl_->pendingVideoRecordingRequests[requestId] = entry;
    impl_->analytics->updateUsage([&](BluetoothSdkUsageTracker& tracker) { tracker.videoStopRequested(requestId); });
    // The token goes to the glasses as given and is kept nowhere else.
    auto op = awaitVideoCommand(
        impl_->pendingVideoRecordingRequests, requestId, entry,
        [requestId, webhookUrl, authToken] {
            DeviceManager::shared()->stopVideoRecording(requestId, webhookUrl, authToken);
        },
        entry->waitForUpload ? impl_->videoUploadStopTimeoutMs : defaultRequestTimeoutMs);
    co_return co_await std::move(op);
}

awaitable<VideoRecordingStatusEvent> VorlenBluetoothSDK::queryVideoRecordingStatusImpl(std::string requestId)
{
    if (unicode::trimmed(requestId).empty())
        throw BluetoothSdkError("missing_request_id", "requestId is required to query video recording status.",
                                std::nullopt);
    requireGlassesConnected("query video recording status");
    auto pending = PendingResponse<VideoRecordingStatusEvent>::make(
        "query video recording status " + requestId, "query video recording status", requestTimeoutReporter());
    if (impl_->pendingVideoRecordingRequests.count(requestId))
        throw videoInFlight(requestId);
    auto entry = std::make_shared<PendingVideoRecordingRequest>();
    entry->expectedStatus = "recording_status";
    entry->pending = pending;
    impl_->pendingVideoRecordingRequests[requestId] = entry;
    auto op = awaitVideoCommand(
        impl_->pendingVideoRecordingRequests, requestId, entry,
        [requestId] { DeviceManager::shared()->queryVideoRecordingStatus(requestId); }, defaultRequestTimeoutMs);
    co_return co_await std::move(op);
}

void VorlenBluetoothSDK::handleVideoRecordingStatusForRequests(const VideoRecordingStatusEvent& event)
{
    auto it = impl_->pendingVideoRecordingRequests.find(event.requestId());
    if (it == impl_->pendingVideoRecordingRequests.end())
        return;
    auto& entry = *it->second;
    if (!event.success()) {
        const auto status = event.status();
        entry.pending->reject(BluetoothSdkError(status.empty() ? "video_recording_failed" : status,
                                                event.details().value_or("Video recording command failed."),
                                                std::nullopt));
        return;
    }
    if (event.status() != entry.expectedStatus)
        return;
    if (!entry.waitForUpload) {
        entry.pending->resolve(event);
        return;
    }
    entry.stoppedEvent = event;
    if (entry.uploadSucceeded)
        entry.pending->resolve(event);
}

void VorlenBluetoothSDK::handleMediaUploadForRequests(const MediaUploadEvent& event)
{
    if (!event.isVideo())
        return;
    auto it = impl_->pendingVideoRecordingRequests.find(event.requestId());
    if (it == impl_->pendingVideoRecordingRequests.end() || !it->second->waitForUpload)
        return;
    auto& entry = *it->second;
    if (!event.isSuccess()) {
        entry.pending->reject(BluetoothSdkError("video_upload_failed",
                                                event.errorMessage().value_or("Video upload failed."), std::nullopt));
        return;
    }
    if (entry.stoppedEvent)
        entry.pending->resolve(*entry.stoppedEvent);
    else
        entry.uploadSucceeded = true;
}

void VorlenBluetoothSDK::handleRgbLedResponseForRequests(const RgbLedControlResponseEvent& event)
{
    const auto* entry = impl_->pendingRgbLedRequests.find(event.requestId());
    if (!entry)
        return;
    if (event.state() == "success") {
        entry->response->resolve(event);
        return;
    }
    const auto code = event.errorCode();
    entry->response->reject(BluetoothSdkError(code.value_or("rgb_led_control_failed"),
                                              code.value_or("RGB LED command failed."), std::nullopt));
}

} // namespace vorlen
