#include "ui/camera/CameraState.hpp"

#include "core/BluetoothViewModelDetail.hpp"
#include "core/CameraAddresses.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace vorlen::example {
namespace {

const char* const captureTitle = "Capture & upload";
const char* const captureScanTitle = "Capture scan photo";
const char* const startVideoTitle = "Start video recording";
const char* const stopVideoTitle = "Stop & upload video";
const char* const separator = " \u00B7 ";
// The state word beside a button that the upload address keeps off.
const char* const blockedByAddress = "check upload URL";
const char* const glassesAwayCameraStatus = "Camera: glasses not connected";

bool actionIs(const CameraViewState& camera, const char* title)
{
    return camera.activeAction && *camera.activeAction == title;
}

bool photoCaptureRunning(const CameraViewState& camera)
{
    return actionIs(camera, captureTitle) || actionIs(camera, captureScanTitle);
}

// A photo the glasses delivered whose upload record the app waits for on the media server, the glasses there or not.
bool photoRecordAwaited(const CameraViewState& camera)
{
    const auto& details = camera.photoPreviewDetails;
    return camera.photoRecordWait && details && details->state == "acknowledged" && !camera.photoPreviewUrl &&
           !camera.hasPhotoPreviewImage;
}

// A video the glasses reported uploaded whose upload record the app still waits for, or will once camera glasses are
// back ("uploaded").
bool videoRecordAwaited(const CameraViewState& camera)
{
    const auto& details = camera.videoPreviewDetails;
    return camera.videoRecordWait && details && (details->state == "uploading" || details->state == "uploaded") &&
           !camera.videoRecording && !camera.videoPreviewUrl;
}

// Glasses known to lack a camera: with none paired, the model picked to scan for is no glasses in hand yet, and the
// words speak of pairing, as the Device tab's camera line does.
bool knownWithoutCamera(const CameraViewState& camera)
{
    return camera.glassesLackCamera && !camera.nothingPaired;
}

// The time left of a video's record wait as the cards show it ("2:17 left"), if the wait has a time.
std::optional<std::string> videoRecordTimeLeft(const CameraViewState& camera)
{
    if (!camera.videoRecordSecondsLeft)
        return std::nullopt;
    return detail::timeLeft(std::chrono::seconds(*camera.videoRecordSecondsLeft)) + " left";
}

// A video's record wait that the glasses' going cut, with none paired since: only camera glasses paired and connected
// take it up again.
bool videoRecordWaitAwaitsAPair(const CameraViewState& camera)
{
    return camera.nothingPaired && videoRecordAwaited(camera);
}

// Of the non-ASCII letters only the Kelvin sign lower-cases into a letter of the phrases; the rest can be left.
std::string lowered(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "\u212A") == 0) {
            result += 'k';
            i += 2;
            continue;
        }
        const char c = text[i];
        result += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return result;
}

bool contains(const std::string& text, const char* phrase)
{
    return text.find(phrase) != std::string::npos;
}

std::string trimmed(const std::string& text)
{
    const char* space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string joined(const std::vector<std::string>& parts, const char* between)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += between;
        text += parts[i];
    }
    return text;
}

void addRow(std::vector<PhotoDetailsRow>& rows, const char* label, const std::optional<std::string>& value)
{
    if (value)
        rows.push_back({label, *value});
}

// The rows that end the details of a photo and of a video alike.
template <class Details> void addClosingRows(std::vector<PhotoDetailsRow>& rows, const Details& d)
{
    if (d.timestamp)
        rows.push_back({"SDK timestamp", timeLabel(*d.timestamp)});
    addRow(rows, "Uploaded at", d.uploadedAt);
    addRow(rows, "Error", d.error);
}

