#include "core/BluetoothViewModel.hpp"
#include "core/BluetoothViewModelDetail.hpp"
#include "core/CameraAddresses.hpp"
#include "core/CameraReplies.hpp"
#include "core/GlassesPredicates.hpp"
#include "vorlen/platform/JsonLimits.hpp"
#include "vorlen/platform/http/RetryAfter.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <nlohmann/json.hpp>

namespace vorlen::example {

std::int64_t detail::secondsLeft(Clock::duration left)
{
    return std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::seconds>(left).count());
}

std::string detail::timeLeft(Clock::duration left)
{
    const auto seconds = secondsLeft(left);
    const auto rest = seconds % 60;
    return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

namespace {
using detail::timeLeft;

constexpr int photoPollAttempts = 45;
constexpr int videoPollAttempts = 180;
constexpr auto pollPause = std::chrono::seconds(1);
// One look at the record: a server that stalls or trickles costs this much of the poll, not the client's idle limit.
constexpr auto lookTimeout = std::chrono::seconds(3);
// How soon a look notices that a newer capture, a disconnect or a loaded preview has made it pointless.
constexpr auto supersededCheck = std::chrono::milliseconds(250);
// An upload record is a few hundred bytes; anything far larger is not one.
constexpr std::size_t maxUploadRecordBytes = 64 * 1024;
// The photo the record names is fetched and decoded here, so that the card calls ready only a picture it can show.
constexpr auto photoLoadTimeout = std::chrono::seconds(20);
constexpr std::size_t maxPhotoBytes = 64 * 1024 * 1024;

// What the server last answered for a record it never gave, told beside the time-out.
std::string lastAnswerWords(std::optional<int> status)
{
    return status ? " (its last answer: HTTP " + std::to_string(*status) + ")" : std::string();
}

bool isLoggingAttempt(int attempt)
{
    return attempt == 0 || attempt % 10 == 9;
}

// The camera line while a poll waits for the record of an upload the glasses reported: what is awaited, and how long
// the poll has left.
std::string recordWaitLine(const std::string& reported, bool answered, const std::string& left)
{
    return "Camera: " + reported + "; waiting for " +
           (answered ? "the media server's upload record" : "the media server to answer for its upload record") + " (" +
           left + " left)";
}

// The photo's line after the glasses' answer, or its wait line: a line any other flow set since is left alone.
bool isPhotoRecordWaitLine(const std::string& status)
{
    return status.rfind("Camera: photo delivered", 0) == 0;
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
    // A 200 whose body is not JSON is logged as no answer, one with JSON that is not an object as no record yet; both
    // are the server's answer, and neither is an upload record.
    enum class Kind { unreachable, pending, notJson, notObject, record } kind = Kind::unreachable;
    MessageDictionary record;
    std::optional<Clock::duration> retryAfter;
    int status = 0;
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
        co_return RecordAnswer{RecordAnswer::Kind::pending, {}, retryAfter, response.status};
    auto parsed = readJson(response.body);
    if (!parsed.ok())
        co_return RecordAnswer{RecordAnswer::Kind::notJson, {}, retryAfter, response.status};
    if (!parsed.value.is_object())
        co_return RecordAnswer{RecordAnswer::Kind::notObject, {}, retryAfter, response.status};
    co_return RecordAnswer{RecordAnswer::Kind::record, std::move(parsed.value), retryAfter, response.status};
}

awaitable<PhotoFetch> fetchPhoto(http::HttpClient& client, const std::string& url)
{
    http::Request request;
    request.url = url;
    request.maxBodyBytes = maxPhotoBytes;
    request.timeout = photoLoadTimeout;
    request.totalTimeout = photoLoadTimeout;
    PhotoFetch fetched;
    try {
        fetched.response = co_await client.send(std::move(request));
    } catch (const http::HttpError& error) {
        fetched.error = error;
    }
    co_return fetched;
}

std::string withoutFullStop(std::string text)
{
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

// Why the fetched photo cannot be shown, in words; nothing when `image` holds it.
std::optional<std::string> photoFetchFailure(const PhotoFetch& fetched, const std::string& url,
                                             const std::optional<SdkImage>& image)
{
    using Kind = http::ErrorKind;
    if (!fetched.response) {
        if (fetched.error.kind == Kind::timedOut)
            return "the media server did not send the photo at " + url + " within " +
                   std::to_string(photoLoadTimeout / std::chrono::seconds(1)) + " seconds";
        if (fetched.error.kind == Kind::responseTooLarge)
            return "the photo at " + url + " is larger than the " + std::to_string(maxPhotoBytes >> 20) +
                   " MB a preview may be";
        return "GET " + url + " failed: " + withoutFullStop(fetched.error.description);
    }
    const auto& response = *fetched.response;
    if (response.status < 200 || response.status > 299)
        return "the media server answered GET " + url + " with HTTP " + std::to_string(response.status);
    if (image)
        return std::nullopt;
    const auto type = response.header("Content-Type");
    return "the media server answered GET " + url + " with a body that is not a JPEG, PNG or AVIF picture (" +
           (type && !type->empty() ? *type : std::string("no content type")) + ", " +
           std::to_string(response.body.size()) + (response.body.size() == 1 ? " byte)" : " bytes)");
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
    // Set before the poll's first step, so that a disconnection which comes first knows the photo is on the server.
    const auto deadline = Clock::now() + photoPollAttempts * pollPause;
    photoRecordWaiting_ = PhotoRecordWaiting{requestId, generation, deadline, std::nullopt};
    if (!photoRecordWaitTimer_)
        photoRecordWaitTimer_ = std::make_unique<RepeatingTimer>();
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    photoRecordWaitTimer_->start(std::chrono::seconds(1), [weak] {
        if (auto vm = weak.lock())
            vm->sayPhotoRecordWait();
    });
    sayPhotoRecordWait();
    spawnTask(runPhotoPoll(weak, std::move(requestId), std::move(statusUrl), generation, deadline),
              "photo upload poll");
}

bool BluetoothViewModel::photoRecordAwaitedOnServer() const
{
    return activePhotoRequestId_ && deliveredPhotoRequestId_ == activePhotoRequestId_ && photoRecordWaiting_ &&
           photoRecordWaiting_->requestId == *activePhotoRequestId_ &&
           photoRecordWaiting_->generation == pollGeneration_;
}

void BluetoothViewModel::pollVideoPreview(std::string requestId, std::string statusUrl, std::int64_t generation,
                                          std::optional<int> looks)
{
    const int cap = looks.value_or(videoPollAttempts);
    const auto now = Clock::now();
    awaitedVideoRecord_ = AwaitedVideoRecord{.requestId = requestId,
                                             .statusUrl = statusUrl,
                                             .started = now,
                                             .looks = cap,
                                             .deadline = now + cap * pollPause,
                                             .generation = generation};
    if (!videoRecordWaitTimer_)
        videoRecordWaitTimer_ = std::make_unique<RepeatingTimer>();
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    videoRecordWaitTimer_->start(std::chrono::seconds(1), [weak] {
        if (auto self = weak.lock())
            self->sayVideoRecordWait();
    });
    spawnTask(runVideoPoll(weak, std::move(requestId), std::move(statusUrl), generation, cap, now + cap * pollPause),
              "video upload poll");
}

awaitable<BluetoothViewModel::PollResult> BluetoothViewModel::pollUploadRecord(
    std::weak_ptr<BluetoothViewModel> weak, std::string statusUrl, int attempts, Clock::time_point deadline,
    std::function<bool(const std::shared_ptr<BluetoothViewModel>&)> current,
    std::function<bool(BluetoothViewModel&, const MessageDictionary&)> take, std::string unreachableText,
    std::string pendingText, std::function<void(BluetoothViewModel&, RecordLook, std::optional<int>)> waiting)
{
    using namespace asio::experimental::awaitable_operators;
    // The card promises an answer within the attempts' pauses: slow looks shorten the poll, never lengthen it.
    bool answered = false;
    bool notRecord = false;
    bool refusedRecord = false;
    std::optional<int> lastStatus;
    for (int attempt = 0; attempt < attempts && Clock::now() < deadline; ++attempt) {
        http::HttpClient* client = nullptr;
        {
            auto self = weak.lock();
            if (!current(self))
                co_return PollResult{};
            client = &self->http_;
        }
        // A look that a newer capture supersedes is cancelled, and its connection with it.
        auto look = co_await (
            fetchUploadRecord(*client, statusUrl, std::min<Clock::duration>(lookTimeout, deadline - Clock::now())) ||
            untilSuperseded(weak, current));
        if (look.index() == 1)
            co_return PollResult{};
        auto answer = std::move(std::get<0>(look));
        auto self = weak.lock();
        // A newer capture, a disconnect or a loaded preview while the request was out ends this poll too.
        if (!current(self))
            co_return PollResult{};
        using Kind = RecordAnswer::Kind;
        if (answer.kind != Kind::unreachable)
            lastStatus = answer.status;
        if (answer.kind == Kind::record) {
            if (take(*self, answer.record))
                co_return PollResult{};
            refusedRecord = true;
        }
        const auto found = answer.kind == Kind::unreachable                                 ? RecordLook::unanswered
                           : answer.kind == Kind::pending                                   ? RecordLook::pending
                           : answer.kind == Kind::notJson || answer.kind == Kind::notObject ? RecordLook::notRecord
                                                                                            : RecordLook::refused;
        answered = answered || found != RecordLook::unanswered;
        notRecord = notRecord || found == RecordLook::notRecord;
        if (isLoggingAttempt(attempt))
            self->append("LIVE", answer.kind == Kind::unreachable || answer.kind == Kind::notJson ? unreachableText
                                                                                                  : pendingText);
        if (waiting)
            waiting(*self, found, lastStatus);
        self.reset();
        // A server that asks for a longer wait gets it, up to the poll's end.
        const auto pause = std::max<Clock::duration>(pollPause, answer.retryAfter.value_or(pollPause));
        const auto left = deadline - Clock::now();
        if (left > Clock::duration::zero())
            co_await pauseFor(std::min(pause, left));
    }
    const auto end = refusedRecord ? PollEnd::timedOutOnRecord
                     : notRecord   ? PollEnd::timedOutOnNonRecord
                     : answered    ? PollEnd::timedOut
                                   : PollEnd::timedOutUnanswered;
    co_return PollResult{end, lastStatus};
}

awaitable<void> BluetoothViewModel::runPhotoPoll(std::weak_ptr<BluetoothViewModel> weak, std::string requestId,
                                                 std::string statusUrl, std::int64_t generation,
                                                 Clock::time_point deadline)
{
    using namespace asio::experimental::awaitable_operators;
    // Named, not temporaries: g++ 12 mishandles temporaries that live across a co_await.
    const std::function<bool(const std::shared_ptr<BluetoothViewModel>&)> current =
        [&](const std::shared_ptr<BluetoothViewModel>& self) {
            return self && self->activePhotoRequestId_ == requestId && self->pollGeneration_ == generation;
        };
    // The record that named the photo, and the photo's address.
    std::optional<std::pair<MessageDictionary, std::string>> named;
    const std::function<bool(BluetoothViewModel&, const MessageDictionary&)> take =
        [&named](BluetoothViewModel& self, const MessageDictionary& record) {
            const auto photoUrl = photoRecordPreview(record);
            if (!photoUrl) {
                // The server may still complete its record; the card says at once what it lacks.
                const std::string lacking = "Camera: the upload record names no photo address (\"photoUrl\") yet";
                if (self.cameraStatus.get() != lacking)
                    self.setCameraStatus(CameraLine::photo, lacking);
                return false;
            }
            named.emplace(record, *photoUrl);
            return true;
        };
    // The glasses have answered for the photo: the card and the line say what is still awaited, and until when.
    const std::function<void(BluetoothViewModel&, RecordLook, std::optional<int>)> waiting =
        [&requestId](BluetoothViewModel& self, RecordLook look, std::optional<int>) {
            if (self.photoRecordWaiting_ && self.photoRecordWaiting_->requestId == requestId) {
                self.photoRecordWaiting_->look = look;
                self.sayPhotoRecordWait();
            }
        };
    const std::string unreachableText = "waiting for local photo server";
    const std::string pendingText = "waiting for upload " + requestId;
    const auto polled = co_await pollUploadRecord(weak, statusUrl, photoPollAttempts, deadline, current, take,
                                                  unreachableText, pendingText, waiting);
    const auto end = polled.end;
    const auto endWait = [&](const std::shared_ptr<BluetoothViewModel>& self) {
        if (self && self->photoRecordWaiting_ && self->photoRecordWaiting_->requestId == requestId &&
            self->photoRecordWaiting_->generation == generation) {
            self->photoRecordWaiting_.reset();
            self->sayPhotoRecordWait();
        }
    };
    if (named) {
        // The record named the photo: it is shown once it is here and decodes, and the card says why when not.
        http::HttpClient* client = nullptr;
        {
            auto self = weak.lock();
            if (!current(self)) {
                endWait(self);
                co_return;
            }
            if (self->photoRecordWaiting_ && self->photoRecordWaiting_->requestId == requestId) {
                self->photoRecordWaiting_->deadline = Clock::now() + photoLoadTimeout;
                self->photoRecordWaiting_->loading = true;
                self->sayPhotoRecordWait();
            }
            client = &self->http_;
        }
        const auto photoUrl = named->second;
        auto fetched = co_await (fetchPhoto(*client, photoUrl) || untilSuperseded(weak, current));
        auto self = weak.lock();
        endWait(self);
        if (fetched.index() == 1 || !current(self))
            co_return;
        self->showFetchedPhoto(requestId, named->first, photoUrl, std::get<0>(fetched));
        co_return;
    }
    auto self = weak.lock();
    endWait(self);
    if (end == PollEnd::ended)
        co_return;
    if (!self || self->activePhotoRequestId_ != requestId)
        co_return;
    if (end != PollEnd::timedOutOnRecord) {
        // The line keeps its known words; the card under it no longer shows the photo acknowledged, and names the
        // server by its address, a local one or a cloud one alike.
        self->setCameraStatus(CameraLine::photo, "Camera: timed out waiting for local server upload");
        const auto missing = end == PollEnd::timedOutUnanswered ? "the media server did not answer GET " + statusUrl
                             : end == PollEnd::timedOutOnNonRecord
                                 ? "the media server answered GET " + statusUrl +
                                       " with a body that is not an upload record, and gave no record"
                                 : "GET " + statusUrl + " gave no upload record" + lastAnswerWords(polled.lastStatus);
        const auto within =
            " in " + std::to_string(photoPollAttempts * pollPause / std::chrono::seconds(1)) + " seconds";
        const auto shown = self->photoPreviewDetails.get();
        const auto uploadUrl = shown && shown->uploadUrl ? *shown->uploadUrl : mediaUploadUrl(self->webhookUrl.get());
        const auto explained = "Timed out waiting for the media server's upload record. The glasses reported the "
                               "photo delivered to " +
                               uploadUrl + ", but " + missing + within + ".";
        self->photoPreviewDetails =
            shown ? shown->failedWith(explained)
                  : PhotoPreviewDetails::failed(requestId, "Cloud server", explained, Clock::wallMillis());
        // The identifier stays: a disconnection still says the photo never came.
        self->append("LIVE", "photo upload timed out " + requestId + ": " + missing + within);
        co_return;
    }
    // The server kept the upload but its record names no photo to show: that is the request's verdict.
    const auto reason = "the media server's upload record at " + statusUrl + " names no photo address (\"photoUrl\")";
    self->activePhotoRequestId_.reset();
    self->photoPreviewDetails = PhotoPreviewDetails::failed(requestId, "Cloud server", reason, Clock::wallMillis());
    self->setCameraStatus(CameraLine::photo, "Camera: photo failed (" + reason + ")");
    self->append("LIVE", "photo upload record without photoUrl " + requestId);
}

// Not a coroutine: the photo's bytes and image stay out of the frame of the poll that awaits them.
void BluetoothViewModel::showFetchedPhoto(const std::string& requestId, const MessageDictionary& record,
                                          const std::string& photoUrl, const PhotoFetch& fetched)
{
    std::optional<SdkImage> image;
    if (fetched.response && fetched.response->status >= 200 && fetched.response->status <= 299) {
        const auto& body = fetched.response->body;
        image = SdkImage::fromData(std::vector<std::uint8_t>(body.begin(), body.end()));
    }
    const auto failure = photoFetchFailure(fetched, photoUrl, image);
    activePhotoRequestId_.reset();
    const auto base = photoPreviewDetails.get().value_or(PhotoPreviewDetails::waiting("Cloud server"));
    const auto uploaded = base.uploaded({.byteCount = intValue(record, "fileSizeBytes"),
                                         .contentType = stringValue(record, "contentType"),
                                         .previewUrl = photoUrl,
                                         .requestId = stringValue(record, "requestId").value_or(requestId),
                                         .source = "Cloud server",
                                         .uploadedAt = stringValue(record, "uploadedAt")});
    if (failure) {
        // The server holds the photo, but the card has no picture to show: that is the request's verdict, not ready.
        photoPreviewDetails = uploaded.failedWith("The photo could not be shown: " + *failure + ".");
        setCameraStatus(CameraLine::photo, "Camera: photo could not be shown (" + *failure + ")");
        append("LIVE", "photo preview failed " + requestId + ": " + *failure);
        return;
    }
    photoPreviewUrl = photoUrl;
    photoPreviewImage = image;
    photoPreviewSource = PhotoDestination::macBookServer;
    photoPreviewDetails = uploaded;
    setCameraStatus(CameraLine::photo, "Camera: loaded photo preview");
    append("LIVE", "local photo ready " + photoUrl);
}

awaitable<void> BluetoothViewModel::runVideoPoll(std::weak_ptr<BluetoothViewModel> weak, std::string requestId,
                                                 std::string statusUrl, std::int64_t generation, int looks,
                                                 Clock::time_point deadline)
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
                VideoPreviewDetails::pending(requestId, "preview", mediaUploadUrl(self.webhookUrl.get())));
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
            self.setCameraStatus(CameraLine::video, "Camera: loaded video preview");
            self.activeVideoRequestId_.reset();
            self.sayVideoRecordWait();
            self.append("LIVE", "local video ready " + *preview);
            return true;
        };
    // The poll starts once the glasses reported the upload done: the line says what is still awaited, and until when.
    const std::function<void(BluetoothViewModel&, RecordLook, std::optional<int>)> waiting =
        [&requestId](BluetoothViewModel& self, RecordLook look, std::optional<int> lastStatus) {
            if (!self.awaitedVideoRecord_ || self.awaitedVideoRecord_->requestId != requestId)
                return;
            auto& awaited = *self.awaitedVideoRecord_;
            awaited.answered = awaited.answered || look != RecordLook::unanswered;
            awaited.notRecord = awaited.notRecord || look == RecordLook::notRecord;
            if (lastStatus)
                awaited.lastStatus = lastStatus;
            awaited.look = look;
            self.sayVideoRecordWait();
        };
    const std::string unreachableText = "waiting for local video server";
    const std::string pendingText = "waiting for video upload " + requestId;
    const auto polled = co_await pollUploadRecord(weak, statusUrl, looks, deadline, current, take, unreachableText,
                                                  pendingText, waiting);
    const auto end = polled.end;
    if (end == PollEnd::ended)
        co_return;
    auto self = weak.lock();
    if (!self || self->activeVideoRequestId_ != requestId)
        co_return;
    self->activeVideoRequestId_.reset();
    self->videoRecording = false;
    self->sayVideoRecordWait();
    const auto base = self->videoPreviewDetails.get().value_or(
        VideoPreviewDetails::pending(requestId, "error", mediaUploadUrl(self->webhookUrl.get())));
    // The poll starts only once the glasses reported the upload done: what never came is the server's record. Looks
    // made before a disconnection count too.
    const bool awaited = self->awaitedVideoRecord_ && self->awaitedVideoRecord_->requestId == requestId;
    const bool answered = end != PollEnd::timedOutUnanswered || (awaited && self->awaitedVideoRecord_->answered);
    const bool notRecord = end == PollEnd::timedOutOnNonRecord ||
                           (end != PollEnd::timedOutOnRecord && awaited && self->awaitedVideoRecord_->notRecord);
    // A 200 was a record or a body that is none, each said in words of its own; another status is the server's
    // "not there".
    const auto lastStatus = polled.lastStatus ? polled.lastStatus
                            : awaited         ? self->awaitedVideoRecord_->lastStatus
                                              : std::nullopt;
    const auto lastAnswer = lastStatus && *lastStatus != 200 ? lastAnswerWords(lastStatus) : std::string();
    const auto missing = !answered ? "the media server did not answer GET " + statusUrl
                         : notRecord
                             ? "the media server answered GET " + statusUrl +
                                   " with a body that is not an upload record, and gave no record naming the video's "
                                   "address"
                             : "GET " + statusUrl + " gave no upload record naming the video's address" + lastAnswer;
    const auto explained = "Timed out waiting for local server upload. The glasses reported the video uploaded to " +
                           base.uploadUrl.value_or(mediaUploadUrl(self->webhookUrl.get())) + ", but " + missing +
                           " in 3 minutes.";
    self->videoPreviewDetails = base.updated({.error = explained, .requestId = requestId, .state = "error"});
    self->setCameraStatus(CameraLine::video, "Camera: timed out waiting for local server video upload");
    self->append("LIVE", "video upload timed out " + requestId + ": " + missing + " in 3 minutes");
}

