#include "core/BluetoothViewModel.hpp"
#include "core/CameraAddresses.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/RequestIdentifiers.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace vorlen::example {

namespace {

const char* const videoCutByDisconnectionNote =
    "Disconnected during the recording: the glasses may still be recording. Connect them to stop and upload it.";
// The recording's id is kept: glasses paired again are asked for it, as glasses that come back are.
const char* const videoCutThenUnpairedNote = "Unpaired while away during the recording: the glasses may record on up "
                                             "to its 1-minute limit. Pair them again to stop and upload it.";
const char* const invalidUploadUrlMessage = "Enter a valid http:// or https:// media upload URL.";
// How long the kit's stop waits for the glasses to report the recording stopped and uploaded.
constexpr auto kitStopUploadWait = std::chrono::minutes(10);

// The longest recording the app asks the glasses for.
constexpr std::int64_t videoLimitMinutes = 1;
constexpr std::int64_t videoLimitMs = videoLimitMinutes * 60000;

// What the card says of a recording the glasses ended by themselves, from how long it ran (when known) and whether
// the phone was away then.
std::string endedByGlassesNote(std::optional<std::int64_t> ranMs, bool whileAway)
{
    const bool atLimit = ranMs && *ranMs >= videoLimitMs;
    std::string note = "The glasses ended the recording";
    if (atLimit)
        note += " at its " + std::to_string(videoLimitMinutes) + "-minute limit";
    if (whileAway)
        note += " while the phone was disconnected";
    else if (!atLimit)
        note += " by themselves";
    return note + ".";
}

// The note as the start of a status line: "the glasses ended ..." without its full stop.
std::string asStatusLine(std::string note)
{
    if (!note.empty() && note.back() == '.')
        note.pop_back();
    if (!note.empty())
        note[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(note[0])));
    return note;
}

bool failedWithCode(std::exception_ptr failure, const char* code)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BluetoothSdkError& error) {
        return error.code() == code;
    } catch (...) {
        return false;
    }
}

bool isCameraBusy(std::exception_ptr failure)
{
    return failedWithCode(failure, "camera_busy");
}

} // namespace

bool videoStatusIsFailure(const std::string& status)
{
    static const std::array<const char*, 9> failures{
        "not_recording", "request_id_mismatch", "service_unavailable", "json_error", "battery_low",
        "camera_busy",   "storage_unavailable", "integrity_failed",    "error"};
    return std::any_of(failures.begin(), failures.end(), [&](const char* word) { return status == word; });
}

void BluetoothViewModel::toggleVideoRecording()
{
    // A recording stopped and uploaded, whose record alone is awaited, has nothing left to stop: the card offers Start.
    const bool recordAwaited = !videoRecording.get() && activeVideoRequestId_ && awaitedVideoRecord_ &&
                               awaitedVideoRecord_->requestId == *activeVideoRequestId_;
    if ((activeVideoRequestId_ && !recordAwaited) || videoRecording.get())
        stopVideoRecording();
    else
        startVideoRecording();
}

