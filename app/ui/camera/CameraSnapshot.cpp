/*
 * Turns the camera side of the view model into one flat map of plain values that QML can read.
 * cameraSnapshot() takes a CameraViewState of the model, lets the label and condition functions
 * judge that state, and adds settings read straight from the model's properties. The helpers give
 * chips and detail rows a common shape, so a screen can draw such lists the same way. Texts for
 * photo and video are both filled in, whichever mode is shown. Building the map also publishes the
 * preview photo to the shared store.
 */
#include "ui/camera/CameraSnapshot.hpp"

#include "core/BluetoothViewModel.hpp"
#include "core/CameraAddresses.hpp"
#include "core/CameraSettingsLabels.hpp"
#include "core/CaptureTuning.hpp"
#include "core/StatusLabels.hpp"
#include "ui/camera/CameraPhotoProvider.hpp"
#include "ui/camera/CameraState.hpp"

#include <QString>
#include <QVariantList>

#include <locale>

namespace vorlen::example {
namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// QML sees an absent value as an empty text, so it cannot tell it from one that is present but
// empty.
QString optionalText(const std::optional<std::string>& value)
{
    return value ? text(*value) : QString();
}

// `value` is what a tap sends back through ViewModelBridge::act(), so its type must be one that
// the matching action can convert.
QVariantMap chip(const QString& label, const QVariant& value, bool highlight)
{
    return {{"label", label}, {"value", value}, {"highlight", highlight}};
}

// "Unset" first, then one chip per option; a tap hands the chip's value (null for unset) to the setter.
template <typename T, std::size_t N>
QVariantList optionChips(const std::optional<T>& current, const std::array<T, N>& options, const QString& prefix)
{
    // With prefix "#", options 2, 4, 8 and a current value of 4, the list reads Unset, #2, #4
    // (highlighted), #8. A current value that is not among the options highlights no chip, not
    // even Unset. The null value of the first chip is what optionalInteger() and optionalString()
    // in the bridge turn back into an empty optional.
    QVariantList chips{chip("Unset", QVariant(), !current)};
    for (const auto& option : options) {
        // The branch is chosen at compile time because QString::number() takes no string. Numbers
        // are cast to qlonglong since a std::int64_t that is a plain long has no unambiguous
        // conversion to QVariant.
        if constexpr (std::is_same_v<T, std::string>)
            chips.append(chip(prefix + text(option), text(option), current == option));
        else
            chips.append(chip(prefix + QString::number(option), static_cast<qlonglong>(option), current == option));
    }
    return chips;
}

// An empty optional equals neither true nor false, so exactly one of the three chips is
// highlighted. "Off" is a set value of its own: it carries false, while "Unset" carries null.
QVariantList boolChips(const std::optional<bool>& current)
{
    return {chip("Unset", QVariant(), !current), chip("On", true, current == true),
            chip("Off", false, current == false)};
}

QVariantList detailRows(const std::vector<PhotoDetailsRow>& rows)
{
    QVariantList out;
    for (const auto& row : rows)
        out.append(QVariantMap{{"label", text(row.label)}, {"value", text(row.value)}});
    return out;
}

// These words are also the keys that the bridge's setPhotoDestination action looks up; a word
// changed on one side only would make that action ignore the choice.
QString destinationName(PhotoDestination destination)
{
    switch (destination) {
    case PhotoDestination::macBookServer:
        return "macBookServer";
    case PhotoDestination::thisPhone:
        return "thisPhone";
    case PhotoDestination::glassesStorage:
        return "glassesStorage";
    }
    // Reached only by a value outside the enumerators handled above. Without a default label,
    // compilers can still warn when a new destination has no case.
    return "thisPhone";
}

// The user's own digit grouping when the system names a locale the library knows; none otherwise.
const std::locale& userLocale()
{
    // std::locale("") throws when the environment names a locale that the C++ library lacks; the
    // classic locale, which groups no digits, then stands in. The choice is made at the first call
    // and kept for the life of the process.
    static const std::locale locale = [] {
        try {
            return std::locale("");
        } catch (const std::exception&) {
            return std::locale::classic();
        }
    }();
    return locale;
}

} // namespace