bool BluetoothViewModel::cutVideoRecordWait()
{
    if (videoRecording.get() || !activeVideoRequestId_ || !awaitedVideoRecord_ ||
        awaitedVideoRecord_->requestId != *activeVideoRequestId_)
        return false;
    // Looks go out a second apart from the poll's start, the first at once: those begun so far are spent.
    auto cut = *awaitedVideoRecord_;
    const auto ran = std::chrono::floor<std::chrono::seconds>(Clock::now() - cut.started);
    cut.looks = std::max(0, cut.looks - static_cast<int>(ran / pollPause) - 1);
    cutVideoRecordWait_ = cut;
    activeVideoRequestId_.reset();
    ++videoPollGeneration_;
    sayVideoRecordWait();
    // The upload itself completed: the card says so, and what is left of the wait.
    const auto base = videoPreviewDetails.get().value_or(
        VideoPreviewDetails::pending(cut.requestId, "uploaded", mediaUploadUrl(webhookUrl.get())));
    videoPreviewDetails = base.updated({.requestId = cut.requestId, .state = "uploaded"});
    setCameraStatus(CameraLine::video,
                    "Camera: video uploaded; the app looks for its upload record again once camera glasses are back (" +
                        timeLeft(cut.looks * pollPause) + " left)");
    append("LIVE", "video upload " + cut.requestId + " taken by the media server; its record is looked for again " +
                       "once camera glasses are back");
    return true;
}

