#include "core/BluetoothViewModel.hpp"
#include "core/CameraReplies.hpp"
#include "core/GlassesPredicates.hpp"
#include "vorlen/platform/JsonLimits.hpp"
#include "vorlen/platform/http/RetryAfter.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <nlohmann/json.hpp>

namespace vorlen::example {

namespace {

constexpr int photoPollAttempts = 45;
constexpr int videoPollAttempts = 180;
constexpr auto pollPause = std::chrono::seconds(1);
// One look at the record: a server that stalls or trickles costs this much of the poll, not the client's idle limit.
constexpr auto lookTimeout = std::chrono::seconds(3);
// How soon a look notices that a newer capture, a disconnect or a loaded preview has made it pointless.
constexpr auto supersededCheck = std::chrono::milliseconds(250);
// An upload record is a few hundred bytes; anything far larger is not one.
constexpr std::size_t maxUploadRecordBytes = 64 * 1024;

bool isLoggingAttempt(int attempt)
{
    return attempt == 0 || attempt % 10 == 9;
}

// The time a wait has left as the card shows times, m:ss, a started second counted whole.
std::string timeLeft(Clock::duration left)
{
    const auto seconds = std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::seconds>(left).count());
    const auto rest = seconds % 60;
    return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

// The status line is the video's while it tells of the video, or of the disconnection that cut its wait; a photo's
// line stays until the photo's own flow changes it.
bool isVideoStatusLine(const std::string& status)
{
    return status.rfind("Camera: video ", 0) == 0 || status == "Disconnected before video upload completed";
}

// One look at the upload record: no answer (or a 200 that is not JSON), not there yet, or the record itself; with
// the wait the server asked for, if any.
struct RecordAnswer {
    enum class Kind { unreachable, pending, record } kind = Kind::unreachable;
    MessageDictionary record;
    std::optional<Clock::duration> retryAfter;
};

awaitable<RecordAnswer> fetchUploadRecord(http::HttpClient& client, const std::string& statusUrl, Clock::duration limit)
{
    http::Request request;
    request.url = statusUrl + "?poll=" + std::to_string(Clock::wallMillis());
    request.maxBodyBytes = maxUploadRecordBytes;
    request.totalTimeout = limit;
    http::Response response;
    try {
        response = co_await client.send(std::move(request));
    } catch (const http::HttpError&) {
        co_return RecordAnswer{};
    }
    std::optional<Clock::duration> retryAfter;
    if (const auto value = response.header("Retry-After"))
        retryAfter = http::retryAfterDelay(*value, Clock::wallMillis());
    if (response.status != 200)
        co_return RecordAnswer{RecordAnswer::Kind::pending, {}, retryAfter};
    auto parsed = readJson(response.body);
    if (!parsed.ok())
        co_return RecordAnswer{RecordAnswer::Kind::unreachable, {}, retryAfter};
    if (!parsed.value.is_object())
        co_return RecordAnswer{RecordAnswer::Kind::pending, {}, retryAfter};
    co_return RecordAnswer{RecordAnswer::Kind::record, std::move(parsed.value), retryAfter};
}

awaitable<void> untilSuperseded(std::weak_ptr<BluetoothViewModel> weak,
                                std::function<bool(const std::shared_ptr<BluetoothViewModel>&)> current)
{
    while (current(weak.lock()))
        co_await pauseFor(supersededCheck);
}

} // namespace

void BluetoothViewModel::pollPhotoPreview(std::string requestId, std::string statusUrl, std::int64_t generation)
{
    spawnTask(runPhotoPoll(weak_from_this(), std::move(requestId), std::move(statusUrl), generation),
              "photo upload poll");
}

void BluetoothViewModel::pollVideoPreview(std::string requestId, std::string statusUrl, std::int64_t generation)
{
    awaitedVideoRecord_ = AwaitedVideoRecord{requestId, statusUrl};
    spawnTask(runVideoPoll(weak_from_this(), std::move(requestId), std::move(statusUrl), generation),
              "video upload poll");
}

awaitable<BluetoothViewModel::PollEnd>
BluetoothViewModel::pollUploadRecord(std::weak_ptr<BluetoothViewModel> weak, std::string statusUrl, int attempts,
                                     std::function<bool(const std::shared_ptr<BluetoothViewModel>&)> current,
                                     std::function<bool(BluetoothViewModel&, const MessageDictionary&)> take,
                                     std::string unreachableText, std::string pendingText,
                                     std::function<void(BluetoothViewModel&, bool, Clock::duration)> waiting)
{
    using namespace asio::experimental::awaitable_operators;
    // The card promises an answer within the attempts' pauses: slow looks shorten the poll, never lengthen it.
    const auto deadline = Clock::now() + attempts * pollPause;
    bool answered = false;
    bool refusedRecord = false;
    for (int attempt = 0; attempt < attempts && Clock::now() < deadline; ++attempt) {
        http::HttpClient* client = nullptr;
        {
            auto self = weak.lock();
            if (!current(self))
                co_return PollEnd::ended;
            client = &self->http_;
        }
        // A look that a newer capture supersedes is cancelled, and its connection with it.
        auto look = co_await (
            fetchUploadRecord(*client, statusUrl, std::min<Clock::duration>(lookTimeout, deadline - Clock::now())) ||
            untilSuperseded(weak, current));
        if (look.index() == 1)
            co_return PollEnd::ended;
        auto answer = std::move(std::get<0>(look));
        auto self = weak.lock();
        // A newer capture, a disconnect or a loaded preview while the request was out ends this poll too.
        if (!current(self))
            co_return PollEnd::ended;
        if (answer.kind == RecordAnswer::Kind::record) {
            if (take(*self, answer.record))
                co_return PollEnd::ended;
            refusedRecord = true;
        }
        answered = answered || answer.kind != RecordAnswer::Kind::unreachable;
        if (isLoggingAttempt(attempt)) {
            self->append("LIVE", answer.kind == RecordAnswer::Kind::unreachable ? unreachableText : pendingText);
            if (waiting)
                waiting(*self, answer.kind != RecordAnswer::Kind::unreachable, deadline - Clock::now());
        }
        self.reset();
        // A server that asks for a longer wait gets it, up to the poll's end.
        const auto pause = std::max<Clock::duration>(pollPause, answer.retryAfter.value_or(pollPause));
        const auto left = deadline - Clock::now();
        if (left > Clock::duration::zero())
            co_await pauseFor(std::min(pause, left));
    }
    if (refusedRecord)
        co_return PollEnd::timedOutOnRecord;
    co_return answered ? PollEnd::timedOut : PollEnd::timedOutUnanswered;
}

awaitable<void> BluetoothViewModel::runPhotoPoll(std::weak_ptr<BluetoothViewModel> weak, std::string requestId,
                                                 std::string statusUrl, std::int64_t generation)
{
    // Named, not temporaries: g++ 12 mishandles temporaries that live across a co_await.
    const std::function<bool(const std::shared_ptr<BluetoothViewModel>&)> current =
        [&](const std::shared_ptr<BluetoothViewModel>& self) {
            return self && self->activePhotoRequestId_ == requestId && self->pollGeneration_ == generation;
        };
    const std::function<bool(BluetoothViewModel&, const MessageDictionary&)> take =
        [&requestId](BluetoothViewModel& self, const MessageDictionary& record) {
            const auto photoUrl = photoRecordPreview(record);
            if (!photoUrl) {
                // The server may still complete its record; the card says at once what it lacks.
                const std::string lacking = "Camera: the upload record names no photo address (\"photoUrl\") yet";
                if (self.cameraStatus.get() != lacking)
                    self.cameraStatus = lacking;
                return false;
            }
            self.photoPreviewUrl = *photoUrl;
            self.photoPreviewImage = std::nullopt;
            self.photoPreviewSource = PhotoDestination::macBookServer;
            const auto base = self.photoPreviewDetails.get().value_or(PhotoPreviewDetails::waiting("Cloud server"));
            self.photoPreviewDetails = base.uploaded({.byteCount = intValue(record, "fileSizeBytes"),
                                                      .contentType = stringValue(record, "contentType"),
                                                      .previewUrl = *photoUrl,
                                                      .requestId = stringValue(record, "requestId").value_or(requestId),
                                                      .source = "Cloud server",
                                                      .uploadedAt = stringValue(record, "uploadedAt")});
            self.cameraStatus = "Camera: loaded photo preview";
            self.activePhotoRequestId_.reset();
            self.append("LIVE", "local photo ready " + *photoUrl);
            return true;
        };
    const std::string unreachableText = "waiting for local photo server";
    const std::string pendingText = "waiting for upload " + requestId;
    const auto end =
        co_await pollUploadRecord(weak, statusUrl, photoPollAttempts, current, take, unreachableText, pendingText);
    if (end == PollEnd::ended)
        co_return;
    auto self = weak.lock();
    if (!self || self->activePhotoRequestId_ != requestId)
        co_return;
    if (end != PollEnd::timedOutOnRecord) {
        self->cameraStatus = "Camera: timed out waiting for local server upload";
        co_return;
    }
    // The server kept the upload but its record names no photo to show: that is the request's verdict.
    const auto reason = "the media server's upload record at " + statusUrl + " names no photo address (\"photoUrl\")";
    self->activePhotoRequestId_.reset();
    self->photoPreviewDetails = PhotoPreviewDetails::failed(requestId, "Cloud server", reason, Clock::wallMillis());
    self->cameraStatus = "Camera: photo failed (" + reason + ")";
    self->append("LIVE", "photo upload record without photoUrl " + requestId);
}

awaitable<void> BluetoothViewModel::runVideoPoll(std::weak_ptr<BluetoothViewModel> weak, std::string requestId,
                                                 std::string statusUrl, std::int64_t generation)
{
    const std::function<bool(const std::shared_ptr<BluetoothViewModel>&)> current =
        [&](const std::shared_ptr<BluetoothViewModel>& self) {
            return self && self->activeVideoRequestId_ == requestId && self->videoPollGeneration_ == generation;
        };
    const std::function<bool(BluetoothViewModel&, const MessageDictionary&)> take =
        [&requestId](BluetoothViewModel& self, const MessageDictionary& record) {
            const auto preview = videoRecordPreview(record);
            if (!preview)
                return false;
            self.videoPreviewUrl = *preview;
            const auto base = self.videoPreviewDetails.get().value_or(
                VideoPreviewDetails::pending(requestId, "preview", self.webhookUrl.get()));
            auto mediaUrl = stringValue(record, "mediaUrl");
            if (!mediaUrl)
                mediaUrl = stringValue(record, "url");
            self.videoPreviewDetails = base.updated({.byteCount = intValue(record, "fileSizeBytes"),
                                                     .contentType = stringValue(record, "contentType"),
                                                     .mediaUrl = mediaUrl,
                                                     .previewUrl = *preview,
                                                     .requestId = stringValue(record, "requestId").value_or(requestId),
                                                     .state = "preview",
                                                     .uploadedAt = stringValue(record, "uploadedAt")});
            self.cameraStatus = "Camera: loaded video preview";
            self.activeVideoRequestId_.reset();
            self.append("LIVE", "local video ready " + *preview);
            return true;
        };
    // The poll starts once the glasses reported the upload done: the card says what is still awaited, and until when.
    const std::function<void(BluetoothViewModel&, bool, Clock::duration)> waiting =
        [](BluetoothViewModel& self, bool answered, Clock::duration left) {
            if (!isVideoStatusLine(self.cameraStatus.get()))
                return;
            self.cameraStatus =
                std::string("Camera: video uploaded; waiting for ") +
                (answered ? "the media server's upload record" : "the media server to answer for its upload record") +
                " (" + timeLeft(left) + " left)";
        };
    const std::string unreachableText = "waiting for local video server";
    const std::string pendingText = "waiting for video upload " + requestId;
    const auto end = co_await pollUploadRecord(weak, statusUrl, videoPollAttempts, current, take, unreachableText,
                                               pendingText, waiting);
    if (end == PollEnd::ended)
        co_return;
    auto self = weak.lock();
    if (!self || self->activeVideoRequestId_ != requestId)
        co_return;
    self->activeVideoRequestId_.reset();
    self->videoRecording = false;
    const auto base = self->videoPreviewDetails.get().value_or(
        VideoPreviewDetails::pending(requestId, "error", self->webhookUrl.get()));
    // The poll starts only once the glasses reported the upload done: what never came is the server's record.
    const auto missing = end != PollEnd::timedOutUnanswered
                             ? "GET " + statusUrl + " gave no upload record naming the video's address"
                             : "the media server did not answer GET " + statusUrl;
    const auto explained = "Timed out waiting for local server upload. The glasses reported the video uploaded to " +
                           base.uploadUrl.value_or(self->webhookUrl.get()) + ", but " + missing + " in 3 minutes.";
    self->videoPreviewDetails = base.updated({.error = explained, .requestId = requestId, .state = "error"});
    self->cameraStatus = "Camera: timed out waiting for local server video upload";
    self->append("LIVE", "video upload timed out " + requestId + ": " + missing + " in 3 minutes");
}

void BluetoothViewModel::resumeCutVideoRecordWait()
{
    if (!cutVideoRecordWait_ || activeVideoRequestId_ || !glassesConnected())
        return;
    const auto cut = *cutVideoRecordWait_;
    cutVideoRecordWait_.reset();
    const auto details = videoPreviewDetails.get();
    // The card has moved on to another video meanwhile.
    if (!details || details->requestId != cut.requestId)
        return;
    // The disconnection only ended the app's wait: the upload the glasses reported is on the server, its record
    // perhaps too.
    activeVideoRequestId_ = cut.requestId;
    const auto generation = ++videoPollGeneration_;
    videoPreviewDetails = details->updated({.requestId = cut.requestId, .state = "uploading"});
    cameraStatus = "Camera: video uploaded; looking again for its upload record (" + cut.requestId + ")";
    append("LIVE", "looking again for video upload " + cut.requestId);
    pollVideoPreview(cut.requestId, cut.statusUrl, generation);
}

void BluetoothViewModel::handleMediaUpload(const MediaUploadEvent& event)
{
    if (!event.isVideo())
        return;
    const auto requestId = event.requestId();
    if (activeVideoRequestId_ && *activeVideoRequestId_ != requestId) {
        append("LIVE", "ignoring stale video upload " + requestId);
        return;
    }
    const auto current = videoPreviewDetails.get();
    if (event.isSuccess()) {
        const auto base = current.value_or(VideoPreviewDetails::pending(requestId, "uploading", webhookUrl.get()));
        const auto state = current && current->state == "preview" ? "preview" : "uploading";
        videoPreviewDetails = base.updated(
            {.mediaUrl = event.mediaUrl(), .requestId = requestId, .state = state, .timestamp = event.timestamp()});
        cameraStatus = "Camera: video uploaded; loading preview";
        append("LIVE", "video uploaded " + event.mediaUrl().value_or(""));
        return;
    }
    const auto message = event.errorMessage().value_or("upload failed");
    activeVideoRequestId_.reset();
    videoRecording = false;
    const auto base = current.value_or(VideoPreviewDetails::pending(requestId, "error", webhookUrl.get()));
    videoPreviewDetails =
        base.updated({.error = message, .requestId = requestId, .state = "error", .timestamp = event.timestamp()});
    cameraStatus = "Camera: video upload failed (" + message + ")";
    append("LIVE", "video upload failed " + event.errorMessage().value_or(""));
}

} // namespace vorlen::example
