// The glasses-ready sequence: what the phone pushes to freshly booted glasses, in a fixed order, before the
// readiness decision; and the account data that follows once the session is ready.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/audio/PhoneAudioMonitor.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

namespace vorlen::live {

namespace {

std::string storedText(DeviceStore& store, const char* key)
{
    const auto value = store.get("bluetooth", key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

} // namespace

void VorlenLive::handleGlassesReady()
{
    const auto& p = link_.connectedPeripheral();
    pairFlow("glasses_ready", "id=" + (p ? p->identifier().canonical() : std::string("-")) +
                                  " name=" + (p && p->name() ? *p->name() : std::string("-")) +
                                  " gatt=" + (link_.txCharacteristic() ? "true" : "false"));
    Bridge::log("LIVE: 🎉 Received glasses_ready message - SOC is booted and ready!");
    stopReadinessCheckLoop();
    advertiseFilePayloadCapabilityToBes();
    openL2capFileChannel();
    sendBleMtuConfig();
    clearCachedVersionInfo();
    requestBatteryStatus();
    requestWifiStatus();
    network_.requestHotspotStatus();
    requestVersionInfo();
    // The access token and the e-mail wait for the readiness decision: glasses that never confirm the pairing
    // must not hold them. markFullyBooted() sends them.
    resumePersistedBesUploads();
    sendUserSettings();
    sendRgbLedControlAuthority(true);
    setTouchEventReporting(true);
    setSwipeVolumeControl(false);
    startHeartbeat();
    restoreMicAfterReconnect();
    applyReadinessAtGlassesReady();
}

void VorlenLive::sendCoreTokenToAsgClient()
{
    Bridge::log("Preparing to send coreToken to ASG client");
    const auto token = storedText(host_->store(), "core_token");
    if (token.empty()) {
        Bridge::log("LIVE: No coreToken available to send to ASG client");
        return;
    }
    sendJson({{"type", "auth_token"}, {"coreToken", token}, {"timestamp", Clock::wallMillis()}}, false, true);
}

void VorlenLive::sendStoredUserEmailToAsgClient()
{
    const auto email = storedText(host_->store(), "auth_email");
    if (email.empty()) {
        Bridge::log("LIVE: No stored user email to send to ASG client");
        return;
    }
    Bridge::log("LIVE: Sending stored user email to ASG client");
    sendUserEmailToGlasses(email);
}

void VorlenLive::sendUserSettings()
{
    Bridge::log("Sending user settings to glasses");
    sendButtonVideoRecordingSettings();
    const auto minutes = host_->store().get("bluetooth", "button_max_recording_time");
    // An empty request id sends the form without one.
    sendButtonMaxRecordingTime("", minutes ? intValue(*minutes).value_or(10) : 10);
    sendButtonPhotoSettings();
    sendCameraFovSetting();
    sendGalleryMode();
    sendVoiceActivityDetectionSetting();
    sendLoudnessGateSetting();
    sendAutoPowerOffSetting();
    sendMicTuningSetting();
}

void VorlenLive::restoreMicAfterReconnect()
{
    if (!micIntentEnabled_)
        return;
    if (BLOCK_AUDIO_DUPLEX && host_->audioMonitor()->isPlaying()) {
        micSuspendedForAudio_ = true;
        Bridge::log("LIVE: 🎤 Restoring mic intent after reconnect, but phone audio is playing - suspending");
        return;
    }
    micSuspendedForAudio_ = false;
    Bridge::log("LIVE: 🎤 Restoring mic state after reconnect");
    startMicBeat();
}

} // namespace vorlen::live
