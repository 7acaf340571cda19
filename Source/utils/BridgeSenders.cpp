// The named senders of Bridge: those of the kit's HostEvents.
#include "vorlen/utils/Bridge.hpp"

#include "vorlen/utils/HostEvents.hpp"

namespace vorlen {

// Passes the three numbers on as given: this layer neither derives the percentage from the byte
// counts nor checks that they agree.
void Bridge::sendExtractionProgress(std::int64_t percentage, std::int64_t bytesRead, std::int64_t totalBytes)
{
    HostEvents::kit().sendExtractionProgress(percentage, bytesRead, totalBytes);
}

// DeviceStore calls this when a boolean is applied to "headUp" in "glasses", after the manager has
// been asked to send its current state.
void Bridge::sendHeadUp(bool up)
{
    HostEvents::kit().sendHeadUp(up);
}

// Without a code the optional stays empty and is handed on empty; no default code is filled in
// here.
void Bridge::sendPairFailureEvent(std::string_view error, std::optional<std::string> code)
{
    HostEvents::kit().sendPairFailureEvent(error, std::move(code));
}

void Bridge::sendPairingInfo(const PairingInfo& info)
{
    HostEvents::kit().sendPairingInfo(info);
}

// Taking the bytes by value lets a caller move its buffer in; the move below then hands over that
// same buffer without another copy in this layer.
void Bridge::sendMicPcm(Bytes pcm)
{
    HostEvents::kit().sendMicPcm(std::move(pcm));
}

void Bridge::sendMicLc3(Bytes lc3)
{
    HostEvents::kit().sendMicLc3(std::move(lc3));
}

void Bridge::sendMicHealth(const MicHealth& health, std::string_view reason)
{
    HostEvents::kit().sendMicHealth(health, reason);
}

// DeviceStore uses this for "default_wearable", passing the stored JSON value itself, so the value
// keeps its JSON type on the way.
void Bridge::saveSetting(std::string_view key, nlohmann::json value)
{
    HostEvents::kit().saveSetting(key, std::move(value));
}

void Bridge::sendVoiceActivityDetectionStatus(bool enabled)
{
    HostEvents::kit().sendVoiceActivityDetectionStatus(enabled);
}

void Bridge::sendSpeakingStatus(bool speaking)
{
    HostEvents::kit().sendSpeakingStatus(speaking);
}

// The level is not clamped here. The store seeds its battery levels with -1, and such a value
// would pass through unchanged.
void Bridge::sendBatteryStatus(std::int64_t level, bool charging)
{
    HostEvents::kit().sendBatteryStatus(level, charging);
}

// Only builds and returns the body, through a static function of HostEvents; unlike sendMicPcm it
// does not go through kit().
nlohmann::json Bridge::micPcmEventBody(Bytes pcm)
{
    return HostEvents::micPcmEventBody(std::move(pcm));
}

nlohmann::json Bridge::micLc3EventBody(Bytes lc3)
{
    return HostEvents::micLc3EventBody(std::move(lc3));
}

// All three arguments are taken by value and moved on, so a caller that still needs its strings
// must pass copies.
void Bridge::sendDiscoveredDevice(std::string model, std::string name, DiscoveredDeviceDetails details)
{
    HostEvents::kit().sendDiscoveredDevice(std::move(model), std::move(name), std::move(details));
}

// Forwards to the two-argument overload of HostEvents instead of making up empty details here, so
// what missing details mean is decided in one place.
void Bridge::sendDiscoveredDevice(std::string model, std::string name)
{
    HostEvents::kit().sendDiscoveredDevice(std::move(model), std::move(name));
}

// Takes the same model and name pair as sendDiscoveredDevice.
void Bridge::removeDiscoveredDevice(std::string model, std::string name)
{
    HostEvents::kit().removeDiscoveredDevice(std::move(model), std::move(name));
}

// Static pass-through that works on the lists it is given and returns the merged one; both inputs
// are const, so the caller has to store the result itself.
nlohmann::json Bridge::mergeStableSearchResults(const nlohmann::json& list, const nlohmann::json& newResult,
                                                std::string_view fallbackModel)
{
    return HostEvents::mergeStableSearchResults(list, newResult, fallbackModel);
}

// The result is optional, so a caller has to handle an entry that yields no key.
std::optional<std::string> Bridge::searchResultKey(const nlohmann::json& entry, std::string_view fallbackModel)
{
    return HostEvents::searchResultKey(entry, fallbackModel);
}

void Bridge::sendButtonPress(std::string_view buttonId, std::string_view pressType)
{
    HostEvents::kit().sendButtonPress(buttonId, pressType);
}

// An absent source stays distinct from source 0, because the optional is forwarded as it is.
void Bridge::sendTouchEvent(std::string_view deviceModel, std::string_view gestureName, std::int64_t timestamp,
                            std::optional<std::int32_t> source)
{
    HostEvents::kit().sendTouchEvent(deviceModel, gestureName, timestamp, source);
}

void Bridge::sendAccelEvent(float x, float y, float z, std::int64_t timestamp)
{
    HostEvents::kit().sendAccelEvent(x, y, z, timestamp);
}

void Bridge::sendSwipeVolumeStatus(bool enabled, std::int64_t timestamp)
{
    HostEvents::kit().sendSwipeVolumeStatus(enabled, timestamp);
}

// Three integers of the same type follow each other, so swapped arguments still compile; keep the
// order type, value, timestamp.
void Bridge::sendSwitchStatus(std::int64_t switchType, std::int64_t value, std::int64_t timestamp)
{
    HostEvents::kit().sendSwitchStatus(switchType, value, timestamp);
}

void Bridge::sendMicTuningState(nlohmann::json state)
{
    HostEvents::kit().sendMicTuningState(std::move(state));
}

void Bridge::sendWearState(const WearState& state)
{
    HostEvents::kit().sendWearState(state);
}

void Bridge::sendWearTuningState(nlohmann::json state)
{
    HostEvents::kit().sendWearTuningState(std::move(state));
}

void Bridge::sendMicRms(std::int64_t rms, bool gateOpen, bool speakerElevated, std::int64_t generation)
{
    HostEvents::kit().sendMicRms(rms, gateOpen, speakerElevated, generation);
}

// The error is independent of the success flag here: neither a failure without a text nor a
// success with one is rejected by this layer.
void Bridge::sendRgbLedControlResponse(std::string_view requestId, bool success, std::optional<std::string> error)
{
    HostEvents::kit().sendRgbLedControlResponse(requestId, success, std::move(error));
}

void Bridge::sendSettingsAck(nlohmann::json values)
{
    HostEvents::kit().sendSettingsAck(std::move(values));
}

void Bridge::sendVideoRecordingStatus(nlohmann::json values)
{
    HostEvents::kit().sendVideoRecordingStatus(std::move(values));
}

// The type travels beside the values rather than inside them; this layer does not merge the two.
void Bridge::sendMediaUploadEvent(std::string_view type, nlohmann::json values)
{
    HostEvents::kit().sendMediaUploadEvent(type, std::move(values));
}

void Bridge::sendMiniappSelected(std::string_view packageName)
{
    HostEvents::kit().sendMiniappSelected(packageName);
}

void Bridge::sendLocalTranscription(nlohmann::json transcription)
{
    HostEvents::kit().sendLocalTranscription(std::move(transcription));
}

void Bridge::sendserialNumber(std::string_view serialNumber, std::string_view style, std::string_view color)
{
    HostEvents::kit().sendserialNumber(serialNumber, style, color);
}

// The text is only borrowed, so the caller's buffer must stay valid at least until this call
// returns.
void Bridge::sendWSText(std::string_view text)
{
    HostEvents::kit().sendWSText(text);
}

// A span does not own its bytes, unlike the Bytes of the microphone senders, so the caller keeps
// the buffer alive for the call.
void Bridge::sendWSBinary(std::span<const std::uint8_t> bytes)
{
    HostEvents::kit().sendWSBinary(bytes);
}

// The reply is taken by const reference and left unchanged; a caller that names no chunk gets
// "version_info".
void Bridge::sendVersionInfo(const nlohmann::json& reply, std::string_view responseChunk)
{
    HostEvents::kit().sendVersionInfo(reply, responseChunk);
}

void Bridge::sendPhotoError(std::string_view requestId, std::string_view errorCode, std::string_view errorMessage)
{
    HostEvents::kit().sendPhotoError(requestId, errorCode, errorMessage);
}

void Bridge::sendPhotoResponse(nlohmann::json values)
{
    HostEvents::kit().sendPhotoResponse(std::move(values));
}

void Bridge::sendPhotoStatus(nlohmann::json values)
{
    HostEvents::kit().sendPhotoStatus(std::move(values));
}

void Bridge::sendCameraStatus(nlohmann::json values)
{
    HostEvents::kit().sendCameraStatus(std::move(values));
}

void Bridge::sendMtkUpdateComplete(std::string_view message, std::int64_t timestamp)
{
    HostEvents::kit().sendMtkUpdateComplete(message, timestamp);
}

void Bridge::sendOtaStartAck()
{
    HostEvents::kit().sendOtaStartAck();
}

void Bridge::sendOtaStatus(const OtaStatus& status)
{
    HostEvents::kit().sendOtaStatus(status);
}

// Each of the three texts can be absent on its own, and absent differs from an empty string; they
// are moved on without turning one into the other.
void Bridge::sendWifiStatusChange(bool connected, std::optional<std::string> ssid, std::optional<std::string> localIp,
                                  std::optional<std::string> error)
{
    HostEvents::kit().sendWifiStatusChange(connected, std::move(ssid), std::move(localIp), std::move(error));
}

// The two optional booleans have three states, and nullopt must not be folded into false. Several
// neighbouring parameters are string views, so swapping, say, sid and ssid compiles without a
// warning.
void Bridge::sendWifiForgetResult(std::string_view requestId, std::string_view sid, std::string_view ssid,
                                  std::int64_t protocolVersion, std::string_view outcome,
                                  std::optional<bool> legacyDispatched, std::optional<bool> connected,
                                  std::string_view currentSsid, std::string_view localIp,
                                  std::optional<std::string> error)
{
    HostEvents::kit().sendWifiForgetResult(requestId, sid, ssid, protocolVersion, outcome, legacyDispatched, connected,
                                           currentSsid, localIp, std::move(error));
}

// The networks are passed by const reference and the caller keeps its vector; only the error text
// is moved on.
void Bridge::sendSavedWifiNetworks(std::string_view requestId, std::string_view sid, std::int64_t protocolVersion,
                                   std::string_view outcome, const std::vector<std::string>& networks,
                                   std::optional<std::string> error)
{
    HostEvents::kit().sendSavedWifiNetworks(requestId, sid, protocolVersion, outcome, networks, std::move(error));
}

// Call this before the first batch of the scan is passed to updateWifiScanResults: the claim is
// stored on return, while a batch is merged only after a post, so the merge finds the claim in
// place.
void Bridge::claimWifiScanResults(std::string_view scanId)
{
    HostEvents::kit().claimWifiScanResults(scanId);
}

// Returning does not mean the batch is merged, so reading the store right after this call can
// still show the earlier list. A batch without a scanId is forwarded as such.
void Bridge::updateWifiScanResults(nlohmann::json networks, bool scanComplete, std::optional<std::string> scanId)
{
    HostEvents::kit().updateWifiScanResults(std::move(networks), scanComplete, std::move(scanId));
}

} // namespace vorlen
