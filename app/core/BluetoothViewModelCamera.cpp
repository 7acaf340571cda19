/*
 * Keeps the camera side of the view model: capture tuning, the barcode-scan preset, field of view,
 * the upload-address test, hotspot help and a periodic camera warm-up. Tuning setters store a
 * value first and then, while scan mode is on, push a snapshot of all the stored values to the
 * glasses. Those pushes form a chain in which each one waits for its predecessor and drops out if
 * a newer one was queued meanwhile. User actions go through runAction or runAsyncAction and report
 * by throwing, while background coroutines turn failures into status lines and log entries.
 */
#include "core/BluetoothViewModel.hpp"
#include "core/CameraAddresses.hpp"
#include "core/GlassesPredicates.hpp"

#include <boost/asio/redirect_error.hpp>

#include <algorithm>

namespace vorlen::example {

// ---- capture tuning

void BluetoothViewModel::setPhotoSize(PhotoSize size)
{
    photoSize = size;
    // The push reads the stored fields back through scanButtonPreset(), so the new value must be
    // assigned before this call or the glasses would get the old one.
    syncScanButtonPresetIfEnabled();
}

void BluetoothViewModel::setPhotoCompression(PhotoCompression compression)
{
    photoCompression = compression;
    syncScanButtonPresetIfEnabled();
}

void BluetoothViewModel::setPhotoAeExposureDivisor(std::optional<std::int64_t> divisor)
{
    // The scan divisor is mirrored from the stored, filtered value and not from the raw argument.
    // When the mirror function returns nothing, scanAeDivisor keeps its earlier value, so the two
    // fields can differ.
    photoAeExposureDivisor = filteredOption(divisor, photoAeExposureDivisorOptions);
    if (auto mirrored = mirroredScanAeDivisor(photoAeExposureDivisor.get()))
        scanAeDivisor = *mirrored;
    syncScanButtonPresetIfEnabled();
}

void BluetoothViewModel::setPhotoIsoCap(std::optional<std::int64_t> cap)
{
    photoIsoCap = filteredOption(cap, photoIsoCapOptions);
    if (auto mirrored = mirroredScanIsoCap(photoIsoCap.get()))
        scanIsoCap = *mirrored;
    syncScanButtonPresetIfEnabled();
}

void BluetoothViewModel::setPhotoNoiseReduction(std::optional<bool> enabled)
{
    photoNoiseReduction = enabled;
    syncScanButtonPresetIfEnabled();
}

void BluetoothViewModel::setPhotoEdgeEnhancement(std::optional<bool> enabled)
{
    photoEdgeEnhancement = enabled;
    syncScanButtonPresetIfEnabled();
}

void BluetoothViewModel::setPhotoMfnr(std::optional<bool> enabled)
{
    photoMfnr = enabled;
    syncScanButtonPresetIfEnabled();
}

void BluetoothViewModel::setPhotoZsl(std::optional<bool> enabled)
{
    photoZsl = enabled;
    syncScanButtonPresetIfEnabled();
}

void BluetoothViewModel::setPhotoIspDigitalGain(std::optional<std::int64_t> gain)
{
    photoIspDigitalGain = filteredOption(gain, photoIspDigitalGainOptions);
    syncScanButtonPresetIfEnabled();
}

void BluetoothViewModel::setPhotoIspAnalogGain(std::optional<std::string> gain)
{
    photoIspAnalogGain = filteredOption(gain, photoIspAnalogGainOptions);
    syncScanButtonPresetIfEnabled();
}

// The manual exposure travels with each photo request only, so these never push to the glasses.
void BluetoothViewModel::setPhotoExposureManual(bool manual)
{
    photoExposureManual = manual;
}

void BluetoothViewModel::setPhotoExposureTimeNs(std::int64_t nanoseconds)
{
    photoExposureTimeNs = clampedExposureTimeNs(nanoseconds);
}

void BluetoothViewModel::setPhotoIso(std::int64_t iso)
{
    photoIso = clampedIso(iso);
}

// True as soon as one of the eight tuning options is unset. What counts is whether a value is
// present, not what it is: false and 0 are set values. Right after applyBarcodeScanPhotoPreset(),
// which stores false for noise reduction and 0 for digital gain, this returns false.
bool BluetoothViewModel::shouldResetCaptureTuning() const
{
    return !photoAeExposureDivisor.get() || !photoIsoCap.get() || !photoNoiseReduction.get() ||
           !photoEdgeEnhancement.get() || !photoMfnr.get() || !photoZsl.get() || !photoIspDigitalGain.get() ||
           !photoIspAnalogGain.get();
}

// ---- barcode-scan preset

void BluetoothViewModel::setScanMode(bool enabled)
{
    scanMode = enabled;
    // Runs before the connection check, so the local settings change even without glasses; only
    // the sending is skipped then.
    if (enabled)
        applyBarcodeScanPhotoPreset();
    if (!glassesConnected())
        return;
    if (enabled) {
        syncPhotoCaptureDefaults("Apply scan preset on glasses", scanButtonPreset());
        return;
    }
    // Leaving scan mode sends the current photo size with mfnr and zsl on and asks for a tuning
    // reset. The remaining fields keep whatever PhotoCaptureDefaults starts with.
    PhotoCaptureDefaults restore;
    restore.size = photoSize.get();
    restore.mfnr = true;
    restore.zsl = true;
    restore.resetCaptureTuning = true;
    syncPhotoCaptureDefaults("Restore photo preset on glasses", restore);
}

// Assigns the fields directly and not through the setters. setScanMode() has already set scanMode
// to true, so each syncing setter would queue its own push; this way the caller sends a single one
// at the end. The divisor 3 and the cap 800 go into both the scan and the photo fields to keep the
// pairs equal.
void BluetoothViewModel::applyBarcodeScanPhotoPreset()
{
    photoSize = PhotoSize::max;
    photoCompression = PhotoCompression::none;
    photoExposureManual = false;
    scanAeDivisor = 3;
    scanIsoCap = 800;
    photoAeExposureDivisor = 3;
    photoIsoCap = 800;
    photoNoiseReduction = false;
    photoEdgeEnhancement = false;
    photoMfnr = false;
    photoZsl = false;
    photoIspDigitalGain = 0;
    photoIspAnalogGain = std::string("low");
}

// Takes a snapshot by value, so later changes to the fields do not alter a sync that is already
// queued. Unset options are passed on unset, and resetCaptureTuning is then true.
PhotoCaptureDefaults BluetoothViewModel::scanButtonPreset() const
{
    PhotoCaptureDefaults preset;
    preset.size = photoSize.get();
    preset.mfnr = photoMfnr.get();
    preset.zsl = photoZsl.get();
    preset.noiseReduction = photoNoiseReduction.get();
    preset.edgeEnhancement = photoEdgeEnhancement.get();
    preset.ispDigitalGain = photoIspDigitalGain.get();
    preset.ispAnalogGain = photoIspAnalogGain.get();
    preset.aeExposureDivisor = photoAeExposureDivisor.get();
    preset.isoCap = photoIsoCap.get();
    preset.compress = photoCompression.get();
    preset.sound = true;
    preset.resetCaptureTuning = shouldResetCaptureTuning();
    return preset;
}

void BluetoothViewModel::setScanAeDivisor(std::int64_t divisor)
{
    // Mirrors in the opposite direction to setPhotoAeExposureDivisor(): the snapped value goes
    // into both fields, so they agree whatever was passed in.
    const auto value = snappedScanAeDivisor(divisor);
    scanAeDivisor = value;
    photoAeExposureDivisor = value;
    syncScanButtonPresetIfEnabled();
}

void BluetoothViewModel::setScanIsoCap(std::int64_t cap)
{
    const auto value = snappedScanIsoCap(cap);
    scanIsoCap = value;
    photoIsoCap = value;
    syncScanButtonPresetIfEnabled();
}

// Does not look at scanMode; syncScanButtonPresetIfEnabled() adds that condition for the setters.
void BluetoothViewModel::pushScanButtonPreset()
{
    if (!glassesConnected())
        return;
    syncPhotoCaptureDefaults("Apply scan preset on glasses", scanButtonPreset());
}

void BluetoothViewModel::syncScanButtonPresetIfEnabled()
{
    if (scanMode.get())
        pushScanButtonPreset();
}

// ---- one sync of the capture defaults at a time

// Signals the end of a sync to the one queued behind it.
struct BluetoothViewModel::CaptureDefaultsSync {
    explicit CaptureDefaultsSync(asio::io_context& io) : finishedSignal(io)
    {
        // With the latest possible expiry the timer serves as an event: a wait on it ends through
        // cancel(), not through time running out.
        finishedSignal.expires_at(Clock::time_point::max());
    }
    // Needed besides the timer because cancel() wakes only waits that are already pending. A
    // successor that arrives later must see this flag, or it would wait on a signal that has
    // already passed.
    bool finished = false;
    Timer finishedSignal;
};

// Numbers the request and links it behind the latest one. Example: sync 1 is being sent when 2 and
// 3 are queued. When 1 ends, 2 wakes, finds the generation at 3 and returns without sending; its
// end wakes 3, which sends the newest settings.
void BluetoothViewModel::syncPhotoCaptureDefaults(const std::string& actionName, PhotoCaptureDefaults settings)
{
    const auto generation = ++photoCaptureDefaultsSyncGeneration_;
    // The old tail must be read before own replaces it, or the new sync would wait for itself.
    auto previous = photoCaptureDefaultsSyncTask_;
    auto own = std::make_shared<CaptureDefaultsSync>(Runtime::shared().io());
    photoCaptureDefaultsSyncTask_ = own;
    spawnTask(
        runCaptureDefaultsSync(weak_from_this(), std::move(previous), own, generation, actionName, std::move(settings)),
        "sync " + actionName);
}

// Holds a weak pointer while queued, so a waiting sync does not keep the view model alive. The
// strings and settings are taken by value because the coroutine can outlive the caller's
// arguments.
awaitable<void> BluetoothViewModel::runCaptureDefaultsSync(std::weak_ptr<BluetoothViewModel> weak,
                                                           std::shared_ptr<CaptureDefaultsSync> previous,
                                                           std::shared_ptr<CaptureDefaultsSync> own,
                                                           std::int64_t generation, std::string actionName,
                                                           PhotoCaptureDefaults settings)
{
    // Signals the end from a destructor so that each way out, including the early co_return for an
    // outdated sync, releases the successor. The flag is set before the cancel, so a woken waiter
    // finds it true.
    struct Finish {
        std::shared_ptr<CaptureDefaultsSync> sync;
        ~Finish()
        {
            sync->finished = true;
            sync->finishedSignal.cancel();
        }
    } finish{own};

    if (previous && !previous->finished) {
        boost::system::error_code ec;
        // Cancelling the timer completes the wait with an error code. Redirecting it into ec keeps
        // this normal wake-up from being thrown as an exception.
        co_await previous->finishedSignal.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    previous.reset();
    auto self = weak.lock();
    // Checked after the wait because the view model, the newest generation and the connection can
    // all have changed during it.
    if (!self || self->photoCaptureDefaultsSyncGeneration_ != generation || !self->glassesConnected())
        co_return;

    const auto number = self->beginAction(actionName);
    self->lastAction = "Running: " + actionName;
    self->append("TX", actionName);
    std::exception_ptr failure;
    try {
        (void)co_await self->sdk_->setPhotoCaptureDefaults(std::move(settings));
    } catch (...) {
        // The exception is kept and reported below instead of leaving the coroutine, so
        // endAction() is reached after a failure as well as after a success.
        failure = std::current_exception();
    }
    if (!failure) {
        self->lastAction = "Requested: " + actionName;
    } else {
        const auto description = errorDescription(failure);
        self->setCameraStatus(CameraLine::both, "Camera: failed to sync scan preset - " + description);
        self->lastAction = "Failed: " + actionName + " - " + description;
        self->append("TX", actionName + " failed: " + description);
    }
    self->endAction(number);
}

// ---- status lines

void BluetoothViewModel::setCameraStatus(CameraLine line, std::string text)
{
    // Any ordinary status clears this mark. testWebhook() therefore sets it again after calling
    // here, not before.
    cameraStatusAnswersWebhookTest = false;
    // A line that is not addressed is emptied, not left as it was: a video message clears the
    // photo status. CameraLine::both fills the two. The text is copied here and moved only in the
    // last assignment.
    cameraPhotoStatus = line == CameraLine::video ? std::nullopt : std::optional(text);
    cameraVideoStatus = line == CameraLine::photo ? std::nullopt : std::optional(text);
    cameraStatus = std::move(text);
}

// ---- field of view and crop region

void BluetoothViewModel::setCameraFov(std::int64_t fov)
{
    cameraFov = std::clamp(fov, cameraFovMin, cameraFovMax);
    if (cameraFov.get() == cameraFovMax)
        cameraRoiPosition = 0;
}

// At the widest view there is nothing to crop, so the region stays at the centre.
void BluetoothViewModel::setCameraRoiPosition(std::int64_t position)
{
    if (cameraFov.get() == cameraFovMax) {
        cameraRoiPosition = 0;
        return;
    }
    // Positions outside 0 to 2 are pulled to the nearest end: 5 becomes 2 and -1 becomes 0.
    cameraRoiPosition = std::clamp<std::int64_t>(position, 0, 2);
}

void BluetoothViewModel::applyCameraSettings()
{
    if (cameraSettingsApplying.get()) {
        append("TX", "camera_fov already applying");
        return;
    }
    runAsyncAction("Apply camera settings", [this]() -> awaitable<void> {
        requireConnected("apply camera settings");
        const auto fov = cameraFov.get();
        const auto region = fov == cameraFovMax ? 0 : cameraRoiPosition.get();
        // Set only after requireConnected() has passed. A throw from there would skip the reset
        // below and leave later calls stuck at the "already applying" check.
        cameraSettingsApplying = true;
        cameraSettingsStatus = "Camera settings: applying FOV/ROI on glasses";
        std::exception_ptr failure;
        try {
            const auto answer = co_await sdk_->setCameraFov(CameraFov(fov, cameraRoiPositionFrom(region)));
            append("LIVE", "camera_fov " + describeCameraFovResult(answer));
            // Shows the values from the glasses' answer, which need not equal the ones requested.
            cameraSettingsStatus = "Camera settings: applied; field of view " + std::to_string(answer.fov) +
                                   "\u00B0, " + roiPositionLabel(rawValue(answer.roiPosition)) + " crop";
        } catch (...) {
            // Held until the applying flag is cleared, then rethrown so that the surrounding
            // action also learns of the failure.
            failure = std::current_exception();
            cameraSettingsStatus = "Camera settings: failed - " + errorDescription(failure);
        }
        cameraSettingsApplying = false;
        if (failure)
            std::rethrow_exception(failure);
    });
}

// ---- media server reachability

namespace {
const char* const invalidUploadUrlMessage = "Enter a valid http:// or https:// media upload URL.";
} // namespace

awaitable<WebhookReachability> BluetoothViewModel::checkWebhookReachable(std::string uploadUrl)
{
    const auto health = webhookHealthUrl(uploadUrl);
    if (!health)
        throw ExampleActionError(invalidUploadUrlMessage);
    // The receiver answers its root like a server would, yet refuses every upload it did not hand a credential for:
    // a recording sent there is certain to be lost.
    if (env_.photoReceiver->running())
        if (auto problem = photoReceiverAddressProblem(uploadUrl, phonePhotoUploadUrl.get()))
            throw ExampleActionError(*problem);
    http::Request request;
    // The current time goes into the address so that a cached reply is not mistaken for a live
    // server.
    request.url = cacheBustedUrl(*health, Clock::wallMillis());
    request.timeout = std::chrono::seconds(3);
    request.totalTimeout = std::chrono::seconds(3);
    // Only the status matters; a root page of any size must not fill memory.
    request.maxBodyBytes = 4 * 1024 * 1024;
    http::Response response;
    try {
        response = co_await http_.send(std::move(request));
    } catch (const http::HttpError& error) {
        throw ExampleActionError(webhookReachabilityErrorMessage(error, *health));
    }
    // Any status from 200 to 299 passes, so 204 counts as reachable while 404 throws with the
    // number in its text.
    if (response.status < 200 || response.status > 299)
        throw ExampleActionError("This app reached " + *health + ", but the media server returned HTTP " +
                                 std::to_string(response.status) + ".");
    co_return WebhookReachability{*health, urlHost(*health).value_or("server")};
}

void BluetoothViewModel::testWebhook(bool forVideo)
{
    runAction("Test webhook", [this, forVideo] {
        // Each line written here answers the tap.
        const auto answer = [this](CameraLine line, std::string text) {
            // The order matters: setCameraStatus() clears the mark that the next line sets.
            setCameraStatus(line, std::move(text));
            cameraStatusAnswersWebhookTest = true;
        };
        // Videos always go to the typed address, whatever the photos' destination.
        if (!forVideo && photoDestination.get() == PhotoDestination::thisPhone) {
            startPhonePhotoServer();
            answer(CameraLine::photo, "Camera: phone receiver ready at " + phonePhotoUploadUrl.get());
            return;
        }
        const auto uploadUrl = mediaUploadUrl(webhookUrl.get());
        if (auto message = photoUploadValidationMessage(uploadUrl)) {
            answer(CameraLine::both, "Camera: " + *message);
            append("TX", "Test webhook failed: " + *message);
            throw ExampleActionError(*message);
        }
        if (!webhookHealthUrl(uploadUrl)) {
            answer(CameraLine::both, std::string("Camera: ") + invalidUploadUrlMessage);
            append("TX", "Test webhook failed: invalid URL");
            throw ExampleActionError(invalidUploadUrlMessage);
        }
        answer(CameraLine::both, "Camera: testing local webhook");
        // The probe runs after the enclosing action has returned, so it captures the address and
        // the helper by value. Its failures can no longer reach that action, hence the catch-all
        // that writes them to the status and the log.
        spawnDetached([this, uploadUrl, answer]() -> awaitable<void> {
            try {
                const auto result = co_await checkWebhookReachable(uploadUrl);
                answer(CameraLine::both, "Camera: webhook reachable (" + result.host + ")");
                append("LIVE", "webhook reachable " + result.healthUrl);
            } catch (...) {
                const auto message = errorDescription(std::current_exception());
                answer(CameraLine::both, "Camera: webhook test failed: " + message);
                append("LIVE", "webhook test failed: " + message);
            }
        });
    });
}

// ---- gallery server and hotspot help

std::string BluetoothViewModel::requireGalleryServerUrl() const
{
    if (auto url = galleryServerUrl(glassesValues.get(), hotspotEnabled.get(), env_.galleryPort))
        return *url;
    throw ExampleActionError("Enable the glasses hotspot first.");
}

void BluetoothViewModel::copyGalleryServerUrl()
{
    runAction("Copy gallery URL", [this] {
        // Throws when there is no gallery address, before the pasteboard or the status is touched.
        const auto url = requireGalleryServerUrl();
        env_.pasteboard->setString(url);
        galleryServerStatus = "Gallery server: copied " + url;
    });
}

// The password goes to the pasteboard only: never into a status line or the event log.
void BluetoothViewModel::copyGalleryHotspotPassword()
{
    runAction("Copy hotspot password", [this] {
        env_.pasteboard->setString(galleryHotspotPasswordLabel(glassesValues.get()));
        galleryServerStatus = "Hotspot password copied";
    });
}

void BluetoothViewModel::openWifiSettings()
{
    openWifiSettings("Retry");
}

// Copies the password and shows instructions; thenTap names the button to press afterwards. The
// logged message holds the network name but not the password.
void BluetoothViewModel::openWifiSettings(const std::string& thenTap)
{
    runAction("Show hotspot join help", [this, thenTap] {
        const auto network = galleryHotspotSsidLabel(glassesValues.get());
        env_.pasteboard->setString(galleryHotspotPasswordLabel(glassesValues.get()));
        const auto message = "Password copied. Open the system's Wi-Fi settings, join " + network +
                             ", then return and tap " + thenTap + ".";
        galleryServerStatus = message;
        append("LIVE", message);
    });
}

// ---- camera warm-up while the Camera tab is in front

void BluetoothViewModel::startCameraWarmUpLoop()
{
    // A second start while a task is held does nothing, so two loops do not run side by side.
    if (cameraWarmUpTask_.holds())
        return;
    cameraWarmUpTask_ = ScopedTask::spawn(runCameraWarmUpLoop(weak_from_this()), "camera warm-up");
}

void BluetoothViewModel::stopCameraWarmUpLoop()
{
    cameraWarmUpTask_.reset();
}

awaitable<void> BluetoothViewModel::runCameraWarmUpLoop(std::weak_ptr<BluetoothViewModel> weak)
{
    for (;;) {
        Clock::duration delay = std::chrono::milliseconds(cameraWarmUpDisconnectedRetryMs);
        // The strong pointer lives only for this statement. It is released before the pause, so
        // the sleeping loop does not keep the view model alive.
        if (auto self = weak.lock())
            delay = co_await self->shieldedUntilClosed(self->runCameraWarmUpTick());
        co_await pauseFor(delay);
    }
}

// Makes one attempt at most and returns the delay until the next. Conditions that rule out a
// request still return a delay, so the loop keeps ticking and picks up again once they change.
awaitable<Clock::duration> BluetoothViewModel::runCameraWarmUpTick()
{
    using std::chrono::milliseconds;
    if (!cameraTabForeground_)
        co_return milliseconds(cameraWarmUpRefreshMs);
    if (!glassesConnected())
        co_return milliseconds(cameraWarmUpDisconnectedRetryMs);
    // Glasses without a camera have nothing to warm up; their refusal would only fill the Console.
    if (lacksCameraGlassesFeatures(glassesValues.get()))
        co_return milliseconds(cameraWarmUpRefreshMs);
    std::optional<double> exposure;
    if (photoExposureManual.get())
        exposure = static_cast<double>(photoExposureTimeNs.get());
    std::exception_ptr failure;
    try {
        (void)co_await sdk_->warmUpCamera(std::nullopt, photoSize.get(), PhotoMode::photo, exposure,
                                          cameraWarmUpDurationMs, std::nullopt, std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // A success re-arms the log. In a series of failure, failure, success, failure, the first
        // and the last are logged and the second stays silent.
        cameraWarmUpFailureLogged_ = false;
        co_return milliseconds(cameraWarmUpRefreshMs);
    }
    // The tab or the glasses may have gone while the request was out; such a failure is not the user's concern.
    if (cameraTabForeground_ && glassesConnected() && !cameraWarmUpFailureLogged_) {
        cameraWarmUpFailureLogged_ = true;
        append("TX", "camera warm-up failed: " + errorDescription(failure));
    }
    co_return milliseconds(cameraWarmUpRefreshMs);
}

} // namespace vorlen::example
