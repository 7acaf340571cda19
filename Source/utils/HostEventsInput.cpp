// Input, sensor, device-state, version, photo and firmware-update events of HostEvents.
#include "vorlen/platform/Base64.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include "vorlen/utils/Bridge.hpp"

#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/utils/VersionInfoResponseAccumulator.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

// Null, arrays, strings and numbers all become {}, so the senders below hand on an object whatever
// they were given.
nlohmann::json asObject(nlohmann::json values)
{
    return values.is_object() ? std::move(values) : nlohmann::json::object();
}

} // namespace

void HostEvents::sendButtonPress(std::string_view buttonId, std::string_view pressType)
{
    // The time is the wall clock at the moment of sending, unlike the touch, accelerometer and
    // switch events, whose timestamp comes from the caller.
    sendTypedMessage("button_press", {{"buttonId", buttonId}, {"pressType", pressType}, {"timestamp", nowMillis()}});
}

void HostEvents::sendTouchEvent(std::string_view deviceModel, std::string_view gestureName, std::int64_t timestamp,
                                std::optional<std::int32_t> source)
{
    nlohmann::json body{
        {"type", "touch_event"}, {"deviceModel", deviceModel}, {"gestureName", gestureName}, {"timestamp", timestamp}};
    // Without a source the key is left out instead of being sent as null; a source of 0 is still
    // sent.
    if (source)
        body["source"] = *source;
    sendTypedMessage("touch_event", std::move(body));
}

void HostEvents::sendAccelEvent(float x, float y, float z, std::int64_t timestamp)
{
    // JSON numbers are held as double, so each float is widened: 0.1f is written out as about
    // 0.100000001.
    sendTypedMessage("accel_event", {{"x", x}, {"y", y}, {"z", z}, {"timestamp", timestamp}});
}

void HostEvents::sendSwipeVolumeStatus(bool enabled, std::int64_t timestamp)
{
    sendTypedMessage("swipe_volume_status", {{"enabled", enabled}, {"timestamp", timestamp}});
}

void HostEvents::sendSwitchStatus(std::int64_t switchType, std::int64_t value, std::int64_t timestamp)
{
    sendTypedMessage("switch_status", {{"switchType", switchType}, {"switchValue", value}, {"timestamp", timestamp}});
}

void HostEvents::sendMicTuningState(nlohmann::json state)
{
    sendTypedMessage("mic_tuning_state", asObject(std::move(state)));
}

// Only "worn" is certain to be in the body. The tests below ask whether an optional holds a value,
// not what the value is, so enabled = false goes out as false and elapsedMs = 0 as 0, while an
// unset field has no key. A receiver can thus tell "not reported" from "off".
void HostEvents::sendWearState(const WearState& state)
{
    nlohmann::json body{{"worn", state.worn}};
    if (state.elapsedMs)
        body["elapsedMs"] = *state.elapsedMs;
    if (state.timeoutMs)
        body["timeoutMs"] = *state.timeoutMs;
    if (state.enabled)
        body["enabled"] = *state.enabled;
    if (state.armed)
        body["armed"] = *state.armed;
    if (state.inhibited)
        body["inhibited"] = *state.inhibited;
    sendTypedMessage("wear_state", std::move(body));
}

void HostEvents::sendWearTuningState(nlohmann::json state)
{
    sendTypedMessage("wear_tuning", asObject(std::move(state)));
}

void HostEvents::sendMicRms(std::int64_t rms, bool gateOpen, bool speakerElevated, std::int64_t generation)
{
    sendTypedMessage(
        "mic_rms",
        {{"rms", rms}, {"gateOpen", gateOpen}, {"speakerElevated", speakerElevated}, {"generation", generation}});
}

void HostEvents::sendRgbLedControlResponse(std::string_view requestId, bool success, std::optional<std::string> error)
{
    // A response without a request id is dropped silently, with no event and no log line.
    if (requestId.empty())
        return;
    nlohmann::json body{
        {"type", "rgb_led_control_response"}, {"requestId", requestId}, {"state", success ? "success" : "error"}};
    // An error passed along with success is ignored. On failure "errorCode" is always present:
    // "unknown_error" stands in when no error was given, but an empty string that was given is
    // passed on as it is.
    if (!success)
        body["errorCode"] = error ? *error : std::string("unknown_error");
    sendTypedMessage("rgb_led_control_response", std::move(body));
}

