/*
 * Runs the glasses' LED and video recording commands as pairs of request and answer. Each command
 * coroutine registers a pending entry under its request id, sends the command through the device
 * manager's router and awaits the entry's response, which a handler settles when the matching
 * event arrives. Start, stop and query share one table, so an id has one video command waiting at
 * a time, and the entry's tag holds the status that ends it. Commands given up on are remembered
 * separately, so that the late checks can keep an old answer from settling a newer command.
 */
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/sdk/FacadeManager.hpp"
#include "vorlen/types/RgbLedRequest.hpp"
#include "vorlen/types/UnicodeText.hpp"
#include "vorlen/utils/Bridge.hpp"

namespace vorlen {

namespace {

BluetoothSdkError videoInFlight(const std::string& requestId)
{
    return BluetoothSdkError("request_in_flight",
                             "A video recording command is already waiting for requestId " + requestId + ".",
                             std::nullopt);
}

using VideoTable = RequestTable<VideoRecordingStatusEvent, PendingVideoRecordingRequest>;

// A video command waits under its request identifier; one still waiting under it is not replaced but refused.
PendingVideoRecordingRequest videoCommand(const VideoTable& table, const std::string& requestId,
                                          std::string expectedStatus, bool waitForUpload = false)
{
    // This runs while the arguments for OwnRequestEntry are evaluated, so a refusal throws before
    // the new entry exists and the command already waiting keeps its response.
    if (table.contains(requestId))
        throw videoInFlight(requestId);
    PendingVideoRecordingRequest record;
    record.expectedStatus = std::move(expectedStatus);
    record.waitForUpload = waitForUpload;
    return record;
}

// Start, stop and query share request ids, so a given-up command is kept by the status it waits for as well.
std::string videoCommandKey(const std::string& expectedStatus, const std::string& requestId)
{
    // Giving up a start and a stop of id "7" leaves the keys "recording_started 7" and
    // "recording_stopped 7", so a late answer to the stop does not use up the record of the start.
    return expectedStatus + " " + requestId;
}

} // namespace

awaitable<RgbLedControlResponseEvent> VorlenBluetoothSDK::rgbLedControlImpl(RgbLedRequest request)
{
    const auto id = request.requestId;
    auto pending = PendingResponse<RgbLedControlResponseEvent>::make("RGB LED command " + id, "RGB LED command",
                                                                     requestTimeoutReporter());
    // Registered before the router call, so a response that arrives while the command is being
    // sent already finds its entry. The named local lives in the coroutine frame and so spans the
    // whole wait.
    const OwnRequestEntry entry(impl_->pendingRgbLedRequests, id, pending);
    deviceManager()->router().rgbLedControl(
        id, request.packageName, std::string(rawValue(request.action)),
        request.color ? std::optional<std::string>(std::string(rawValue(*request.color))) : std::nullopt,
        request.onDurationMs, request.offDurationMs, request.count);
    // Giving up leaves the id in givenUpRgbLeds, where isLateRgbLedResponse looks for it. This
    // wait takes the default timeout of wait(), while the video commands pass theirs.
    auto wait = awaitRecordingGivenUp(pending->wait(), impl_->givenUpRgbLeds, id);
    co_return co_await std::move(wait);
}

awaitable<VideoRecordingStatusEvent> VorlenBluetoothSDK::startVideoRecordingImpl(VideoRecordingRequest request)
{
    const auto id = request.requestId;
    // Checked before anything is registered or counted, so an empty id fails without leaving an
    // entry behind.
    if (id.empty())
        throw BluetoothSdkError("missing_request_id", "requestId is required to start video recording.", std::nullopt);
    requireGlassesConnected("start video recording");
    auto pending = PendingResponse<VideoRecordingStatusEvent>::make("start video recording " + id,
                                                                    "start video recording", requestTimeoutReporter());
    const OwnRequestEntry entry(impl_->pendingVideoRecordingRequests, id, pending,
                                videoCommand(impl_->pendingVideoRecordingRequests, id, "recording_started"));
    // Usage is counted after the id, connection and duplicate checks, so a refused start does not
    // count as a requested video.
    impl_->analytics->updateUsage([&](BluetoothSdkUsageTracker& tracker) {
        tracker.videoRequested(id, static_cast<int>(request.width), static_cast<int>(request.height),
                               static_cast<int>(request.fps), request.save,
                               static_cast<int>(request.maxRecordingTimeMinutes));
    });
    deviceManager()->router().startVideoRecording(request.requestId, request.save, request.sound, request.width,
                                                  request.height, request.fps, request.maxRecordingTimeMinutes);
    // The key must match the one isLateVideoRecordingStatus builds from the event. The same status
    // text stands in the tag above and in the list tried there for failures; changing one alone
    // would let a late answer through.
    auto wait = awaitRecordingGivenUp(pending->wait(std::chrono::milliseconds(defaultRequestTimeoutMs)),
                                      impl_->givenUpVideoCommands, videoCommandKey("recording_started", id));
    co_return co_await std::move(wait);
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
    // A missing or blank URL, such as two spaces, means there is no upload to wait for: the stop
    // ends at recording_stopped and uses the default timeout. With any other URL it also needs the
    // upload's outcome and waits up to videoUploadStopTimeoutMs.
    const bool waitForUpload = webhookUrl && !unicode::trimmed(*webhookUrl).empty();
    const OwnRequestEntry entry(
        impl_->pendingVideoRecordingRequests, requestId, pending,
        videoCommand(impl_->pendingVideoRecordingRequests, requestId, "recording_stopped", waitForUpload));
    impl_->analytics->updateUsage([&](BluetoothSdkUsageTracker& tracker) { tracker.videoStopRequested(requestId); });
    // The token goes to the glasses as given and is kept nowhere else.
    deviceManager()->router().stopVideoRecording(requestId, webhookUrl, authToken);
    auto wait = awaitRecordingGivenUp(pending->wait(std::chrono::milliseconds(
                                          waitForUpload ? impl_->videoUploadStopTimeoutMs : defaultRequestTimeoutMs)),
                                      impl_->givenUpVideoCommands, videoCommandKey("recording_stopped", requestId));
    co_return co_await std::move(wait);
}

awaitable<VideoRecordingStatusEvent> VorlenBluetoothSDK::queryVideoRecordingStatusImpl(std::string requestId)
{
    // An id made only of whitespace is refused too, but an accepted id is registered and sent
    // untrimmed, so answers must carry it exactly as given.
    if (unicode::trimmed(requestId).empty())
        throw BluetoothSdkError("missing_request_id", "requestId is required to query video recording status.",
                                std::nullopt);
    requireGlassesConnected("query video recording status");
    auto pending = PendingResponse<VideoRecordingStatusEvent>::make(
        "query video recording status " + requestId, "query video recording status", requestTimeoutReporter());
    const OwnRequestEntry entry(impl_->pendingVideoRecordingRequests, requestId, pending,
                                videoCommand(impl_->pendingVideoRecordingRequests, requestId, "recording_status"));
    deviceManager()->router().queryVideoRecordingStatus(requestId);
    auto wait = awaitRecordingGivenUp(pending->wait(std::chrono::milliseconds(defaultRequestTimeoutMs)),
                                      impl_->givenUpVideoCommands, videoCommandKey("recording_status", requestId));
    co_return co_await std::move(wait);
}

// Settles the waiting start, stop or query. A failure rejects whichever command waits under the
// id; a success counts only if its status is the expected one, so a recording_started event leaves
// a waiting stop untouched.
void VorlenBluetoothSDK::handleVideoRecordingStatusForRequests(const VideoRecordingStatusEvent& event)
{
    auto* entry = impl_->pendingVideoRecordingRequests.find(event.requestId());
    if (!entry)
        return;
    auto& video = entry->tag;
    if (!event.success()) {
        const auto status = event.status();
        entry->response->reject(BluetoothSdkError(status.empty() ? "video_recording_failed" : status,
                                                  event.details().value_or("Video recording command failed."),
                                                  std::nullopt));
        return;
    }
    if (event.status() != video.expectedStatus)
        return;
    if (!video.waitForUpload) {
        entry->response->resolve(event);
        return;
    }
    // A stop with upload needs two events, in either order. If the stop comes first, its event is
    // kept here and the upload handler resolves with it later; if the upload came first,
    // uploadSucceeded is already set and this event resolves at once. Either way the caller
    // receives the stop event.
    video.stoppedEvent = event;
    if (video.uploadSucceeded)
        entry->response->resolve(event);
}

// Has to be asked before handleVideoRecordingStatusForRequests, which finds its entry by id and
// could settle a newer command with the old answer. The record is taken out, so one given-up
// command absorbs one event.
bool VorlenBluetoothSDK::isLateVideoRecordingStatus(const VideoRecordingStatusEvent& event)
{
    // The glasses answer in order: under a reused id the given-up command's answer comes first. A failure answers
    // whichever command it finds.
    auto& givenUp = impl_->givenUpVideoCommands;
    const auto id = event.requestId();
    bool late = false;
    // A success names its status, so one key identifies the command. A failure may carry a
    // different status, so the three expected ones are tried in turn; the break keeps a single
    // failure from using up the records of two commands.
    if (event.success())
        late = givenUp.take(videoCommandKey(event.status(), id)).has_value();
    else
        for (const char* status : {"recording_started", "recording_stopped", "recording_status"})
            if (givenUp.take(videoCommandKey(status, id))) {
                late = true;
                break;
            }
    if (late)
        Bridge::log("SDK: A video recording status came after its request ended, requestId: " + id +
                    ", status: " + event.status() + "; it settles no request");
    return late;
}

void VorlenBluetoothSDK::handleMediaUploadForRequests(const MediaUploadEvent& event)
{
    if (!event.isVideo())
        return;
    auto* entry = impl_->pendingVideoRecordingRequests.find(event.requestId());
    if (!entry || !entry->tag.waitForUpload)
        return;
    auto& video = entry->tag;
    // A failed upload rejects the stop even if recording_stopped has not arrived yet, since the
    // command can no longer succeed as a whole.
    if (!event.isSuccess()) {
        entry->response->reject(BluetoothSdkError("video_upload_failed",
                                                  event.errorMessage().value_or("Video upload failed."), std::nullopt));
        return;
    }
    if (video.stoppedEvent)
        entry->response->resolve(*video.stoppedEvent);
    else
        video.uploadSucceeded = true;
}

void VorlenBluetoothSDK::handleRgbLedResponseForRequests(const RgbLedControlResponseEvent& event)
{
    const auto* entry = impl_->pendingRgbLedRequests.find(event.requestId());
    if (!entry)
        return;
    // Only the exact state "success" resolves. Otherwise the error code serves as both code and
    // message; without one they become rgb_led_control_failed and "RGB LED command failed."
    if (event.state() == "success") {
        entry->response->resolve(event);
        return;
    }
    const auto code = event.errorCode();
    entry->response->reject(BluetoothSdkError(code.value_or("rgb_led_control_failed"),
                                              code.value_or("RGB LED command failed."), std::nullopt));
}

// True means the response is used up and must not reach handleRgbLedResponseForRequests. The id
// alone is the key here, as this table holds a single kind of command.
bool VorlenBluetoothSDK::isLateRgbLedResponse(const RgbLedControlResponseEvent& event)
{
    // The glasses answer in order: under a reused id the given-up command's answer comes first.
    const auto id = event.requestId();
    if (!impl_->givenUpRgbLeds.take(id))
        return false;
    Bridge::log("SDK: Dropping an RGB LED response that came after its request ended, requestId: " + id);
    return true;
}

} // namespace vorlen
