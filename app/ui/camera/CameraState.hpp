#pragma once

#include "core/BluetoothViewModel.hpp"
#include "core/PreviewDetails.hpp"
#include "vorlen/types/PhotoSize.hpp"

#include <cstdint>
#include <locale>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::example {

enum class CameraCaptureMode { photo, video };

// The view model's camera values as the Camera tab reads them; taken once per snapshot.
struct CameraViewState {
    PhotoDestination photoDestination = PhotoDestination::thisPhone;
    bool glassesConnected = false;
    bool glassesWifiConnected = false;
    // The connected glasses have not told their Wi-Fi since they connected: "off" would only be a guess.
    bool glassesWifiAwaited = false;
    // Glasses in hand (connected, else saved, else the model picked) that the kit refuses camera commands: any but the
    // camera glasses.
    bool glassesLackCamera = false;
    // No glasses connected and none saved to connect to.
    bool nothingPaired = false;
    std::optional<std::string> activeAction;
    std::optional<bool> galleryServerReachable;
    std::optional<std::string> photoPreviewUrl;
    // Only whether the phone holds an image matters to the rules; the screen shows it from its file.
    bool hasPhotoPreviewImage = false;
    // The path the shown preview came by; the photos' destination may have changed since.
    std::optional<PhotoDestination> photoPreviewSource;
    std::optional<PhotoPreviewDetails> photoPreviewDetails;
    // The newest line of any camera path, and the line of each mode (none: the other mode has spoken since).
    std::string cameraStatus;
    std::optional<std::string> cameraPhotoStatus;
    std::optional<std::string> cameraVideoStatus;
    // The newest line while it is the webhook test's answer: said as such, of glasses away too.
    std::optional<std::string> webhookTestAnswer;
    std::string webhookUrl;
    // The phone's photo receiver, while it runs: an upload address that reaches it is no media server.
    std::optional<std::string> runningPhotoReceiverUrl;
    bool scanMode = false;
    bool videoRecording = false;
    // The recording's time as the app runs it on from the glasses' last report.
    std::optional<std::int64_t> videoRecordingElapsedMs;
    std::optional<std::string> videoPreviewUrl;
    std::optional<VideoPreviewDetails> videoPreviewDetails;
    // Why the last recording ended, when the glasses ended it by themselves.
    std::optional<std::string> videoEndNote;
    // What the wait for a delivered photo's upload record found so far, and how long it has left.
    std::optional<std::string> photoRecordWait;
    // The same for a video the glasses reported uploaded, and the whole seconds that wait has left.
    std::optional<std::string> videoRecordWait;
    std::optional<std::int64_t> videoRecordSecondsLeft;

    static CameraViewState of(const BluetoothViewModel& model);
};

// ---- readiness rules
bool cloudServerEnabled(const CameraViewState& camera);
bool directPhone(const CameraViewState& camera);
bool glassesStorageEnabled(const CameraViewState& camera);
bool glassesWifiOff(const CameraViewState& camera);
// Camera glasses that have not yet told their Wi-Fi since they connected.
bool glassesWifiChecking(const CameraViewState& camera);
bool cameraStatusFailed(const CameraViewState& camera);
bool videoActionBusy(const CameraViewState& camera);
bool videoControlsEnabled(const CameraViewState& camera);
// Why the media upload address cannot take an upload as typed; nothing when it can. A video, and a photo to the
// media server, wait for a usable one: their buttons are off while it is not, and the card says why.
std::optional<std::string> uploadAddressProblem(const CameraViewState& camera);
// The problem beside a video or photo button that only it keeps off.
std::optional<std::string> videoBlockedReason(const CameraViewState& camera);
std::optional<std::string> photoBlockedReason(const CameraViewState& camera);
bool waitingForGlassesPreview(const CameraViewState& camera);
bool needsGlassesHotspotSetup(const CameraViewState& camera);
bool photoControlsEnabled(const CameraViewState& camera);
std::optional<std::string> setupHint(const CameraViewState& camera, CameraCaptureMode mode);

// Whether a status line reads as a failure (case-insensitive phrase list).
bool isCameraStatusFailure(const std::string& status);
// The mark beside the shown camera line: "failed", "notice" where nothing can be captured now (no camera, no glasses
// connected, a "connect first"), else "ok".
std::string cameraStatusTone(const CameraViewState& camera, const std::string& shownStatus);
// The camera line as the screens show it: beside glasses without a camera, only a failure they answered (or that none
// are paired) is told; every other line is about a capture that cannot happen there. While the glasses are away, a
// line that they are ready to capture gives way to one that they are not connected.
std::string shownCameraStatus(bool glassesLackCamera, const std::string& status, bool nothingPaired = false,
                              bool glassesAway = false);
// The same on the Camera tab, in its capture mode: a video goes to the media server, never to the phone's receiver, so
// in Video mode the line that the receiver will start gives way to what the media server's address allows.
std::string shownCameraStatus(bool glassesLackCamera, const std::string& status, CameraCaptureMode mode,
                              const std::string& webhookUrl, bool nothingPaired = false, bool glassesAway = false);