void HostEvents::sendSettingsAck(nlohmann::json values)
{
    sendTypedMessage("settings_ack", asObject(std::move(values)));
}

void HostEvents::sendVideoRecordingStatus(nlohmann::json values)
{
    sendTypedMessage("video_recording_status", asObject(std::move(values)));
}

void HostEvents::sendMediaUploadEvent(std::string_view type, nlohmann::json values)
{
    // The caller's type is used as the event name and is not added to the body.
    sendTypedMessage(type, asObject(std::move(values)));
}

void HostEvents::sendMiniappSelected(std::string_view packageName)
{
    sendTypedMessage("miniapp_selected", {{"packageName", packageName}});
}

void HostEvents::sendLocalTranscription(nlohmann::json transcription)
{
    transcription = asObject(std::move(transcription));
    auto text = transcription.find("text");
    // The order of the tests matters: the end iterator must not be dereferenced, and get_ref
    // throws when the value is not a string. Only a zero-length text counts as empty, so a single
    // space is still sent. All other keys of the dictionary travel along unchanged.
    if (text == transcription.end() || !text->is_string() || text->get_ref<const std::string&>().empty()) {
        Bridge::log("Skipping empty transcription result");
        return;
    }
    sendTypedMessage("local_transcription", std::move(transcription));
}

void HostEvents::sendserialNumber(std::string_view serialNumber, std::string_view style, std::string_view color)
{
    // The three values sit one level down, under a key that repeats the event's name, so a
    // receiver has to unwrap that object first.
    sendTypedMessage(
        "glasses_serial_number",
        {{"glasses_serial_number", {{"serial_number", serialNumber}, {"style", style}, {"color", color}}}});
}

void HostEvents::sendWSText(std::string_view text)
{
    sendTypedMessage("ws_text", {{"text", text}});
}

void HostEvents::sendWSBinary(std::span<const std::uint8_t> bytes)
{
    // JSON has no type for raw bytes, so they travel as Base64 text.
    sendTypedMessage("ws_bin", {{"base64", base64Encode(bytes)}});
}

// Builds a fresh body from picked fields, so a key of the reply that is not named here does not
// reach the event. The fields follow different rules when missing: the strings in the first table
// are sent empty, the rest are left out.
void HostEvents::sendVersionInfo(const nlohmann::json& reply, std::string_view responseChunk)
{
    using Keys = VersionInfoResponseAccumulator;
    // The conditional yields a temporary copy, not a reference to reply. Binding it to a const
    // reference keeps it alive to the end of the function, which the pointers from dictionaryEntry
    // below rely on.
    const auto& r = reply.is_object() ? reply : nlohmann::json::object();
    nlohmann::json body{{"type", "version_info"}, {std::string(Keys::responseChunkKey), responseChunk}};
    const std::pair<const char*, DictionaryKeys> strings[] = {
        {"versionInfoType", {"versionInfoType", "version_info_type"}},
        {"sid", "sid"},
        {"androidVersion", {"androidVersion", "android_version"}},
        {"firmwareVersion", {"firmwareVersion", "firmware_version"}},
        {"besFirmwareVersion", {"besFirmwareVersion", "bes_fw_version"}},
        {"mtkFirmwareVersion", {"mtkFirmwareVersion", "mtk_fw_version"}},
        {"buildNumber", {"buildNumber", "build_number"}},
        {"otaVersionUrl", {"otaVersionUrl", "ota_version_url"}},
        {"appVersion", {"appVersion", "app_version"}},
    };
    // Each key of the table is always written, under its camelCase name. A reply with only
    // "android_version": "11" gives "androidVersion": "11" and "" for the others.
    for (const auto& [key, aliases] : strings)
        body[key] = stringValue(r, aliases).value_or("");

    // These are copied with their JSON type unchanged and only when the reply has them. "sid" is
    // therefore handled twice: as a string that is always there, and here under the reserved key
    // only if it was sent.
    const std::pair<const char*, std::string_view> copied[] = {{"chunkIndex", Keys::responseIndexKey},
                                                               {"chunkCount", Keys::responseCountKey},
                                                               {"final", Keys::responseFinalKey},
                                                               {"sid", Keys::responseSidKey}};
    for (const auto& [from, to] : copied)
        if (const auto* v = dictionaryEntry(r, from))
            body[std::string(to)] = *v;

    if (auto requestId = stringValue(r, {"requestId", "request_id"}); requestId && !requestId->empty())
        body[std::string(Keys::responseRequestIdKey)] = *requestId;

    // The alias is tried when the first key is missing and also when its value cannot be read as
    // an integer. Presence is what counts, so a value of 0 is kept and sent.
    const auto integerOf = [&r](const char* key, const char* alias) {
        auto v = intValue(dictionaryEntry(r, key));
        return v ? v : intValue(dictionaryEntry(r, alias));
    };
    if (auto v = integerOf("systemTimeMs", "system_time_ms"))
        body["systemTimeMs"] = *v;
    if (auto v = integerOf("hotspotOtaVersion", "hotspot_ota_version"))
        body["hotspotOtaVersion"] = *v;

    // Unlike the strings of the table, an empty package name is left out altogether.
    if (auto name = stringValue(r, {"packageName", "package_name"}); name && !name->empty())
        body["packageName"] = *name;

    // Here the alias is used only if the first key has no entry, and the value keeps its JSON
    // type. The result goes under the camelCase key either way.
    const auto copyEither = [&](const char* key, const char* alias) {
        const auto* v = dictionaryEntry(r, key);
        if (!v)
            v = dictionaryEntry(r, alias);
        if (v)
            body[key] = *v;
    };
    copyEither("wifiForgetResultVersion", "wifi_forget_result_version");
    copyEither("savedWifiNetworksVersion", "saved_wifi_networks_version");

    sendTypedMessage("version_info", std::move(body));
}