void BluetoothViewModel::startVideoRecording()
{
    runAsyncAction("Start video recording", [this]() -> awaitable<void> {
        requireConnected("record video");
        requireGlassesWifi("record video");
        const auto uploadUrl = mediaUploadUrl(webhookUrl.get());
        // A start refused before it reaches the glasses says why on the video card, beside the button.
        auto refuse = [this, &uploadUrl](const std::string& message) {
            setCameraStatus(CameraLine::both, "Camera: " + message);
            videoPreviewDetails =
                VideoPreviewDetails::pending("", "error", uploadUrl).updated({.error = message, .state = "error"});
            return ExampleActionError(message);
        };
        if (auto message = photoUploadValidationMessage(uploadUrl))
            throw refuse(*message);
        if (!photoStatusUrl(uploadUrl, ""))
            throw refuse(invalidUploadUrlMessage);
        setCameraStatus(CameraLine::video, "Camera: checking this app can reach the media server before video");
        std::optional<WebhookReachability> reached;
        std::string checkFailure;
        try {
            reached = co_await checkWebhookReachable(uploadUrl);
        } catch (...) {
            checkFailure = errorDescription(std::current_exception());
        }
        if (!reached) {
            setCameraStatus(CameraLine::video, "Camera: media server check failed: " + checkFailure);
            videoPreviewDetails =
                VideoPreviewDetails::pending("", "error", uploadUrl).updated({.error = checkFailure, .state = "error"});
            append("LIVE", "media server check failed: " + checkFailure);
            throw ExampleActionError("Media server check failed: " + checkFailure);
        }
        setCameraStatus(CameraLine::video,
                        "Camera: this app reached media server (" + reached->host + "); starting video");
        append("LIVE", "app reached media server for video " + reached->healthUrl);

        const auto requestId = "video-" + std::to_string(Clock::wallMillis());
        activeVideoRequestId_ = requestId;
        ++videoPollGeneration_;
        videoPreviewDetails = VideoPreviewDetails::pending(requestId, "recording", uploadUrl);
        videoPreviewUrl = std::nullopt;
        videoEndNote = std::nullopt;
        videoRecording = true;
        followVideoRecordingTime(0);
        setCameraStatus(CameraLine::video, "Camera: recording video (" + requestId + ")");
        std::optional<VideoRecordingStatusEvent> answer;
        std::exception_ptr failure;
        try {
            answer =
                co_await sdk_->startVideoRecording(VideoRecordingRequest(requestId, true, true, videoLimitMinutes));
        } catch (...) {
            failure = std::current_exception();
        }
        if (answer) {
            handleVideoRecordingStatus(*answer);
            co_return;
        }
        const auto description = errorDescription(failure);
        if (activeVideoRequestId_ == requestId)
            activeVideoRequestId_.reset();
        videoRecording = false;
        videoPreviewDetails = VideoPreviewDetails::pending(requestId, "error", uploadUrl)
                                  .updated({.error = description, .state = "error"});
        setCameraStatus(CameraLine::video, "Camera: video failed (" + description + ")");
        // Busy glasses hold a recording the app lost track of: the card then shows it, with its Stop.
        if (isCameraBusy(failure))
            (void)co_await readBackVideoRecording();
        std::rethrow_exception(failure);
    });
}

void BluetoothViewModel::stopVideoRecording(std::optional<std::string> endedByGlasses)
{
    if (endedByGlasses)
        videoEndNote = *endedByGlasses;
    runAsyncAction("Stop & upload video", [this, endedByGlasses]() -> awaitable<void> {
        if (!activeVideoRequestId_)
            throw ExampleActionError("No active video recording to stop.");
        const auto requestId = *activeVideoRequestId_;
        const auto uploadUrl = mediaUploadUrl(webhookUrl.get());
        if (auto message = photoUploadValidationMessage(uploadUrl)) {
            setCameraStatus(CameraLine::both, "Camera: " + *message);
            throw ExampleActionError(*message);
        }
        const auto statusUrl = photoStatusUrl(uploadUrl, requestId);
        if (!statusUrl) {
            setCameraStatus(CameraLine::both, std::string("Camera: ") + invalidUploadUrlMessage);
            throw ExampleActionError(invalidUploadUrlMessage);
        }
        auto generation = ++videoPollGeneration_;
        videoRecording = false;
        videoPreviewDetails = videoPreviewDetails.get()
                                  .value_or(VideoPreviewDetails::pending(requestId, "uploading", uploadUrl))
                                  .updated({.requestId = requestId, .state = "uploading", .uploadUrl = uploadUrl});
        // The glasses keep a recording they ended by themselves until a stop names it: that stop has it uploaded.
        setCameraStatus(CameraLine::video, endedByGlasses ? "Camera: " + asStatusLine(*endedByGlasses) +
                                                                "; uploading it (" + requestId + ")"
                                                          : "Camera: stopping video and uploading (" + requestId + ")");
        videoStopWaiting_ = VideoStopWaiting{.requestId = requestId, .deadline = Clock::now() + kitStopUploadWait};
        sayVideoStopWait();
        if (!videoStopWaitTimer_)
            videoStopWaitTimer_ = std::make_unique<RepeatingTimer>();
        std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
        videoStopWaitTimer_->start(std::chrono::seconds(1), [weak] {
            if (auto self = weak.lock())
                self->sayVideoStopWait();
        });
        std::optional<VideoRecordingStatusEvent> answer;
        std::exception_ptr failure;
        try {
            answer = co_await sdk_->stopVideoRecording(requestId, uploadUrl, std::nullopt);
        } catch (...) {
            failure = std::current_exception();
        }
        // A newer stop tells of its own wait.
        if (videoStopWaiting_ && videoStopWaiting_->requestId == requestId) {
            videoStopWaiting_.reset();
            sayVideoStopWait();
        }
        // A disconnection meanwhile gave the recording its verdict; the kit's late one is adopted only while the card
        // still shows this video and no other is under way.
        const bool givenUp = generation != videoPollGeneration_;
        const auto shown = videoPreviewDetails.get();
        const bool adoptable = !activeVideoRequestId_ && shown && shown->requestId == requestId;
        if (answer) {
            if (givenUp && !adoptable) {
                append("LIVE", "video stop " + requestId + " answered after the recording was given up");
                co_return;
            }
            // The glasses reported the upload after all: its record is looked for now.
            if (givenUp) {
                activeVideoRequestId_ = requestId;
                generation = ++videoPollGeneration_;
            }
            // Ended while the phone was away: the glasses' answer tells how long it ran, so whether it met its limit.
            const auto awayNote = endedByGlassesNote(std::nullopt, true);
            const auto data = answer->data();
            if (endedByGlasses == awayNote && videoEndNote.get() == awayNote && data)
                videoEndNote = endedByGlassesNote(intValue(*data, "duration_ms"), true);
            handleVideoRecordingStatus(*answer);
            pollVideoPreview(requestId, *statusUrl, generation);
            co_return;
        }
        const auto description = errorDescription(failure);
        if (givenUp) {
            append("LIVE", "video stop " + requestId + " failed after the recording was given up: " + description);
            std::rethrow_exception(failure);
        }
        if (activeVideoRequestId_ == requestId)
            activeVideoRequestId_.reset();
        videoRecording = false;
        const bool nothingHeld = failedWithCode(failure, "not_recording");
        // A recording the glasses ended by themselves and no longer hold is gone from them: asking again finds nothing.
        if (endedByGlasses && nothingHeld && lastVideoRequestId_ == requestId)
            keepVideoRecordingId(std::nullopt);
        const auto shownError = endedByGlasses && nothingHeld
                                    ? std::string("The glasses hold no video of this recording to upload.")
                                    : description;
        videoPreviewDetails =
            videoPreviewDetails.get()
                .value_or(VideoPreviewDetails::pending(requestId, "error", uploadUrl))
                .updated({.error = shownError, .requestId = requestId, .state = "error", .uploadUrl = uploadUrl});
        // Glasses with nothing recording send nothing: no upload failed.
        if (endedByGlasses && nothingHeld)
            cameraStatus =
                std::string("Camera: the glasses hold no video of the recording they ended; nothing to upload");
        else if (nothingHeld)
            setCameraStatus(CameraLine::video,
                            std::string("Camera: video stop found nothing recording; no video to upload"));
        else
            setCameraStatus(CameraLine::video, "Camera: video upload failed (" + description + ")");
        std::rethrow_exception(failure);
    });
}