void BluetoothViewModel::resumeCutVideoRecordWait()
{
    if (!cutVideoRecordWait_ || activeVideoRequestId_ || !glassesConnected())
        return;
    const auto cut = *cutVideoRecordWait_;
    cutVideoRecordWait_.reset();
    const auto details = videoPreviewDetails.get();
    // The card has moved on to another video meanwhile.
    if (!details || details->requestId != cut.requestId) {
        sayVideoRecordWait();
        return;
    }
    // The disconnection only ended the app's wait: the upload the glasses reported is on the server, its record
    // perhaps too.
    activeVideoRequestId_ = cut.requestId;
    const auto generation = ++videoPollGeneration_;
    videoPreviewDetails = details->updated({.requestId = cut.requestId, .state = "uploading"});
    setCameraStatus(CameraLine::video,
                    "Camera: video uploaded; looking again for its upload record (" + cut.requestId + ")");
    append("LIVE", "looking again for video upload " + cut.requestId);
    pollVideoPreview(cut.requestId, cut.statusUrl, generation, cut.looks);
    awaitedVideoRecord_->answered = cut.answered;
    awaitedVideoRecord_->notRecord = cut.notRecord;
    awaitedVideoRecord_->lastStatus = cut.lastStatus;
}

void BluetoothViewModel::sayVideoStopWait()
{
    if (!videoStopWaiting_) {
        if (videoStopWaitTimer_)
            videoStopWaitTimer_->stop();
        if (videoStopWait.get())
            videoStopWait = std::nullopt;
        return;
    }
    const auto& wait = *videoStopWaiting_;
    // The kit ends the stop once both reports have come, in either order.
    const char* const awaited = wait.stopped    ? "upload the video to the media server"
                                : wait.uploaded ? "report the recording stopped"
                                                : "stop the recording and upload it to the media server";
    const auto said =
        std::string("Waiting for the glasses to ") + awaited + " (" + timeLeft(wait.deadline - Clock::now()) + " left)";
    if (videoStopWait.get() != said)
        videoStopWait = said;
}