std::string printed(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace

CameraViewState CameraViewState::of(const BluetoothViewModel& model)
{
    CameraViewState camera;
    camera.photoDestination = model.photoDestination.get();
    camera.glassesConnected = model.glassesConnected();
    camera.glassesWifiConnected = model.glassesWifiConnected();
    camera.glassesWifiAwaited = !model.glassesWifiReported.get();
    camera.glassesLackCamera =
        glassesInHandLackCamera(model.glassesValues.get(), model.bluetoothValues.get(), model.selectedScanModel.get());
    camera.nothingPaired = noGlassesPaired(model.glassesValues.get(), model.bluetoothValues.get());
    camera.activeAction = model.activeAction.get();
    camera.galleryServerReachable = model.galleryServerReachable.get();
    camera.photoPreviewDetails = model.photoPreviewDetails.get();
    camera.cameraStatus = model.cameraStatus.get();
    camera.cameraPhotoStatus = model.cameraPhotoStatus.get();
    camera.cameraVideoStatus = model.cameraVideoStatus.get();
    if (model.cameraStatusAnswersWebhookTest.get())
        camera.webhookTestAnswer = camera.cameraStatus;
    camera.webhookUrl = model.webhookUrl.get();
    if (model.phonePhotoServerRunning.get())
        camera.runningPhotoReceiverUrl = model.phonePhotoUploadUrl.get();
    camera.scanMode = model.scanMode.get();
    camera.videoRecording = model.videoRecording.get();
    camera.videoRecordingElapsedMs = model.videoRecordingElapsedMs.get();
    camera.videoPreviewDetails = model.videoPreviewDetails.get();
    camera.photoPreviewUrl = model.photoPreviewUrl.get();
    camera.hasPhotoPreviewImage = model.photoPreviewImage.get().has_value();
    camera.photoPreviewSource = model.photoPreviewSource.get();
    camera.videoPreviewUrl = model.videoPreviewUrl.get();
    camera.videoEndNote = model.videoEndNote.get();
    camera.photoRecordWait = model.photoRecordWait.get();
    camera.videoRecordWait = model.videoRecordWait.get();
    camera.videoRecordSecondsLeft = model.videoRecordSecondsLeft.get();
    return camera;
}

bool cloudServerEnabled(const CameraViewState& camera)
{
    return camera.photoDestination == PhotoDestination::macBookServer;
}

bool directPhone(const CameraViewState& camera)
{
    return camera.photoDestination == PhotoDestination::thisPhone;
}

bool glassesStorageEnabled(const CameraViewState& camera)
{
    return camera.photoDestination == PhotoDestination::glassesStorage;
}

namespace {
// Camera glasses off Wi-Fi, as far as the app knows; glasses without a camera have no Wi-Fi to join either.
bool glassesWifiNotJoined(const CameraViewState& camera)
{
    return camera.glassesConnected && !camera.glassesLackCamera && !camera.glassesWifiConnected &&
           !glassesStorageEnabled(camera);
}
} // namespace

bool glassesWifiOff(const CameraViewState& camera)
{
    return glassesWifiNotJoined(camera) && !camera.glassesWifiAwaited;
}

bool glassesWifiChecking(const CameraViewState& camera)
{
    return glassesWifiNotJoined(camera) && camera.glassesWifiAwaited;
}

bool cameraStatusFailed(const CameraViewState& camera)
{
    return isCameraStatusFailure(camera.cameraStatus);
}

namespace {
// A line that asks for a usable upload address tells of no capture or check that failed: the preview shown is no
// earlier than anything.
bool previewPredatesFailure(const CameraViewState& camera)
{
    return cameraStatusFailed(camera) && !asksForUploadAddress(camera.cameraStatus);
}
} // namespace

bool videoActionBusy(const CameraViewState& camera)
{
    return actionIs(camera, startVideoTitle) || actionIs(camera, stopVideoTitle);
}

bool videoControlsEnabled(const CameraViewState& camera)
{
    // A tap on an address that cannot take the upload could only be refused. A running recording stops over
    // Bluetooth, so it can be stopped off Wi-Fi too.
    return camera.glassesConnected && (camera.glassesWifiConnected || camera.videoRecording) &&
           !videoActionBusy(camera) && !uploadAddressProblem(camera);
}

std::optional<std::string> uploadAddressProblem(const CameraViewState& camera)
{
    if (auto message = photoUploadValidationMessage(camera.webhookUrl))
        return message;
    if (!photoStatusUrl(trimmed(camera.webhookUrl), ""))
        return std::string("Enter a valid http:// or https:// media upload URL.");
    // The check a recording makes first would refuse it without a request: it is said as the address is typed.
    if (camera.runningPhotoReceiverUrl)
        return photoReceiverAddressProblem(trimmed(camera.webhookUrl), *camera.runningPhotoReceiverUrl);
    return std::nullopt;
}

std::optional<std::string> videoBlockedReason(const CameraViewState& camera)
{
    if (!camera.glassesConnected || camera.glassesLackCamera)
        return std::nullopt;
    if (!camera.glassesWifiConnected) {
        if (!camera.videoRecording)
            return std::nullopt;
        if (auto problem = uploadAddressProblem(camera))
            return problem;
        return std::string("The glasses are off Wi-Fi: a stop ends the recording, but its upload needs Wi-Fi.");
    }
    return uploadAddressProblem(camera);
}

std::optional<std::string> photoBlockedReason(const CameraViewState& camera)
{
    if (!camera.glassesConnected || camera.glassesLackCamera || !cloudServerEnabled(camera))
        return std::nullopt;
    return uploadAddressProblem(camera);
}

bool waitingForGlassesPreview(const CameraViewState& camera)
{
    return glassesStorageEnabled(camera) && !camera.photoPreviewUrl && !camera.hasPhotoPreviewImage &&
           camera.photoPreviewDetails && camera.photoPreviewDetails->state == "saved";
}

bool needsGlassesHotspotSetup(const CameraViewState& camera)
{
    return camera.glassesConnected && glassesStorageEnabled(camera) && camera.galleryServerReachable != true;
}

bool photoControlsEnabled(const CameraViewState& camera)
{
    return camera.glassesConnected && !camera.glassesLackCamera && !needsGlassesHotspotSetup(camera) &&
           !photoCaptureRunning(camera) && !(cloudServerEnabled(camera) && uploadAddressProblem(camera));
}

std::optional<std::string> setupHint(const CameraViewState& camera, CameraCaptureMode mode)
{
    // Glasses without a camera send nothing to set a server up for.
    if (camera.glassesLackCamera)
        return std::nullopt;
    if (mode == CameraCaptureMode::video || cloudServerEnabled(camera))
        return localCameraSetupHint(camera.webhookUrl, camera.cameraStatus);
    return std::nullopt;
}

bool isCameraStatusFailure(const std::string& status)
{
    static const std::array<const char*, 15> phrases{"failed",
                                                     "returned http",
                                                     "timed out",
                                                     "reported",
                                                     "connect glasses first",
                                                     "connect the glasses to wi-fi",
                                                     "invalid",
                                                     "replace <computer-ip>",
                                                     "valid http",
                                                     "enter the cloud server media upload url",
                                                     "enter a webhook url like",
                                                     "no lan ip address",
                                                     "phone receiver failed",
                                                     "could not be shown",
                                                     "not a media server"};
    const std::string text = lowered(status);
    for (const char* phrase : phrases)
        if (contains(text, phrase))
            return true;
    return false;
}

std::string cameraStatusTone(const CameraViewState& camera, const std::string& shownStatus)
{
    // Asking for glasses first is a step still to take, not a fault.
    if (contains(lowered(shownStatus), "connect glasses first"))
        return "notice";
    if (isCameraStatusFailure(shownStatus))
        return "failed";
    return camera.glassesConnected && !camera.glassesLackCamera ? "ok" : "notice";
}

std::string uploadAddressNote(const CameraViewState& camera)
{
    // Glasses without a camera make no check and no upload: the address is only the app's, as the Stream tab's are.
    if (camera.glassesLackCamera)
        return "The upload address typed here is kept for camera glasses.";
    return videoUploadCheckNote(camera.webhookUrl);
}

namespace {
// Why the glasses in hand take no camera request: these have no camera, or none are paired.
const char* noCameraReason(const CameraViewState& camera)
{
    return camera.nothingPaired ? "none are paired" : "these glasses have no camera";
}
} // namespace

std::optional<std::string> noCameraUploadExplanation(const CameraViewState& camera, CameraCaptureMode mode)
{
    if (!camera.glassesLackCamera)
        return std::nullopt;
    return std::string("Cloud server receives ") + (mode == CameraCaptureMode::video ? "MP4" : "photo") +
           " uploads from camera glasses: test webhook needs Vorlen Live glasses, and " + noCameraReason(camera) + ".";
}

bool fieldOfViewAvailable(const CameraViewState& camera)
{
    // Apply sends the setting at once: with none paired there are no glasses to take it, whatever model is picked.
    return !camera.glassesLackCamera && !camera.nothingPaired;
}

std::optional<std::string> fieldOfViewApplyBlockedReason(const CameraViewState& camera)
{
    if (!fieldOfViewAvailable(camera) || camera.glassesConnected)
        return std::nullopt;
    return std::string("Connect glasses first to apply camera settings.");
}

std::optional<std::string> noCameraFovExplanation(const CameraViewState& camera)
{
    if (fieldOfViewAvailable(camera))
        return std::nullopt;
    return std::string("Apply needs Vorlen Live glasses: ") + noCameraReason(camera) + ", so no field of view is set.";
}

std::string videoUploadCheckNote(const std::string& webhookUrl)
{
    const auto root = webhookHealthUrl(trimmed(webhookUrl));
    return "Before recording, this app sends GET " + (root ? *root : std::string("to the server's root (/)")) +
           " and records only when the server answers with a 2xx status. The glasses then POST the video to this "
           "address.";
}

namespace {

// What the destination allows now, said of glasses able to capture: of glasses away it would promise a capture.
bool promisesCapture(const std::string& status)
{
    static const std::array<const char*, 5> lines{
        "Camera: phone receiver will start before capture", "Camera: ready to upload to the media server",
        "Camera: preparing glasses hotspot", "Camera: ready to save and preview from glasses",
        "Camera: connect to the glasses hotspot to enable capture"};
    return std::find(lines.begin(), lines.end(), status) != lines.end() ||
           status.starts_with("Camera: phone receiver ready") || status.starts_with("Camera: connecting to ");
}

} // namespace

std::string shownCameraStatus(bool glassesLackCamera, const std::string& status, bool nothingPaired, bool glassesAway)
{
    // Before any glasses are paired, the line of where photos go would promise a capture that has none to make it.
    if (nothingPaired && !glassesLackCamera &&
        (status == detail::photoDestinationCameraStatus(PhotoDestination::thisPhone, "") ||
         status == detail::photoDestinationCameraStatus(PhotoDestination::glassesStorage, "")))
        return detail::noGlassesCameraStatus;
    // With no glasses paired, the model picked to scan for has no camera to speak of yet: the line says what an Unpair
    // leaves, whichever chip is picked.
    if (glassesLackCamera && !isCameraStatusFailure(status) && status != detail::noGlassesCameraStatus)
        return nothingPaired ? detail::noGlassesCameraStatus : "Camera: these glasses have no camera";
    // What the upload address lacks would only be the next step once the glasses are back.
    if (glassesAway && !nothingPaired &&
        (promisesCapture(status) || (!glassesLackCamera && asksForUploadAddress(status))))
        return glassesAwayCameraStatus;
    return status;
}

std::string shownCameraStatus(bool glassesLackCamera, const std::string& status, CameraCaptureMode mode,
                              const std::string& webhookUrl, bool nothingPaired, bool glassesAway)
{
    const auto mediaServerLine = detail::photoDestinationCameraStatus(PhotoDestination::macBookServer, webhookUrl);
    const bool cameraGlassesInHand = !glassesLackCamera && !nothingPaired;
    // A video goes to the media server whatever the photos' destination.
    const bool otherDestination =
        mode == CameraCaptureMode::video && cameraGlassesInHand &&
        (status == detail::photoDestinationCameraStatus(PhotoDestination::thisPhone, webhookUrl) ||
         status == detail::photoDestinationCameraStatus(PhotoDestination::glassesStorage, webhookUrl) ||
         status == "Camera: ready to save and preview from glasses");
    const std::string& line = otherDestination ? mediaServerLine : status;
    // What the address in the field lacks would only be the next step once the glasses are back.
    if (glassesAway && cameraGlassesInHand && line == mediaServerLine)
        return glassesAwayCameraStatus;
    return shownCameraStatus(glassesLackCamera, line, nothingPaired, glassesAway);
}

namespace {

// The line a mode gets when the last one written was of the other mode: its own last outcome, else what its
// destination allows now.
std::string ownModeLine(const CameraViewState& camera, CameraCaptureMode mode)
{
    if (mode == CameraCaptureMode::video) {
        if (camera.videoPreviewUrl)
            return "Camera: loaded video preview";
        const auto& details = camera.videoPreviewDetails;
        // A start refused before the glasses had it, or a wait for the upload record, asked the server's root: once
        // another is typed, its failure stays only in the details. The glasses' own failure of a recording stays.
        const bool ofServer =
            details && (details->requestId.value_or("").empty() ||
                        details->error.value_or("").starts_with("Timed out waiting for local server upload."));
        if (details && details->state == "error" && details->error &&
            (!ofServer || sameMediaServerRoot(details->uploadUrl.value_or(""), camera.webhookUrl)))
            return "Camera: video failed (" + *details->error + ")";
        // Off Wi-Fi too, an address the recording's check would refuse is not called ready.
        if (const auto problem = uploadAddressProblem(camera))
            return "Camera: " + *problem;
        return detail::photoDestinationCameraStatus(PhotoDestination::macBookServer, camera.webhookUrl);
    }
    // A preview that came by another destination is no outcome of the one chosen since.
    const auto& details = camera.photoPreviewDetails;
    const bool sameDestination = camera.photoPreviewSource.value_or(camera.photoDestination) == camera.photoDestination;
    if (sameDestination && (camera.photoPreviewUrl || camera.hasPhotoPreviewImage))
        return "Camera: loaded photo preview";
    if (sameDestination && details && details->state == "error" && details->error)
        return "Camera: photo failed (" + *details->error + ")";
    if (glassesStorageEnabled(camera) && camera.galleryServerReachable == true)
        return "Camera: ready to save and preview from glasses";
    return detail::photoDestinationCameraStatus(camera.photoDestination, camera.webhookUrl);
}

} // namespace

std::string cameraModeStatus(const CameraViewState& camera, CameraCaptureMode mode)
{
    const bool video = mode == CameraCaptureMode::video;
    // The line follows the address field as the mode's button does: no green check beside an address it refuses.
    const bool capturing = video ? videoActionBusy(camera) : photoCaptureRunning(camera);
    if (!capturing && (video ? videoBlockedReason(camera) : photoBlockedReason(camera)))
        if (const auto problem = uploadAddressProblem(camera))
            return "Camera: " + *problem;
    if (video && videoRecordWaitAwaitsAPair(camera)) {
        const auto left = videoRecordTimeLeft(camera);
        return "Camera: video uploaded; the app looks for its upload record again once camera glasses are paired and "
               "connected" +
               (left ? " (" + *left + ")" : std::string());
    }
    std::string status = camera.cameraStatus;
    if (!camera.glassesLackCamera && !camera.nothingPaired) {
        const auto& own = video ? camera.cameraVideoStatus : camera.cameraPhotoStatus;
        status = own ? *own : ownModeLine(camera, mode);
    }
    // The test asks the phone's path to the server, not the glasses: of glasses away its answer is no next step.
    const bool answersTest = camera.webhookTestAnswer == status;
    return shownCameraStatus(camera.glassesLackCamera, status, mode, camera.webhookUrl, camera.nothingPaired,
                             !camera.glassesConnected && !answersTest);
}

std::optional<std::string> localCameraSetupHint(const std::string& webhookUrl, const std::string& status)
{
    const std::string text = lowered(status);
    // A wait for an upload record that timed out followed an upload the glasses delivered: the address works.
    const bool recordWaitTimedOut = status.starts_with("Camera: timed out waiting for local server ");
    const bool hint = trimmed(webhookUrl).empty() || contains(webhookUrl, "<computer-ip>") ||
                      contains(text, "webhook test failed") || contains(text, "returned http") ||
                      (contains(text, "timed out") && !recordWaitTimedOut) || contains(text, "valid http") ||
                      contains(text, "enter a webhook url like");
    if (!hint)
        return std::nullopt;
    return std::string("Cloud server setup: run python3 local-demo-cloud/server.py from the") + " " +
           "VorlenBluetoothSDK-Example" + " " +
           "root, then paste the printed Media upload URL here. It looks like http://<computer-ip>:8787/upload.";
}

std::string photoStateLabel(const CameraViewState& camera)
{
    if (camera.photoPreviewUrl || camera.hasPhotoPreviewImage)
        return "preview ready";
    // "ready" would contradict the button beside it.
    if (photoCaptureRunning(camera))
        return "capturing";
    if (camera.photoPreviewDetails) {
        const std::string& state = camera.photoPreviewDetails->state;
        if (state == "error" || state == "saved" || state == "acknowledged")
            return state;
    }
    if (knownWithoutCamera(camera))
        return "no camera";
    // Nor beside a button kept off by the upload address.
    if (photoBlockedReason(camera))
        return blockedByAddress;
    return camera.glassesConnected ? "ready" : "offline";
}

std::string captureButtonTitle(const CameraViewState& camera)
{
    // With none paired there is nothing to connect; connecting would not give glasses without a camera one.
    if (camera.nothingPaired)
        return "Pair glasses first";
    if (camera.glassesLackCamera)
        return "No camera on these glasses";
    if (!camera.glassesConnected)
        return "Connect glasses first";
    if (needsGlassesHotspotSetup(camera))
        return camera.galleryServerReachable ? "Connect glasses hotspot" : "Preparing hotspot...";
    if (photoCaptureRunning(camera))
        return "Capturing...";
    return camera.scanMode ? "Capture scan photo" : "Capture photo";
}

std::string videoStateLabel(const CameraViewState& camera)
{
    if (camera.videoRecording)
        return "recording";
    if (camera.videoPreviewUrl)
        return "preview ready";
    // The glasses are done with it: only the media server's record is awaited.
    if (videoRecordAwaited(camera))
        return "uploaded";
    if (camera.videoPreviewDetails)
        return camera.videoPreviewDetails->state;
    if (knownWithoutCamera(camera))
        return "no camera";
    // Videos upload over the glasses' own network: without it the button beside says to connect them.
    if (camera.glassesConnected && !camera.glassesWifiConnected)
        return camera.glassesWifiAwaited ? "checking Wi-Fi" : "needs Wi-Fi";
    if (videoBlockedReason(camera))
        return blockedByAddress;
    return camera.glassesConnected ? "ready" : "offline";
}

std::string videoButtonLabel(const CameraViewState& camera)
{
    if (camera.nothingPaired)
        return "Pair glasses first";
    if (camera.glassesLackCamera)
        return "Video needs camera glasses";
    if (!camera.glassesConnected)
        return "Connect glasses first";
    if (actionIs(camera, startVideoTitle))
        return "Starting video...";
    if (actionIs(camera, stopVideoTitle))
        return "Uploading video...";
    if (camera.videoRecording)
        return "Stop & upload video";
    if (!camera.glassesWifiConnected && camera.glassesWifiAwaited)
        return "Checking glasses Wi-Fi...";
    return camera.glassesWifiConnected ? "Start video" : "Connect glasses to Wi-Fi";
}

std::string sdkStatusDetail(const CameraViewState& camera, CameraCaptureMode mode)
{
    if (mode == CameraCaptureMode::video) {
        if (camera.videoRecording)
            return "Recording MP4 on glasses";
        if (actionIs(camera, stopVideoTitle))
            return "Uploading video to media server";
        // Glasses without a camera record nothing to upload.
        if (!camera.videoPreviewUrl)
            return knownWithoutCamera(camera) ? "No camera to record with"
                   : camera.nothingPaired     ? "Pair glasses to record"
                                              : "MP4 uploads to the media server after recording stops";
        // Beside a failure the preview is of an earlier video, not of what failed.
        return previewPredatesFailure(camera) ? "Earlier video preview loaded from media server"
                                              : "Video preview loaded from media server";
    }
    if (!camera.photoPreviewUrl && !camera.hasPhotoPreviewImage) {
        // The server holds a photo the app could not show.
        const auto& details = camera.photoPreviewDetails;
        if (details && details->state == "error" && details->previewUrl && !photoCaptureRunning(camera))
            return "Photo received, but it could not be shown";
        if (cameraStatusFailed(camera) && !photoCaptureRunning(camera))
            return "No photo received";
        // No capture is coming from glasses without a camera, nor from glasses away.
        if (knownWithoutCamera(camera))
            return "No camera to capture with";
        if (!camera.glassesConnected)
            return camera.nothingPaired ? "Pair glasses to capture" : "Connect glasses to capture";
        // The glasses have taken the photo: what is awaited is its way here, whichever of its reports came first.
        if (details && details->state == "acknowledged")
            return "Photo taken; waiting for its upload";
        if (details && details->state == "saved")
            return "Photo saved on glasses; loading its preview";
        return "Waiting for camera capture";
    }
    // Said of the path the preview took; beside a failure, as an earlier photo's. Where another destination is chosen
    // since, where the next photo goes is said too.
    const bool earlier = previewPredatesFailure(camera) && !photoCaptureRunning(camera);
    const std::string opening = earlier ? "Earlier photo preview " : "Photo preview ";
    const auto source = camera.photoPreviewSource.value_or(camera.photoDestination);
    const auto path = [](PhotoDestination destination) {
        switch (destination) {
        case PhotoDestination::thisPhone:
            return "loaded from phone receiver";
        case PhotoDestination::glassesStorage:
            return "downloaded from glasses";
        case PhotoDestination::macBookServer:
            break;
        }
        return "loaded from cloud server";
    };
    if (source == camera.photoDestination || photoCaptureRunning(camera))
        return opening + path(source);
    const char* next = camera.photoDestination == PhotoDestination::glassesStorage ? "saves on the glasses"
                       : camera.photoDestination == PhotoDestination::thisPhone    ? "goes to the phone receiver"
                                                                                   : "goes to the cloud server";
    return opening + path(source) + "; the next photo " + next;
}

CameraSdkCallValues CameraSdkCallValues::of(const BluetoothViewModel& model, CameraCaptureMode mode)
{
    CameraSdkCallValues values;
    values.mode = mode;
    values.photoSize = std::string(rawValue(model.photoSize.get()));
    values.photoCompression = std::string(rawValue(model.photoCompression.get()));
    values.destination = model.photoDestination.get();
    values.aeExposureDivisor = model.photoAeExposureDivisor.get();
    values.isoCap = model.photoIsoCap.get();
    values.noiseReduction = model.photoNoiseReduction.get();
    values.edgeEnhancement = model.photoEdgeEnhancement.get();
    values.mfnr = model.photoMfnr.get();
    values.zsl = model.photoZsl.get();
    values.ispDigitalGain = model.photoIspDigitalGain.get();
    values.ispAnalogGain = model.photoIspAnalogGain.get();
    values.exposureManual = model.photoExposureManual.get();
    values.exposureTimeNs = model.photoExposureTimeNs.get();
    values.iso = model.photoIso.get();
    values.fov = model.cameraFov.get();
    values.roiPosition = model.cameraRoiPosition.get();
    return values;
}

std::optional<std::string> boolTuningLine(const std::string& name, const std::optional<bool>& value)
{
    if (!value)
        return std::nullopt;
    return "        ." + name + " = " + (*value ? "true" : "false") + ",";
}

// The operations' bodies and Asio's future token.
const char* const sdkCallIncludes = "#include <vorlen/sdk/VorlenBluetoothSDKAsync.hpp>\n"
                                    "#include <boost/asio/use_future.hpp>\n";

// The calls as a C++ host of the kit writes them: the facade's operations with Asio's future token, from a thread of
// the host's own. The card's text is compiled against the kit's headers by a test, so it stays a valid call.
std::string cameraSdkCall(const CameraSdkCallValues& v)
{
    std::vector<std::string> lines{
        "auto fov = sdk->setCameraFov(",
        "    vorlen::CameraFov(" + std::to_string(v.fov) + ", vorlen::cameraRoiPositionFrom(" +
            std::to_string(v.roiPosition) + ")),",
        "    boost::asio::use_future).get();",
        "std::cout << \"Camera FOV applied at \" << fov.fov << \"\u00B0\\n\";",
    };
    if (v.mode == CameraCaptureMode::video) {
        for (const char* line : {
                 "const auto now = std::chrono::system_clock::now().time_since_epoch();",
                 "const auto videoRequestId = \"video-\" + std::to_string(",
                 "    std::chrono::duration_cast<std::chrono::milliseconds>(now).count());",
                 "auto started = sdk->startVideoRecording(",
                 "    vorlen::VideoRecordingRequest(videoRequestId, true, true, 1),",
                 "    boost::asio::use_future).get();",
                 "std::cout << \"Video started: \" << started.status() << \"\\n\";",
                 "auto stopped = sdk->stopVideoRecording(",
                 "    videoRequestId, uploadUrl, std::nullopt, boost::asio::use_future).get();",
                 "std::cout << \"Video stopped: \" << stopped.status() << \"\\n\";",
             })
            lines.emplace_back(line);
        return sdkCallIncludes + joined(lines, "\n");
    }

    // Named fields in PhotoRequest::Options' order; what is not set keeps the kit's default.
    auto integer = [&lines](const std::optional<std::int64_t>& value, const char* name) {
        if (value)
            lines.push_back(std::string("        .") + name + " = " + std::to_string(*value) + ",");
    };
    auto flag = [&lines](const std::optional<bool>& value, const char* name) {
        if (auto line = boolTuningLine(name, value))
            lines.push_back(*line);
    };
    const bool onGlasses = v.destination == PhotoDestination::glassesStorage;
    lines.emplace_back("auto photo = sdk->requestPhoto(");
    lines.emplace_back("    vorlen::PhotoRequest({");
    lines.push_back("        .size = vorlen::PhotoSize::" + v.photoSize + ",");
    if (!onGlasses)
        lines.emplace_back("        .webhookUrl = uploadUrl,");
    lines.push_back("        .compress = vorlen::PhotoCompression::" + v.photoCompression + ",");
    if (onGlasses)
        lines.emplace_back("        .save = true,");
    lines.emplace_back("        .sound = true,");
    if (v.exposureManual) {
        lines.push_back("        .exposureTimeNs = " + std::to_string(v.exposureTimeNs) + ".0,");
        lines.push_back("        .iso = " + std::to_string(v.iso) + ",");
    } else {
        lines.emplace_back("        // exposureTimeNs and iso unset: auto exposure and ISO");
        // Manual exposure leaves the automatic exposure's limits out of the request.
        integer(v.aeExposureDivisor, "aeExposureDivisor");
        integer(v.isoCap, "isoCap");
    }
    flag(v.noiseReduction, "noiseReduction");
    flag(v.edgeEnhancement, "edgeEnhancement");
    flag(v.mfnr, "mfnr");
    flag(v.zsl, "zsl");
    integer(v.ispDigitalGain, "ispDigitalGain");
    if (v.ispAnalogGain)
        lines.push_back("        .ispAnalogGain = \"" + *v.ispAnalogGain + "\",");
    lines.emplace_back("    }),");
    lines.emplace_back("    boost::asio::use_future).get();");
    lines.emplace_back("std::cout << \"Photo delivered: \" << photo.requestId() << \"\\n\";");
    return sdkCallIncludes + joined(lines, "\n");
}

std::vector<PhotoDetailsRow> photoDetailsRows(const std::optional<PhotoPreviewDetails>& details, bool glassesLackCamera)
{
    if (!details && glassesLackCamera)
        return {{"Status", "These glasses have no camera: no photo is expected"}};
    if (!details)
        return {{"Status", "No photo metadata received yet"}};
    const PhotoPreviewDetails& d = *details;
    std::vector<PhotoDetailsRow> rows{{"Source", d.source},
                                      {"State", d.state == "saved" ? "saved on glasses" : d.state}};
    addRow(rows, "Request ID", d.requestId);
    addRow(rows, "Glasses filename", d.fileName);
    if (d.byteCount)
        rows.push_back({"Size", formatBytes(*d.byteCount)});
    addRow(rows, "Dimensions", dimensionsLabel(d.width, d.height));
    addRow(rows, "Content type", d.contentType);
    addRow(rows, "Upload URL", d.uploadUrl);
    addRow(rows, "Preview URL", d.previewUrl);
    addClosingRows(rows, d);
    return rows;
}

std::string photoDetailsSummary(const std::optional<PhotoPreviewDetails>& details, bool glassesLackCamera)
{
    if (!details && glassesLackCamera)
        return "No camera on these glasses: no photo preview";
    if (!details)
        return "Waiting for first photo preview";
    const PhotoPreviewDetails& d = *details;
    if (d.state == "error")
        return std::string("Error") + separator + d.error.value_or("Photo failed");
    std::vector<std::string> parts{d.source};
    if (d.byteCount)
        parts.push_back(formatBytes(*d.byteCount));
    if (auto dimensions = dimensionsLabel(d.width, d.height))
        parts.push_back(*dimensions);
    if (d.state == "acknowledged")
        parts.emplace_back("acknowledged");
    else if (d.state == "saved")
        parts.emplace_back("saved on glasses");
    else
        parts.emplace_back("preview ready");
    return joined(parts, separator);
}

std::string photoCardSummary(const CameraViewState& camera)
{
    if (!camera.photoPreviewDetails && !knownWithoutCamera(camera) && !camera.glassesConnected)
        return camera.nothingPaired ? "No glasses paired: no photo preview" : "Connect glasses to take a photo";
    auto summary = photoDetailsSummary(camera.photoPreviewDetails, knownWithoutCamera(camera));
    if (photoRecordAwaited(camera))
        summary += separator + *camera.photoRecordWait;
    return summary;
}

std::string photoPreviewBadge(const CameraViewState& camera)
{
    if (knownWithoutCamera(camera) && !camera.photoPreviewDetails)
        return std::string("JPEG") + separator + "no camera";
    // A photo that ended without a picture is awaited no more.
    if (camera.photoPreviewDetails && camera.photoPreviewDetails->state == "error" && !photoCaptureRunning(camera))
        return std::string("JPEG") + separator + "no photo";
    // Nothing comes while no glasses are there to send it, but a photo they delivered, which the server holds.
    if (!camera.glassesConnected && !knownWithoutCamera(camera) && !photoRecordAwaited(camera))
        return std::string("JPEG") + separator + (camera.nothingPaired ? "no glasses" : "offline");
    return std::string("JPEG") + separator + "waiting";
}

std::string videoPreviewBadge(const CameraViewState& camera)
{
    if (knownWithoutCamera(camera) && !camera.videoPreviewDetails)
        return std::string("MP4") + separator + "no camera";
    // A recording that failed, or was stopped with no upload asked for, brings no video.
    const auto& details = camera.videoPreviewDetails;
    if (details && (details->state == "error" || details->state == "stopped") && !camera.videoRecording &&
        !videoActionBusy(camera))
        return std::string("MP4") + separator + "no video";
    if (!camera.glassesConnected && !knownWithoutCamera(camera))
        return std::string("MP4") + separator + (camera.nothingPaired ? "no glasses" : "offline");
    return std::string("MP4") + separator + "waiting";
}

std::optional<std::string> videoRecordingTimeLabel(const CameraViewState& camera)
{
    if (!camera.videoRecording || !camera.videoRecordingElapsedMs)
        return std::nullopt;
    return formatPlaybackSeconds(static_cast<double>(*camera.videoRecordingElapsedMs / 1000));
}

std::string videoFooterState(const CameraViewState& camera)
{
    if (!camera.videoRecording)
        return videoStateLabel(camera);
    const auto time = videoRecordingTimeLabel(camera);
    return time ? std::string("recording") + separator + *time : std::string("recording");
}

std::optional<std::string> videoEndedLine(const CameraViewState& camera)
{
    return camera.videoRecording ? std::nullopt : camera.videoEndNote;
}

std::optional<VideoPreviewDetails> shownVideoDetails(const CameraViewState& camera)
{
    if (!videoRecordAwaited(camera))
        return camera.videoPreviewDetails;
    auto uploaded = *camera.videoPreviewDetails;
    uploaded.state = "uploaded";
    return uploaded;
}

std::string videoCardSummary(const CameraViewState& camera, std::optional<std::int64_t> runningMs)
{
    if (!camera.videoPreviewDetails && !knownWithoutCamera(camera) && !camera.glassesConnected)
        return camera.nothingPaired ? "No glasses paired: no video preview" : "Connect glasses to record a video";
    const auto summary = videoDetailsSummary(shownVideoDetails(camera), knownWithoutCamera(camera), runningMs);
    if (videoRecordWaitAwaitsAPair(camera)) {
        const auto left = videoRecordTimeLeft(camera);
        return summary + separator + "wait for its upload record paused until camera glasses are paired and connected" +
               (left ? ", " + *left : std::string());
    }
    return videoRecordAwaited(camera) ? summary + separator + *camera.videoRecordWait : summary;
}

std::vector<PhotoDetailsRow> videoDetailsRows(const std::optional<VideoPreviewDetails>& details, bool glassesLackCamera,
                                              std::optional<std::int64_t> runningMs)
{
    if (!details && glassesLackCamera)
        return {{"Status", "These glasses have no camera: no video is expected"}};
    if (!details)
        return {{"Status", "No video metadata received yet"}};
    const VideoPreviewDetails& d = *details;
    std::vector<PhotoDetailsRow> rows{{"Source", d.source}, {"State", d.state}};
    addRow(rows, "Request ID", d.requestId);
    addRow(rows, "SDK status", d.status);
    if (runningMs)
        rows.push_back({"Duration", formatPlaybackSeconds(static_cast<double>(*runningMs / 1000))});
    else if (d.durationMs)
        rows.push_back({"Duration", formatDurationMs(*d.durationMs)});
    if (d.byteCount)
        rows.push_back({"Size", formatBytes(*d.byteCount)});
    addRow(rows, "Content type", d.contentType);
    addRow(rows, "Upload URL", d.uploadUrl);
    addRow(rows, "Media URL", d.mediaUrl);
    addRow(rows, "Preview URL", d.previewUrl);
    addClosingRows(rows, d);
    return rows;
}

std::string videoDetailsSummary(const std::optional<VideoPreviewDetails>& details, bool glassesLackCamera,
                                std::optional<std::int64_t> runningMs)
{
    if (!details && glassesLackCamera)
        return "No camera on these glasses: no video preview";
    if (!details)
        return "Waiting for first video preview";
    const VideoPreviewDetails& d = *details;
    if (d.state == "error")
        return std::string("Error") + separator + d.error.value_or("Video failed");
    std::vector<std::string> parts{d.source};
    if (d.byteCount)
        parts.push_back(formatBytes(*d.byteCount));
    if (runningMs)
        parts.push_back(formatPlaybackSeconds(static_cast<double>(*runningMs / 1000)));
    else if (d.durationMs)
        parts.push_back(formatDurationMs(*d.durationMs));
    // A recording stopped with no address (before an unpair or a quit) sent nothing: no upload is on its way.
    parts.push_back(d.state == "preview" ? "preview ready" : d.state == "stopped" ? "stopped, not uploaded" : d.state);
    return joined(parts, separator);
}

std::string formatBytes(std::int64_t bytes)
{
    constexpr std::int64_t mebibyte = 1048576;
    if (bytes < mebibyte)
        return std::to_string(std::max<std::int64_t>(1, (bytes + 1023) / 1024)) + " KB";
    return printed("%.1f MB", static_cast<double>(bytes) / 1048576.0);
}

std::optional<std::string> dimensionsLabel(const std::optional<std::int64_t>& width,
                                           const std::optional<std::int64_t>& height)
{
    if (!width || !height)
        return std::nullopt;
    return std::to_string(*width) + " x " + std::to_string(*height);
}

std::string timeLabel(std::int64_t millisecondsSince1970)
{
    const auto seconds = static_cast<std::time_t>(std::floor(static_cast<double>(millisecondsSince1970) / 1000.0));
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        return "--:--:--";
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
    return buffer;
}

std::string formatDurationMs(std::int64_t milliseconds)
{
    if (milliseconds < 1000)
        return std::to_string(milliseconds) + " ms";
    return printed("%.1f s", static_cast<double>(milliseconds) / 1000.0);
}

std::string exposureLabel(std::int64_t nanoseconds, const std::locale& locale)
{
    const auto divisor = static_cast<std::int64_t>(std::llround(1e9 / static_cast<double>(nanoseconds)));
    std::ostringstream grouped;
    grouped.imbue(locale);
    grouped << nanoseconds;
    return grouped.str() + " ns \u00B7 1/" + std::to_string(divisor) + "s";
}

std::string formatPlaybackSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        seconds = 0;
    seconds = std::min(seconds, 1e12);
    const auto whole = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(seconds)));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(whole / 60),
                  static_cast<long long>(whole % 60));
    return buffer;
}

double sanitizedPlaybackSeconds(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

std::int64_t snappedToStep(double value, std::int64_t step)
{
    return static_cast<std::int64_t>(std::llround(value / static_cast<double>(step))) * step;
}

} // namespace vorlen::example
