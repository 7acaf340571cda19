/*
 * Sends photo, camera warm-up and gallery status requests to the glasses and turns the later
 * answers into coroutine results. Each of the three request coroutines makes a pending response,
 * registers it in a map on impl_, sends through the router and then waits. The photo and camera
 * status handlers look up the request id carried by an event and resolve or reject the matching
 * entry, which resumes the waiting coroutine. Registration has to come before sending, or a quick
 * answer would find no waiter. Photo ids that were given up are kept apart, so that a late photo
 * can be told from an unknown one.
 */
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/sdk/FacadeManager.hpp"
#include "vorlen/sdk/UsageOutcome.hpp"
#include "vorlen/types/PhotoSize.hpp"
#include "vorlen/types/UnicodeText.hpp"
#include "vorlen/utils/Bridge.hpp"

namespace vorlen {

awaitable<PhotoResponseEvent> VorlenBluetoothSDK::requestPhotoImpl(PhotoRequest request)
{
    // A blank id counts as no id and is replaced by a generated one. The result is written back
    // into the request, so the map key, the router call and a later abandon all use the same id.
    const auto given = nonBlankRequestId(request.requestId());
    const auto requestId = given ? *given : generatedCameraRequestId("photo");
    request = request.withRequestId(requestId);
    // Only the identifier: the request also holds the upload address and its credential.
    Bridge::log("NATIVE: PHOTO PIPELINE [3b/6] VorlenBluetoothSdk.requestPhoto requestId=" + requestId);
    auto pending = PendingResponse<PhotoResponseEvent>::make("photo request " + requestId, "photo request",
                                                             requestTimeoutReporter());
    const OwnRequestEntry entry(impl_->pendingPhotoRequests, requestId, pending);

    // The operation keeps the facade alive until it ends, and these run only inside it.
    auto* self = this;
    // The callbacks are arguments, not locals, which keeps the coroutine frame under 1 KB: Asio reuses only smaller
    // frames, and GCC 12 takes a larger one's release for a mismatched delete.
    auto op = withUsageOutcome<PhotoResponseEvent>(
        [self] { return self->impl_->analytics->isEnabled(); },
        [self, request](std::int64_t latencyMs, std::optional<std::string> errorCode, const PhotoResponseEvent* value) {
            // Stays empty when the request failed, since value is then null, or when the response
            // carries no success part.
            std::optional<std::int64_t> fileSize;
            if (value && value->response.success())
                fileSize = value->response.success()->fileSizeBytes;
            // The builder captures this callback's locals by reference, so it may only run before
            // recordUsage returns.
            self->impl_->analytics->recordUsage(
                [&](BluetoothSdkUsageTracker& tracker) -> std::optional<AnalyticsEvent> {
                    return tracker.photoSettled(std::string(rawValue(request.size())),
                                                std::string(rawValue(request.mode())),
                                                std::string(rawValue(request.compress())), request.save(),
                                                request.transferMethod(), latencyMs, fileSize, errorCode);
                });
        },
        [self, request, pending]() -> awaitable<PhotoResponseEvent> {
            deviceManager()->router().requestPhoto(request);
            // The limit depends on whether a thumbnail is sent ahead of the photo, and the wait is
            // created only after the request has gone out.
            const auto timeoutMs = request.presendThumbnail() ? photoThumbnailRequestTimeoutMs : photoRequestTimeoutMs;
            auto wait = pending->wait(std::chrono::milliseconds(timeoutMs));
            try {
                co_return co_await std::move(wait);
            } catch (const BluetoothSdkError& error) {
                // The request has its verdict: a photo the glasses still send is no answer to it.
                if (isGivenUp(error))
                    self->abandonPhotoRequest(request.requestId());
                // Rethrown whether or not the request was abandoned, so the caller still gets the
                // original error.
                throw;
            }
        });
    co_return co_await std::move(op);
}

// Records the id before telling the router, so isLatePhotoResponse already knows it if a photo
// arrives straight away. Used both when a wait is given up and when the facade is invalidated.
void VorlenBluetoothSDK::abandonPhotoRequest(const std::string& requestId)
{
    impl_->givenUpPhotos.add(requestId);
    deviceManager()->router().abandonPhotoRequest(requestId);
}

// True only for an id that was given up and has no request waiting now. If "a" was given up and
// then requested again, the pending entry wins and the photo is delivered. An id found in neither
// place gives false, so it is not treated as late.
bool VorlenBluetoothSDK::isLatePhotoResponse(const PhotoResponseEvent& event)
{
    const auto& requestId = event.requestId();
    if (impl_->pendingPhotoRequests.find(requestId) || !impl_->givenUpPhotos.find(requestId))
        return false;
    Bridge::log("SDK: Dropping a photo response that came after its request ended, requestId: " + requestId);
    return true;
}

void VorlenBluetoothSDK::handlePhotoResponseForRequests(const PhotoResponseEvent& event)
{
    const auto* entry = impl_->pendingPhotoRequests.find(event.requestId());
    if (!entry)
        return;
    if (const auto* error = event.response.error()) {
        // An error without a code is reported as "photo_request_failed"; the message is passed on
        // unchanged.
        entry->response->reject(
            BluetoothSdkError(error->errorCode.value_or("photo_request_failed"), error->errorMessage, std::nullopt));
        return;
    }
    entry->response->resolve(event);
}

awaitable<CameraStatusEvent> VorlenBluetoothSDK::warmUpCameraImpl(std::optional<std::string> requestId, PhotoSize size,
                                                                  PhotoMode mode, std::optional<double> exposureTimeNs,
                                                                  std::int64_t durationMs, std::optional<bool> zsl,
                                                                  std::optional<bool> mfnr)
{
    const auto given = nonBlankRequestId(requestId);
    const auto id = given ? *given : generatedCameraRequestId("warm");
    auto pending =
        PendingResponse<CameraStatusEvent>::make("camera warm up " + id, "camera warm up", requestTimeoutReporter());
    const OwnRequestEntry entry(impl_->pendingCameraStatusRequests, id, pending);
    // Sent with the id the entry is registered under, because the status event is matched by that
    // id alone.
    deviceManager()->router().warmUpCamera(id, size, mode, exposureTimeNs, durationMs, zsl, mfnr);
    auto wait = pending->wait();
    co_return co_await std::move(wait);
}

void VorlenBluetoothSDK::handleCameraStatusForRequests(const CameraStatusEvent& event)
{
    const auto* entry = impl_->pendingCameraStatusRequests.find(event.requestId());
    if (!entry)
        return;
    // Lowercased before comparing, so "READY" settles the request just as "ready" does. A state
    // other than ready or error leaves the request waiting, so progress reports do not end it.
    const auto state = unicode::lowercased(event.state());
    if (state == "ready")
        entry->response->resolve(event);
    else if (state == "error")
        entry->response->reject(BluetoothSdkError(event.errorCode().value_or("camera_warm_up_failed"),
                                                  event.errorMessage().value_or("Camera warm-up failed."),
                                                  std::nullopt));
}

// Unlike starting a warm-up, a blank id is an error here: a generated one could not name a running
// warm-up. The pending entry is not touched, so a warmUpCameraImpl still waiting ends by a status
// event or its own time-out.
void VorlenBluetoothSDK::stopCameraWarmUp(const std::string& requestId)
{
    onMain([&] {
        const auto id = nonBlankRequestId(requestId);
        if (!id)
            throw BluetoothSdkError("invalid_request", "A warm-up request ID is required.", std::nullopt);
        deviceManager()->router().stopCameraWarmUp(*id);
    });
}

// There is one slot under a fixed key, not one per id, so a second query made while the first
// waits throws "request_in_flight" rather than taking over its entry.
awaitable<GalleryStatusEvent> VorlenBluetoothSDK::queryGalleryStatusImpl()
{
    if (impl_->pendingGalleryStatus.contains({}))
        throw BluetoothSdkError("request_in_flight",
                                "A gallery status query is already waiting for a glasses response.", std::nullopt);
    auto pending =
        PendingResponse<GalleryStatusEvent>::make("gallery status query", std::nullopt, requestTimeoutReporter());
    const OwnRequestEntry entry(impl_->pendingGalleryStatus, {}, pending);
    deviceManager()->router().queryGalleryStatus();
    auto wait = pending->wait();
    co_return co_await std::move(wait);
}

} // namespace vorlen
