/*
 * Takes a photo from the capture button to the preview card, by way of a media server, a receiver
 * on this computer or the glasses' own storage. captureAndUpload picks the path by the chosen
 * destination; the two upload paths set activePhotoRequestId_ before they ask the glasses, and
 * later answers, uploads and time-outs are checked against it. For a phone capture the glasses'
 * answer and the photo itself arrive separately and in either order, so both handlers work with
 * whatever the card already shows. Changing the destination stops the receiver and, on leaving
 * glasses storage, winds down the hotspot.
 */
#include "core/BluetoothViewModel.hpp"
#include "core/BluetoothViewModelDetail.hpp"
#include "core/CameraAddresses.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/RequestIdentifiers.hpp"
#include "servers/Credential.hpp"

#include <fstream>
#include <iterator>

namespace vorlen::example {

namespace {

// Stands in where the address is refused but no more exact validation message exists, and where no
// status address can be derived from it.
const char* const invalidUploadUrlMessage = "Enter a valid http:// or https:// media upload URL.";
const char* const glassesAwayHotspotNotSwitchedOff =
    "The glasses are not connected, so their hotspot was not switched off. Once they are back, switch it off on the "
    "System tab if it is on.";
// The time-out's text on the card prints this value, so the words follow when the number changes.
constexpr auto directPhotoUploadTimeout = std::chrono::seconds(75);

// The kit's upload from the phone side puts its prefix before the upload's own ("BLE photo upload failed: Upload
// failed: ..."); a leading "... upload failed: " is said once when what follows says the upload failed already.
std::string photoFailureReason(std::string reason)
{
    // Trace: in "BLE photo upload failed: Upload failed: no route" the phrase is found at 10, so
    // rest is 10 + 13 + 2 = 25. The phrase stands there again, and the first 25 characters go. The
    // next pass finds it at 0, sees "no route" at 15 and returns "Upload failed: no route".
    const std::string phrase = "upload failed";
    const auto lower = [](std::string text) {
        // Changing ASCII letters alone keeps the length the same, so positions found in the
        // lowered copy also hold in the original text, which is the one cut and shown.
        for (auto& c : text)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        return text;
    };
    for (;;) {
        const auto text = lower(reason);
        const auto at = text.find(phrase + ": ");
        // The first colon must be the phrase's own. With an earlier one, as in "Error: upload
        // failed: upload failed: x", the text in front is a message in its own right and nothing
        // is cut.
        if (at == std::string::npos || text.find(':') < at + phrase.size())
            return reason;
        const auto rest = at + phrase.size() + 2;
        if (text.compare(rest, phrase.size(), phrase) != 0)
            return reason;
        // At least 15 characters go in each pass, so the loop ends.
        reason.erase(0, rest);
    }
}

// Two captures in one millisecond still get identifiers of their own.
std::string photoRequestId()
{
    return uniqueTimedRequestId("photo-");
}

struct DestinationLabels {
    const char* source;
    const char* description;
};

// Glasses storage leaves the switch by break and shares the last return, so the function has a
// result even for a value outside the enumeration.
DestinationLabels labels(PhotoDestination destination)
{
    switch (destination) {
    case PhotoDestination::macBookServer:
        return {"Cloud server", "cloud webhook"};
    case PhotoDestination::thisPhone:
        return {"Phone receiver", "phone receiver"};
    case PhotoDestination::glassesStorage:
        break;
    }
    return {"Glasses gallery", "glasses storage"};
}

// A file that cannot be opened gives no image rather than an exception; the upload handler then
// still shows the photo's address and byte count, without a picture or dimensions.
std::optional<SdkImage> decodeImageFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return SdkImage::fromData(bytes);
}

std::string fileAddress(const std::filesystem::path& file)
{
    return "file://" + std::filesystem::absolute(file).string();
}

// Adapts the app's photo receiver to the view model's interface.
class LocalPhotoReceiver : public PhonePhotoReceiver {
public:
    // The handlers passed to the server look up onLog and onUpload when they are called, so the
    // owner may set them after construction. They hold a bare this: the object must neither move
    // nor be copied while the server can call back.
    explicit LocalPhotoReceiver(LocalPhotoUploadServerOptions options)
        : server_(
              [this](const std::string& line) {
                  if (onLog)
                      onLog(line);
              },
              [this](const LocalPhotoUpload& upload) {
                  if (onUpload)
                      onUpload(upload);
              },
              withStrangerLog(std::move(options)))
    {
    }
    std::uint16_t start(std::uint16_t port) override { return server_.start(port); }
    void stop() override { server_.stop(); }
    bool running() const override { return server_.running(); }
    std::string issueUploadCredential(const std::string& requestId) override
    {
        return server_.issueUploadCredential(requestId);
    }

private:
    // Runs while server_ is still being constructed, so it must not touch server_; it just
    // captures this. A strangerLog already in the options is replaced, and such lines go to the
    // ordinary log when no handler of their own is set.
    LocalPhotoUploadServerOptions withStrangerLog(LocalPhotoUploadServerOptions options)
    {
        options.strangerLog = [this](const std::string& line) {
            if (onStrangerLog)
                onStrangerLog(line);
            else if (onLog)
                onLog(line);
        };
        return options;
    }