void BluetoothViewModel::sayPhotoRecordWait()
{
    // A newer capture or a disconnection ended the wait, whatever the poll has yet to notice.
    if (photoRecordWaiting_ &&
        (activePhotoRequestId_ != photoRecordWaiting_->requestId || pollGeneration_ != photoRecordWaiting_->generation))
        photoRecordWaiting_.reset();
    if (!photoRecordWaiting_) {
        if (photoRecordWaitTimer_)
            photoRecordWaitTimer_->stop();
        if (photoRecordWait.get())
            photoRecordWait = std::nullopt;
        return;
    }
    const auto& wait = *photoRecordWaiting_;
    const auto look = wait.look.value_or(RecordLook::pending);
    const char* const found =
        wait.loading ? "loading the photo from the media server"
                     : recordLookWords(look, "the upload record names no photo address (\"photoUrl\") yet");
    const auto left = timeLeft(wait.deadline - Clock::now());
    const auto said = std::string(found) + ", " + left + " left";
    if (photoRecordWait.get() != said)
        photoRecordWait = said;
    // The line tells the same wait with the same time left; a line any other flow set since is left alone.
    if (!isPhotoRecordWaitLine(cameraStatus.get()))
        return;
    const auto line = wait.loading ? "Camera: photo delivered; loading it from the media server (" + left + " left)"
                                   : recordWaitLine("photo delivered", look != RecordLook::unanswered, left);
    if (cameraStatus.get() != line)
        setCameraStatus(CameraLine::photo, line);
}

