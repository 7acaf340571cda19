/*
 * Changes settings on the glasses and mirrors the accepted values in the device store. Most
 * setters pass performSettingsCommand a setting name, an optional store update and a send
 * function; it registers the request, sends it and waits for the acknowledgement that
 * handleSettingsAckForRequests delivers. The store changes only after the glasses have accepted a
 * value, even if that answer comes after the caller was told the request had ended. The legacy
 * camera calls and the plain on/off switches at the end bypass this path and await no
 * acknowledgement.
 */
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/sdk/FacadeManager.hpp"
#include "vorlen/sdk/RequestIds.hpp"
#include "vorlen/types/CameraFov.hpp"
#include "vorlen/types/PhotoSize.hpp"
#include "vorlen/types/TouchGesture.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace vorlen {

namespace {

constexpr std::string_view bluetooth = "bluetooth";

void storeSet(std::string_view key, nlohmann::json value)
{
    DeviceStore::shared().set(bluetooth, key, std::move(value));
}

// Chosen by setting name, so setting a camera override and releasing it, which share a name, get
// the same longer-lived camera constant instead of the default.
std::int64_t settingsTimeoutMs(const std::string& setting)
{
    return setting == "camera_fov" || setting == "camera_fov_override" ? VorlenBluetoothSDK::cameraFovRequestTimeoutMs
                                                                       : defaultRequestTimeoutMs;
}

} // namespace

// Compares the whole word without regard to case: "FAILED" is a failure, while "timeout" or an
// empty status is not and so counts as an acknowledgement.
bool VorlenBluetoothSDK::isFailureStatus(const std::string& status)
{
    std::string lower = status;
    // The unsigned char parameter matters, because std::tolower has undefined behaviour for
    // negative values, which a plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "error" || lower == "failed" || lower == "failure" || lower == "rejected";
}

// Shared path of the acknowledged settings. A null updateStore means that nothing is mirrored,
// neither from a timely acknowledgement nor from a late one.
awaitable<SettingsAckEvent>
VorlenBluetoothSDK::performSettingsCommand(std::string setting,
                                           std::function<void(const SettingsAckEvent&)> updateStore,
                                           std::function<void(const std::string&)> send)
{
    const auto requestId = settingsRequestId(setting);
    auto pending = PendingResponse<SettingsAckEvent>::make("set " + setting, std::nullopt, requestTimeoutReporter());
    // The entry must exist before send runs, so an acknowledgement arriving during the send finds
    // it.
    const OwnRequestEntry entry(impl_->pendingSettingsRequests, requestId, pending);
    // The glasses apply in order: an older value acknowledged late was overwritten there by this one.
    impl_->givenUpSettings.eraseIf([&](const Impl::GivenUpSetting& given) { return given.setting == setting; });
    // Runs after the older records are cleared. If gallery mode true was given up and false is
    // sent now, a late answer to true finds no record and cannot overwrite the newer value.
    send(requestId);
    auto wait = pending->wait(std::chrono::milliseconds(settingsTimeoutMs(setting)));
    std::optional<SettingsAckEvent> ack;
    try {
        ack = co_await std::move(wait);
    } catch (const BluetoothSdkError& error) {
        // The glasses may still apply it: their late acknowledgement then decides what the kit holds.
        if (isGivenUp(error) && updateStore)
            impl_->givenUpSettings.add(requestId, {setting, updateStore});
        throw;
    }
    // Runs before the result is returned, so a caller that resumes with the acknowledgement
    // already finds the new value in the store.
    if (updateStore)
        updateStore(*ack);
    co_return std::move(*ack);
}

void VorlenBluetoothSDK::handleSettingsAckForRequests(const SettingsAckEvent& event)
{
    const auto* entry = impl_->pendingSettingsRequests.find(event.requestId());
    if (!entry) {
        // The record is taken out before the status is checked, so a late failure also uses it up
        // but leaves the store unchanged. The stored function is the updateStore of the original
        // request, so it writes that request's values.
        if (auto late = impl_->givenUpSettings.take(event.requestId()); late && !isFailureStatus(event.status())) {
            Bridge::log("SDK: Glasses applied " + event.setting() + " after its request ended; keeping their value");
            late->store(event);
        }
        return;
    }
    if (!isFailureStatus(event.status())) {
        entry->response->resolve(event);
        return;
    }
    const auto setting = event.setting();
    // Without a code from the glasses, gallery_mode gives "gallery_mode_failed" and an empty
    // setting gives "settings_failed". The message falls back in the same way, but names the
    // request id when the setting is empty.
    const auto code = event.errorCode().value_or((setting.empty() ? std::string("settings") : setting) + "_failed");
    const auto message = event.errorMessage().value_or("Settings command " +
                                                       (setting.empty() ? event.requestId() : setting) + " failed.");
    entry->response->reject(BluetoothSdkError(code, message, std::nullopt));
}