    LocalPhotoUploadServer server_;
};

} // namespace

std::shared_ptr<PhonePhotoReceiver> makeLocalPhotoReceiver(LocalPhotoUploadServerOptions options)
{
    return std::make_shared<LocalPhotoReceiver>(std::move(options));
}

// ---- the photo request and its answer

PhotoRequest BluetoothViewModel::buildPhotoRequest(const std::string& requestId, std::optional<std::string> webhookUrl,
                                                   bool save) const
{
    // Manual and automatic exposure exclude each other. Manual sends the exposure time and ISO and
    // drops the divisor and the ISO cap; automatic sends whatever divisor and cap are set and
    // leaves time and ISO empty.
    const bool manual = photoExposureManual.get();
    std::optional<double> exposure;
    std::optional<std::int64_t> iso;
    std::optional<std::int64_t> divisor = photoAeExposureDivisor.get();
    std::optional<std::int64_t> isoCap = photoIsoCap.get();
    if (manual) {
        exposure = static_cast<double>(photoExposureTimeNs.get());
        iso = photoIso.get();
        divisor.reset();
        isoCap.reset();
    }
    // The arguments go by position, and iso, divisor and isoCap have the same type: two of them
    // swapped would still compile.
    return PhotoRequest(requestId, photoSize.get(), std::move(webhookUrl), std::nullopt, photoCompression.get(), save,
                        true, exposure, iso, divisor, isoCap, photoNoiseReduction.get(), photoEdgeEnhancement.get(),
                        photoMfnr.get(), photoZsl.get(), photoIspDigitalGain.get(), photoIspAnalogGain.get(),
                        PhotoMode::photo, "auto", false, false);
}

void BluetoothViewModel::handlePhotoResponse(const PhotoResponseEvent& event)
{
    const auto& response = event.response;
    const auto& requestId = response.requestId();
    // With no capture awaited the response is accepted. That is needed for a phone upload that
    // overtakes the glasses' answer: it has cleared the identifier by then, and the answer must
    // still reach the card.
    if (activePhotoRequestId_ && *activePhotoRequestId_ != requestId) {
        append("LIVE", "ignoring stale photo " + requestId);
        return;
    }
    const auto label = labels(photoDestination.get());
    if (const auto* failure = response.error()) {
        // The error code, when there is one, is shown in place of the longer message.
        const auto text = failure->errorCode.value_or(failure->errorMessage);
        photoPreviewDetails = PhotoPreviewDetails::failed(requestId, label.source, text, failure->timestamp);
        setCameraStatus(CameraLine::photo, "Camera: photo failed (" + text + ")");
    } else if (const auto* success = response.success()) {
        // Builds on what the card holds now, since the upload may have filled it already; an empty
        // card starts from the waiting state.
        const auto base = photoPreviewDetails.get().value_or(PhotoPreviewDetails::waiting(label.source));
        // Glasses may echo the address with the capture's one-time credential: the card never shows it.
        photoPreviewDetails = base.acknowledged(requestId, label.source, success->timestamp,
                                                withoutCredential(success->uploadUrl), std::nullopt);
        setCameraStatus(CameraLine::photo, std::string("Camera: photo delivered to ") + label.description);
        // Lets handleDirectPhotoUpload see that the status line already reports this photo as
        // delivered, so that it does not write over it.
        deliveredPhotoRequestId_ = requestId;
    }
    append("LIVE", "photo response " + requestId);
}

