// Event and input dictionaries from the glasses as the bridge carries them: "<event name>\n<JSON body>". The body
// goes through the bridge call a driver makes for that event (or a plain typed message), and what reaches the
// sink is read as the typed event of that name, with every member and its description.
#include "support/FuzzSupport.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/types/BluetoothEvent.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

using namespace vorlen;
using Dictionary = nlohmann::json;

namespace {

// The typed reading of each event name the kit knows; any other name is a raw event.
BluetoothEvent typedEvent(const std::string& name, const Dictionary& values)
{
    // Built on the first call and kept for later inputs, which is fine because the readers capture
    // nothing. Names must match exactly. media_success and media_error share one type, so the name
    // that told them apart isn't passed on to the reader.
    static const std::map<std::string, std::function<BluetoothEvent(const Dictionary&)>> readers{
        {"touch_event",
         [](const Dictionary& v) {
             // The caller only asks for the description, so the members are read here. Their
             // results are dropped; what counts is that each one copes with a body whose values
             // are absent or of another type.
             TouchEvent e(v);
             (void)e.deviceModel(), (void)e.gestureName(), (void)e.timestamp(), (void)e.isSwipe();
             return BluetoothEvent(e);
         }},
        {"voice_activity_detection_status",
         [](const Dictionary& v) { return BluetoothEvent(VoiceActivityDetectionStatusEvent(v)); }},
        {"speaking_status", [](const Dictionary& v) { return BluetoothEvent(SpeakingStatusEvent(v)); }},
        {"mic_health", [](const Dictionary& v) { return BluetoothEvent(MicHealthEvent(v)); }},
        {"local_transcription",
         [](const Dictionary& v) { return BluetoothEvent(LocalTranscriptionEvent::fromValues(v)); }},
        {"wifi_status_change", [](const Dictionary& v) { return BluetoothEvent(WifiStatusEvent::fromValues(v)); }},
        {"hotspot_status_change",
         [](const Dictionary& v) { return BluetoothEvent(HotspotStatusEvent::fromValues(v)); }},
        {"hotspot_error", [](const Dictionary& v) { return BluetoothEvent(HotspotErrorEvent::fromValues(v)); }},
        {"photo_response", [](const Dictionary& v) { return BluetoothEvent(PhotoResponseEvent::fromValues(v)); }},
        {"photo_status", [](const Dictionary& v) { return BluetoothEvent(PhotoStatusEvent(v)); }},
        {"camera_status", [](const Dictionary& v) { return BluetoothEvent(CameraStatusEvent(v)); }},
        {"video_recording_status", [](const Dictionary& v) { return BluetoothEvent(VideoRecordingStatusEvent(v)); }},
        {"media_success", [](const Dictionary& v) { return BluetoothEvent(MediaUploadEvent(v)); }},
        {"media_error", [](const Dictionary& v) { return BluetoothEvent(MediaUploadEvent(v)); }},
        {"rgb_led_control_response", [](const Dictionary& v) { return BluetoothEvent(RgbLedControlResponseEvent(v)); }},
        {"stream_status", [](const Dictionary& v) { return BluetoothEvent(StreamStatusEvent::fromValues(v)); }},
        {"keep_alive_ack", [](const Dictionary& v) { return BluetoothEvent(KeepAliveAckEvent::fromValues(v)); }},
        {"ota_start_ack", [](const Dictionary& v) { return BluetoothEvent(OtaStartAckEvent(v)); }},
        {"ota_status", [](const Dictionary& v) { return BluetoothEvent(OtaStatusEvent(v)); }},
        {"bes_crash_detected", [](const Dictionary& v) { return BluetoothEvent(BesCrashDetectedEvent(v)); }},
        {"settings_ack",
         [](const Dictionary& v) {
             // Read member by member like the touch event, since one acknowledgement type serves
             // many settings and a given body may fill only a few of these.
             SettingsAckEvent e(v);
             (void)e.requestId(), (void)e.gesture(), (void)e.setting(), (void)e.status(), (void)e.timestamp();
             (void)e.fov(), (void)e.roiPosition(), (void)e.hardwareApplied(), (void)e.errorCode();
             (void)e.errorMessage(), (void)e.enabled(), (void)e.listening(), (void)e.url();
             return BluetoothEvent(e);
         }},
        {"version_info", [](const Dictionary& v) { return BluetoothEvent(VersionInfoResult::fromValues(v)); }},
    };
    const auto reader = readers.find(name);
    // The raw fallback also takes names that send() has a branch for but the table lacks, such as
    // wear_tuning.
    return reader == readers.end() ? BluetoothEvent::raw(name, values) : reader->second(values);
}

// The bridge calls drivers make with a dictionary the glasses sent; other names go out as they are.
void send(const std::string& name, Dictionary body)
{
    // Exactly one branch runs, so body is moved at most once. A name needs a branch here to reach
    // its own bridge call and an entry in the table above to be read as its type; one doesn't
    // bring the other.
    if (name == "version_info")
        Bridge::sendVersionInfo(body);
    else if (name == "settings_ack")
        Bridge::sendSettingsAck(std::move(body));
    else if (name == "video_recording_status")
        Bridge::sendVideoRecordingStatus(std::move(body));
    else if (name == "media_success" || name == "media_error")
        Bridge::sendMediaUploadEvent(name, std::move(body));
    else if (name == "mic_tuning_state")
        Bridge::sendMicTuningState(std::move(body));
    else if (name == "wear_tuning")
        Bridge::sendWearTuningState(std::move(body));
    else if (name == "local_transcription")
        Bridge::sendLocalTranscription(std::move(body));
    else if (name == "photo_response")
        Bridge::sendPhotoResponse(std::move(body));
    else if (name == "photo_status")
        Bridge::sendPhotoStatus(std::move(body));
    else if (name == "camera_status")
        Bridge::sendCameraStatus(std::move(body));
    else if (name == "wifi_scan_result") {
        // Points into body, which is why this branch passes body on without moving it.
        const auto* complete = dictionaryEntry(body, "scanComplete");
        // A body without "networks", such as a bare array, is passed whole as the list. The object
        // test comes before body["networks"] because indexing an array by key throws. Only a
        // boolean true marks the scan complete: {"networks": [], "scanComplete": 1} passes the
        // empty list and false, and the type test keeps get<bool>() from throwing on the 1.
        Bridge::updateWifiScanResults(body.is_object() && body.contains("networks") ? body["networks"] : body,
                                      complete && complete->is_boolean() && complete->get<bool>());
    } else
        Bridge::sendTypedMessage(name, std::move(body));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogs();
    static TestLoop loop; // this thread is the kit's main loop
    const auto text = fuzz::text(data, size);
    const auto newline = text.find('\n');
    // Only the first newline splits, so the JSON may contain more of them, and the name may be
    // empty.
    if (newline == std::string_view::npos)
        return 0;
    const std::string name(text.substr(0, newline));
    // Text that gives no JSON value ends the run here, before any shared state is touched.
    auto body = fuzz::parseJson(text.substr(newline + 1));
    if (!body)
        return 0;

    // The bridge and the store are shared by the whole process. Both are reset before the sink is
    // installed, so that a result depends on this input and not on the ones before it.
    Bridge::resetForTesting();
    DeviceStore::resetShared();
    int delivered = 0;
    Bridge::initialize([&](const std::string& eventName, const Dictionary& values) {
        ++delivered;
        // The typed readers get an object in every case: an array or a plain value is replaced by
        // an empty object, while the raw event and the trace below still see it as delivered. The
        // conditional yields a temporary, which this reference keeps alive until the sink returns.
        const auto& object = values.is_object() ? values : Dictionary::object();
        (void)typedEvent(eventName, object).description();
        (void)BluetoothEvent::raw(eventName, values).description();
        (void)Bridge::tracePayloadForTypedMessage(eventName, values);
    });
    send(name, std::move(*body));
    // Whatever the call left queued on the main loop runs now, while the sink is in place and
    // before the count is read.
    loop.poll();
    (void)DeviceStore::shared().get("bluetooth", "wifiScanResults");
    // The sink refers to the local delivered, so the bridge is reset before this function returns.
    Bridge::resetForTesting();
    // An upper bound only: a call that delivers nothing passes too.
    fuzz::check(delivered <= 2, "one bridge call sends at most an event and its log line");
    return 0;
}