awaitable<bool> BluetoothViewModel::readBackVideoRecording()
{
    // Glasses without a camera record nothing and are not asked.
    if (!isVorlenLiveRuntime(glassesValues.get()))
        co_return false;
    const auto generation = glassesConnectionGeneration_;
    // Each question has an id of its own, so that a lost or late answer settles no later one.
    const auto queryId = uniqueTimedRequestId("video-status-");
    videoStatusQueryId_ = queryId;
    std::optional<VideoRecordingStatusEvent> answer;
    std::string failure;
    try {
        answer = co_await sdk_->queryVideoRecordingStatus(queryId);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    // An answer of glasses that went since tells nothing of the link now.
    if (generation != glassesConnectionGeneration_)
        co_return false;
    if (!answer) {
        append("LIVE", "video recording status not read: " + failure);
        co_return false;
    }
    const auto data = answer->data();
    if (!data || boolValue(*data, "recording") != true) {
        append("LIVE", "video recording status: the glasses are not recording");
        // The recording they confirmed last ended while the phone was away (at its longest time, say): they keep it
        // for the stop that uploads it, which goes now.
        if (!activeVideoRequestId_ && lastVideoRequestId_ && data && boolValue(*data, "recording") == false) {
            append("LIVE", "the glasses ended video " + *lastVideoRequestId_ + " while the phone was away");
            activeVideoRequestId_ = *lastVideoRequestId_;
            stopVideoRecording(endedByGlassesNote(std::nullopt, true));
            co_return true;
        }
        if (!activeVideoRequestId_)
            keepVideoRecordingId(std::nullopt);
        co_return false;
    }
    // A recording the app follows meanwhile is told of by the glasses' own reports.
    if (activeVideoRequestId_)
        co_return false;
    // Known by the id of the app's last recording the glasses confirmed; one begun elsewhere by the question's.
    const auto id = lastVideoRequestId_.value_or(queryId);
    // As a start does: older upload polls stop, and the card's record of the recording lost is replaced.
    ++videoPollGeneration_;
    activeVideoRequestId_ = id;
    keepVideoRecordingId(id);
    videoRecording = true;
    followVideoRecordingTime(intValue(*data, "duration_ms"));
    videoPreviewUrl = std::nullopt;
    videoEndNote = std::nullopt;
    videoPreviewDetails = VideoPreviewDetails::pending(id, "recording", mediaUploadUrl(webhookUrl.get()))
                              .updated({.durationMs = intValue(*data, "duration_ms"),
                                        .state = "recording",
                                        .status = answer->status(),
                                        .timestamp = answer->timestamp()});
    setCameraStatus(CameraLine::video, "Camera: the glasses are still recording (" + id + ")");
    append("LIVE", "the glasses are still recording " + id);
    co_return true;
}

void BluetoothViewModel::readBackVideoRecordingOnConnect()
{
    if (!isVorlenLiveRuntime(glassesValues.get()))
        return;
    const auto generation = glassesConnectionGeneration_;
    spawnDetached([this, generation]() -> awaitable<void> {
        // A recording the glasses still hold comes first; only glasses that record nothing settle the upload the
        // disconnection cut.
        const bool holding = co_await readBackVideoRecording();
        if (generation != glassesConnectionGeneration_)
            co_return;
        if (!holding) {
            resumeCutVideoRecordWait();
        } else if (cutVideoRecordWait_) {
            // The recording they hold has taken the card: the cut wait is not taken up.
            cutVideoRecordWait_.reset();
            sayVideoRecordWait();
        }
    });
}

void BluetoothViewModel::videoLinkLost()
{
    // A wait for the record alone needs no glasses: it is taken up again once they are back.
    if ((!activeVideoRequestId_ && !videoRecording.get()) || cutVideoRecordWait())
        return;
    const bool wasRecording = videoRecording.get();
    activeVideoRequestId_.reset();
    ++videoPollGeneration_;
    videoRecording = false;
    const auto base =
        videoPreviewDetails.get().value_or(VideoPreviewDetails::pending("", "error", mediaUploadUrl(webhookUrl.get())));
    if (!wasRecording) {
        const std::string said = "Disconnected before video upload completed";
        videoPreviewDetails = base.updated({.error = said, .state = "error"});
        setCameraStatus(CameraLine::video, said);
        return;
    }
    // Nothing was asked of the glasses: they record on, and a connect takes the recording up again.
    videoPreviewDetails = base.updated({.state = "disconnected"});
    videoEndNote = std::string(videoCutByDisconnectionNote);
    setCameraStatus(CameraLine::video, "Camera: disconnected during the recording; the glasses may still be recording");
}

void BluetoothViewModel::videoCutRecordingUnpaired()
{
    if (videoEndNote.get() == std::optional<std::string>(videoCutByDisconnectionNote))
        videoEndNote = std::string(videoCutThenUnpairedNote);
}

void BluetoothViewModel::keepVideoRecordingId(const std::optional<std::string>& requestId)
{
    if (lastVideoRequestId_ == requestId)
        return;
    lastVideoRequestId_ = requestId;
    // The store the next start reads the recording from.
    savePersistedVideoRecordingId(defaults_, requestId);
}

void BluetoothViewModel::followVideoRecordingTime(std::optional<std::int64_t> reportedMs)
{
    const bool running = videoElapsedTimer_ && videoElapsedTimer_->running();
    if (reportedMs || !running) {
        videoReportedMs_ = std::max<std::int64_t>(0, reportedMs.value_or(0));
        videoReportedAt_ = Clock::now();
    }
    const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - videoReportedAt_);
    videoRecordingElapsedMs = videoReportedMs_ + ran.count();
    if (running)
        return;
    if (!videoElapsedTimer_)
        videoElapsedTimer_ = std::make_unique<RepeatingTimer>();
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    videoElapsedTimer_->start(std::chrono::milliseconds(250), [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // Whatever ended the recording, the time stops with it.
        if (!self->videoRecording.get()) {
            self->videoRecordingElapsedMs = std::nullopt;
            self->videoElapsedTimer_->stop();
            return;
        }
        const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - self->videoReportedAt_);
        self->videoRecordingElapsedMs = self->videoReportedMs_ + ran.count();
    });
}