awaitable<SettingsAckEvent> VorlenBluetoothSDK::setTouchGestureDefaultBehaviorEnabledImpl(TouchGesture gesture,
                                                                                          bool enabled)
{
    // Nothing is mirrored for this setting: with a null store update, the acknowledgement only
    // goes back to the caller.
    auto op = performSettingsCommand("touch_gesture_default", nullptr, [=](const std::string& id) {
        deviceManager()->router().sendTouchGestureDefaultBehaviorEnabled(id, gesture, enabled);
    });
    co_return co_await std::move(op);
}

awaitable<SettingsAckEvent> VorlenBluetoothSDK::setGalleryModeEnabledImpl(bool enabled)
{
    auto op = performSettingsCommand(
        "gallery_mode", [=](const SettingsAckEvent&) { storeSet("gallery_mode", enabled); },
        [=](const std::string& id) { deviceManager()->router().sendGalleryMode(id, enabled); });
    co_return co_await std::move(op);
}

awaitable<SettingsAckEvent> VorlenBluetoothSDK::setPhotoCaptureDefaultsImpl(PhotoCaptureDefaults settings)
{
    // Captures the settings by value, because a given-up request keeps this function after the
    // coroutine has ended; a reference would then dangle.
    auto updateStore = [settings](const SettingsAckEvent&) {
        auto& store = DeviceStore::shared();
        // The reset comes before the single values, so a request with both a reset and mfnr set to
        // true clears the tuning keys and then stores mfnr again. An absent flag counts as no
        // reset. The photo size is not among the cleared keys and survives.
        if (settings.resetCaptureTuning.value_or(false)) {
            static constexpr std::array<std::string_view, 11> tuningKeys{"button_photo_zsl_mfnr",
                                                                         "button_photo_mfnr",
                                                                         "button_photo_zsl",
                                                                         "button_photo_noise_reduction",
                                                                         "button_photo_edge_enhancement",
                                                                         "button_photo_isp_digital_gain",
                                                                         "button_photo_isp_analog_gain",
                                                                         "button_photo_ae_exposure_divisor",
                                                                         "button_photo_iso_cap",
                                                                         "button_photo_compress",
                                                                         "button_photo_sound"};
            for (auto key : tuningKeys)
                store.remove(bluetooth, key);
        }
        // From here on, a field left empty keeps whatever the store holds, so a request can change
        // one default without knowing the others.
        if (settings.size)
            storeSet("button_photo_size", std::string(rawValue(*settings.size)));
        if (settings.mfnr)
            storeSet("button_photo_mfnr", *settings.mfnr);
        if (settings.zsl)
            storeSet("button_photo_zsl", *settings.zsl);
        if (settings.noiseReduction)
            storeSet("button_photo_noise_reduction", *settings.noiseReduction);
        if (settings.edgeEnhancement)
            storeSet("button_photo_edge_enhancement", *settings.edgeEnhancement);
        if (settings.ispDigitalGain)
            storeSet("button_photo_isp_digital_gain", *settings.ispDigitalGain);
        if (settings.ispAnalogGain)
            storeSet("button_photo_isp_analog_gain", *settings.ispAnalogGain);
        if (settings.aeExposureDivisor)
            storeSet("button_photo_ae_exposure_divisor", *settings.aeExposureDivisor);
        if (settings.isoCap)
            storeSet("button_photo_iso_cap", *settings.isoCap);
        if (settings.compress)
            storeSet("button_photo_compress", std::string(rawValue(*settings.compress)));
        if (settings.sound)
            storeSet("button_photo_sound", *settings.sound);
    };
    auto op = performSettingsCommand("button_photo", updateStore, [settings](const std::string& id) {
        deviceManager()->router().sendButtonPhotoSettings(id, settings);
    });
    co_return co_await std::move(op);
}

awaitable<SettingsAckEvent> VorlenBluetoothSDK::setVideoRecordingDefaultsImpl(VideoRecordingDefaults defaults)
{
    // The values are stored twice, as one object and as three separate keys. For 1920 by 1080 at
    // 30, button_video_settings holds all three and button_video_width holds 1920; both forms must
    // change together or readers of the store would disagree.
    auto updateStore = [defaults](const SettingsAckEvent&) {
        storeSet("button_video_settings",
                 nlohmann::json{{"width", defaults.width}, {"height", defaults.height}, {"fps", defaults.fps}});
        storeSet("button_video_width", defaults.width);
        storeSet("button_video_height", defaults.height);
        storeSet("button_video_fps", defaults.fps);
    };
    auto op = performSettingsCommand("button_video_recording", updateStore, [defaults](const std::string& id) {
        deviceManager()->router().sendButtonVideoRecordingSettings(id, defaults.width, defaults.height, defaults.fps);
    });
    co_return co_await std::move(op);
}