// The Camera tab's status line names a refused or timed-out request; the action's failure alone shows only on the
// Console.
void BluetoothViewModel::showPhotoRequestFailure(std::exception_ptr error)
{
    setCameraStatus(CameraLine::photo, "Camera: photo failed (" + photoFailureReason(errorDescription(error)) + ")");
    showPhotoFailureOnCard(error);
}

// The photo card's header and details say why no photo came, beside the button the user tapped.
void BluetoothViewModel::showPhotoFailureOnCard(std::exception_ptr error)
{
    // The failure may come before a request identifier exists, for example when no receiver port
    // is free, so the identifier is left empty.
    photoPreviewDetails = PhotoPreviewDetails::failed("", labels(photoDestination.get()).source,
                                                      photoFailureReason(errorDescription(error)), Clock::wallMillis());
}

// ---- the phone's photo receiver

std::string BluetoothViewModel::startPhonePhotoServer()
{
    const auto lanAddress = env_.localAddress();
    if (!lanAddress) {
        const std::string message =
            "No LAN IP address found. Connect this computer to Wi-Fi or a network reachable by the glasses.";
        setCameraStatus(CameraLine::photo, "Camera: " + message);
        throw ExampleActionError(message);
    }
    auto& receiver = *env_.photoReceiver;
    const auto prefix = "http://" + *lanAddress + ":";
    // A running receiver is reused while its address still begins with this computer's present LAN
    // address; after a network change it is started anew. The colon ending the prefix keeps a host
    // ending in .2 from matching one ending in .20.
    if (receiver.running() && phonePhotoUploadUrl.get().rfind(prefix, 0) == 0)
        return phonePhotoUploadUrl.get();

    setCameraStatus(CameraLine::photo, "Camera: starting phone upload receiver");
    phonePhotoServerRunning = false;
    phonePhotoUploadUrl = "Starting phone receiver";
    std::optional<std::uint16_t> bound;
    std::optional<std::string> lastError;
    // Ports are tried in their configured order and the first that starts wins. Each failure is
    // logged, and the last one becomes the reason if none starts; an empty list leaves no reason,
    // hence the fallback text below.
    for (const auto port : env_.photoReceiverPorts) {
        try {
            bound = receiver.start(port);
            break;
        } catch (...) {
            lastError = errorDescription(std::current_exception());
            append("HTTP", "photo receiver port " + std::to_string(port) + " unavailable: " + *lastError);
        }
    }
    if (!bound) {
        const auto detail = lastError.value_or("No local photo receiver port was available.");
        phonePhotoServerRunning = false;
        phonePhotoUploadUrl = "Phone receiver failed";
        setCameraStatus(CameraLine::photo, "Camera: phone receiver failed: " + detail);
        throw ExampleActionError("Phone photo receiver failed: " + detail);
    }
    // Built from the port that start returned, not from the one asked for.
    const auto address = prefix + std::to_string(*bound) + "/upload";
    phonePhotoServerRunning = true;
    phonePhotoUploadUrl = address;
    setCameraStatus(CameraLine::photo, "Camera: phone receiver ready");
    append("HTTP", "phone photo receiver " + address);
    return address;
}

// The time-out goes with the receiver: left armed, it could later report a missing upload for a
// destination the user has already left.
void BluetoothViewModel::stopPhonePhotoServer()
{
    directPhotoTimeoutTask_.reset();
    env_.photoReceiver->stop();
    phonePhotoServerRunning = false;
    phonePhotoUploadUrl = "Phone receiver not started";
}