void BluetoothViewModel::handleVideoRecordingStatus(const VideoRecordingStatusEvent& event)
{
    auto id = event.requestId();
    if (id.empty())
        id = activeVideoRequestId_.value_or("");
    if (activeVideoRequestId_ && !id.empty() && id != *activeVideoRequestId_) {
        append("LIVE", "ignoring stale video status " + id);
        return;
    }
    // A refusal to start under the id of the recording the glasses confirmed answers a copy of that start, which
    // already had its answer: the recording runs on.
    if (event.status() == "camera_busy" && videoRecording.get() && activeVideoRequestId_ == id &&
        lastVideoRequestId_ == id) {
        append("LIVE", "video status camera_busy for the running recording " + id + "; it runs on");
        return;
    }
    // A stop report of a recording whose uploaded video the card already shows (a copy the glasses sent again after
    // a lost acknowledgement, say) starts no new upload.
    if (const auto shown = videoPreviewDetails.get(); event.status() == "recording_stopped" && !activeVideoRequestId_ &&
                                                      !videoRecording.get() && shown && shown->requestId == id &&
                                                      shown->state == "preview") {
        append("LIVE", "ignoring late video status recording_stopped " + id);
        return;
    }
    const auto data = event.data();
    std::optional<std::int64_t> duration;
    if (data)
        duration = intValue(*data, "duration_ms");
    const auto status = event.status();
    const bool failed = event.success() ? videoStatusIsFailure(status) : true;
    const bool recording = status == "recording_started" || (data && boolValue(*data, "recording") == true);
    const auto current = videoPreviewDetails.get();
    const auto base = [&](const std::string& state) {
        return current.value_or(VideoPreviewDetails::pending(id, state, mediaUploadUrl(webhookUrl.get())));
    };
    const auto update = [&](const std::string& state, std::optional<std::string> error = std::nullopt) {
        VideoPreviewDetails::Update change{.durationMs = duration,
                                           .error = std::move(error),
                                           .requestId = id,
                                           .state = state,
                                           .status = status,
                                           .timestamp = event.timestamp()};
        return change;
    };
    // The words for a recording the glasses ended by themselves, whose upload the app then asks for.
    std::optional<std::string> fetchEnded;
    if (recording) {
        activeVideoRequestId_ = id;
        keepVideoRecordingId(id);
        videoRecording = true;
        followVideoRecordingTime(duration);
        videoPreviewDetails = base("recording").updated(update("recording"));
        setCameraStatus(CameraLine::video, "Camera: recording video");
    } else if (status == "recording_stopped") {
        // Reported while the card shows the recording and no stop of the app's is out: the glasses ended it
        // themselves (at its longest time, say) and keep it for the stop that uploads it.
        const bool endedByGlasses = videoRecording.get() && videoStopAwaited_ != id;
        const auto ranMs = duration ? duration : videoRecordingElapsedMs.get();
        // Until that stop is answered the recording is still theirs to name, across a disconnection or a restart.
        if (lastVideoRequestId_ == id && !endedByGlasses)
            keepVideoRecordingId(std::nullopt);
        if (videoStopWaiting_ && videoStopWaiting_->requestId == id) {
            videoStopWaiting_->stopped = true;
            sayVideoStopWait();
        }
        videoRecording = false;
        videoPreviewDetails = base("uploading").updated(update("uploading"));
        setCameraStatus(CameraLine::video, "Camera: video stopped; waiting for upload preview");
        if (endedByGlasses)
            fetchEnded = endedByGlassesNote(ranMs, false);
    } else if (failed) {
        const auto text = event.details().value_or(status);
        if (lastVideoRequestId_ == id)
            keepVideoRecordingId(std::nullopt);
        activeVideoRequestId_.reset();
        videoRecording = false;
        videoPreviewDetails = base("error").updated(update("error", text));
        setCameraStatus(CameraLine::video, "Camera: video failed (" + text + ")");
    } else {
        const auto state = current ? current->state : std::string("recording");
        videoPreviewDetails = base("recording").updated(update(state));
        if (videoRecording.get() && duration)
            followVideoRecordingTime(duration);
        auto words = status;
        std::replace(words.begin(), words.end(), '_', ' ');
        setCameraStatus(CameraLine::video, "Camera: video " + words);
    }
    append("LIVE", "video status " + status);
    if (fetchEnded) {
        append("LIVE",
               "the glasses ended video " + id + " by themselves: " + event.details().value_or("no reason given"));
        stopVideoRecording(*fetchEnded);
    }
}

} // namespace vorlen::example