// The same minutes value is captured by both functions, so the store receives what was sent, not a
// value read back from the acknowledgement.
awaitable<SettingsAckEvent> VorlenBluetoothSDK::setMaxVideoRecordingDurationImpl(std::int64_t minutes)
{
    auto op = performSettingsCommand(
        "button_max_recording_time",
        [minutes](const SettingsAckEvent&) { storeSet("button_max_recording_time", minutes); },
        [minutes](const std::string& id) { deviceManager()->router().sendButtonMaxRecordingTime(id, minutes); });
    co_return co_await std::move(op);
}

awaitable<CameraFovResult> VorlenBluetoothSDK::setCameraFovImpl(CameraFov fov)
{
    // Stored from the acknowledgement, a late one included.
    auto updateStore = [fov](const SettingsAckEvent& ack) {
        // Built from the acknowledgement with the requested view passed along, by the same call
        // that makes the caller's result, so the store and the caller see the same field of view
        // and position.
        const auto result = CameraFovResult::fromAck(ack, fov);
        storeSet("camera_fov", nlohmann::json{{"fov", result.fov}, {"roi_position", rawValue(result.roiPosition)}});
    };
    auto op = performSettingsCommand("camera_fov", updateStore, [fov](const std::string& id) {
        deviceManager()->router().sendCameraFovSetting(id, fov.fov(), rawValue(fov.roiPosition()));
    });
    auto ack = co_await std::move(op);
    co_return CameraFovResult::fromAck(ack, fov);
}

awaitable<CameraFovResult> VorlenBluetoothSDK::setCameraFovOverrideImpl(std::string leaseId, CameraFov fov,
                                                                        std::int64_t ttlMs)
{
    // An override is not written to the store, so camera_fov there keeps the value from the last
    // acknowledged setCameraFovImpl. The lease id sent here is the one
    // releaseCameraFovOverrideImpl has to pass to end it.
    auto op = performSettingsCommand("camera_fov_override", nullptr, [=](const std::string& id) {
        deviceManager()->router().sendCameraFovOverride(id, leaseId, fov.fov(), rawValue(fov.roiPosition()), ttlMs);
    });
    auto ack = co_await std::move(op);
    co_return CameraFovResult::fromAck(ack, fov);
}

awaitable<SettingsAckEvent> VorlenBluetoothSDK::releaseCameraFovOverrideImpl(std::string leaseId)
{
    // Uses the same setting name as the override itself, so a failure without a code is reported
    // as "camera_fov_override_failed" for both.
    auto op = performSettingsCommand("camera_fov_override", nullptr, [leaseId](const std::string& id) {
        deviceManager()->router().releaseCameraFovOverride(id, leaseId);
    });
    co_return co_await std::move(op);
}

awaitable<SettingsAckEvent> VorlenBluetoothSDK::setCameraTuningConfigImpl(bool anrOn, bool gainOn)
{
    auto op = performSettingsCommand("camera_tuning", nullptr, [=](const std::string& id) {
        deviceManager()->router().sendCameraTuningConfig(id, anrOn, gainOn);
    });
    co_return co_await std::move(op);
}

awaitable<void> VorlenBluetoothSDK::setVoiceActivityDetectionEnabledImpl(bool enabled)
{
    // No request id and no acknowledgement here: the value is applied to the store and the
    // coroutine finishes without suspending. The same holds for the two switches below.
    DeviceStore::shared().apply(bluetooth, "voice_activity_detection_enabled", enabled);
    co_return;
}

awaitable<void> VorlenBluetoothSDK::setLoudnessGateEnabledImpl(bool enabled)
{
    DeviceStore::shared().apply(bluetooth, "loudness_gate_enabled", enabled);
    co_return;
}

awaitable<void> VorlenBluetoothSDK::setAutoPowerOffEnabledImpl(bool enabled)
{
    DeviceStore::shared().apply(bluetooth, "auto_power_off_enabled", enabled);
    co_return;
}

// Returns at once, as this command carries no request id to match an answer to. The result repeats
// the requested values with "legacy" in its first field and the current wall time, so it shows
// what was asked for, not what the glasses confirmed. The store is not touched here.
CameraFovResult VorlenBluetoothSDK::setLegacyCameraFov(const CameraFov& fov)
{
    return onMain([&] {
        deviceManager()->router().sendLegacyCameraFovSetting(fov.fov(), rawValue(fov.roiPosition()));
        return CameraFovResult{"legacy", fov.fov(), fov.roiPosition(), Clock::wallMillis()};
    });
}

void VorlenBluetoothSDK::restoreLegacyCameraFov()
{
    onMain([] { deviceManager()->router().restoreLegacyCameraFovSetting(); });
}

} // namespace vorlen