const char* BluetoothViewModel::recordLookWords(RecordLook look, const char* refused)
{
    return look == RecordLook::unanswered  ? "waiting for the media server to answer for its upload record"
           : look == RecordLook::notRecord ? "the media server answers with a body that is not an upload record"
           : look == RecordLook::refused   ? refused
                                           : "waiting for the media server's upload record";
}

void BluetoothViewModel::sayVideoRecordWait()
{
    const auto& wait = awaitedVideoRecord_;
    const bool running = wait && activeVideoRequestId_ == wait->requestId && videoPollGeneration_ == wait->generation &&
                         !videoRecording.get();
    if (!running) {
        if (videoRecordWaitTimer_)
            videoRecordWaitTimer_->stop();
        // A wait a disconnection cut keeps its time until the glasses are back: the card says so, not nothing.
        std::optional<std::string> paused;
        std::optional<std::int64_t> pausedSeconds;
        if (cutVideoRecordWait_) {
            paused = "wait for its upload record paused while camera glasses are away (once back they are asked first "
                     "whether they record on), " +
                     timeLeft(cutVideoRecordWait_->looks * pollPause) + " left";
            pausedSeconds = detail::secondsLeft(cutVideoRecordWait_->looks * pollPause);
        }
        if (videoRecordSecondsLeft.get() != pausedSeconds)
            videoRecordSecondsLeft = pausedSeconds;
        if (videoRecordWait.get() != paused)
            videoRecordWait = paused;
        return;
    }
    const auto look = wait->look.value_or(RecordLook::pending);
    const auto remaining = wait->deadline - Clock::now();
    const auto left = timeLeft(remaining);
    const auto said =
        std::string(recordLookWords(look, "the upload record names no video address yet")) + ", " + left + " left";
    if (videoRecordSecondsLeft.get() != detail::secondsLeft(remaining))
        videoRecordSecondsLeft = detail::secondsLeft(remaining);
    if (videoRecordWait.get() != said)
        videoRecordWait = said;
    if (!isVideoStatusLine(cameraStatus.get()))
        return;
    const auto line = recordWaitLine("video uploaded", look != RecordLook::unanswered, left);
    if (cameraStatus.get() != line)
        setCameraStatus(CameraLine::video, line);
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
        if (videoStopWaiting_ && videoStopWaiting_->requestId == requestId) {
            videoStopWaiting_->uploaded = true;
            sayVideoStopWait();
        }
        const auto base =
            current.value_or(VideoPreviewDetails::pending(requestId, "uploading", mediaUploadUrl(webhookUrl.get())));
        const auto state = current && current->state == "preview" ? "preview" : "uploading";
        videoPreviewDetails = base.updated(
            {.mediaUrl = event.mediaUrl(), .requestId = requestId, .state = state, .timestamp = event.timestamp()});
        setCameraStatus(CameraLine::video, "Camera: video uploaded; loading preview");
        append("LIVE", "video uploaded " + event.mediaUrl().value_or(""));
        return;
    }
    const auto message = event.errorMessage().value_or("upload failed");
    activeVideoRequestId_.reset();
    videoRecording = false;
    const auto base =
        current.value_or(VideoPreviewDetails::pending(requestId, "error", mediaUploadUrl(webhookUrl.get())));
    videoPreviewDetails =
        base.updated({.error = message, .requestId = requestId, .state = "error", .timestamp = event.timestamp()});
    setCameraStatus(CameraLine::video, "Camera: video upload failed (" + message + ")");
    append("LIVE", "video upload failed " + event.errorMessage().value_or(""));
}

} // namespace vorlen::example
