/*
 * Turns a bridge event's name into a Kind through a static table, then switches on it to convert
 * the dictionary, run the kit's handlers and call the delegate. Where an event both answers a
 * request and goes to the host, the request is handled first, so a host that reacts to the event
 * does so after that step. Late answers and refused stream revisions are filtered out ahead of
 * those steps. Two forms of the body travel side by side: one that is surely an object, for the
 * kit's own parsing, and the untouched one for raw delivery.
 */
#include "vorlen/sdk/HostCall.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/types/DescriptionText.hpp"
#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/types/UnicodeText.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_map>

// The one place where the kit's bridge events meet the host: a known name becomes its typed event, replies settle
// the requests that wait for them, usage analytics is fed, and the delegate is called last.

namespace vorlen {

namespace {

using Dictionary = nlohmann::json;

std::string stringOrEmpty(const Dictionary& values, const char* key)
{
    return stringValue(values, key).value_or("");
}

// "message" / "error" when it is a string, else the dictionary's text form.
std::string textOrDescription(const Dictionary& values, const char* key)
{
    if (auto text = stringValue(values, key))
        return *text;
    return describeDictionary(values);
}

// Gives the event classes a dictionary that is surely an object and carries the given "type",
// replacing whatever type the glasses sent. It works on its own copy, so the caller's values stay
// as they were.
Dictionary typed(Dictionary values, const char* type)
{
    // Setting a key on a JSON array, number or string would throw, so such a body is replaced by
    // an empty object first.
    if (!values.is_object())
        values = Dictionary::object();
    values["type"] = type;
    return values;
}

std::vector<WifiScanResult> wifiNetworks(const Dictionary& values)
{
    std::vector<WifiScanResult> networks;
    const auto* list = dictionaryEntry(values, "networks");
    if (!list || !list->is_array())
        return networks;
    // Entries that are not objects are skipped one by one, so ["x", {...}] still yields one
    // network; a missing or mistyped list yields none.
    for (const auto& entry : *list)
        if (entry.is_object())
            networks.push_back(WifiScanResult::fromValues(entry));
    return networks;
}

// The code with which a waiting firmware-update start is rejected by a failure status.
std::optional<std::string> otaStartRejectionErrorCode(const OtaStatusEvent& event)
{
    // Both comparisons ignore letter case, so "FAILED" with "Battery_Low" gives "battery_low". A
    // failure with any other message gives no code, and the status then leaves a waiting start
    // unsettled.
    if (unicode::lowercased(event.status()) == "failed" && event.errorMessage() &&
        unicode::lowercased(*event.errorMessage()) == "battery_low")
        return std::string("battery_low");
    return std::nullopt;
}

} // namespace

void VorlenBluetoothSDK::dispatchBridgeEvent(const std::string& name, const Dictionary& rawValues)
{
    // The conditional yields a temporary, a copy of rawValues or an empty object, and the
    // reference keeps it alive for the whole call. Handlers can thus look up keys without checking
    // the type, while rawValues still holds what came in, for instance an array.
    const Dictionary& values = rawValues.is_object() ? rawValues : Dictionary::object();
    // The delegate is read once, at the delegate step, after the kit's own steps have run.
    const auto deliver = [this](const BluetoothEvent& event) {
        if (auto delegate = this->delegate())
            callHost("delegate didReceive", [&] { delegate->didReceive(*this, event); });
    };
    const auto deliverRaw = [&](const Dictionary& body) { deliver(BluetoothEvent::raw(name, body)); };

    // A new event needs an enumerator, a table row and a case below. The switch has no default, so
    // a kind without a case would end silently, with no delivery at all.
    enum class Kind {
        log,
        buttonPress,
        touch,
        micPcm,
        micLc3,
        micHealth,
        localTranscription,
        voiceActivity,
        speaking,
        hotspotStatus,
        wifiStatus,
        wifiForgetResult,
        savedWifiNetworks,
        wifiProtocolSessionReady,
        glassesSessionChanged,
        wifiScanResult,
        hotspotError,
        galleryStatus,
        pairingRaw,
        photoResponse,
        photoStatus,
        cameraStatus,
        videoRecordingStatus,
        mediaUpload,
        rgbLedResponse,
        streamControlReady,
        streamStatus,
        keepAliveAck,
        otaStartAck,
        otaStatus,
        besCrashDetected,
        besCrashReportedAck,
        settingsAck,
        versionInfo,
        searchStop,
        pairFailure,
    };
    // Built on the first call and shared by later ones. Several names may map to one kind: the six
    // pairing names are all passed on raw, and media_success and media_error share one conversion.
    // Raw delivery still tells them apart, as it carries the original name.
    static const std::unordered_map<std::string, Kind> table{
        {"log", Kind::log},
        {"button_press", Kind::buttonPress},
        {"touch_event", Kind::touch},
        {"mic_pcm", Kind::micPcm},
        {"mic_lc3", Kind::micLc3},
        {"mic_health", Kind::micHealth},
        {"local_transcription", Kind::localTranscription},
        {"voice_activity_detection_status", Kind::voiceActivity},
        {"speaking_status", Kind::speaking},
        {"hotspot_status_change", Kind::hotspotStatus},
        {"wifi_status_change", Kind::wifiStatus},
        {"wifi_forget_result", Kind::wifiForgetResult},
        {"saved_wifi_networks", Kind::savedWifiNetworks},
        {"wifi_protocol_session_ready", Kind::wifiProtocolSessionReady},
        {"glasses_session_changed", Kind::glassesSessionChanged},
        {"wifi_scan_result", Kind::wifiScanResult},
        {"hotspot_error", Kind::hotspotError},
        {"gallery_status", Kind::galleryStatus},
        {"pairing_info", Kind::pairingRaw},
        {"pairing_state_changed", Kind::pairingRaw},
        {"audio_setup_changed", Kind::pairingRaw},
        {"entering_pairing_mode", Kind::pairingRaw},
        {"pairing_mode_ended", Kind::pairingRaw},
        {"owner_replaced", Kind::pairingRaw},
        {"photo_response", Kind::photoResponse},
        {"photo_status", Kind::photoStatus},
        {"camera_status", Kind::cameraStatus},
        {"video_recording_status", Kind::videoRecordingStatus},
        {"media_success", Kind::mediaUpload},
        {"media_error", Kind::mediaUpload},
        {"rgb_led_control_response", Kind::rgbLedResponse},
        {"stream_control_ready", Kind::streamControlReady},
        {"stream_status", Kind::streamStatus},
        {"keep_alive_ack", Kind::keepAliveAck},
        {"ota_start_ack", Kind::otaStartAck},
        {"ota_status", Kind::otaStatus},
        {"bes_crash_detected", Kind::besCrashDetected},
        {"bes_crash_reported_ack", Kind::besCrashReportedAck},
        {"settings_ack", Kind::settingsAck},
        {"version_info", Kind::versionInfo},
        {"compatible_glasses_search_stop", Kind::searchStop},
        {"pair_failure", Kind::pairFailure},
    };

    auto found = table.find(name);
    // An unknown name is no error: it reaches the delegate as a raw event with its body unchanged,
    // even when that body is not an object.
    if (found == table.end()) {
        deliverRaw(rawValues);
        return;
    }

    switch (found->second) {
    // Goes to the delegate's own log method instead of through deliver(), so a log line does not
    // also arrive as a BluetoothEvent.
    case Kind::log: {
        const auto message = textOrDescription(values, "message");
        if (auto delegate = this->delegate())
            callHost("delegate didLog", [&] { delegate->didLog(*this, message); });
        return;
    }
    case Kind::buttonPress:
        deliver(ButtonPressEvent{stringOrEmpty(values, "buttonId"), stringOrEmpty(values, "pressType"),
                                 intValue(dictionaryEntry(values, "timestamp"))});
        return;
    case Kind::touch:
        deliver(TouchEvent(values));
        return;
    case Kind::micPcm: {
        MicPcmEvent event(values);
        // An event without samples ends here, so the audio callback is not called with an empty
        // buffer. The LC3 case keeps the same rule.
        if (event.pcm().empty())
            return;
        if (auto delegate = this->delegate())
            callHost("delegate didReceiveMicPcm", [&] { delegate->didReceiveMicPcm(*this, event); });
        return;
    }
    case Kind::micLc3: {
        MicLc3Event event(values);
        if (event.lc3().empty())
            return;
        if (auto delegate = this->delegate())
            callHost("delegate didReceiveMicLc3", [&] { delegate->didReceiveMicLc3(*this, event); });
        return;
    }
    case Kind::micHealth:
        deliver(MicHealthEvent(values));
        return;
    case Kind::localTranscription:
        // A missing "isFinal" counts as not final, so a text is taken as finished only when the
        // glasses say so. The whole dictionary goes along for fields that have no member of their
        // own.
        deliver(LocalTranscriptionEvent{stringOrEmpty(values, "text"), boolValue(values, "isFinal").value_or(false),
                                        values});
        return;
    case Kind::voiceActivity:
        deliver(VoiceActivityDetectionStatusEvent(values));
        return;
    case Kind::speaking:
        deliver(SpeakingStatusEvent(values));
        return;
    case Kind::hotspotStatus: {
        auto event = HotspotStatusEvent::fromValues(values);
        handleHotspotStatusForRequests(event);
        deliver(event);
        return;
    }
    case Kind::wifiStatus: {
        auto event = WifiStatusEvent::fromValues(values);
        // Only a refusal names a network beside a disconnected status.
        std::optional<std::string> refusedSsid;
        // With an error, a disconnected status and the ssid "Home", refusedSsid becomes "Home". It
        // stays unset when the status is connected, when there is no error, or when the ssid is
        // empty, so an empty name is not taken for a refused network.
        if (event.error && !event.status.connected())
            if (auto named = stringValue(values, "ssid"); named && !named->empty())
                refusedSsid = std::move(named);
        handleWifiStatusForRequests(event, refusedSsid);
        deliver(event);
        return;
    }
    case Kind::wifiForgetResult:
        // The handler gets the checked object, the delegate the body as it came; the
        // saved-networks case does the same.
        handleWifiForgetResultForRequests(values);
        deliverRaw(rawValues);
        return;
    case Kind::savedWifiNetworks:
        handleSavedWifiNetworksForRequests(values);
        deliverRaw(rawValues);
        return;
    case Kind::wifiProtocolSessionReady:
        // Stays inside the kit: the session is reset and the delegate is not called. A missing
        // "sid" is passed as an empty string.
        resetWifiProtocolSession(stringOrEmpty(values, "sid"), "wifi_session_restarted");
        return;
    case Kind::glassesSessionChanged:
        // The same reset as for a ready session but with another reason, and here the host is told
        // too, after the reset.
        resetWifiProtocolSession(stringOrEmpty(values, "sid"), "wifi_session_changed");
        deliverRaw(rawValues);
        return;
    case Kind::wifiScanResult: {
        const auto networks = wifiNetworks(values);
        // Remembers whether either spelling of the flag is present, since an absent flag and a
        // false one mean different things below.
        const bool hasCompletionFlag = values.contains("scanComplete") || values.contains("scan_complete");
        bool scanComplete = false;
        // The camel-case spelling wins: scanComplete false beside scan_complete true gives false.
        // The other is read only when the first yields no boolean.
        if (auto flag = boolValue(values, "scanComplete"))
            scanComplete = *flag;
        else if (auto snake = boolValue(values, "scan_complete"))
            scanComplete = *snake;
        auto scanId = stringValue(values, "scanId");
        // A result with a scan id goes to the correlated path, where a missing flag is passed on
        // as not complete. Without an id, a missing flag counts as complete: no flag settles the
        // waiting requests, while an explicit false only updates the latest results.
        if (scanId && !scanId->empty()) {
            handleCorrelatedWifiScanChunk(*scanId, networks, scanComplete);
        } else {
            // The latest results are updated before requests are settled, so the stored list is
            // already current at that point.
            updateWifiScanLatestResults(networks);
            if (scanComplete || !hasCompletionFlag)
                handleWifiScanResultsForRequests(networks);
        }
        deliverRaw(rawValues);
        return;
    }
    case Kind::hotspotError: {
        auto event = HotspotErrorEvent::fromValues(values);
        handleHotspotErrorForRequests(event);
        deliver(event);
        return;
    }
    case Kind::galleryStatus: {
        GalleryStatusEvent event(values);
        // A gallery status names no request, so whichever one waits under the default key takes
        // it. With none waiting, the status is only delivered.
        if (const auto* waiting = impl_->pendingGalleryStatus.find({}))
            waiting->response->resolve(event);
        // Sends the event's own dictionary rather than rawValues, unlike the other raw deliveries
        // that follow a handler.
        deliverRaw(event.values());
        return;
    }
    case Kind::pairingRaw:
        deliverRaw(rawValues);
        return;
    case Kind::photoResponse: {
        auto event = PhotoResponseEvent::fromValues(values);
        // A late response must stop before the steps below: it settles no request, counts no
        // failure and is not shown to the host.
        if (isLatePhotoResponse(event))
            return;
        handlePhotoResponseForRequests(event);
        // Only a failure that carries the local photo id is counted as a failed button photo;
        // failures of requested photos skip this step.
        if (const auto* error = event.response.error();
            error && error->requestId == BluetoothSdkUsageTracker::localPhotoRequestId) {
            // Copied so that the lambda holds its own value and no pointer into the event.
            const auto errorCode = error->errorCode;
            impl_->analytics->recordUsage([errorCode](BluetoothSdkUsageTracker& tracker) {
                return std::optional<AnalyticsEvent>(tracker.buttonPhotoFailed(errorCode));
            });
        }
        deliver(event);
        return;
    }
    case Kind::photoStatus:
        deliver(PhotoStatusEvent(values));
        return;
    case Kind::cameraStatus: {
        CameraStatusEvent event(values);
        handleCameraStatusForRequests(event);
        deliver(event);
        return;
    }
    case Kind::videoRecordingStatus: {
        VideoRecordingStatusEvent event(values);
        // A late answer settles no request, yet it tells the recording's state as every status does.
        if (!isLateVideoRecordingStatus(event))
            handleVideoRecordingStatusForRequests(event);
        // Usage is fed for late statuses as well, because this step stands outside the check
        // above.
        const auto nowMs = BluetoothSdkAnalytics::epochMillis();
        impl_->analytics->recordUsage([requestId = event.requestId(), status = event.status(),
                                       success = event.success(), nowMs](BluetoothSdkUsageTracker& tracker) {
            return tracker.videoStatus(requestId, status, success, nowMs);
        });
        deliver(event);
        return;
    }
    case Kind::mediaUpload: {
        MediaUploadEvent event(values);
        handleMediaUploadForRequests(event);
        deliver(event);
        return;
    }
    case Kind::rgbLedResponse: {
        RgbLedControlResponseEvent event(values);
        // Treated like a late photo response: dropped before any request or the delegate sees it.
        if (isLateRgbLedResponse(event))
            return;
        handleRgbLedResponseForRequests(event);
        deliver(event);
        return;
    }
    case Kind::streamControlReady:
        // Only informs the stream session, whose acceptance decides about later statuses that name
        // a revision; nothing is delivered. A missing id or version is passed on as absent.
        impl_->streamSession.ready(stringValue(values, "sid"),
                                   intValue(dictionaryEntry(values, "streamControlVersion")));
        return;
    // The revision test comes first, so a status without one passes and the session is not asked.
    // A refused status ends here: no request is settled, nothing is recorded and the host hears
    // nothing.
    case Kind::streamStatus: {
        // A status that names a revision passes only when the stream-control session accepts it.
        if (values.contains("revision") && !impl_->streamSession.accept(values))
            return;
        auto event = StreamStatusEvent::fromValues(values);
        handleStreamStatusForRequests(event);
        recordStreamStatus(event);
        deliver(event);
        return;
    }
    case Kind::keepAliveAck:
        deliver(KeepAliveAckEvent::fromValues(values));
        return;
    case Kind::otaStartAck: {
        // Must precede the lookup of the waiting start: the acknowledgement is matched to
        // whichever start waits, so one owed to an ended command would otherwise settle a newer
        // one.
        if (isLateOtaStartAnswer("SDK: Dropping an OTA start acknowledgement that came after its command ended"))
            return;
        OtaStartAckEvent event(typed(values, "ota_start_ack"));
        if (const auto* waiting = impl_->pendingOtaStart.find({}))
            waiting->response->resolve(event);
        deliver(event);
        return;
    }
    case Kind::otaStatus: {
        // One typed copy feeds both the query result and the event, so the two agree and both
        // carry the type "ota_status".
        const auto copy = typed(values, "ota_status");
        // Any status answers a waiting query, a failed one included, since the query asks for the
        // state and not for success.
        if (const auto* waiting = impl_->pendingOtaQuery.find({}))
            waiting->response->resolve(OtaQueryResult(copy));
        OtaStatusEvent event(copy);
        // A refusal owed to a given-up start is still the glasses' state, told below, but settles no newer start.
        if (auto code = otaStartRejectionErrorCode(event);
            code &&
            !isLateOtaStartAnswer("SDK: An OTA start refusal came after its command ended; no start is settled"))
            if (const auto* waiting = impl_->pendingOtaStart.find({}))
                waiting->response->reject(
                    BluetoothSdkError(*code, "Glasses rejected OTA start: " + *code, std::nullopt));
        // Checked first so that the glasses' status and the time are gathered only when analytics
        // will use them.
        if (impl_->analytics->isEnabled()) {
            const auto status = glassesStatus();
            const auto nowMs = BluetoothSdkAnalytics::epochMillis();
            // Captures event and status by reference, so the lambda may run only while this case
            // is still active; keeping it for later would need copies.
            impl_->analytics->recordUsage([&event, &status, nowMs](BluetoothSdkUsageTracker& tracker) {
                return tracker.otaStatus(event.sessionId(), event.status(), event.stepType(),
                                         static_cast<int>(event.totalSteps()), event.errorMessage(),
                                         status.buildNumber(), status.besFirmwareVersion(), status.mtkFirmwareVersion(),
                                         nowMs);
            });
        }
        deliver(event);
        return;
    }
    case Kind::besCrashDetected:
        deliver(BesCrashDetectedEvent(typed(values, "bes_crash_detected")));
        return;
    case Kind::besCrashReportedAck:
        // Goes to the kit's own handler alone; this case makes no delegate call.
        onBesCrashReportedAck(values);
        return;
    case Kind::settingsAck: {
        SettingsAckEvent event(values);
        handleSettingsAckForRequests(event);
        deliver(event);
        return;
    }
    case Kind::versionInfo: {
        // Only these two types update the Wi-Fi capabilities; other version messages skip the
        // step. It runs before the request is handled and the delegate is told, so both come after
        // the new capabilities are applied.
        if (auto type = stringValue(values, "versionInfoType");
            type && (*type == "version_info_1" || *type == "version_info"))
            applyWifiProtocolCapabilities(values);
        auto result = VersionInfoResult::fromValues(values);
        handleVersionInfoForRequest(values);
        deliver(result);
        return;
    }
    case Kind::searchStop:
        // Uses the delegate's scan method, and the reason is fixed as completed whatever the body
        // holds.
        if (auto delegate = this->delegate())
            callHost("delegate didStopScan", [&] { delegate->didStopScan(*this, ScanStopReason::completed); });
        return;
    case Kind::pairFailure: {
        // Reported through didFail and not as an event. The error's code is fixed, its message is
        // the "error" text or, failing that, the whole dictionary as text, and the glasses' own
        // "code" goes along when present.
        BluetoothSdkError error("pair_failure", textOrDescription(values, "error"), stringValue(values, "code"));
        if (auto delegate = this->delegate())
            callHost("delegate didFail", [&] { delegate->didFail(*this, error); });
        return;
    }
    }
}

} // namespace vorlen