void HostEvents::sendPhotoError(std::string_view requestId, std::string_view errorCode, std::string_view errorMessage)
{
    // Failures share the "photo_response" event with sendPhotoResponse; "state" set to "error"
    // marks them. An empty code or message is left out below, so a receiver must not count on
    // either key.
    nlohmann::json body{
        {"type", "photo_response"}, {"state", "error"}, {"requestId", requestId}, {"timestamp", nowMillis()}};
    if (!errorCode.empty())
        body["errorCode"] = errorCode;
    if (!errorMessage.empty())
        body["errorMessage"] = errorMessage;
    sendTypedMessage("photo_response", std::move(body));
}

void HostEvents::sendPhotoResponse(nlohmann::json values)
{
    // The values go out as given: no type, state or timestamp is added, so the caller has to
    // supply them.
    sendTypedMessage("photo_response", asObject(std::move(values)));
}

void HostEvents::sendPhotoStatus(nlohmann::json values)
{
    sendTypedMessage("photo_status", asObject(std::move(values)));
}

void HostEvents::sendCameraStatus(nlohmann::json values)
{
    sendTypedMessage("camera_status", asObject(std::move(values)));
}

void HostEvents::sendMtkUpdateComplete(std::string_view message, std::int64_t timestamp)
{
    sendTypedMessage("mtk_update_complete", {{"message", message}, {"timestamp", timestamp}});
}

void HostEvents::sendOtaStartAck()
{
    sendTypedMessage("ota_start_ack", {{"timestamp", nowMillis()}});
}

void HostEvents::sendOtaStatus(const OtaStatus& status)
{
    // These eight keys are always sent, with 0 or "" for fields the caller left at their defaults.
    // The keys are snake_case, unlike those of most events here.
    nlohmann::json body{{"session_id", status.sessionId},
                        {"total_steps", status.totalSteps},
                        {"current_step", status.currentStep},
                        {"step_type", status.stepType},
                        {"phase", status.phase},
                        {"step_percent", status.stepPercent},
                        {"overall_percent", status.overallPercent},
                        {"status", status.status}};
    if (status.errorMessage)
        body["error_message"] = *status.errorMessage;
    // A time of zero or below is treated like a missing one and left out. The byte count below has
    // no such test, so 0 bytes downloaded is still reported.
    if (status.glassesTimeMs && *status.glassesTimeMs > 0)
        body["glasses_time_ms"] = *status.glassesTimeMs;
    if (status.bytesDownloaded)
        body["bytes_downloaded"] = *status.bytesDownloaded;
    sendTypedMessage("ota_status", std::move(body));
}

} // namespace vorlen