void BluetoothViewModel::armDirectPhotoTimeout(const std::string& requestId)
{
    // A weak pointer, so that a pending wait does not keep the view model alive. Assigning the new
    // task replaces the wait of an earlier capture.
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    directPhotoTimeoutTask_ = DelayedWork::after(directPhotoUploadTimeout, [weak, requestId] {
        auto self = weak.lock();
        if (!self || self->activePhotoRequestId_ != requestId)
            return;
        // With the identifier cleared, handleDirectPhotoUpload no longer takes a late photo for
        // another capture's and still shows it.
        self->activePhotoRequestId_.reset();
        self->setCameraStatus(CameraLine::photo, "Camera: timed out waiting for phone upload");
        // Nor does the card under the line show the photo on its way; an upload that still comes shows it.
        if (const auto shown = self->photoPreviewDetails.get(); shown && shown->state == "acknowledged")
            self->photoPreviewDetails = shown->failedWith(
                "Timed out waiting for the phone upload: the phone receiver at " + self->phonePhotoUploadUrl.get() +
                " got no photo in " + std::to_string(directPhotoUploadTimeout.count()) + " seconds.");
        self->append("TX", "phone photo upload timed out " + requestId);
    });
}

void BluetoothViewModel::handleDirectPhotoUpload(const LocalPhotoUpload& upload)
{
    // The awaited photo is the one that carries its capture's credential, whatever identifier it names.
    const bool awaitedCredential = phoneCaptureCredential_ && activePhotoRequestId_ &&
                                   phoneCaptureCredential_->first == *activePhotoRequestId_ &&
                                   phoneCaptureCredential_->second == upload.credential;
    // While photo-2 is awaited, an upload with its credential passes if it names photo-2 or no
    // identifier. One with another credential, or with the right credential but naming photo-1, is
    // dropped. With nothing awaited, no upload is turned away here.
    const bool otherCapture = activePhotoRequestId_ &&
                              (!awaitedCredential || (upload.requestId && *upload.requestId != *activePhotoRequestId_));
    if (otherCapture) {
        append("LIVE", "ignoring stale phone upload " + upload.requestId.value_or(""));
        return;
    }
    // The wait ends before the file is read, so the time-out cannot fire on a photo that has
    // arrived, and the glasses' answer, if still to come, is not taken for a stale one.
    directPhotoTimeoutTask_.reset();
    activePhotoRequestId_.reset();
    const auto address = fileAddress(upload.fileURL);
    photoPreviewUrl = address;
    auto image = decodeImageFile(upload.fileURL);
    photoPreviewImage = image;
    photoPreviewSource = PhotoDestination::thisPhone;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    if (image) {
        width = static_cast<std::int64_t>(image->size().width);
        height = static_cast<std::int64_t>(image->size().height);
    }
    auto base = photoPreviewDetails.get().value_or(PhotoPreviewDetails::waiting("Phone receiver"));
    // The photo has come after all: the verdict of the wait for it goes.
    base.error.reset();
    photoPreviewDetails = base.uploaded({.byteCount = upload.byteCount,
                                         .contentType = std::string("image/jpeg"),
                                         .height = height,
                                         .previewUrl = address,
                                         .requestId = upload.requestId,
                                         .source = "Phone receiver",
                                         .width = width});
    // When the glasses' answer came first, its "delivered" line stays. An upload without an
    // identifier cannot be matched to that answer and writes its own line.
    if (!upload.requestId || upload.requestId != deliveredPhotoRequestId_)
        setCameraStatus(CameraLine::photo, "Camera: received phone upload " + upload.requestId.value_or(""));
    append("LIVE", "phone photo ready " + std::to_string(upload.byteCount) + " bytes");
}

// ---- destinations and the photo button

std::string detail::photoDestinationCameraStatus(PhotoDestination destination, const std::string& webhookUrl)
{
    switch (destination) {
    case PhotoDestination::macBookServer:
        // The field is never empty of meaning: the card names what is wrong with the address it holds.
        if (isUsableMediaUploadUrl(webhookUrl))
            return "Camera: ready to upload to the media server";
        // Reached for an unusable address; the fallback covers one for which the validation has no
        // words of its own.
        return "Camera: " + photoUploadValidationMessage(webhookUrl).value_or(invalidUploadUrlMessage);
    case PhotoDestination::thisPhone:
        break;
    case PhotoDestination::glassesStorage:
        return "Camera: preparing glasses hotspot";
    }
    return "Camera: phone receiver will start before capture";
}

