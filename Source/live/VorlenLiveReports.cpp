// What the camera glasses report: the receive dispatch rows, the readiness answer and the glasses-ready sequence.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/live/link/VorlenLiveConnectionAttemptPolicy.hpp"
#include "vorlen/live/pairing/VorlenLivePairingStateStore.hpp"
#include "vorlen/live/wire/VorlenLiveMessageFields.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/JsonLimits.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/types/StreamControllerProbe.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

namespace vorlen::live {

namespace {

using nlohmann::json;
namespace F = MessageFields;

bool storedBool(const DriverHost& host, const char* key)
{
    const auto value = host.store().get("glasses", key);
    return value && value->is_boolean() && value->get<bool>();
}

// A text of an optional sign and digits only, as a number; anything else counts as 0.
std::int64_t decimalOrZero(const std::string& text)
{
    std::size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (i == text.size())
        return 0;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        if (value > 100'000'000'000'000'000) // far above any build number; stop before it could overflow
            return value;
        value = value * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -value : value;
}

void updateBatteryStatus(DriverHost& host, std::int64_t level, bool isCharging)
{
    auto& store = host.store();
    store.apply("glasses", "batteryLevel", level);
    store.apply("glasses", "charging", isCharging);
    if (level >= 0)
        host.events().sendBatteryStatus(level, isCharging);
}

void handleVoiceActivityDetectionStatus(DriverHost& host, bool enabled)
{
    Bridge::log(std::string("LIVE: Voice Activity Detection ") + (enabled ? "enabled" : "disabled"));
    host.events().sendVoiceActivityDetectionStatus(enabled);
}

void handleSpeakingStatus(DriverHost& host, bool speaking)
{
    if (!storedBool(host, "voiceActivityDetectionEnabled")) {
        Bridge::log("LIVE: Ignoring speaking status because Voice Activity Detection is disabled");
        return;
    }
    Bridge::log(std::string("LIVE: Speaking status ") + (speaking ? "speaking" : "not speaking"));
    host.events().sendSpeakingStatus(speaking);
}

void handleSwitchStatus(DriverHost& host, std::int64_t switchType, std::int64_t value, std::int64_t timestamp,
                        std::int64_t resultCode)
{
    host.events().sendSwitchStatus(switchType, value, timestamp);
    if (switchType == 11)
        Bridge::log("LIVE: 🔋 auto power-off sr_swit reply type=" + std::to_string(switchType) +
                    " switch=" + std::to_string(value) + " result=" + std::to_string(resultCode) +
                    " ok=" + (resultCode == 0 ? "true" : "false"));
    if (switchType == 8 && (value == 0 || value == 1))
        handleVoiceActivityDetectionStatus(host, value == 1);
}

// A time stamp in milliseconds: an integral value as it is, any other number with its fraction dropped, else now.
std::int64_t parseTimestamp(const json* value)
{
    if (const auto n = F::asInt64(value))
        return *n;
    if (const auto d = F::asDouble(value))
        if (const auto t = F::saturatingTruncate(*d))
            return *t;
    return Clock::wallMillis();
}

// Snake-case keys of the glasses become the host's camel-case ones; a camel-case key already present wins.
json normalisedKeys(json message, std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    for (const auto& [snake, camel] : pairs) {
        if (message.contains(snake) && !message.contains(camel))
            message[camel] = message[snake];
        message.erase(snake);
    }
    if (!message.contains("timestamp"))
        message["timestamp"] = Clock::wallMillis();
    return message;
}

std::string trimmed(std::string text)
{
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

std::string lowered(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void handleGalleryStatus(DriverHost& host, const json& m)
{
    const auto photos = F::int64(m, "photos").value_or(0);
    const auto videos = F::int64(m, "videos").value_or(0);
    const auto total = F::int64(m, "total").value_or(0);
    const auto totalSize = F::int64(m, "total_size").value_or(0);
    const bool hasContent = F::boolean(m, "has_content").value_or(false);
    std::optional<bool> busy = F::boolean(m, "cameraBusy");
    std::optional<std::string> busyText;
    if (const auto text = F::text(m, "camera_busy")) {
        const auto t = trimmed(*text);
        if (!t.empty() && lowered(t) != "false")
            busyText = t;
    }
    if (!busy)
        busy = F::boolean(m, "camera_busy");
    if (!busy)
        busy = busyText.has_value();
    auto reason = F::nonEmptyText(m, "cameraBusyReason");
    if (!reason)
        reason = busyText;
    Bridge::log("LIVE: 📸 Received gallery status - photos: " + std::to_string(photos) +
                ", videos: " + std::to_string(videos) + ", total size: " + std::to_string(totalSize) + " bytes");
    json body = {{"type", "gallery_status"}, {"photos", photos},         {"videos", videos},   {"total", total},
                 {"totalSize", totalSize},   {"hasContent", hasContent}, {"cameraBusy", *busy}};
    if (reason)
        body["cameraBusyReason"] = *reason;
    host.events().sendTypedMessage("gallery_status", std::move(body));
}

std::string quotedList(const std::vector<std::string>& names)
{
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i ? ", \"" : "\"") + names[i] + "\"";
    return out + "]";
}

std::optional<json> numberArray(const json& m, std::string_view key)
{
    const auto* value = F::find(m, key);
    if (!value || !value->is_array())
        return std::nullopt;
    for (const auto& element : *value)
        if (!element.is_number())
            return std::nullopt;
    return *value;
}

void handleSingleImuData(DriverHost& host, const json& reading)
{
    json data = json::object();
    for (const char* key : {"accel", "gyro", "mag", "quat", "euler"}) {
        auto values = numberArray(reading, key);
        // The log line prints three accelerometer values and three angles; fewer cannot be shown.
        if (!values || ((std::string_view(key) == "accel" || std::string_view(key) == "euler") && values->size() < 3)) {
            Bridge::log("LIVE: Invalid IMU data format");
            return;
        }
        data[key] = std::move(*values);
    }
    const auto at = [&](const char* key, std::size_t i) { return data[key][i].get<double>(); };
    char line[256];
    std::snprintf(line, sizeof line,
                  "LIVE: IMU Single Reading - Accel: [%.2f, %.2f, %.2f], Euler: [%.1f°, %.1f°, %.1f°]", at("accel", 0),
                  at("accel", 1), at("accel", 2), at("euler", 0), at("euler", 1), at("euler", 2));
    Bridge::log(line);
    data["timestamp"] = static_cast<double>(Clock::wallMillis());
    host.events().sendTypedMessage("imu_data_event", {{"imu_data", std::move(data)}});
}

void handleImuResponse(DriverHost& host, const json& m)
{
    const auto type = F::text(m, "type");
    if (!type) {
        Bridge::log("LIVE: IMU response missing type");
        return;
    }
    if (*type == "imu_response") {
        handleSingleImuData(host, m);
    } else if (*type == "imu_stream_response") {
        const auto* readings = F::find(m, "readings");
        bool ok = readings && readings->is_array();
        if (ok)
            for (const auto& r : *readings)
                ok = ok && r.is_object();
        if (!ok) {
            Bridge::log("LIVE: Invalid IMU stream data format");
            return;
        }
        for (const auto& r : *readings)
            handleSingleImuData(host, r);
    } else if (*type == "imu_gesture_response") {
        const auto gesture = F::text(m, "gesture");
        if (!gesture) {
            Bridge::log("LIVE: Invalid IMU gesture format");
            return;
        }
        const auto* ts = F::find(m, "timestamp");
        const double timestamp = ts && ts->is_number() ? *F::asDouble(ts) : static_cast<double>(Clock::wallMillis());
        Bridge::log("LIVE: IMU Gesture detected: " + *gesture);
        host.events().sendTypedMessage("imu_gesture_event",
                                       {{"imu_gesture", {{"gesture", *gesture}, {"timestamp", timestamp}}}});
    } else if (*type == "imu_gesture_subscribed") {
        if (const auto gestures = F::textList(m, "gestures"))
            Bridge::log("LIVE: IMU gesture subscription confirmed: " + quotedList(*gestures));
    } else if (*type == "imu_ack") {
        if (const auto message = F::text(m, "message"))
            Bridge::log("LIVE: IMU command acknowledged: " + *message);
    } else if (*type == "imu_error") {
        if (const auto error = F::text(m, "error"))
            Bridge::log("LIVE: IMU error: " + *error);
    } else {
        Bridge::log("LIVE: Unknown IMU response type: " + *type);
    }
}

std::int64_t storedBatteryLevel(const DriverHost& host)
{
    const auto stored = host.store().get("glasses", "batteryLevel");
    return (stored ? F::asInt64(&*stored) : std::nullopt).value_or(-1);
}

void onBatteryStatus(DriverHost& host, const json& m)
{
    auto level = F::int64(m, "percent");
    if (!level)
        level = F::int64(m, "level");
    updateBatteryStatus(host, level.value_or(storedBatteryLevel(host)), storedBool(host, "charging"));
}

void onVoiceActivityDetectionStatus(DriverHost& host, const json& m)
{
    handleVoiceActivityDetectionStatus(host, F::boolean(m, "voiceActivityDetectionEnabled").value_or(false));
}

void onSpeakingStatus(DriverHost& host, const json& m)
{
    handleSpeakingStatus(host, F::boolean(m, "speaking").value_or(false));
}

void onButtonPress(DriverHost& host, const json& m)
{
    const auto buttonId = F::text(m, "buttonId").value_or("unknown");
    const auto pressType = F::text(m, "pressType").value_or("short");
    Bridge::log("LIVE: Received button press - buttonId: " + buttonId + ", pressType: " + pressType);
    host.events().sendButtonPress(buttonId, pressType);
}

void onSwitchStatus(DriverHost& host, const json& m)
{
    auto switchType = F::int64(m, "switch_type");
    if (!switchType)
        switchType = F::int64(m, "switchType");
    auto value = F::int64(m, "switch_value");
    if (!value)
        value = F::int64(m, "switchValue");
    handleSwitchStatus(host, switchType.value_or(-1), value.value_or(-1), parseTimestamp(F::find(m, "timestamp")), -1);
}

void onPhotoStatus(DriverHost& host, const json& m)
{
    host.events().sendPhotoStatus(m);
}

void onCameraStatus(DriverHost& host, const json& m)
{
    host.events().sendCameraStatus(m);
}

void onPhotoResponse(DriverHost& host, const json& m)
{
    host.events().sendPhotoResponse(m);
}

void onVideoRecordingStatus(DriverHost& host, const json& m)
{
    host.events().sendVideoRecordingStatus(
        normalisedKeys(m, {{"request_id", "requestId"}, {"error_details", "details"}}));
}

void onSettingsAck(DriverHost& host, const json& m)
{
    host.events().sendSettingsAck(normalisedKeys(m, {{"request_id", "requestId"},
                                                     {"roi_position", "roiPosition"},
                                                     {"error_code", "errorCode"},
                                                     {"error_message", "errorMessage"},
                                                     {"hardware_applied", "hardwareApplied"}}));
}

void onMediaUpload(DriverHost& host, const std::string& type, const json& m)
{
    host.events().sendMediaUploadEvent(type, m);
}

void onSwipeVolumeStatus(DriverHost& host, const json& m)
{
    host.events().sendSwipeVolumeStatus(F::boolean(m, "enabled").value_or(false),
                                        parseTimestamp(F::find(m, "timestamp")));
}

void onRgbLedControlResponse(DriverHost& host, const json& m)
{
    const auto requestId = F::text(m, "requestId").value_or("");
    if (requestId.empty())
        return;
    const bool success = F::text(m, "state") == std::optional<std::string>("success") ||
                         F::boolean(m, "success") == std::optional<bool>(true);
    auto error = F::text(m, "errorCode");
    if (!error)
        error = F::text(m, "error");
    host.events().sendRgbLedControlResponse(requestId, success, error);
}

void onTouchEvent(DriverHost& host, const json& m)
{
    host.events().sendTouchEvent(F::text(m, "device_model").value_or(std::string(DeviceTypes::LIVE)),
                                 F::text(m, "gesture_name").value_or("unknown"),
                                 parseTimestamp(F::find(m, "timestamp")));
}

void onKeepAliveAck(DriverHost& host, const json& m)
{
    host.events().sendTypedMessage("keep_alive_ack", m);
}

void onStreamStatus(DriverHost& host, const json& m)
{
    host.events().sendTypedMessage("stream_status", m);
}

void onPong(DriverHost&, const json&)
{
    Bridge::log("LIVE: Received pong response - connection healthy");
}

void onMtkUpdateComplete(DriverHost& host, const json& m)
{
    Bridge::log("💾 Received MTK update complete from ASG client");
    const auto text = F::text(m, "message").value_or("MTK firmware updated. Please restart glasses.");
    const auto timestamp = parseTimestamp(F::find(m, "timestamp"));
    Bridge::log("🔄 MTK Update Message: " + text);
    host.events().sendMtkUpdateComplete(text, timestamp);
}

void onOtaStartAck(DriverHost& host, const json&)
{
    Bridge::log("LIVE: 📱 Received ota_start_ack from glasses");
    host.events().sendOtaStartAck();
}

void onBesCrash(DriverHost& host, const std::string& type, const json& m)
{
    const auto* ok = F::find(m, "ok");
    const std::string okText = !ok ? "-" : ok->is_string() ? ok->get<std::string>() : ok->dump();
    Bridge::log("LIVE: " + type + " incidentKey=" + F::text(m, "incidentKey").value_or("") +
                " state=" + F::text(m, "state").value_or("-") + " ok=" + okText);
    host.events().sendTypedMessage(type, m);
}

// One row of the receive dispatch: the driver, the message's type and the message.
using ReportRow = void (*)(VorlenLive& driver, DriverHost& host, const std::string& type, const json& message);

template <void (*Handle)(DriverHost&, const json&)>
void plainRow(VorlenLive&, DriverHost& host, const std::string&, const json& m)
{
    Handle(host, m);
}

template <void (*Handle)(DriverHost&, const std::string&, const json&)>
void typedRow(VorlenLive&, DriverHost& host, const std::string& type, const json& m)
{
    Handle(host, type, m);
}

template <auto Handle> void memberRow(VorlenLive& driver, DriverHost&, const std::string&, const json& m)
{
    (driver.*Handle)(m);
}

// A row handled by one of the driver's parts.
template <auto Part, auto Handle> void partRow(VorlenLive& driver, DriverHost&, const std::string&, const json& m)
{
    ((driver.*Part).*Handle)(m);
}

// A row handled by a piece of one of the driver's parts.
template <auto Part, auto Piece, auto Handle>
void partPieceRow(VorlenLive& driver, DriverHost&, const std::string&, const json& m)
{
    (((driver.*Part).*Piece)().*Handle)(m);
}

} // namespace

bool VorlenLive::dispatchReport(const std::string& type, const json& m)
{
    // Types match exactly; the version rows, matched by prefix, come after every exact type.
    static const std::unordered_map<std::string_view, ReportRow> rows = {
        {"hotspot_keepalive", [](VorlenLive&, DriverHost&, const std::string&, const json&) {}},
        {"battery_status", &plainRow<onBatteryStatus>},
        {"voice_activity_detection_status", &plainRow<onVoiceActivityDetectionStatus>},
        {"speaking_status", &plainRow<onSpeakingStatus>},
        {"button_press", &plainRow<onButtonPress>},
        {"switch_status", &plainRow<onSwitchStatus>},
        {"photo_status", &plainRow<onPhotoStatus>},
        {"camera_status", &plainRow<onCameraStatus>},
        {"photo_response", &plainRow<onPhotoResponse>},
        {"video_recording_status", &plainRow<onVideoRecordingStatus>},
        {"settings_ack", &plainRow<onSettingsAck>},
        {"media_success", &typedRow<onMediaUpload>},
        {"media_error", &typedRow<onMediaUpload>},
        {"swipe_volume_status", &plainRow<onSwipeVolumeStatus>},
        {"rgb_led_control_response", &plainRow<onRgbLedControlResponse>},
        {"touch_event", &plainRow<onTouchEvent>},
        {"keep_alive_ack", &plainRow<onKeepAliveAck>},
        {"wifi_status",
         &partPieceRow<&VorlenLive::network_, &LiveNetwork::reports, &LiveNetworkReports::handleWifiStatus>},
        {"wifi_forget_result",
         &partPieceRow<&VorlenLive::network_, &LiveNetwork::reports, &LiveNetworkReports::handleWifiForgetResult>},
        {"saved_wifi_networks",
         &partPieceRow<&VorlenLive::network_, &LiveNetwork::reports, &LiveNetworkReports::handleSavedWifiNetworks>},
        {"hotspot_status_update",
         &partPieceRow<&VorlenLive::network_, &LiveNetwork::reports, &LiveNetworkReports::handleHotspotStatusUpdate>},
        {"hotspot_error",
         &partPieceRow<&VorlenLive::network_, &LiveNetwork::reports, &LiveNetworkReports::handleHotspotError>},
        {"wifi_scan_result",
         &partPieceRow<&VorlenLive::network_, &LiveNetwork::reports, &LiveNetworkReports::handleWifiScanResult>},
        {"gallery_status", &plainRow<handleGalleryStatus>},
        {"imu_response", &plainRow<handleImuResponse>},
        {"imu_stream_response", &plainRow<handleImuResponse>},
        {"imu_gesture_response", &plainRow<handleImuResponse>},
        {"imu_gesture_subscribed", &plainRow<handleImuResponse>},
        {"imu_ack", &plainRow<handleImuResponse>},
        {"imu_error", &plainRow<handleImuResponse>},
        {"stream_status", &plainRow<onStreamStatus>},
        {"stream_controller_probe",
         [](VorlenLive& d, DriverHost&, const std::string&, const json& message) {
             if (const auto reply = StreamControllerProbe::response(message))
                 d.sendJson(*reply, true, true);
         }},
        {"pong", &plainRow<onPong>},
        {"file_announce", &memberRow<&VorlenLive::handleFileTransferAnnouncement>},
        {"transfer_timeout", &memberRow<&VorlenLive::handleTransferTimeout>},
        {"transfer_failed", &memberRow<&VorlenLive::handleTransferFailed>},
        {"ble_photo_ready", &memberRow<&VorlenLive::processBlePhotoReady>},
        {"ble_photo_complete", &memberRow<&VorlenLive::processBlePhotoComplete>},
        {"mtk_update_complete", &plainRow<onMtkUpdateComplete>},
        {"ota_start_ack", &plainRow<onOtaStartAck>},
        {"bes_crash_detected", &typedRow<onBesCrash>},
        {"bes_crash_reported_ack", &typedRow<onBesCrash>},
        {"ota_status", &partRow<&VorlenLive::firmwareProgress_, &LiveFirmwareProgress::handleOtaStatus>},
        {"ota_progress", &partRow<&VorlenLive::firmwareProgress_, &LiveFirmwareProgress::handleOtaProgress>},
    };
    if (const auto row = rows.find(type); row != rows.end()) {
        row->second(*this, *host_, type, m);
        return true;
    }
    if (type.starts_with("version_info")) {
        handleVersionInfo(type, m);
        return true;
    }
    return false;
}

bool VorlenLive::relayAuthorized() const
{
    return link_.connectedPeripheral() && link_.txCharacteristic() && link_.rxCharacteristic() &&
           link_.rxCharacteristic()->isNotifying() && link_.connectedPeripheral()->ancsAuthorized();
}

void VorlenLive::handleVersionInfo(const std::string& type, const json& m)
{
    Bridge::log("LIVE: Received " + type);
    handleGlassesSessionId(m);
    json fields = {{"version_info_type", type}};
    for (const auto& [key, value] : m.items())
        if (key != "type")
            fields[key] = value;
    auto& store = host_->store();
    const auto text = [&](const char* key) { return F::text(fields, key); };
    const auto nonBlank = [&](const char* key) {
        auto t = text(key);
        return t && !t->empty() ? t : std::nullopt;
    };
    if (auto v = nonBlank("package_name"))
        store.apply("glasses", "packageName", *v);
    if (auto v = text("app_version"))
        store.apply("glasses", "appVersion", *v);
    if (auto v = text("build_number")) {
        channel_.setNewVersion(decimalOrZero(*v) >= 5);
        store.apply("glasses", "buildNumber", *v);
    }
    for (const auto& [from, to] : {std::pair{"device_model", "deviceModel"},
                                   {"android_version", "androidVersion"},
                                   {"ota_version_url", "otaVersionUrl"},
                                   {"firmware_version", "firmwareVersion"},
                                   {"bes_fw_version", "besFirmwareVersion"},
                                   {"mtk_fw_version", "mtkFirmwareVersion"}})
        if (auto v = text(from))
            store.apply("glasses", to, *v);
    for (const auto& [from, to] :
         {std::pair{"system_time_ms", "systemTimeMs"}, {"hotspot_ota_version", "hotspotOtaVersion"}}) {
        const auto* value = F::find(fields, from);
        if (const auto d = value && value->is_number() ? F::asDouble(value) : std::nullopt)
            if (const auto n = F::saturatingTruncate(*d))
                store.apply("glasses", to, *n);
    }
    for (const auto& [from, to] : {std::pair{"bt_mac_address", "bluetoothMacAddress"},
                                   {"wifi_mac_address", "wifiMacAddress"},
                                   {"serial_number", "serialNumber"}})
        if (auto v = nonBlank(from))
            store.apply("glasses", to, *v);
    if (auto mac = nonBlank("bt_mac_address"))
        recordWifiAdbPeerIdentity(*mac);
    parsePeerWireCaps(m);
    maybeSendWireHandshake();
    host_->events().sendVersionInfo(fields, type);
}

void VorlenLive::handleGlassesSessionId(const json& m)
{
    const auto sid = F::nonEmptyText(m, "sid");
    if (!sid)
        return;
    const auto previous = glassesSessionId_;
    if (previous == sid)
        return;
    glassesSessionId_ = sid;
    media_.glassesSessionReported(*sid);
    if (!previous && !readinessCompletedThisBleSession_)
        return;
    Bridge::log("LIVE: 🔁 Glasses session changed (" + previous.value_or("<pre-sid build>") + " -> " + *sid +
                ") - asg restarted under a live link, re-running readiness");
    host_->store().set("glasses", "fullyBooted", false);
    sendPhoneReady("glasses session changed");
    host_->events().sendTypedMessage("glasses_session_changed",
                                     {{"previous_sid", previous.value_or("")}, {"sid", *sid}});
}

bool VorlenLive::isRepeatedGlassesReady(const std::string& readyId, const std::optional<std::string>& sid) const
{
    return std::optional<std::string>(readyId) != pendingReadyId_ && sid == readyGlassesSessionId_;
}

void VorlenLive::handleGlassesReadyMessage(const json& m, std::optional<std::int64_t> ackId)
{
    const auto ackNow = [&] {
        if (ackId)
            sendAckToGlasses(*ackId);
    };
    if (pairingStore().isPaused() && !link_.connectedPeripheral()) {
        ackNow();
        Bridge::log("LIVE: Ignoring stale glasses_ready during pairing pause");
        return;
    }
    const auto sid = F::nonEmptyText(m, "sid");
    const auto readyId = F::nonEmptyText(m, "readyId");
    if (readyId && isRepeatedGlassesReady(*readyId, sid)) {
        ackNow();
        Bridge::log("LIVE: Ignoring repeated glasses_ready for readiness exchange " + *readyId +
                    " - the glasses did not reset for it");
        return;
    }
    if (readyId && readyId == pendingReadyId_)
        pendingReadyId_.reset();
    readyGlassesSessionId_ = sid;
    resetWireNegotiationState();
    ackNow();
    parsePeerWireCaps(m);
    maybeSendWireHandshake();
    glassesSessionId_ = sid;
    if (sid)
        media_.glassesSessionReported(*sid);
    streamControlVersion_ = F::int64(m, "streamControlVersion").value_or(0);
    host_->events().sendTypedMessage("wifi_protocol_session_ready", {{"sid", glassesSessionId_.value_or("")}});
    readinessCompletedThisBleSession_ = true;
    host_->events().sendTypedMessage("stream_control_ready", {{"sid", F::text(m, "sid").value_or("")},
                                                              {"streamControlVersion", streamControlVersion_}});
    handleGlassesReady();
}

void VorlenLive::advertiseFilePayloadCapabilityToBes()
{
    if (!channel_.peerFilePayloadV2())
        return;
    const json command = {{"C", "cs_file_payload"}, {"B", json{{"max", Q417ProtocolUtils::FILE_PACK_SIZE}}.dump()}};
    if (sendRawQ417Command(command))
        Bridge::log("LIVE: 📦 Advertised file payload ceiling " + std::to_string(Q417ProtocolUtils::FILE_PACK_SIZE) +
                    " to BES");
}

namespace {

// The chip's integer: any number with its fraction dropped, true and false as 1 and 0; text counts as absent.
std::optional<std::int64_t> q417JsonInt(const json& object, std::string_view key)
{
    const auto* v = F::find(object, key);
    if (!v || !(v->is_number() || v->is_boolean()))
        return std::nullopt;
    if (const auto n = F::asInt64(v))
        return n;
    return F::saturatingTruncate(*F::asDouble(v));
}

// A number with an integral value only.
std::optional<std::int64_t> strictInt(const json& object, std::string_view key)
{
    const auto* v = F::find(object, key);
    return v && v->is_number() ? F::asInt64(v) : std::nullopt;
}

std::optional<std::string> mapQ417GestureType(std::int64_t code)
{
    static constexpr const char* names[] = {"single_tap",    "double_tap",     "triple_tap", "long_press",
                                            "forward_swipe", "backward_swipe", "up_swipe",   "down_swipe"};
    if (code < 0 || code >= static_cast<std::int64_t>(std::size(names)))
        return std::nullopt;
    return names[code];
}

bool flag(const json& object, std::string_view key)
{
    return q417JsonInt(object, key).value_or(0) != 0;
}

// The shortest decimal that reads back as the same double, with at least one digit after the point.
std::string shortestDecimal(double value)
{
    char buf[40];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, value);
        if (std::strtod(buf, nullptr) == value)
            break;
    }
    std::string text = buf;
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace

bool VorlenLive::handleBesReply(const std::string& name, const json& message)
{
    const auto* b = F::find(message, "B");
    const std::optional<json> objectBody = b && b->is_object() ? std::optional<json>(*b) : std::nullopt;
    std::optional<json> body = objectBody;
    if (!body && b && b->is_string()) {
        auto read = readJson(b->get_ref<const std::string&>());
        if (read.ok() && read.value.is_object())
            body = std::move(read.value);
    }
    if (name == "sr_ancs") {
        if (body)
            notificationRelay_.processAncsRelay(*body);
        return true;
    }
    if (name == "sr_batv") {
        const auto vt = objectBody ? strictInt(*objectBody, "vt") : std::nullopt;
        const auto pt = objectBody ? strictInt(*objectBody, "pt") : std::nullopt;
        if (vt && pt) {
            Bridge::log("🔋 Q417 Battery Status - Voltage: " + shortestDecimal(static_cast<double>(*vt) / 1000.0) +
                        "V, Level: " + std::to_string(*pt) + "%");
            updateBatteryStatus(*host_, *pt, storedBool(*host_, "charging"));
        }
        return true;
    }
    if (name == "sr_tpdef") {
        if (body && F::text(*body, "setting") == std::optional<std::string>("touch_gesture_default"))
            host_->events().sendSettingsAck(normalisedKeys(*body, {{"request_id", "requestId"},
                                                                   {"roi_position", "roiPosition"},
                                                                   {"error_code", "errorCode"},
                                                                   {"error_message", "errorMessage"},
                                                                   {"hardware_applied", "hardwareApplied"}}));
        return true;
    }
    if (name == "sr_vad") {
        const auto on = body ? q417JsonInt(*body, "on") : std::nullopt;
        if (on && (*on == 0 || *on == 1))
            handleSpeakingStatus(*host_, *on == 1);
        return true;
    }
    if (name == "sr_swit") {
        if (body)
            handleSwitchStatus(*host_, q417JsonInt(*body, "type").value_or(-1),
                               q417JsonInt(*body, "switch").value_or(-1), Clock::wallMillis(),
                               q417JsonInt(message, "S").value_or(-1));
        return true;
    }
    if (name == "sr_mictun" || name == "sr_micst") {
        if (!body)
            return true;
        json state = json::object();
        for (const char* key : {"gain", "open", "close", "attack", "hang", "sp_open", "sp_close", "sp_hold"}) {
            const auto* v = F::find(*body, key);
            if (v && v->is_number())
                state[key] = q417JsonInt(*body, key).value_or(0);
        }
        const auto* gen = F::find(*body, "gen");
        const auto generation = gen && gen->is_number() ? q417JsonInt(*body, "gen").value_or(0) : 0;
        const auto* ovr = F::find(*body, "ovr");
        state["generation"] = generation;
        state["overridden"] = ovr && ovr->is_number() && q417JsonInt(*body, "ovr").value_or(0) != 0;
        micTuningGeneration_ = generation;
        host_->events().sendMicTuningState(std::move(state));
        return true;
    }
    if (name == "sr_weartun") {
        if (!body)
            return true;
        const auto status = q417JsonInt(message, "S");
        host_->events().sendWearTuningState({{"enabled", flag(*body, "enabled")},
                                             {"interval", q417JsonInt(*body, "interval").value_or(0)},
                                             {"count", q417JsonInt(*body, "count").value_or(0)},
                                             {"majority", q417JsonInt(*body, "majority").value_or(0)},
                                             {"generation", q417JsonInt(*body, "gen").value_or(0)},
                                             {"accepted", !status || *status == 0}});
        return true;
    }
    if (name == "sr_wrst") {
        if (!body)
            return true;
        HostEvents::WearState state;
        state.worn = flag(*body, "on");
        state.elapsedMs = q417JsonInt(*body, "elapsed_ms");
        state.timeoutMs = q417JsonInt(*body, "timeout_ms");
        const auto optionalFlag = [&](const char* key) -> std::optional<bool> {
            if (!F::find(*body, key))
                return std::nullopt;
            return flag(*body, key);
        };
        state.enabled = optionalFlag("enabled");
        state.armed = optionalFlag("armed");
        state.inhibited = optionalFlag("inhibited");
        host_->events().sendWearState(state);
        return true;
    }
    if (name == "sr_micrms") {
        if (!body)
            return true;
        const auto generation = q417JsonInt(*body, "gen").value_or(0);
        if (generation >= micTuningGeneration_)
            host_->events().sendMicRms(q417JsonInt(*body, "rms").value_or(0), flag(*body, "gate"), flag(*body, "sp"),
                                       generation);
        return true;
    }
    if (name == "sr_shut") {
        Bridge::log("Q417 shutdown command received - glasses shutting down");
        updateConnectionState("DISCONNECTED");
        return true;
    }
    if (name == "sr_getvol") {
        handleSrGetvol(message);
        return true;
    }
    if (name == "sr_vol") {
        handleSrVol(message);
        return true;
    }
    if (name == "sr_adota") {
        if (objectBody)
            firmwareProgress_.handleBesOtaProgress(*objectBody);
        return true;
    }
    if (name == "sr_tpevt") {
        const auto code = objectBody ? strictInt(*objectBody, "type") : std::nullopt;
        if (!code)
            return true;
        const auto gesture = mapQ417GestureType(*code);
        if (!gesture) {
            Bridge::log("Unknown Q417 gesture type: " + std::to_string(*code));
            return true;
        }
        Bridge::log("LIVE: 👆 Q417 touchpad event - Type: " + std::to_string(*code) + " -> " + *gesture);
        host_->events().sendTouchEvent(DeviceTypes::LIVE, *gesture, Clock::wallMillis());
        return true;
    }
    if (name == "sr_hrt") {
        if (!objectBody)
            return true;
        const auto ready = strictInt(*objectBody, "ready").value_or(0);
        const auto level = strictInt(*objectBody, "pt").value_or(0);
        const auto charg = strictInt(*objectBody, "charg");
        const bool charging = charg ? *charg == 1 : storedBool(*host_, "charging");
        if (ready == 0) {
            Bridge::log("LIVE: Q417 SOC not ready (ready=0)");
            host_->store().apply("glasses", "fullyBooted", false);
            host_->events().sendTypedMessage("glasses_not_ready", json::object());
            if (level > 0 && level <= 20) {
                host_->events().sendPairFailureEvent("errors:pairingBatteryTooLow");
                return true;
            }
        }
        if (level > 0)
            updateBatteryStatus(*host_, level, charging);
        if (ready == 1) {
            Bridge::log("Q417 SOC ready");
            if (!storedBool(*host_, "fullyBooted"))
                sendPhoneReady("SOC ready");
        }
        return true;
    }
    return false;
}

void VorlenLive::resetOtaCache()
{
    firmwareProgress_.resetOtaCache();
}

void VorlenLive::resetAncsRelayState()
{
    notificationRelay_.reset();
}

} // namespace vorlen::live
