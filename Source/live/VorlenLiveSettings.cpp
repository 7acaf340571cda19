// Settings the camera glasses keep: video recording on request, the capture button, the field of view and the
// camera tuning as JSON messages; the BES chip's switches, microphone tuning and wear detection as chip commands.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/live/wire/VorlenLiveMessageFields.hpp"
#include "vorlen/types/CameraFov.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/types/PhotoSize.hpp"
#include "vorlen/types/UnicodeText.hpp"
#include "vorlen/utils/BluetoothSdkDefaults.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <string>

namespace vorlen::live {

using nlohmann::json;
namespace F = MessageFields;

namespace {

// Gives log lines their wording for a switch; the JSON messages carry the real booleans instead,
// and the chip commands carry 1 or 0.
const char* flag(bool b)
{
    return b ? "true" : "false";
}

// Every setting read in this part comes through here, from the store's "bluetooth" category; a
// missing key gives nullopt, and the typed readers below narrow the JSON that is found.
std::optional<json> stored(DeviceStore& store, const char* key)
{
    return store.get("bluetooth", key);
}

// No conversion takes place: a stored 1 or "true" is not a JSON boolean and counts as missing, so
// callers fall back to their default or leave the field out.
std::optional<bool> storedBool(DeviceStore& store, const char* key)
{
    const auto value = stored(store, key);
    return value && value->is_boolean() ? std::optional<bool>(value->get<bool>()) : std::nullopt;
}

// An empty string is still returned as a value, so callers for whom empty means "not set" have to
// test for it themselves.
std::optional<std::string> storedSetting(DeviceStore& store, const char* key)
{
    const auto value = stored(store, key);
    return value && value->is_string() ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
}

// What passes for an integer is left to intValue here, whereas integerEntry insists that the JSON
// entry itself is of an integer type.
std::optional<std::int64_t> storedInt(DeviceStore& store, const char* key)
{
    const auto value = stored(store, key);
    return value ? intValue(*value) : std::nullopt;
}

// An entry that is an integer itself and fits 64 bits; anything else counts as missing.
std::optional<std::int64_t> integerEntry(const json& dictionary, std::string_view key)
{
    const auto* value = F::find(dictionary, key);
    return value && value->is_number_integer() ? F::asInt64(value) : std::nullopt;
}

// A stored dictionary, or the given default when the key is missing or holds something else.
json storedDictionary(DeviceStore& store, const char* key, json fallback)
{
    auto value = stored(store, key);
    // Both branches move: the value is this function's own copy and the fallback was taken by
    // value, so neither is needed again.
    return value && value->is_object() ? std::move(*value) : std::move(fallback);
}

// An empty id means the same as none: pushes of stored settings carry no request, so their message
// leaves the "request_id" field out rather than sending it blank.
void addRequestId(json& message, const std::optional<std::string>& requestId)
{
    if (requestId && !requestId->empty())
        message["request_id"] = *requestId;
}

// A tuning value as the chip takes it: whole, any fraction cut off; values beyond 64 bits stop at its ends.
std::optional<std::int64_t> wholeNumber(const json& value)
{
    if (!value.is_number())
        return std::nullopt;
    if (const auto n = intValue(value))
        return n;
    // Only a floating-point value gets the saturating cut, so 2.7 becomes 2; a number of another
    // type that intValue turned down yields nothing and its field is left out.
    return value.is_number_float() ? F::saturatingTruncate(value.get<double>()) : std::nullopt;
}

// The log lines sendSwitchSetting needs for one switch, gathered so that a single send path serves
// them all. The sending line is an owned string because it is built from the value; the others
// point at literals, which outlive the struct.
struct SwitchTexts {
    std::string sending;
    const char* notReady;
    const char* errorEncoding;
    const char* failedToSend;
};

// Picks the wording by switch type. Two types have their own case and any other falls to the auto
// power-off texts, so a new switch needs a case here or its log lines will speak of auto
// power-off.
SwitchTexts switchTexts(std::int64_t switchType, bool enabled)
{
    const std::string value = flag(enabled);
    switch (switchType) {
    case VorlenLive::voiceActivityDetectionSwitchType:
        return {"LIVE: 🎤 Sending Voice Activity Detection setting to glasses: " + value,
                "Cannot send Voice Activity Detection setting - BLE write path not ready",
                "LIVE: Error encoding Voice Activity Detection payload: ",
                "LIVE: Failed to send Voice Activity Detection setting command"};
    case VorlenLive::loudnessGateSwitchType:
        return {"LIVE: 🎚️ Sending loudness/Barrier gate setting to glasses: " + value,
                "Cannot send loudness gate setting - BLE write path not ready",
                "LIVE: Error encoding loudness gate payload: ", "LIVE: Failed to send loudness gate setting command"};
    default:
        return {"LIVE: 🔋 Sending auto power-off setting to glasses: enabled=" + value +
                    " (cs_swit type=" + std::to_string(switchType) + ")",
                "LIVE: Cannot send auto power-off setting - BLE write path not ready",
                "LIVE: Error encoding auto power-off payload: ", "LIVE: Failed to send auto power-off setting command"};
    }
}

} // namespace

// Gate for the settings sent as JSON messages. The caller passes its own refusal text, which is
// logged only when the answer is false; a caller that gets false must return without sending. The
// chip commands further down test the write path alone instead.
bool VorlenLive::isConnectedForSettings(const char* notConnectedLine) const
{
    // The ready sequence pushes the stored settings before the state becomes "CONNECTED"; glasses that answered
    // "glasses_ready" on this link take them.
    if (link_.connectionState() == ConnTypes::CONNECTED || (readinessCompletedThisBleSession_ && bleWritePathReady()))
        return true;
    Bridge::log(notConnectedLine);
    return false;
}

// ---- video recording

void VorlenLive::startVideoRecording(const std::string& requestId, bool save, bool sound)
{
    // Zero stands for "not given" in the long overload, so this form leaves size, frame rate and
    // time limit out of the message.
    startVideoRecording(requestId, save, sound, 0, 0, 0, 0);
}

void VorlenLive::startVideoRecording(const std::string& requestId, bool save, bool sound, std::int64_t width,
                                     std::int64_t height, std::int64_t fps, std::int64_t maxRecordingTimeMinutes)
{
    // Logged before the connection check, as in most senders here, so the line shows that a
    // request was made and not that a message went out.
    Bridge::log("Starting video recording on glasses: requestId=" + requestId + ", save=" + flag(save) +
                ", sound=" + flag(sound) + ", resolution=" + std::to_string(width) + "x" + std::to_string(height) +
                "@" + std::to_string(fps) + "fps, maxRecordingTimeMinutes=" + std::to_string(maxRecordingTimeMinutes));
    if (!isConnectedForSettings("Cannot start video recording - not connected"))
        return;
    // The recording messages name their id "requestId" and always include it, unlike the settings
    // messages, which use "request_id" through addRequestId and drop it when empty.
    json message = {{"type", "start_video_recording"}, {"requestId", requestId}, {"save", save}, {"sound", sound}};
    if (maxRecordingTimeMinutes > 0)
        message["maxRecordingTimeMinutes"] = maxRecordingTimeMinutes;
    // Collects only the positive values, each on its own. For 1920, 1080 and 0 fps the result
    // holds width and height without fps; with all three at zero or below it stays empty and the
    // message gets no "settings" field at all.
    json settings = json::object();
    if (width > 0)
        settings["width"] = width;
    if (height > 0)
        settings["height"] = height;
    if (fps > 0)
        settings["fps"] = fps;
    if (!settings.empty())
        message["settings"] = std::move(settings);
    sendJson(message, true, true);
}

void VorlenLive::queryVideoRecordingStatus(const std::string& requestId)
{
    if (!isConnectedForSettings("Cannot query video recording status - not connected"))
        return;
    sendJson({{"type", "get_video_recording_status"}, {"requestId", requestId}}, true, true);
}

void VorlenLive::stopVideoRecording(const std::string& requestId)
{
    stopVideoRecording(requestId, std::nullopt, std::nullopt);
}

void VorlenLive::stopVideoRecording(const std::string& requestId, const std::optional<std::string>& webhookUrl,
                                    const std::optional<std::string>& authToken)
{
    // The token never reaches a log line.
    Bridge::log("Stopping video recording on glasses: requestId=" + requestId +
                ", webhook=" + (webhookUrl && !webhookUrl->empty() ? "set" : "none"));
    if (!isConnectedForSettings("Cannot stop video recording - not connected"))
        return;
    json message = {{"type", "stop_video_recording"}, {"requestId", requestId}};
    // The trimming serves the test only: a URL made of blanks counts as none, while one that is
    // kept goes out exactly as given.
    if (webhookUrl && !unicode::trimmed(*webhookUrl).empty())
        message["webhookUrl"] = *webhookUrl;
    if (authToken && !authToken->empty())
        message["authToken"] = *authToken;
    sendJson(message, true, true);
}

// ---- capture button

void VorlenLive::sendButtonPhotoSettings()
{
    PhotoCaptureDefaults settings;
    // One combined key that stands in for both mfnr and zsl where their own keys are missing. With
    // the combined key true, mfnr stored as false and zsl not stored, the result is mfnr=false and
    // zsl=true.
    const auto zslMfnr = storedBool(host_->store(), "button_photo_zsl_mfnr");
    if (const auto size = storedSetting(host_->store(), "button_photo_size"); size && !size->empty())
        settings.size = photoSizeFromNormalizedRawValue(*size);
    settings.mfnr = storedBool(host_->store(), "button_photo_mfnr");
    // Tests whether a value is present, not whether it is true, so an explicitly stored false is
    // kept and not overridden by the combined key.
    if (!settings.mfnr)
        settings.mfnr = zslMfnr;
    settings.zsl = storedBool(host_->store(), "button_photo_zsl");
    if (!settings.zsl)
        settings.zsl = zslMfnr;
    settings.noiseReduction = storedBool(host_->store(), "button_photo_noise_reduction");
    settings.edgeEnhancement = storedBool(host_->store(), "button_photo_edge_enhancement");
    settings.ispDigitalGain = storedInt(host_->store(), "button_photo_isp_digital_gain");
    settings.ispAnalogGain = storedSetting(host_->store(), "button_photo_isp_analog_gain");
    settings.aeExposureDivisor = storedInt(host_->store(), "button_photo_ae_exposure_divisor");
    settings.isoCap = storedInt(host_->store(), "button_photo_iso_cap");
    if (const auto compress = storedSetting(host_->store(), "button_photo_compress")) {
        settings.compress = photoCompressionFromRawValue(*compress);
        // A compression name that is not recognised stops the whole push, so none of the other
        // photo settings go out either. A missing key is no error and just leaves the field unset.
        if (!settings.compress) {
            Bridge::log("LIVE: Invalid stored photo compression: " + *compress);
            return;
        }
    }
    settings.sound = storedBool(host_->store(), "button_photo_sound");
    // With false the message carries no "resetCaptureTuning" field, so pushing the stored values
    // does not ask for a reset.
    settings.resetCaptureTuning = false;
    sendButtonPhotoSettings(std::string(), settings);
}

// Sends a partial update: unset fields are left out of the message instead of being filled with
// defaults. The summary for the log is put together first and shows the values as given, before
// the filters that apply to the message.
void VorlenLive::sendButtonPhotoSettings(const std::string& requestId, const PhotoCaptureDefaults& settings)
{
    std::string summary = "size=" + (settings.size ? std::string(rawValue(*settings.size)) : std::string("unchanged"));
    // Appends to the summary by reference, so the order of the calls below is the order in the log
    // line; size comes first without a leading comma.
    const auto show = [&](const char* name, const std::string& value) {
        summary += std::string(", ") + name + "=" + value;
    };
    if (settings.mfnr)
        show("mfnr", flag(*settings.mfnr));
    if (settings.zsl)
        show("zsl", flag(*settings.zsl));
    if (settings.noiseReduction)
        show("noiseReduction", flag(*settings.noiseReduction));
    if (settings.edgeEnhancement)
        show("edgeEnhancement", flag(*settings.edgeEnhancement));
    if (settings.ispDigitalGain)
        show("ispDigitalGain", std::to_string(*settings.ispDigitalGain));
    if (settings.ispAnalogGain)
        show("ispAnalogGain", *settings.ispAnalogGain);
    if (settings.aeExposureDivisor)
        show("aeExposureDivisor", std::to_string(*settings.aeExposureDivisor));
    if (settings.isoCap)
        show("isoCap", std::to_string(*settings.isoCap));
    if (settings.compress)
        show("compress", std::string(rawValue(*settings.compress)));
    if (settings.sound)
        show("sound", flag(*settings.sound));
    Bridge::log("Sending button photo setting: " + summary);
    if (!isConnectedForSettings("Cannot send button photo settings - not connected"))
        return;
    json message = {{"type", "button_photo_setting"}};
    if (settings.size)
        message["size"] = rawValue(*settings.size);
    addRequestId(message, requestId);
    if (settings.mfnr)
        message["mfnr"] = *settings.mfnr;
    if (settings.zsl)
        message["zsl"] = *settings.zsl;
    if (settings.noiseReduction)
        message["noiseReduction"] = *settings.noiseReduction;
    if (settings.edgeEnhancement)
        message["edgeEnhancement"] = *settings.edgeEnhancement;
    if (settings.ispDigitalGain)
        message["ispDigitalGain"] = *settings.ispDigitalGain;
    // Some values are logged but not sent: an empty analog gain, an exposure divisor of 1 or less
    // and an ISO cap of 0 or less. An isoCap of 0, for example, shows as "isoCap=0" in the summary
    // while the message has no such field.
    if (settings.ispAnalogGain && !settings.ispAnalogGain->empty())
        message["ispAnalogGain"] = *settings.ispAnalogGain;
    if (settings.aeExposureDivisor && *settings.aeExposureDivisor > 1)
        message["aeExposureDivisor"] = *settings.aeExposureDivisor;
    if (settings.isoCap && *settings.isoCap > 0)
        message["isoCap"] = *settings.isoCap;
    if (settings.compress)
        message["compress"] = rawValue(*settings.compress);
    if (settings.sound)
        message["sound"] = *settings.sound;
    // Sent only when explicitly true; unset and false both leave the field out.
    if (settings.resetCaptureTuning.value_or(false))
        message["resetCaptureTuning"] = true;
    sendJson(message, true, true);
}

void VorlenLive::sendButtonVideoRecordingSettings()
{
    // The default here covers a missing or non-object setting as a whole; the lambda below covers
    // single entries inside a stored object.
    const auto video =
        storedDictionary(host_->store(), "button_video_settings", {{"width", 1280}, {"height", 720}, {"fps", 30}});
    // Replaces an entry that is missing, not an integer, zero or negative with its own fallback,
    // each independently. A stored {"width": 1920, "height": 0} gives 1920x720 at 30 fps.
    const auto dimension = [&](const char* key, std::int64_t fallback) {
        const auto value = integerEntry(video, key).value_or(fallback);
        return value > 0 ? value : fallback;
    };
    sendButtonVideoRecordingSettings(std::string(), dimension("width", 1280), dimension("height", 720),
                                     dimension("fps", 30));
}

// The three values always go out together under "params", exactly as passed; the defaults are
// applied by the overload that reads the store.
void VorlenLive::sendButtonVideoRecordingSettings(const std::string& requestId, std::int64_t width, std::int64_t height,
                                                  std::int64_t fps)
{
    Bridge::log("Sending button video recording settings: " + std::to_string(width) + "x" + std::to_string(height) +
                "@" + std::to_string(fps) + "fps");
    if (!isConnectedForSettings("Cannot send button video recording settings - not connected"))
        return;
    json message = {{"type", "button_video_recording_setting"},
                    {"params", {{"width", width}, {"height", height}, {"fps", fps}}}};
    addRequestId(message, requestId);
    sendJson(message, true, true);
}

void VorlenLive::sendButtonMaxRecordingTime()
{
    // Ten minutes apply when the store has no integer for the key. The three overloads chain down
    // to the last one, and the two without a request id pass an empty one, which keeps
    // "request_id" out of the message.
    sendButtonMaxRecordingTime(storedInt(host_->store(), "button_max_recording_time").value_or(10));
}

void VorlenLive::sendButtonMaxRecordingTime(std::int64_t minutes)
{
    sendButtonMaxRecordingTime(std::string(), minutes);
}

void VorlenLive::sendButtonMaxRecordingTime(const std::string& requestId, std::int64_t minutes)
{
    Bridge::log("Sending button max recording time: " + std::to_string(minutes) + " minutes");
    if (!isConnectedForSettings("Cannot send button max recording time - not connected"))
        return;
    json message = {{"type", "button_max_recording_time"}, {"minutes", minutes}};
    addRequestId(message, requestId);
    sendJson(message, true, true);
}

// ---- field of view and camera tuning

void VorlenLive::sendCameraFovSetting()
{
    // The default used when no dictionary is stored and the per-entry defaults below must agree,
    // since both describe the same missing setting.
    const auto fov =
        storedDictionary(host_->store(), "camera_fov", {{"fov", CameraFov::defaultFov}, {"roi_position", 0}});
    // Entries are judged separately: a stored fov of 90.5 is not an integer and becomes the
    // default, while a valid roi_position beside it is kept.
    sendCameraFovSetting(std::nullopt, integerEntry(fov, "fov").value_or(CameraFov::defaultFov),
                         integerEntry(fov, "roi_position").value_or(0));
}

void VorlenLive::sendCameraFovSetting(const std::optional<std::string>& requestId, std::int64_t fov,
                                      std::int64_t roiPosition)
{
    Bridge::log("Sending camera FOV setting: fov=" + std::to_string(fov) +
                ", roiPosition=" + std::to_string(roiPosition));
    if (!isConnectedForSettings("Cannot send camera FOV setting - not connected"))
        return;
    json message = {{"type", "camera_fov_setting"}, {"params", {{"fov", fov}, {"roi_position", roiPosition}}}};
    addRequestId(message, requestId);
    sendJson(message, true, true);
}

// The override and its release go to the channel whatever the link state: the channel decides what becomes of them.
void VorlenLive::sendCameraFovOverride(const std::string& requestId, const std::string& leaseId, std::int64_t fov,
                                       std::int64_t roiPosition, std::int64_t ttlMs)
{
    // The request id is written directly and so is present even when empty, unlike in the settings
    // messages above. The lease id is what the release below names, so a caller has to keep it
    // until then.
    sendJson({{"type", "camera_fov_override"},
              {"request_id", requestId},
              {"params", {{"lease_id", leaseId}, {"fov", fov}, {"roi_position", roiPosition}, {"ttl_ms", ttlMs}}}},
             true, true);
}

void VorlenLive::releaseCameraFovOverride(const std::string& requestId, const std::string& leaseId)
{
    // Only the lease id goes along, with no field of view to return to.
    sendJson({{"type", "camera_fov_override_release"}, {"request_id", requestId}, {"params", {{"lease_id", leaseId}}}},
             true, true);
}

void VorlenLive::sendCameraTuningConfig(const std::string& requestId, bool anrOn, bool gainOn)
{
    // The explicit std::string is needed because two C string pointers cannot be joined with a
    // plus sign.
    Bridge::log(std::string("Sending camera tuning config: anr=") + flag(anrOn) + ", gain=" + flag(gainOn));
    if (!isConnectedForSettings("Cannot send camera tuning config - not connected"))
        return;
    json message = {{"type", "camera_tuning_config"}, {"anr", anrOn}, {"gain", gainOn}};
    addRequestId(message, requestId);
    sendJson(message, true, true);
}

// ---- the BES chip's switches

void VorlenLive::sendVoiceActivityDetectionSetting()
{
    // The three senders from here on differ only in switch type, stored key and default; a missing
    // or non-boolean entry takes the default, so a definite on or off is passed on in each case.
    sendSwitchSetting(voiceActivityDetectionSwitchType,
                      storedBool(host_->store(), "voice_activity_detection_enabled")
                          .value_or(BluetoothSdkDefaults::voiceActivityDetectionEnabled));
}

void VorlenLive::sendLoudnessGateSetting()
{
    sendSwitchSetting(
        loudnessGateSwitchType,
        storedBool(host_->store(), "loudness_gate_enabled").value_or(BluetoothSdkDefaults::loudnessGateEnabled));
}

void VorlenLive::sendAutoPowerOffSetting()
{
    sendSwitchSetting(
        autoPowerOffSwitchType,
        storedBool(host_->store(), "auto_power_off_enabled").value_or(BluetoothSdkDefaults::autoPowerOffEnabled));
}

// Shared path for all switches: log, check the write path, encode, queue. Each failure logs its
// own line and returns, so the status event at the end is raised only after the command has been
// accepted for sending.
void VorlenLive::sendSwitchSetting(std::int64_t switchType, bool enabled)
{
    const auto texts = switchTexts(switchType, enabled);
    Bridge::log(texts.sending);
    if (!bleWritePathReady()) {
        Bridge::log(texts.notReady);
        return;
    }
    std::string body;
    try {
        // The body is turned into text because the envelope carries it as a string in "B", which
        // makes it JSON inside JSON. The switch state goes as 1 or 0, not as a JSON boolean.
        body = json{{"type", switchType}, {"switch", enabled ? 1 : 0}}.dump();
    } catch (const json::exception& e) {
        Bridge::log(texts.errorEncoding + std::string(e.what()));
        return;
    }
    if (!sendRawQ417Command({{"C", "cs_swit"}, {"V", 1}, {"B", body}}, true)) {
        Bridge::log(texts.failedToSend);
        return;
    }
    // Queued, not yet confirmed: the chip answers with "sr_swit".
    if (switchType == voiceActivityDetectionSwitchType)
        host_->events().sendVoiceActivityDetectionStatus(enabled);
    else if (switchType == autoPowerOffSwitchType)
        Bridge::log("LIVE: 🔋 Queued auto power-off cs_swit type=" + std::to_string(switchType) +
                    " switch=" + (enabled ? "1" : "0"));
}

// ---- microphone tuning

void VorlenLive::sendMicTuningSetting()
{
    // Leaving here records nothing, so a later call on the same link can still send the tuning
    // once the path is ready.
    if (!bleWritePathReady()) {
        Bridge::log("LIVE: Cannot send mic tuning - BLE write path not ready");
        return;
    }
    // A missing capability is only noted in the log; the command is sent regardless, in contrast
    // to setMicRmsTelemetry.
    if (!channel_.peerMicTuning())
        Bridge::log("LIVE: mic_tuning cap not advertised; sending cs_mictun anyway");
    json body = json::object();
    // Walks the known field names rather than the stored keys, so unknown entries never reach the
    // chip, and known ones that are not numbers are skipped without a log line.
    if (const auto tuning = stored(host_->store(), "mic_tuning"); tuning && tuning->is_object())
        for (const auto name : micTuningFields)
            if (const auto* value = F::find(*tuning, name))
                if (const auto n = wholeNumber(*value))
                    body[std::string(name)] = *n;
    // Nothing usable in the store, whether missing, empty or without a valid number, turns into a
    // reset command. Removing the stored tuning therefore makes the next push send {"reset":1},
    // with the signature "reset=1".
    if (body.empty())
        body = {{"reset", 1}};
    // The object's keys iterate in ascending order, which the signature wants.
    std::string signature;
    // Two fields a=1 and b=2 give "a=1,b=2". The values are already whole at this point, so a
    // change from 2.2 to 2.9 leaves the signature at 2 and nothing is resent.
    for (const auto& [key, value] : body.items())
        signature += (signature.empty() ? "" : ",") + key + "=" + value.dump();
    // An unset record never equals a string, so the first push after resetSettingsLinkState goes
    // through whatever the body is.
    if (lastSentMicTuningBody_ == signature) {
        Bridge::log("LIVE: 🎚️ Mic tuning unchanged this link, not resending: " + signature);
        return;
    }
    Bridge::log("LIVE: 🎚️ Sending mic tuning to glasses: " + body.dump());
    sendMicTuningCommand("cs_mictun", body);
    // Recorded whatever the send gave: the same tuning is not retried on this link.
    lastSentMicTuningBody_ = signature;
}

void VorlenLive::requestMicTuningState()
{
    if (!bleWritePathReady()) {
        Bridge::log("LIVE: Cannot send cs_micst - BLE write path not ready");
        return;
    }
    if (!channel_.peerMicTuning())
        Bridge::log("LIVE: mic_tuning cap not advertised; sending cs_micst anyway");
    // A query has no parameters, so the body is an empty object and "B" holds the text "{}".
    sendMicTuningCommand("cs_micst", json::object());
}

void VorlenLive::setMicRmsTelemetry(bool on)
{
    // Glasses without the capability would not know the command; it is the only one held back silently.
    if (!bleWritePathReady() || !channel_.peerMicTuning())
        return;
    sendMicTuningCommand("cs_micrms", {{"on", on ? 1 : 0}});
}

// Wraps a body in the chip's envelope of command, version and text and queues it. Despite its name
// it also carries the wear commands. It returns nothing: encoding and sending failures end in the
// log, so callers cannot tell whether the command went out.
void VorlenLive::sendMicTuningCommand(const std::string& command, const json& body)
{
    std::string text;
    try {
        // Encoded inside the try so that a body that cannot be turned into text costs one log line
        // and the command, not an exception in the caller.
        text = body.dump();
    } catch (const json::exception& e) {
        Bridge::log("LIVE: Error encoding " + command + " payload: " + e.what());
        return;
    }
    if (!sendRawQ417Command({{"C", command}, {"V", 1}, {"B", text}}, true))
        Bridge::log("LIVE: Failed to send " + command);
}

// ---- wear detection

void VorlenLive::queryWearState()
{
    sendWearCommandIfReady("cs_wrst", json::object());
}

void VorlenLive::setWearReporting(bool enabled)
{
    // Reporting is switched through the same command as the tuning and its reset; the key in the
    // body tells the chip which is meant.
    sendWearCommandIfReady("cs_weartun", {{"enabled", enabled ? 1 : 0}});
}

// A negative argument means "leave as it is" and is omitted, while zero is a real value and is
// sent. Arguments 500, -1 and 3 give {"interval":500,"majority":3}.
void VorlenLive::setWearTuning(std::int64_t intervalMs, std::int64_t count, std::int64_t majority)
{
    json body = json::object();
    if (intervalMs >= 0)
        body["interval"] = intervalMs;
    if (count >= 0)
        body["count"] = count;
    if (majority >= 0)
        body["majority"] = majority;
    // With all three negative there is nothing to change, so no command is sent and no log line is
    // written.
    if (body.empty())
        return;
    sendWearCommandIfReady("cs_weartun", body);
}

void VorlenLive::requestWearTuning()
{
    sendWearCommandIfReady("cs_wearst", json::object());
}

void VorlenLive::resetWearTuning()
{
    sendWearCommandIfReady("cs_weartun", {{"reset", 1}});
}

// Common gate for the wear commands: a write path that is not ready drops the command with a log
// line, without queuing it for later.
void VorlenLive::sendWearCommandIfReady(const std::string& command, const json& body)
{
    if (!bleWritePathReady()) {
        Bridge::log("LIVE: Cannot send " + command + " - BLE write path not ready");
        return;
    }
    // The state query "cs_wrst" is exempt from the capability note; the other commands get the
    // note and are sent all the same.
    if (!channel_.peerWearTuning() && command != "cs_wrst")
        Bridge::log("LIVE: wear_tuning cap not advertised; sending " + command + " anyway");
    sendMicTuningCommand(command, body);
}

// Clears what is remembered for one link and has to run whenever a new link begins. If the
// signature survived, unchanged tuning would be taken as already sent and the newly linked glasses
// would not receive it.
void VorlenLive::resetSettingsLinkState()
{
    lastSentMicTuningBody_.reset();
    wearTuningQueriedThisLink_ = false;
}

} // namespace vorlen::live