// Has a side effect: the photoPreviewImage entry hands the model's picture to cameraPhotos() and
// puts the returned address into the map. The same bitmap keeps its address from one snapshot to
// the next, so repeated snapshots do not make the screen load the photo again. Without a picture
// the entry is an empty text and the store is emptied as well.
QVariantMap cameraSnapshot(const BluetoothViewModel& model)
{
    // Derived once and passed to the label functions, so the entries built from it describe the
    // same moment.
    const auto camera = CameraViewState::of(model);
    const auto& glasses = model.glassesValues.get();
    // Every card speaks of the glasses in hand, connected or not: saved glasses without a camera send no photo.
    const bool lacksCamera = camera.glassesLackCamera;
    // With none paired the model picked is no glasses in hand: the details speak of no camera only of glasses paired.
    const bool knownWithoutCamera = lacksCamera && !camera.nothingPaired;
    // Each line is computed once and used for three entries: its text, its failure flag and its
    // tone. Judging the same string keeps the three in agreement.
    const auto photoLine = cameraModeStatus(camera, CameraCaptureMode::photo);
    const auto videoLine = cameraModeStatus(camera, CameraCaptureMode::video);
    // Has three states: empty becomes "unknown", true "reachable" and false "unreachable". The
    // empty case has to be tested before the value is read.
    const auto reachable = camera.galleryServerReachable;
    // Decides the texts for exposure and ISO, but not the numbers, which go out in both modes. The
    // four exposure and ISO limit flags compare numbers only, so they say nothing about whether
    // manual mode is on.
    const bool manual = model.photoExposureManual.get();
    const auto exposure = model.photoExposureTimeNs.get();
    const auto iso = model.photoIso.get();
    const auto fov = model.cameraFov.get();
    const auto roi = model.cameraRoiPosition.get();
    // At the widest field of view there is no crop to place, so the value line leaves the position
    // out. A fov of 90 below the maximum reads "90°", the position's label and "crop"; at the
    // maximum the line ends in "full sensor".
    const bool fullSensor = fov == cameraFovMax;
    // The running time stands for the reported duration only while the recording runs.
    const auto runningMs = camera.videoRecording ? camera.videoRecordingElapsedMs : std::nullopt;

    // Label and value are the same raw word, which the bridge's setPhotoSize action parses back
    // into a PhotoSize. The order of this list is the order of the chips, and a size missing from
    // it could not be picked.
    QVariantList sizeChips;
    for (auto size : {PhotoSize::low, PhotoSize::medium, PhotoSize::high, PhotoSize::max})
        sizeChips.append(
            chip(text(std::string(rawValue(size))), text(std::string(rawValue(size))), size == model.photoSize.get()));
    // "none" is a compression level like the others, not an unset value, so these chips have no
    // null entry.
    QVariantList compressionChips;
    for (auto level : {PhotoCompression::none, PhotoCompression::low, PhotoCompression::medium, PhotoCompression::high})
        compressionChips.append(chip(text(std::string(rawValue(level))), text(std::string(rawValue(level))),
                                     level == model.photoCompression.get()));
    // The stored position stays highlighted at full sensor too, where the value line does not
    // mention it.
    QVariantList roiChips;
    for (const auto& entry : cameraRoiPositions)
        roiChips.append(chip(entry.label, static_cast<qlonglong>(entry.value), roi == entry.value));

    // QML finds these entries by name, so a key renamed here breaks a binding without a compile
    // error. ViewModelBridge::apply() writes the keys it is given and removes none: an entry left
    // out under some condition would leave its old value on the screen. That is why an absent
    // value goes out as an empty text and not as a missing key. Keys must also be unique, as a
    // later duplicate replaces the earlier value in the map.
    return {
        {"photoDestination", destinationName(camera.photoDestination)},
        {"cloudServerEnabled", cloudServerEnabled(camera)},
        {"glassesStorageEnabled", glassesStorageEnabled(camera)},
        {"glassesWifiOff", glassesWifiOff(camera)},
        {"glassesWifiChecking", glassesWifiChecking(camera)},
        {"cameraStatusFailed", isCameraStatusFailure(photoLine)},
        {"videoControlsEnabled", videoControlsEnabled(camera)},
        {"videoBlockedReason", optionalText(videoBlockedReason(camera))},
        {"videoStopWait", optionalText(model.videoStopWait.get())},
        {"photoBlockedReason", optionalText(photoBlockedReason(camera))},
        {"waitingForGlassesPreview", waitingForGlassesPreview(camera)},
        {"needsGlassesHotspotSetup", needsGlassesHotspotSetup(camera)},
        {"photoControlsEnabled", photoControlsEnabled(camera)},
        // Glasses without a camera refuse every camera setting: the tab's settings are off, and the card says why. So
        // are saved or picked glasses not connected yet: a setting changed for them would be kept for glasses that
        // cannot take it.
        {"cameraSettingsAvailable", !lacksCamera},
        {"nothingPaired", camera.nothingPaired},
        {"cameraSettingsExplanation",
         camera.nothingPaired ? "No glasses paired: the camera settings need Vorlen Live glasses."
                              : "These glasses have no camera: the camera settings need Vorlen Live glasses."},
        {"setupHintPhoto", optionalText(setupHint(camera, CameraCaptureMode::photo))},
        {"setupHintVideo", optionalText(setupHint(camera, CameraCaptureMode::video))},
        {"photoStateLabel", text(photoStateLabel(camera))},
        {"captureButtonTitle", text(captureButtonTitle(camera))},
        {"videoStateLabel", text(videoStateLabel(camera))},
        {"videoButtonLabel", text(videoButtonLabel(camera))},
        {"sdkStatusDetailPhoto", text(sdkStatusDetail(camera, CameraCaptureMode::photo))},
        {"sdkStatusDetailVideo", text(sdkStatusDetail(camera, CameraCaptureMode::video))},
        {"sdkSamplePhoto", text(cameraSdkCall(CameraSdkCallValues::of(model, CameraCaptureMode::photo)))},
        {"sdkSampleVideo", text(cameraSdkCall(CameraSdkCallValues::of(model, CameraCaptureMode::video)))},
        // The line speaks of the glasses in hand (connected, saved, else of the model picked), as the Device tab's
        // does, and of the capture mode shown.
        {"cameraStatusText", text(photoLine)},
        {"cameraStatusTextVideo", text(videoLine)},
        {"cameraStatusFailedVideo", isCameraStatusFailure(videoLine)},
        {"cameraStatusTone", text(cameraStatusTone(camera, photoLine))},
        {"cameraStatusToneVideo", text(cameraStatusTone(camera, videoLine))},
        {"webhookUrl", text(camera.webhookUrl)},
        {"videoUploadCheck", text(uploadAddressNote(camera))},
        {"uploadExplanationPhoto", optionalText(noCameraUploadExplanation(camera, CameraCaptureMode::photo))},
        {"uploadExplanationVideo", optionalText(noCameraUploadExplanation(camera, CameraCaptureMode::video))},
        {"fovAvailable", fieldOfViewAvailable(camera)},
        {"fovApplyBlocked", optionalText(fieldOfViewApplyBlockedReason(camera))},
        {"fovUnavailable", optionalText(noCameraFovExplanation(camera))},
        {"phonePhotoServerRunning", model.phonePhotoServerRunning.get()},
        {"videoRecording", camera.videoRecording},
        {"photoPreviewImage", cameraPhotos()->publish(model.photoPreviewImage.get())},
        {"photoPreviewUrl", optionalText(camera.photoPreviewUrl)},
        {"videoPreviewUrl", optionalText(camera.videoPreviewUrl)},
        {"galleryReachability", !reachable   ? "unknown"
                                : *reachable ? "reachable"
                                             : "unreachable"},
        {"galleryServerStatus", text(model.galleryServerStatus.get())},
        {"hotspotNetworkLine", text("Join " + galleryHotspotSsidLabel(glasses))},
        {"hotspotPasswordLine", text("Password " + galleryHotspotPasswordLabel(glasses))},
        {"photoDetailsSummary", text(photoCardSummary(camera))},
        {"photoDetailsRows", detailRows(photoDetailsRows(camera.photoPreviewDetails, knownWithoutCamera))},
        {"photoPreviewBadge", text(photoPreviewBadge(camera))},
        {"videoPreviewBadge", text(videoPreviewBadge(camera))},
        {"videoDetailsSummary", text(videoCardSummary(camera, runningMs))},
        {"videoDetailsRows", detailRows(videoDetailsRows(shownVideoDetails(camera), knownWithoutCamera, runningMs))},
        {"videoFooterState", text(videoFooterState(camera))},
        {"videoEndedLine", optionalText(videoEndedLine(camera))},
        {"scanMode", camera.scanMode},
        {"photoSizeChips", sizeChips},
        {"photoCompressionChips", compressionChips},
        {"photoExposureManual", manual},
        {"photoExposureTimeNs", static_cast<qlonglong>(exposure)},
        {"photoIso", static_cast<qlonglong>(iso)},
        {"exposureValueText",
         manual ? text(exposureLabel(exposure, userLocale())) : QString("Auto metered by glasses")},
        {"isoValueText", manual ? "ISO " + QString::number(iso) : QString("Auto / derived ISO")},
        {"exposureMinusDisabled", exposure <= photoExposureMinNs},
        {"exposurePlusDisabled", exposure >= photoExposureMaxNs},
        {"isoMinusDisabled", iso <= photoIsoMin},
        {"isoPlusDisabled", iso >= photoIsoMax},
        {"tuningValueLine", manual ? "AE divisor / ISO cap disabled in manual mode" : "Optional request parameters"},
        {"aeDivisorChips", optionChips(model.photoAeExposureDivisor.get(), photoAeExposureDivisorOptions, "\u00F7")},
        {"isoCapChips", optionChips(model.photoIsoCap.get(), photoIsoCapOptions, "")},
        {"noiseReductionChips", boolChips(model.photoNoiseReduction.get())},
        {"edgeEnhancementChips", boolChips(model.photoEdgeEnhancement.get())},
        {"mfnrChips", boolChips(model.photoMfnr.get())},
        {"zslChips", boolChips(model.photoZsl.get())},
        {"ispDigitalGainChips", optionChips(model.photoIspDigitalGain.get(), photoIspDigitalGainOptions, "")},
        {"ispAnalogGainChips", optionChips(model.photoIspAnalogGain.get(), photoIspAnalogGainOptions, "")},
        {"cameraFov", static_cast<qlonglong>(fov)},
        {"fovFullSensor", fullSensor},
        {"fovValueLine", QString::number(fov) + "\u00B0 \u00B7 " +
                             (fullSensor ? QString("full sensor") : text(roiPositionLabel(roi)) + " crop")},
        {"fovMinusDisabled", fov <= cameraFovMin},
        {"fovPlusDisabled", fov >= cameraFovMax},
        {"roiChips", roiChips},
        {"cameraSettingsApplying", model.cameraSettingsApplying.get()},
        {"cameraSettingsStatus", text(model.cameraSettingsStatus.get())},
    };
}

} // namespace vorlen::example