void BluetoothViewModel::setPhotoDestinationStatus(PhotoDestination destination)
{
    // What the address lacks holds for the videos too.
    const bool addressProblem =
        destination == PhotoDestination::macBookServer && !isUsableMediaUploadUrl(webhookUrl.get());
    // A bad address concerns photos and videos, so it goes to both camera lines; other destination
    // news touches the photo line alone.
    setCameraStatus(addressProblem ? CameraLine::both : CameraLine::photo,
                    detail::photoDestinationCameraStatus(destination, webhookUrl.get()));
}

void BluetoothViewModel::setPhotoDestination(PhotoDestination requested)
{
    const auto current = photoDestination.get();
    // Asking for the phone while on glasses storage means switching that storage off, and it
    // returns to the destination used before. From macBookServer to glassesStorage, a request for
    // thisPhone thus ends at macBookServer.
    const auto target = current == PhotoDestination::glassesStorage && requested == PhotoDestination::thisPhone
                            ? photoDestinationBeforeGlasses_
                            : requested;
    if (target == current)
        return;
    const bool leavingGlassesStorage = current == PhotoDestination::glassesStorage;
    if (target == PhotoDestination::glassesStorage)
        photoDestinationBeforeGlasses_ = current;
    else
        photoDestinationBeforeGlasses_ = target;
    // Done even when the new destination is the phone: captureAndUploadToPhone starts the receiver
    // again when a photo is taken.
    stopPhonePhotoServer();
    photoDestination = target;
    setPhotoDestinationStatus(target);
    if (target == PhotoDestination::glassesStorage) {
        // With the glasses away just the choice is recorded, and no preview is prepared here.
        if (glassesConnected())
            prepareGlassesPhotoPreview();
        return;
    }
    if (!leavingGlassesStorage)
        return;
    ++galleryConnectionGeneration_;
    // Read before the connection state below is cleared, and copied into the action that uses it
    // afterwards.
    const auto network = galleryHotspotNetwork();
    pendingHotspotConnection_.reset();
    galleryServerReachable = std::nullopt;
    // Of glasses away nothing is known of their hotspot: the line of their going stays.
    if (glassesConnected())
        galleryServerStatus = "Gallery server: hotspot off";
    // This computer leaves the hotspot network first, which needs no link to the glasses. Only
    // then does the action check the link, and it sends the switch-off just when the hotspot is
    // reported on.
    runAsyncAction("Disable glasses photo hotspot", [this, network]() -> awaitable<void> {
        if (network)
            env_.hotspotConnector->disconnect(*network);
        // Glasses keep their hotspot across a link: away, they hear nothing of this, and the user is told so, also on
        // the card where the switch was tapped.
        if (!glassesConnected()) {
            setCameraStatus(CameraLine::photo, detail::glassesAwayHotspotCameraStatus);
            throw ExampleActionError(glassesAwayHotspotNotSwitchedOff);
        }
        if (hotspotEnabled.get())
            (void)co_await sdk_->setHotspotState(false);
    });
}

