/*
 * Brings up the link to the glasses' hotspot, checks the HTTP gallery server behind it and fetches
 * previews of photos saved on the glasses. Preparation turns the hotspot on, stores the pending
 * connection, probes the server and falls back to the connector; success sets
 * galleryServerReachable to true, which a download requires before it starts. A capture asks the
 * glasses for a photo, then spawns a poll that searches the gallery listing for the request's
 * identifier and publishes the match as the preview. Two counters, galleryConnectionGeneration_
 * and pollGeneration_, are copied before a wait and compared afterwards, so superseded work stops
 * without overwriting newer state.
 */
#include "core/BluetoothViewModel.hpp"
#include "core/CameraAddresses.hpp"
#include "core/CameraReplies.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/MicRecordingFile.hpp"
#include "vorlen/platform/JsonLimits.hpp"

namespace vorlen::example {

namespace {

// With the one-second pause after each unsuccessful attempt, 120 attempts last at least two
// minutes, and longer when requests are slow.
constexpr int glassesPhotoPollAttempts = 120;
// Counts consecutive failures: a listing that arrives and parses sets the count back to zero.
constexpr int glassesGalleryFailureThreshold = 3;
constexpr std::size_t maxGalleryListingBytes = 4 * 1024 * 1024;
constexpr std::size_t maxGalleryPhotoBytes = 64 * 1024 * 1024;
constexpr std::size_t maxGalleryStatusBytes = 4 * 1024 * 1024;

std::string nowMillisText()
{
    return std::to_string(Clock::wallMillis());
}

std::string httpStatusFailure(int status)
{
    return "Gallery server returned HTTP " + std::to_string(status) + ".";
}

// A request of the gallery: caches bypassed, the answer bounded.
http::Request galleryRequest(std::string url, Clock::duration timeout, std::size_t maxBytes)
{
    http::Request request;
    request.url = std::move(url);
    request.headers = {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
    request.timeout = timeout;
    request.totalTimeout = timeout;
    request.maxBodyBytes = maxBytes;
    return request;
}

// Gives nothing when the photo is not listed yet, and throws when the server answers outside 2xx
// or with invalid JSON. The poll depends on that difference: the first just means another try, the
// second counts towards losing the server. The strings are taken by value so that they live in the
// coroutine's frame across the wait.
awaitable<std::optional<GalleryPhoto>> findGalleryPhoto(http::HttpClient& client, std::string baseUrl,
                                                        std::string requestId)
{
    // The clock value makes the address change from one poll to the next, so a cache keyed by
    // address cannot answer with an old listing.
    const auto address = baseUrl + "/api/gallery?limit=100&poll=" + nowMillisText();
    if (!parseUrl(address))
        co_return std::nullopt;
    auto response = co_await client.send(galleryRequest(address, std::chrono::seconds(5), maxGalleryListingBytes));
    if (response.status < 200 || response.status > 299)
        throw ExampleActionError(httpStatusFailure(response.status));
    auto parsed = readJson(response.body);
    if (!parsed.ok())
        throw ExampleActionError("The gallery listing is not valid JSON: " + parsed.error);
    co_return galleryPhotoInListing(parsed.value, requestId);
}

} // namespace

// Joins nothing: it ends in an exception whose text tells the user to join by hand.
// connectPendingGlassesHotspot catches that and shows the text as the gallery server status.
awaitable<void> GlassesHotspotConnector::connect(std::string ssid, std::string)
{
    throw ExampleActionError("This app cannot join Wi-Fi networks on this system. Join " + ssid +
                             " in the system's Wi-Fi settings, then tap Retry.");
    // Never reached, but a co_return in the body is what makes this function a coroutine, so the
    // exception surfaces when the caller awaits it.
    co_return;
}

// ---- joining the glasses' hotspot and finding the gallery server

std::optional<std::string> BluetoothViewModel::galleryHotspotNetwork() const
{
    // A pending connection wins over the reported status, so the network named here is the one the
    // last preparation chose, even if the glasses have since reported another.
    if (pendingHotspotConnection_)
        return pendingHotspotConnection_->ssid;
    if (auto hotspot = enabledHotspotStatus(glassesValues.get()))
        return hotspot->ssid;
    return std::nullopt;
}

void BluetoothViewModel::prepareGlassesPhotoPreview()
{
    // Raised before the disconnect, so a preparation still waiting finds its copy outdated at its
    // next check and stops. The coroutine started below raises it again and keeps that value as
    // its own.
    ++galleryConnectionGeneration_;
    const auto network = galleryHotspotNetwork();
    if (network)
        env_.hotspotConnector->disconnect(*network);
    runAsyncAction("Connect to glasses hotspot", [this]() { return prepareGlassesPhotoPreviewConnection(); });
}

awaitable<void> BluetoothViewModel::prepareGlassesPhotoPreviewConnection()
{
    requireConnected("prepare saved-photo previews");
    const auto generation = ++galleryConnectionGeneration_;
    setCameraStatus(CameraLine::photo, "Camera: preparing glasses hotspot");
    galleryServerReachable = std::nullopt;
    galleryServerStatus = "Gallery server: starting glasses hotspot";
    // If the glasses already report an enabled hotspot, no command is sent. Otherwise the network
    // details come from the command's own answer rather than from glassesValues.
    auto hotspot = enabledHotspotStatus(glassesValues.get());
    if (!hotspot) {
        const auto answer = co_await sdk_->setHotspotState(true);
        hotspot = enabledHotspotStatus(answer.status);
        if (!hotspot)
            throw ExampleActionError("The glasses hotspot did not turn on.");
    }
    // Turning the hotspot on may take a while; if another preparation began meanwhile, this one
    // must not replace its pending connection.
    if (galleryConnectionGeneration_ != generation)
        co_return;
    const auto baseUrl = "http://" + hotspot->localIp + ":" + std::to_string(env_.galleryPort);
    // Stored before the first probe because connectPendingGlassesHotspot reads it, and kept after
    // a failure so that a retry can go straight to connecting.
    pendingHotspotConnection_ = PendingHotspotConnection{hotspot->ssid, hotspot->password, baseUrl};
    // A short probe first: if the server already answers, the connector is not needed. Three
    // checks of at most 1.5 s with two pauses of 0.4 s give up after about 5.3 s.
    const bool found = co_await waitForGalleryServer(baseUrl, 3, 400);
    if (galleryConnectionGeneration_ != generation)
        co_return;
    if (found)
        markGalleryServerReady(baseUrl);
    else
        co_await connectPendingGlassesHotspot();
}

// Does not raise the generation, since it may run as the last step of a preparation that still
// owns the current one. With nothing pending it runs the whole preparation, which comes back here
// with the connection filled in if the server does not answer.
awaitable<void> BluetoothViewModel::connectPendingGlassesHotspot()
{
    if (!pendingHotspotConnection_) {
        co_await prepareGlassesPhotoPreviewConnection();
        co_return;
    }
    // A copy, because the member may be replaced during the waits below.
    const auto pending = *pendingHotspotConnection_;
    const auto generation = galleryConnectionGeneration_;
    setCameraStatus(CameraLine::photo, "Camera: connecting to " + pending.ssid);
    galleryServerReachable = std::nullopt;
    galleryServerStatus = "Gallery server: connecting to " + pending.ssid;
    std::exception_ptr failure;
    try {
        co_await env_.hotspotConnector->connect(pending.ssid, pending.password);
        if (galleryConnectionGeneration_ != generation)
            co_return;
        // Allows far longer than the first probe, as the network was only just joined: 20 checks
        // of at most 1.5 s and 19 pauses of 0.5 s, about 39.5 s at worst.
        const bool found = co_await waitForGalleryServer(pending.baseUrl, 20, 500);
        if (galleryConnectionGeneration_ != generation)
            co_return;
        if (found) {
            markGalleryServerReady(pending.baseUrl);
            co_return;
        }
        // Caught just below, so an unreachable server and a failed join share one path for status
        // and error.
        throw ExampleActionError("Could not reach the glasses gallery after connecting.");
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure of a superseded attempt is dropped silently: neither its status nor its exception
    // should disturb the newer one.
    if (galleryConnectionGeneration_ != generation)
        co_return;
    setCameraStatus(CameraLine::photo, "Camera: connect to the glasses hotspot to enable capture");
    galleryServerReachable = false;
    galleryServerStatus = "Gallery server: " + errorDescription(failure);
    std::rethrow_exception(failure);
}

awaitable<bool> BluetoothViewModel::waitForGalleryServer(std::string baseUrl, int attempts, std::int64_t delayMs)
{
    for (int i = 0; i < attempts; ++i) {
        const auto check = co_await checkGalleryServerReachability(baseUrl);
        if (check.reachable)
            co_return true;
        // No pause after the last attempt, so the caller learns of the failure at once.
        if (i < attempts - 1)
            co_await pauseFor(std::chrono::milliseconds(delayMs));
    }
    co_return false;
}

void BluetoothViewModel::markGalleryServerReady(const std::string& baseUrl)
{
    setCameraStatus(CameraLine::photo, "Camera: ready to save and preview from glasses");
    galleryServerReachable = true;
    galleryServerStatus = "Gallery server: ready at " + baseUrl;
    append("LIVE", "gallery server ready " + baseUrl);
}

// Returns its findings instead of writing them to the view model, so waitForGalleryServer can
// probe repeatedly without flickering the status, while openGalleryServer publishes the whole
// result. HTTP transport errors become an unreachable result; other exceptions pass through to the
// caller.
awaitable<BluetoothViewModel::GalleryServerCheck>
BluetoothViewModel::checkGalleryServerReachability(std::string baseUrl)
{
    const auto address = baseUrl + "/api/status?poll=" + nowMillisText();
    if (!parseUrl(address))
        co_return GalleryServerCheck{false, "Gallery server: invalid URL", "TX",
                                     "gallery server invalid URL " + baseUrl};
    http::Response response;
    std::optional<std::string> transportFailure;
    try {
        response = co_await http_.send(galleryRequest(address, std::chrono::milliseconds(1500), maxGalleryStatusBytes));
    } catch (const http::HttpError& error) {
        transportFailure = error.description;
    }
    if (transportFailure)
        co_return GalleryServerCheck{false,
                                     "Gallery server: not reachable. Join " +
                                         galleryHotspotSsidLabel(glassesValues.get()) + " and retry.",
                                     "TX", "gallery server unreachable: " + *transportFailure};
    if (response.status < 200 || response.status > 299) {
        const auto code = std::to_string(response.status);
        co_return GalleryServerCheck{false, "Gallery server: HTTP " + code, "TX", "gallery server HTTP " + code};
    }
    // Any 2xx answer counts as reachable. A body that does not parse, or holds no count, just
    // loses the number: a count of 1 reads "1 item", 3 reads "3 items", and no count leaves plain
    // "reachable".
    auto parsed = readJson(response.body);
    std::optional<std::int64_t> count;
    if (parsed.ok())
        count = galleryPhotoCount(parsed.value);
    const auto status =
        count ? "Gallery server: reachable \u00B7 " + std::to_string(*count) + (*count == 1 ? " item" : " items")
              : std::string("Gallery server: reachable");
    co_return GalleryServerCheck{true, status, "LIVE", "gallery server reachable " + baseUrl};
}

void BluetoothViewModel::openGalleryServer()
{
    runAction("Open gallery server", [this] {
        const auto address = requireGalleryServerUrl();
        galleryServerReachable = std::nullopt;
        galleryServerStatus = "Gallery server: checking " + address;
        std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
        // The lambda captures nothing and takes its values as parameters, which are copied into
        // the coroutine's frame. Captures would live in the temporary closure, which is gone once
        // this statement ends, while the coroutine may still be waiting.
        spawnTask(
            [](std::weak_ptr<BluetoothViewModel> weak, std::string address) -> awaitable<void> {
                auto self = weak.lock();
                if (!self)
                    co_return;
                const auto check = co_await self->checkGalleryServerReachability(address);
                self->galleryServerReachable = check.reachable;
                self->galleryServerStatus = check.status;
                self->append(check.eventTag, check.eventText);
                // The chip was tapped to see the gallery: an address nothing opened is said so beside it, and so is
                // one the opener gave up on after it started, while the card still shows this check.
                if (!check.reachable || !parseUrl(address))
                    co_return;
                // The opener may report failure after this coroutine has ended, so the callback
                // owns copies and a weak pointer, and posts its work to the runtime's loop instead
                // of changing the view model from wherever it is called.
                auto failed = [weak, address, shown = check.status,
                               loop = Runtime::shared().handle()](const std::string& why) {
                    loop.post([weak, address, shown, why] {
                        auto self = weak.lock();
                        if (!self)
                            return;
                        self->append("LIVE", "could not open " + address + ": " + why);
                        if (self->galleryServerStatus.get() == shown)
                            self->galleryServerStatus =
                                "Gallery server: reachable, but " + address + " could not be opened: " + why;
                    });
                };
                if (!self->env_.urlOpener->openWatched(address, std::move(failed))) {
                    self->galleryServerStatus = "Gallery server: reachable, but " + address +
                                                " could not be opened: no desktop opener (xdg-open) ran";
                    self->append("LIVE", "could not open " + address + " with xdg-open");
                }
            }(weak, address),
            "open gallery server");
    });
}

// ---- photos saved on the glasses

awaitable<void> BluetoothViewModel::captureToGlassesStorage()
{
    // The identifier ties everything together: it goes out with the request, is searched for in
    // the gallery listing and becomes part of the local file name.
    const auto requestId = "photo-" + nowMillisText();
    activePhotoRequestId_ = requestId;
    // Outdates the poll of any earlier capture, and still tells two captures apart if both fall in
    // the same millisecond and share an identifier.
    const auto generation = ++pollGeneration_;
    photoPreviewDetails = PhotoPreviewDetails::waiting("Glasses gallery");
    photoPreviewUrl = std::nullopt;
    photoPreviewImage = std::nullopt;
    photoPreviewSource = std::nullopt;
    setCameraStatus(CameraLine::photo, "Camera: saving photo on glasses (" + requestId + ")");
    std::optional<PhotoResponseEvent> answer;
    try {
        answer = co_await sdk_->requestPhoto(buildPhotoRequest(requestId, std::nullopt, true));
    } catch (...) {
        // A newer capture keeps its identifier.
        if (activePhotoRequestId_ == requestId) {
            activePhotoRequestId_.reset();
            showPhotoRequestFailure(std::current_exception());
        }
        throw;
    }
    handlePhotoResponse(*answer);
    if (const auto* failure = answer->response.error()) {
        if (activePhotoRequestId_ == requestId)
            activePhotoRequestId_.reset();
        // The error code is preferred, with the message used only when there is no code.
        throw ExampleActionError(failure->errorCode.value_or(failure->errorMessage));
    }
    setCameraStatus(CameraLine::photo, "Camera: photo saved on glasses; loading preview");
    if (photoPreviewDetails.get())
        photoPreviewDetails = photoPreviewDetails.get()->withState("saved");
    // Spawned rather than awaited, so the capture finishes once the glasses have answered while
    // the preview loads on its own. It gets a weak pointer for the same reason.
    spawnTask(runGlassesPhotoDownload(weak_from_this(), requestId, generation), "glasses photo download");
}

// Wraps the download so that its failure ends up in the preview record and camera status instead
// of escaping the spawned task. A failure is shown only if this capture is still the active one.
awaitable<void> BluetoothViewModel::runGlassesPhotoDownload(std::weak_ptr<BluetoothViewModel> weak,
                                                            std::string requestId, std::int64_t generation)
{
    std::exception_ptr failure;
    try {
        co_await downloadGlassesPhotoPreview(weak, requestId, generation);
    } catch (...) {
        failure = std::current_exception();
    }
    auto self = weak.lock();
    if (!failure || !self || self->activePhotoRequestId_ != requestId || self->pollGeneration_ != generation)
        co_return;
    const auto description = errorDescription(failure);
    self->activePhotoRequestId_.reset();
    self->setCameraStatus(CameraLine::photo, "Camera: " + description);
    // The state goes back to "saved" with the error beside it: the photo is on the glasses, and
    // just its preview is absent.
    if (auto record = self->photoPreviewDetails.get()) {
        record->error = description;
        record->requestId = requestId;
        record->source = "Glasses gallery";
        record->state = "saved";
        self->photoPreviewDetails = *record;
    }
}

// Not a coroutine: the download's bytes, image and record stay out of the frame of the poll that awaits it.
void BluetoothViewModel::showDownloadedGalleryPhoto(const std::string& requestId, const GalleryPhoto& photo,
                                                    const http::Response& response, const std::filesystem::path& folder)
{
    // An exception from this method lands in the poll's catch block, so a bad status or a body
    // that is not an image is treated like a failed attempt and tried again.
    if (response.status < 200 || response.status > 299)
        throw ExampleActionError(httpStatusFailure(response.status));
    const std::vector<std::uint8_t> bytes(response.body.begin(), response.body.end());
    auto image = SdkImage::fromData(bytes);
    if (!image)
        throw ExampleActionError("The downloaded glasses photo is not a JPEG image.");
    const auto file = folder / ("vorlen-gallery-" + requestId + ".jpg");
    std::filesystem::create_directories(folder);
    writeFileAtomically(file, bytes);
    const auto fileUrl = "file://" + std::filesystem::absolute(file).string();
    // Cleared only after the file is written. A throw above leaves the request active, so the poll
    // still counts as current and can retry.
    activePhotoRequestId_.reset();
    photoPreviewUrl = fileUrl;
    photoPreviewImage = image;
    photoPreviewSource = PhotoDestination::glassesStorage;
    const auto record = photoPreviewDetails.get().value_or(PhotoPreviewDetails::waiting("Glasses gallery"));
    // The listing's type comes first, then the response header, then image/jpeg. The byte count
    // likewise prefers the listed size over the number of bytes received.
    auto contentType = photo.mimeType;
    if (!contentType)
        contentType = response.header("Content-Type");
    photoPreviewDetails = record.uploaded({.byteCount = photo.size.value_or(static_cast<std::int64_t>(bytes.size())),
                                           .contentType = contentType.value_or("image/jpeg"),
                                           .fileName = photo.name,
                                           .height = static_cast<std::int64_t>(image->size().height),
                                           .previewUrl = fileUrl,
                                           .requestId = requestId,
                                           .source = "Glasses gallery",
                                           .width = static_cast<std::int64_t>(image->size().width)});
    galleryServerReachable = true;
    galleryServerStatus = "Gallery server: downloaded " + photo.name;
    setCameraStatus(CameraLine::photo, "Camera: loaded photo preview from glasses");
    append("LIVE", "glasses photo downloaded " + photo.name);
}

// Holds the view model only between waits, so a download never keeps it alive.
awaitable<void> BluetoothViewModel::downloadGlassesPhotoPreview(std::weak_ptr<BluetoothViewModel> weak,
                                                                std::string requestId, std::int64_t generation)
{
    auto self = weak.lock();
    if (!self)
        co_return;
    auto base = galleryServerUrl(self->glassesValues.get(), self->hotspotEnabled.get(), self->env_.galleryPort);
    // Without an address from the glasses' status, the one stored by the last preparation serves
    // instead.
    if (!base && self->pendingHotspotConnection_)
        base = self->pendingHotspotConnection_->baseUrl;
    // Reachability must be exactly true; both false and the empty value set while a check is
    // running refuse the download.
    if (!base || self->galleryServerReachable.get() != std::optional<bool>(true))
        throw ExampleActionError("The glasses hotspot is not ready for preview downloads.");
    const auto baseUrl = *base;
    const auto connection = self->galleryConnectionGeneration_;
    http::HttpClient& client = self->http_;
    const auto folder = self->env_.temporaryFolder;
    // Every wait may let a newer capture, a disconnect or a new hotspot preparation in; an older download then
    // leaves the state to them.
    const auto current = [&](const std::shared_ptr<BluetoothViewModel>& vm) {
        // Accepts a null pointer, so the result of weak.lock() can be passed directly. A change in
        // any of the three values ends the poll without an error.
        return vm && vm->activePhotoRequestId_ == requestId && vm->pollGeneration_ == generation &&
               vm->galleryConnectionGeneration_ == connection;
    };
    self->galleryServerStatus = "Gallery server: finding " + requestId;
    // From here on the view model is locked again after each wait and tested with current before
    // its state is touched.
    self.reset();
    int failures = 0;
    for (int attempt = 0; attempt < glassesPhotoPollAttempts; ++attempt) {
        if (!current(weak.lock()))
            co_return;
        std::exception_ptr failure;
        try {
            const auto photo = co_await findGalleryPhoto(client, baseUrl, requestId);
            self = weak.lock();
            if (!current(self))
                co_return;
            // A listing that was read proves the server is back, even if the photo is not in it
            // yet; an absent photo is no failure and simply leads to the next attempt.
            self->galleryServerReachable = true;
            failures = 0;
            self->galleryServerStatus = "Gallery server: connected; finding " + requestId;
            self.reset();
            if (photo) {
                const auto address = galleryPhotoAddress(baseUrl, *photo);
                if (!address)
                    throw ExampleActionError("The glasses photo URL is invalid.");
                auto download = client.send(galleryRequest(*address, std::chrono::seconds(30), maxGalleryPhotoBytes));
                const auto response = co_await std::move(download);
                self = weak.lock();
                if (!current(self))
                    co_return;
                self->showDownloadedGalleryPhoto(requestId, *photo, response, folder);
                co_return;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            self = weak.lock();
            if (!current(self))
                co_return;
            const auto description = errorDescription(failure);
            // Because each good listing clears the count, a download that fails after one brings
            // it only to 1. The server is declared lost after three listing failures in a row.
            const bool lost = ++failures >= glassesGalleryFailureThreshold;
            // Limits status and log updates to attempts 0, 9, 19 and so on. If listings fail from
            // the start, attempt 0 reports waiting, attempt 1 is silent, and attempt 2 reaches
            // three failures and marks the server lost through the branch below, without waiting
            // for attempt 9.
            if (attempt == 0 || attempt % 10 == 9) {
                if (lost)
                    self->galleryServerReachable = false;
                self->galleryServerStatus =
                    lost ? "Gallery server: " + description : "Gallery server: connected; waiting for " + requestId;
                self->setCameraStatus(CameraLine::photo,
                                      lost ? "Camera: reconnect to the glasses hotspot to load the saved photo"
                                           : "Camera: photo saved on glasses; waiting for preview");
                self->append("LIVE", "waiting for glasses photo " + requestId + ": " + description);
            } else if (lost && self->galleryServerReachable.get() != std::optional<bool>(false)) {
                self->galleryServerReachable = false;
                self->galleryServerStatus = "Gallery server: " + description;
                self->setCameraStatus(CameraLine::photo,
                                      "Camera: reconnect to the glasses hotspot to load the saved photo");
            }
        }
        // Released before the pause, since the failure path may still hold the view model and
        // would otherwise keep it alive for that second.
        self.reset();
        co_await pauseFor(std::chrono::seconds(1));
    }
    // Reached when the attempts run out with the capture still unserved; runGlassesPhotoDownload
    // turns this into the visible error.
    throw ExampleActionError("Photo was saved on the glasses, but the preview could not be downloaded from " + baseUrl +
                             ".");
}

} // namespace vorlen::example