// The line of the Camera tab's card for the mode in view: the address problem its button is kept off by, else the
// last line when it is of this mode (or of both), else this mode's last outcome or what its destination allows. The
// webhook test's answer is said whether the glasses are there or not.
std::string cameraModeStatus(const CameraViewState& camera, CameraCaptureMode mode);
// The cloud-server setup sentence when the address is blank, holds the placeholder or the status says it failed.
std::optional<std::string> localCameraSetupHint(const std::string& webhookUrl, const std::string& status);
// What the app asks of the media server before a recording starts, said beside the address it is typed in.
std::string videoUploadCheckNote(const std::string& webhookUrl);
// The line beside the upload address: that check, or for glasses without a camera that the address is kept for others.
std::string uploadAddressNote(const CameraViewState& camera);
// Of glasses without a camera (or none paired, with such a model picked): what the server receives, from which glasses,
// and why the address test is off; nothing for camera glasses, whose card has its own line.
std::optional<std::string> noCameraUploadExplanation(const CameraViewState& camera, CameraCaptureMode mode);
// Whether the field of view can be set and applied: camera glasses are paired.
bool fieldOfViewAvailable(const CameraViewState& camera);
// Why Apply is off beside paired camera glasses that are not connected: the values chosen wait for them.
std::optional<std::string> fieldOfViewApplyBlockedReason(const CameraViewState& camera);
// Why the field of view's Apply is off beside the same glasses, or with none paired; nothing for paired camera glasses.
std::optional<std::string> noCameraFovExplanation(const CameraViewState& camera);

// ---- titles and state words
std::string photoStateLabel(const CameraViewState& camera);
std::string captureButtonTitle(const CameraViewState& camera);
std::string videoStateLabel(const CameraViewState& camera);
std::string videoButtonLabel(const CameraViewState& camera);
std::string sdkStatusDetail(const CameraViewState& camera, CameraCaptureMode mode);

// ---- the code sample of the SDK call card
struct CameraSdkCallValues {
    CameraCaptureMode mode = CameraCaptureMode::photo;
    std::string photoSize = "max";
    std::string photoCompression = "none";
    PhotoDestination destination = PhotoDestination::thisPhone;
    std::optional<std::int64_t> aeExposureDivisor;
    std::optional<std::int64_t> isoCap;
    std::optional<bool> noiseReduction;
    std::optional<bool> edgeEnhancement;
    std::optional<bool> mfnr;
    std::optional<bool> zsl;
    std::optional<std::int64_t> ispDigitalGain;
    std::optional<std::string> ispAnalogGain;
    bool exposureManual = false;
    std::int64_t exposureTimeNs = 8333333;
    std::int64_t iso = 200;
    std::int64_t fov = 102;
    std::int64_t roiPosition = 0;

    static CameraSdkCallValues of(const BluetoothViewModel& model, CameraCaptureMode mode);
};
// The SDK CALL cards' samples open with the headers a host copying them needs beyond the kit's umbrella header.
extern const char* const sdkCallIncludes;
std::string cameraSdkCall(const CameraSdkCallValues& values);
// "        .<name> = true," or "... false,"; nothing for an unset value.
std::optional<std::string> boolTuningLine(const std::string& name, const std::optional<bool>& value);

// ---- details panels
struct PhotoDetailsRow {
    std::string label;
    std::string value;
    bool operator==(const PhotoDetailsRow&) const = default;
};
// Glasses without a camera send no photo: before any details the panel says none is expected rather than waiting.
std::vector<PhotoDetailsRow> photoDetailsRows(const std::optional<PhotoPreviewDetails>& details,
                                              bool glassesLackCamera = false);
std::string photoDetailsSummary(const std::optional<PhotoPreviewDetails>& details, bool glassesLackCamera = false);
// The summary as the photo card shows it: while a photo the glasses delivered waits for its upload record, that wait.
std::string photoCardSummary(const CameraViewState& camera);
// The video's details as the card shows them: a video whose upload record alone is awaited is uploaded.
std::optional<VideoPreviewDetails> shownVideoDetails(const CameraViewState& camera);
// The video card's summary: as videoDetailsSummary, but with nothing shown yet it says what a video needs; while a
// video the glasses reported uploaded waits for its upload record, that it is uploaded and that wait.
std::string videoCardSummary(const CameraViewState& camera, std::optional<std::int64_t> runningMs);
// The format badge on the empty preview: what is awaited, or that nothing is once the photo or video has failed.
std::string photoPreviewBadge(const CameraViewState& camera);
std::string videoPreviewBadge(const CameraViewState& camera);
// While a recording runs, `runningMs` (its time so far) stands for the duration, as "m:ss".
std::vector<PhotoDetailsRow> videoDetailsRows(const std::optional<VideoPreviewDetails>& details,
                                              bool glassesLackCamera = false,
                                              std::optional<std::int64_t> runningMs = std::nullopt);
std::string videoDetailsSummary(const std::optional<VideoPreviewDetails>& details, bool glassesLackCamera = false,
                                std::optional<std::int64_t> runningMs = std::nullopt);
// The running recording's time, "m:ss"; nothing while none runs.
std::optional<std::string> videoRecordingTimeLabel(const CameraViewState& camera);
// The footer beside the format badge: "recording · m:ss" while one runs, else the state word.
std::string videoFooterState(const CameraViewState& camera);
// The line under the record button that says the glasses ended the last recording by themselves, and why; none
// while one records.
std::optional<std::string> videoEndedLine(const CameraViewState& camera);

// ---- formatters (digits without grouping, a full stop for decimals)
std::string formatBytes(std::int64_t bytes);
std::optional<std::string> dimensionsLabel(const std::optional<std::int64_t>& width,
                                           const std::optional<std::int64_t>& height);
// "HH:mm:ss" in the local time zone.
std::string timeLabel(std::int64_t millisecondsSince1970);
std::string formatDurationMs(std::int64_t milliseconds);
// The time grouped as the locale groups integers, then " ns · 1/<d>s".
std::string exposureLabel(std::int64_t nanoseconds, const std::locale& locale = std::locale());
// "m:ss"; minutes keep counting past 59.
std::string formatPlaybackSeconds(double seconds);
// The value when finite and above 0, else 0.
double sanitizedPlaybackSeconds(double seconds);
// The value rounded to a multiple of the step, halves away from zero.
std::int64_t snappedToStep(double value, std::int64_t step);

} // namespace vorlen::example