void BluetoothViewModel::captureAndUpload()
{
    const std::string title = scanMode.get() ? "Capture scan photo" : "Capture & upload";
    runAsyncAction(title, [this]() -> awaitable<void> {
        // The failure is kept and thrown again at the end: the card is updated in one place for
        // the three destinations, and the action still reports the error.
        std::exception_ptr failure;
        try {
            requireConnected("capture photos");
            switch (photoDestination.get()) {
            case PhotoDestination::glassesStorage:
                // An unknown state counts as not reachable, just as a plain false does.
                if (galleryServerReachable.get() != std::optional<bool>(true))
                    throw ExampleActionError("Connect to the glasses hotspot before capturing.");
                co_await captureToGlassesStorage();
                break;
            case PhotoDestination::thisPhone:
                co_await captureAndUploadToPhone();
                break;
            case PhotoDestination::macBookServer:
                co_await captureAndUploadToMediaServer();
                break;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            co_return;
        // A newer capture in flight keeps the card for itself.
        if (!activePhotoRequestId_)
            showPhotoFailureOnCard(failure);
        std::rethrow_exception(failure);
    });
}

awaitable<void> BluetoothViewModel::captureAndUploadToMediaServer()
{
    // One form of the address serves the checks, the request and the status poll, so the poll
    // looks at the server the photo was sent to.
    const auto address = mediaUploadUrl(webhookUrl.get());
    if (auto message = photoUploadValidationMessage(address)) {
        setCameraStatus(CameraLine::both, "Camera: " + *message);
        throw ExampleActionError(*message);
    }
    // Tried with an empty identifier before anything is captured; the poll at the end dereferences
    // the same derivation without a check of its own.
    if (!photoStatusUrl(address, "")) {
        setCameraStatus(CameraLine::both, std::string("Camera: ") + invalidUploadUrlMessage);
        throw ExampleActionError(invalidUploadUrlMessage);
    }
    const auto requestId = photoRequestId();
    // Set before the request goes out, so that a response arriving during the wait is already
    // matched against this capture.
    activePhotoRequestId_ = requestId;
    const auto generation = ++pollGeneration_;
    clearPhotoPreview();
    setCameraStatus(CameraLine::photo, "Camera: webhook upload requested (" + requestId + ")");
    std::optional<PhotoResponseEvent> answer;
    try {
        answer = co_await sdk_->requestPhoto(buildPhotoRequest(requestId, address));
    } catch (...) {
        // A newer capture may have replaced the identifier during the wait; its state and status
        // line are then left alone, and the error still goes to the caller.
        if (activePhotoRequestId_ == requestId) {
            activePhotoRequestId_.reset();
            showPhotoRequestFailure(std::current_exception());
        }
        throw;
    }
    // Outside the try block, so an exception raised while handling the answer is not reported as a
    // refused request.
    handlePhotoResponse(*answer);
    // The same address the probe named, with this request's record in place of the empty one.
    pollPhotoPreview(requestId, *photoStatusUrl(address, requestId), generation);
}

void BluetoothViewModel::clearPhotoPreview()
{
    // The four fields describe one photo and are cleared together, so that no old picture stands
    // beside new details.
    photoPreviewDetails = std::nullopt;
    photoPreviewUrl = std::nullopt;
    photoPreviewImage = std::nullopt;
    photoPreviewSource = std::nullopt;
}

awaitable<void> BluetoothViewModel::captureAndUploadToPhone()
{
    // Comes first because it may throw: a capture without a receiver then leaves the identifier
    // and time-out of an earlier one untouched.
    const auto receiverUrl = startPhonePhotoServer();
    const auto requestId = photoRequestId();
    // The glasses get the receiver's address with this capture's one-time credential.
    const auto credential = env_.photoReceiver->issueUploadCredential(requestId);
    // The receiver's address ends in /upload and has no query, so the credential can open one with
    // "?token=".
    const auto uploadUrl = credential.empty() ? receiverUrl : receiverUrl + "?token=" + credential;
    activePhotoRequestId_ = requestId;
    // Kept with its identifier, because the upload handler accepts an awaited photo only when both
    // belong to the active capture.
    phoneCaptureCredential_ = std::pair(requestId, credential);
    ++pollGeneration_;
    // Armed before the request, so the wait includes the time the glasses take to answer. The
    // upload can arrive before that answer, and identifier, credential and time-out must be in
    // place by then.
    armDirectPhotoTimeout(requestId);
    clearPhotoPreview();
    setCameraStatus(CameraLine::photo, "Camera: requested phone upload (" + requestId + ")");
    std::optional<PhotoResponseEvent> answer;
    try {
        answer = co_await sdk_->requestPhoto(buildPhotoRequest(requestId, uploadUrl));
    } catch (...) {
        // A newer capture keeps its own identifier and time-out.
        if (activePhotoRequestId_ == requestId) {
            directPhotoTimeoutTask_.reset();
            activePhotoRequestId_.reset();
            showPhotoRequestFailure(std::current_exception());
        }
        throw;
    }
    // If the photo has already come, the identifier is empty and the answer is still taken; if a
    // newer capture has started, the answer is dropped as stale.
    handlePhotoResponse(*answer);
    append("TX", "requestPhoto requestId=" + requestId + " webhookUrl=" + withoutCredential(uploadUrl));
}

} // namespace vorlen::example
