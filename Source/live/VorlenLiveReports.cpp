// What the camera glasses report: the receive dispatch rows, the readiness answer and the glasses-ready sequence.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/live/SaturatingMath.hpp"
#include "vorlen/live/VorlenLiveConnectionAttemptPolicy.hpp"
#include "vorlen/live/VorlenLiveMessageFields.hpp"
#include "vorlen/live/VorlenLivePairingStateStore.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/JsonLimits.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/types/HotspotStatus.hpp"
#include "vorlen/types/StreamControllerProbe.hpp"
#include "vorlen/types/WifiResponseEnvelope.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vorlen::live {

namespace {

using nlohmann::json;
namespace F = MessageFields;

std::optional<std::string> nonEmptyText(const json& message, std::string_view key)
{
    auto text = F::text(message, key);
    if (text && text->empty())
        return std::nullopt;
    return text;
}

bool storedBool(const char* key)
{
    const auto value = DeviceStore::shared().get("glasses", key);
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

void updateBatteryStatus(std::int64_t level, bool isCharging)
{
    auto& store = DeviceStore::shared();
    store.apply("glasses", "batteryLevel", level);
    store.apply("glasses", "charging", isCharging);
    if (level >= 0)
        Bridge::sendBatteryStatus(level, isCharging);
}

void handleVoiceActivityDetectionStatus(bool enabled)
{
    Bridge::log(std::string("LIVE: Voice Activity Detection ") + (enabled ? "enabled" : "disabled"));
    Bridge::sendVoiceActivityDetectionStatus(enabled);
}

void handleSpeakingStatus(bool speaking)
{
    if (!storedBool("voiceActivityDetectionEnabled")) {
        Bridge::log("LIVE: Ignoring speaking status because Voice Activity Detection is disabled");
        return;
    }
    Bridge::log(std::string("LIVE: Speaking status ") + (speaking ? "speaking" : "not speaking"));
    Bridge::sendSpeakingStatus(speaking);
}

void handleSwitchStatus(std::int64_t switchType, std::int64_t value, std::int64_t timestamp, std::int64_t resultCode)
{
    Bridge::sendSwitchStatus(switchType, value, timestamp);
    if (switchType == 11)
        Bridge::log("LIVE: 🔋 auto power-off sr_swit reply type=" + std::to_string(switchType) +
                    " switch=" + std::to_string(value) + " result=" + std::to_string(resultCode) +
                    " ok=" + (resultCode == 0 ? "true" : "false"));
    if (switchType == 8 && (value == 0 || value == 1))
        handleVoiceActivityDetectionStatus(value == 1);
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

std::optional<std::string> storedText(const char* key)
{
    const auto value = DeviceStore::shared().get("glasses", key);
    return value && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
}

void updateWifiStatus(bool connected, const std::string& ssid, const std::string& ip,
                      const std::optional<std::string>& error)
{
    Bridge::log(std::string("LIVE: 🌐 Updating WiFi status - connected: ") + (connected ? "true" : "false") +
                ", ssid: " + ssid);
    auto& store = DeviceStore::shared();
    store.apply("glasses", "wifiConnected", connected);
    store.apply("glasses", "wifiSsid", ssid);
    store.apply("glasses", "wifiLocalIp", ip);
    Bridge::sendWifiStatusChange(storedBool("wifiConnected"), storedText("wifiSsid"), storedText("wifiLocalIp"), error);
}

void updateHotspotStatus(bool enabled, const std::string& ssid, const std::string& password, const std::string& ip,
                         std::int64_t frequency)
{
    // The password is stored for the host but never logged.
    Bridge::log(std::string("LIVE: 🔥 Updating hotspot status - enabled: ") + (enabled ? "true" : "false") +
                ", ssid: " + ssid);
    auto& store = DeviceStore::shared();
    store.apply("glasses", "hotspotEnabled", enabled);
    store.apply("glasses", "hotspotSsid", ssid);
    store.apply("glasses", "hotspotPassword", password);
    store.apply("glasses", "hotspotGatewayIp", ip);
    store.apply("glasses", "hotspotFrequency", frequency);
    const auto stored = DeviceStore::shared().get("glasses", "hotspotFrequency");
    const auto status = HotspotStatus::fromStoreFields(storedBool("hotspotEnabled"), storedText("hotspotSsid"),
                                                       storedText("hotspotPassword"), storedText("hotspotGatewayIp"),
                                                       stored ? F::asInt64(&*stored) : std::nullopt);
    if (status)
        Bridge::sendTypedMessage("hotspot_status_change", status->values());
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

void handleGalleryStatus(const json& m)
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
    auto reason = nonEmptyText(m, "cameraBusyReason");
    if (!reason)
        reason = busyText;
    Bridge::log("LIVE: 📸 Received gallery status - photos: " + std::to_string(photos) +
                ", videos: " + std::to_string(videos) + ", total size: " + std::to_string(totalSize) + " bytes");
    json body = {{"type", "gallery_status"}, {"photos", photos},         {"videos", videos},   {"total", total},
                 {"totalSize", totalSize},   {"hasContent", hasContent}, {"cameraBusy", *busy}};
    if (reason)
        body["cameraBusyReason"] = *reason;
    Bridge::sendTypedMessage("gallery_status", std::move(body));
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

void handleSingleImuData(const json& reading)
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
    Bridge::sendTypedMessage("imu_data_event", {{"imu_data", std::move(data)}});
}

void handleImuResponse(const json& m)
{
    const auto type = F::text(m, "type");
    if (!type) {
        Bridge::log("LIVE: IMU response missing type");
        return;
    }
    if (*type == "imu_response") {
        handleSingleImuData(m);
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
            handleSingleImuData(r);
    } else if (*type == "imu_gesture_response") {
        const auto gesture = F::text(m, "gesture");
        if (!gesture) {
            Bridge::log("LIVE: Invalid IMU gesture format");
            return;
        }
        const auto* ts = F::find(m, "timestamp");
        const double timestamp = ts && ts->is_number() ? *F::asDouble(ts) : static_cast<double>(Clock::wallMillis());
        Bridge::log("LIVE: IMU Gesture detected: " + *gesture);
        Bridge::sendTypedMessage("imu_gesture_event",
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

// A JSON number with an integral value (not true or false).
std::optional<std::int64_t> integerField(const json& m, std::string_view key)
{
    const auto* v = F::find(m, key);
    return v && v->is_number() ? F::asInt64(v) : std::nullopt;
}

// The first key that holds the wanted kind, else the second.
template <typename Read> auto either(const json& m, std::string_view first, std::string_view second, Read read)
{
    auto value = read(m, first);
    return value ? value : read(m, second);
}

std::string lowerText(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::int64_t storedBatteryLevel()
{
    const auto stored = DeviceStore::shared().get("glasses", "batteryLevel");
    return (stored ? F::asInt64(&*stored) : std::nullopt).value_or(-1);
}

} // namespace

bool VorlenLive::dispatchReport(const std::string& type, const json& m)
{
    if (type == "hotspot_keepalive")
        return true;
    if (type == "battery_status") {
        auto level = F::int64(m, "percent");
        if (!level)
            level = F::int64(m, "level");
        updateBatteryStatus(level.value_or(storedBatteryLevel()), storedBool("charging"));
        return true;
    }
    if (type == "voice_activity_detection_status") {
        handleVoiceActivityDetectionStatus(F::boolean(m, "voiceActivityDetectionEnabled").value_or(false));
        return true;
    }
    if (type == "speaking_status") {
        handleSpeakingStatus(F::boolean(m, "speaking").value_or(false));
        return true;
    }
    if (type == "button_press") {
        const auto buttonId = F::text(m, "buttonId").value_or("unknown");
        const auto pressType = F::text(m, "pressType").value_or("short");
        Bridge::log("LIVE: Received button press - buttonId: " + buttonId + ", pressType: " + pressType);
        Bridge::sendButtonPress(buttonId, pressType);
        return true;
    }
    if (type == "switch_status") {
        auto switchType = F::int64(m, "switch_type");
        if (!switchType)
            switchType = F::int64(m, "switchType");
        auto value = F::int64(m, "switch_value");
        if (!value)
            value = F::int64(m, "switchValue");
        handleSwitchStatus(switchType.value_or(-1), value.value_or(-1), parseTimestamp(F::find(m, "timestamp")), -1);
        return true;
    }
    if (type == "photo_status") {
        Bridge::sendPhotoStatus(m);
        return true;
    }
    if (type == "camera_status") {
        Bridge::sendCameraStatus(m);
        return true;
    }
    if (type == "photo_response") {
        Bridge::sendPhotoResponse(m);
        return true;
    }
    if (type == "video_recording_status") {
        Bridge::sendVideoRecordingStatus(
            normalisedKeys(m, {{"request_id", "requestId"}, {"error_details", "details"}}));
        return true;
    }
    if (type == "settings_ack") {
        Bridge::sendSettingsAck(normalisedKeys(m, {{"request_id", "requestId"},
                                                   {"roi_position", "roiPosition"},
                                                   {"error_code", "errorCode"},
                                                   {"error_message", "errorMessage"},
                                                   {"hardware_applied", "hardwareApplied"}}));
        return true;
    }
    if (type == "media_success" || type == "media_error") {
        Bridge::sendMediaUploadEvent(type, m);
        return true;
    }
    if (type == "swipe_volume_status") {
        Bridge::sendSwipeVolumeStatus(F::boolean(m, "enabled").value_or(false),
                                      parseTimestamp(F::find(m, "timestamp")));
        return true;
    }
    if (type == "rgb_led_control_response") {
        const auto requestId = F::text(m, "requestId").value_or("");
        if (requestId.empty())
            return true;
        const bool success = F::text(m, "state") == std::optional<std::string>("success") ||
                             F::boolean(m, "success") == std::optional<bool>(true);
        auto error = F::text(m, "errorCode");
        if (!error)
            error = F::text(m, "error");
        Bridge::sendRgbLedControlResponse(requestId, success, error);
        return true;
    }
    if (type == "touch_event") {
        Bridge::sendTouchEvent(F::text(m, "device_model").value_or(std::string(DeviceTypes::LIVE)),
                               F::text(m, "gesture_name").value_or("unknown"), parseTimestamp(F::find(m, "timestamp")));
        return true;
    }
    if (type == "keep_alive_ack") {
        Bridge::sendTypedMessage("keep_alive_ack", m);
        return true;
    }
    if (type == "wifi_status") {
        const bool connected = F::boolean(m, "connected").value_or(false);
        const auto error = F::text(m, "error").value_or("");
        if (!error.empty()) {
            Bridge::log("LIVE: 🌐 WiFi provisioning error from glasses: " + error);
            DeviceStore::shared().apply("glasses", "wifiError", error);
        } else if (connected) {
            DeviceStore::shared().apply("glasses", "wifiError", "");
        }
        updateWifiStatus(connected, F::text(m, "ssid").value_or(""), F::text(m, "local_ip").value_or(""),
                         error.empty() ? std::nullopt : std::optional(error));
        return true;
    }
    if (type == "wifi_forget_result" || type == "saved_wifi_networks") {
        const bool forget = type == "wifi_forget_result";
        if (!wifiResponseEnvelopeIsValid(m, forget))
            return true;
        // Any number (true and false included) truncated toward zero.
        const auto* version = F::find(m, "protocol_version");
        const auto protocolVersion = version && (version->is_number() || version->is_boolean())
                                         ? F::saturatingTruncate(*F::asDouble(version)).value_or(0)
                                         : 0;
        const auto requestId = F::text(m, "requestId").value_or("");
        const auto sid = F::text(m, "sid").value_or("");
        const auto outcome = F::text(m, "outcome").value_or("");
        const auto error = nonEmptyText(m, "error");
        if (forget) {
            Bridge::sendWifiForgetResult(requestId, sid, F::text(m, "ssid").value_or(""), protocolVersion, outcome,
                                         F::boolean(m, "dispatched"), F::boolean(m, "connected"),
                                         F::text(m, "current_ssid").value_or(""), F::text(m, "local_ip").value_or(""),
                                         error);
        } else if (const auto networks = F::textList(m, "networks")) {
            Bridge::sendSavedWifiNetworks(requestId, sid, protocolVersion, outcome, *networks, error);
        }
        return true;
    }
    if (type == "hotspot_status_update") {
        updateHotspotStatus(F::boolean(m, "hotspot_enabled").value_or(false), F::text(m, "hotspot_ssid").value_or(""),
                            F::text(m, "hotspot_password").value_or(""), F::text(m, "hotspot_gateway_ip").value_or(""),
                            F::int64(m, "hotspot_frequency").value_or(0));
        return true;
    }
    if (type == "hotspot_error") {
        const auto message = F::text(m, "error_message").value_or("Unknown hotspot error");
        const auto timestamp = F::int64(m, "timestamp").value_or(Clock::wallMillis());
        Bridge::log("LIVE: 🔥 ❌ Hotspot error: " + message);
        Bridge::sendTypedMessage("hotspot_error", {{"errorMessage", message}, {"timestamp", timestamp}});
        return true;
    }
    if (type == "wifi_scan_result") {
        json networks = json::array();
        if (const auto* list = F::find(m, "networks_neo"); list && list->is_array()) {
            bool allObjects = true;
            for (const auto& n : *list)
                allObjects = allObjects && n.is_object();
            if (allObjects)
                networks = *list;
        }
        const auto* complete = F::find(m, "scan_complete");
        if (!complete || !complete->is_boolean())
            complete = F::find(m, "scanComplete");
        const bool scanComplete = complete && complete->is_boolean() && complete->get<bool>();
        Bridge::updateWifiScanResults(std::move(networks), scanComplete, nonEmptyText(m, "scanId"));
        return true;
    }
    if (type == "gallery_status") {
        handleGalleryStatus(m);
        return true;
    }
    if (type == "imu_response" || type == "imu_stream_response" || type == "imu_gesture_response" ||
        type == "imu_gesture_subscribed" || type == "imu_ack" || type == "imu_error") {
        handleImuResponse(m);
        return true;
    }
    if (type == "stream_status") {
        Bridge::sendTypedMessage("stream_status", m);
        return true;
    }
    if (type == "stream_controller_probe") {
        if (const auto reply = StreamControllerProbe::response(m))
            sendJson(*reply, true, true);
        return true;
    }
    if (type == "pong") {
        Bridge::log("LIVE: Received pong response - connection healthy");
        return true;
    }
    if (type == "file_announce") {
        handleFileTransferAnnouncement(m);
        return true;
    }
    if (type == "transfer_timeout") {
        handleTransferTimeout(m);
        return true;
    }
    if (type == "transfer_failed") {
        handleTransferFailed(m);
        return true;
    }
    if (type == "ble_photo_ready") {
        processBlePhotoReady(m);
        return true;
    }
    if (type == "ble_photo_complete") {
        processBlePhotoComplete(m);
        return true;
    }
    if (type == "mtk_update_complete") {
        Bridge::log("💾 Received MTK update complete from ASG client");
        const auto text = F::text(m, "message").value_or("MTK firmware updated. Please restart glasses.");
        const auto timestamp = parseTimestamp(F::find(m, "timestamp"));
        Bridge::log("🔄 MTK Update Message: " + text);
        Bridge::sendMtkUpdateComplete(text, timestamp);
        return true;
    }
    if (type == "ota_start_ack") {
        Bridge::log("LIVE: 📱 Received ota_start_ack from glasses");
        Bridge::sendOtaStartAck();
        return true;
    }
    if (type == "bes_crash_detected" || type == "bes_crash_reported_ack") {
        const auto* ok = F::find(m, "ok");
        const std::string okText = !ok ? "-" : ok->is_string() ? ok->get<std::string>() : ok->dump();
        Bridge::log("LIVE: " + type + " incidentKey=" + F::text(m, "incidentKey").value_or("") +
                    " state=" + F::text(m, "state").value_or("-") + " ok=" + okText);
        Bridge::sendTypedMessage(type, m);
        return true;
    }
    if (type == "ota_status") {
        handleOtaStatus(m);
        return true;
    }
    if (type == "ota_progress") {
        handleOtaProgress(m);
        return true;
    }
    if (type.starts_with("version_info")) {
        handleVersionInfo(type, m);
        return true;
    }
    return false;
}

void VorlenLive::handleVersionInfo(const std::string& type, const json& m)
{
    Bridge::log("LIVE: Received " + type);
    handleGlassesSessionId(m);
    json fields = {{"version_info_type", type}};
    for (const auto& [key, value] : m.items())
        if (key != "type")
            fields[key] = value;
    auto& store = DeviceStore::shared();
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
        isNewVersion_ = decimalOrZero(*v) >= 5;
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
    Bridge::sendVersionInfo(fields, type);
}

void VorlenLive::handleGlassesSessionId(const json& m)
{
    const auto sid = nonEmptyText(m, "sid");
    if (!sid)
        return;
    const auto previous = glassesSessionId_;
    if (previous == sid)
        return;
    glassesSessionId_ = sid;
    if (!previous && !readinessCompletedThisBleSession_)
        return;
    Bridge::log("LIVE: 🔁 Glasses session changed (" + previous.value_or("<pre-sid build>") + " -> " + *sid +
                ") - asg restarted under a live link, re-running readiness");
    DeviceStore::shared().set("glasses", "fullyBooted", false);
    sendPhoneReady("glasses session changed");
    Bridge::sendTypedMessage("glasses_session_changed", {{"previous_sid", previous.value_or("")}, {"sid", *sid}});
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
    if (pairingStore_.isPaused() && !connectedPeripheral_) {
        ackNow();
        Bridge::log("LIVE: Ignoring stale glasses_ready during pairing pause");
        return;
    }
    const auto sid = nonEmptyText(m, "sid");
    const auto readyId = nonEmptyText(m, "readyId");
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
    streamControlVersion_ = F::int64(m, "streamControlVersion").value_or(0);
    Bridge::sendTypedMessage("wifi_protocol_session_ready", {{"sid", glassesSessionId_.value_or("")}});
    readinessCompletedThisBleSession_ = true;
    Bridge::sendTypedMessage("stream_control_ready", {{"sid", F::text(m, "sid").value_or("")},
                                                      {"streamControlVersion", streamControlVersion_}});
    handleGlassesReady();
}

void VorlenLive::advertiseFilePayloadCapabilityToBes()
{
    if (!peerFilePayloadV2_)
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
            processAncsRelay(*body);
        return true;
    }
    if (name == "sr_batv") {
        const auto vt = objectBody ? strictInt(*objectBody, "vt") : std::nullopt;
        const auto pt = objectBody ? strictInt(*objectBody, "pt") : std::nullopt;
        if (vt && pt) {
            Bridge::log("🔋 Q417 Battery Status - Voltage: " + shortestDecimal(static_cast<double>(*vt) / 1000.0) +
                        "V, Level: " + std::to_string(*pt) + "%");
            updateBatteryStatus(*pt, storedBool("charging"));
        }
        return true;
    }
    if (name == "sr_tpdef") {
        if (body && F::text(*body, "setting") == std::optional<std::string>("touch_gesture_default"))
            Bridge::sendSettingsAck(normalisedKeys(*body, {{"request_id", "requestId"},
                                                           {"roi_position", "roiPosition"},
                                                           {"error_code", "errorCode"},
                                                           {"error_message", "errorMessage"},
                                                           {"hardware_applied", "hardwareApplied"}}));
        return true;
    }
    if (name == "sr_vad") {
        const auto on = body ? q417JsonInt(*body, "on") : std::nullopt;
        if (on && (*on == 0 || *on == 1))
            handleSpeakingStatus(*on == 1);
        return true;
    }
    if (name == "sr_swit") {
        if (body)
            handleSwitchStatus(q417JsonInt(*body, "type").value_or(-1), q417JsonInt(*body, "switch").value_or(-1),
                               Clock::wallMillis(), q417JsonInt(message, "S").value_or(-1));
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
        Bridge::sendMicTuningState(std::move(state));
        return true;
    }
    if (name == "sr_weartun") {
        if (!body)
            return true;
        const auto status = q417JsonInt(message, "S");
        Bridge::sendWearTuningState({{"enabled", flag(*body, "enabled")},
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
        Bridge::WearState state;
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
        Bridge::sendWearState(state);
        return true;
    }
    if (name == "sr_micrms") {
        if (!body)
            return true;
        const auto generation = q417JsonInt(*body, "gen").value_or(0);
        if (generation >= micTuningGeneration_)
            Bridge::sendMicRms(q417JsonInt(*body, "rms").value_or(0), flag(*body, "gate"), flag(*body, "sp"),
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
            handleBesOtaProgress(*objectBody);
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
        Bridge::sendTouchEvent(DeviceTypes::LIVE, *gesture, Clock::wallMillis());
        return true;
    }
    if (name == "sr_hrt") {
        if (!objectBody)
            return true;
        const auto ready = strictInt(*objectBody, "ready").value_or(0);
        const auto level = strictInt(*objectBody, "pt").value_or(0);
        const auto charg = strictInt(*objectBody, "charg");
        const bool charging = charg ? *charg == 1 : storedBool("charging");
        if (ready == 0) {
            Bridge::log("LIVE: Q417 SOC not ready (ready=0)");
            DeviceStore::shared().apply("glasses", "fullyBooted", false);
            Bridge::sendTypedMessage("glasses_not_ready", json::object());
            if (level > 0 && level <= 20) {
                Bridge::sendPairFailureEvent("errors:pairingBatteryTooLow");
                return true;
            }
        }
        if (level > 0)
            updateBatteryStatus(level, charging);
        if (ready == 1) {
            Bridge::log("Q417 SOC ready");
            if (!storedBool("fullyBooted"))
                sendPhoneReady("SOC ready");
        }
        return true;
    }
    return false;
}

namespace {

// A JSON number as an unsigned integer of at most `max`, its fraction dropped; out of range counts as absent.
std::optional<std::uint64_t> boundedUnsigned(const json& object, std::string_view key, double max)
{
    const auto* v = F::find(object, key);
    if (!v || !v->is_number())
        return std::nullopt;
    const double d = *F::asDouble(v);
    if (std::isnan(d) || d < 0 || d >= max + 1)
        return std::nullopt;
    return static_cast<std::uint64_t>(d);
}

// "yyyyMMdd'T'HHmmss" in the phone's time zone; now when absent or unreadable.
std::int64_t ancsTimestamp(const std::optional<std::string>& text)
{
    if (!text || text->size() != 15 || (*text)[8] != 'T')
        return Clock::wallMillis();
    for (std::size_t i = 0; i < text->size(); ++i)
        if (i != 8 && !std::isdigit(static_cast<unsigned char>((*text)[i])))
            return Clock::wallMillis();
    const auto field = [&](std::size_t at, std::size_t n) { return std::stoi(text->substr(at, n)); };
    std::tm tm{};
    tm.tm_year = field(0, 4) - 1900;
    tm.tm_mon = field(4, 2) - 1;
    tm.tm_mday = field(6, 2);
    tm.tm_hour = field(9, 2);
    tm.tm_min = field(11, 2);
    tm.tm_sec = field(13, 2);
    tm.tm_isdst = -1;
    if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
        return Clock::wallMillis();
    const std::time_t seconds = std::mktime(&tm);
    if (seconds == static_cast<std::time_t>(-1))
        return Clock::wallMillis();
    return static_cast<std::int64_t>(seconds) * 1000;
}

} // namespace

void VorlenLive::resetAncsRelayState()
{
    ancsAppIdentifiers_.clear();
    ancsAppOrder_.clear();
}

void VorlenLive::processAncsRelay(const json& body)
{
    const auto event = F::text(body, "event");
    const auto uid = boundedUnsigned(body, "uid", 4294967295.0);
    if (!event || !uid) {
        Bridge::log("LIVE: Ignoring malformed ANCS relay packet");
        return;
    }
    const auto key = static_cast<std::uint32_t>(*uid);
    const std::string id = "ancs-" + std::to_string(key);
    const auto app = F::text(body, "appIdentifier").value_or("");
    if (*event == "removed") {
        std::string packageName = app;
        if (const auto it = ancsAppIdentifiers_.find(key); it != ancsAppIdentifiers_.end()) {
            packageName = it->second;
            ancsAppIdentifiers_.erase(it);
            std::erase(ancsAppOrder_, key);
        }
        Bridge::sendTypedMessage("phone_notification_dismissed", {{"notificationId", id},
                                                                  {"notificationKey", id},
                                                                  {"packageName", packageName},
                                                                  {"timestamp", Clock::wallMillis()}});
        return;
    }
    if (*event != "added" && *event != "modified") {
        Bridge::log("LIVE: Ignoring unknown ANCS event: " + *event);
        return;
    }
    const auto title = F::text(body, "title").value_or("");
    std::string content;
    for (const char* part : {"subtitle", "message"}) {
        const auto text = F::text(body, part).value_or("");
        if (!text.empty())
            content += (content.empty() ? "" : "\n") + text;
    }
    const auto flags = boundedUnsigned(body, "flags", 255.0).value_or(0);
    if (!app.empty()) {
        if (ancsAppIdentifiers_.contains(key)) {
            std::erase(ancsAppOrder_, key);
        } else if (ancsAppIdentifiers_.size() >= maxAncsAppIdentifiers) {
            ancsAppIdentifiers_.erase(ancsAppOrder_.front());
            ancsAppOrder_.pop_front();
        }
        ancsAppIdentifiers_[key] = app;
        ancsAppOrder_.push_back(key);
    }
    Bridge::sendTypedMessage("phone_notification", {{"notificationId", id},
                                                    {"app", app},
                                                    {"title", title},
                                                    {"content", content},
                                                    {"priority", (flags & 2) ? "1" : "0"},
                                                    {"timestamp", ancsTimestamp(F::text(body, "date"))},
                                                    {"packageName", app}});
}

std::int64_t VorlenLive::computeBesOverallPercent(std::int64_t besProgress,
                                                  const std::optional<std::vector<std::string>>& stepSequence)
{
    if (!stepSequence || stepSequence->empty())
        return besProgress;
    const auto has = [&](const char* step) {
        return std::find(stepSequence->begin(), stepSequence->end(), step) != stepSequence->end();
    };
    const bool apk = has("apk");
    const bool mtk = has("mtk");
    const std::int64_t offset = apk && mtk ? 50 : apk ? 20 : mtk ? 40 : 0;
    const std::int64_t weight = 100 - offset;
    std::int64_t scaled = 0;
    // Progress comes from the glasses; a product that would overflow stops at the end of the range.
    if (__builtin_mul_overflow(besProgress, weight, &scaled))
        scaled = besProgress > 0 ? INT64_MAX : INT64_MIN;
    return std::min<std::int64_t>(saturatingAdd(offset, scaled / 100), 100);
}

void VorlenLive::resetOtaCache()
{
    cachedOtaSessionId_.reset();
    cachedOtaTotalSteps_ = 0;
    cachedOtaCurrentStep_ = 0;
    cachedOtaStepSequence_.reset();
    lastBesOtaProgress_ = -1;
}

void VorlenLive::updateBesOtaHeartbeatGuard(const std::string& stepType, const std::string& phase,
                                            const std::string& status)
{
    if (lowerText(stepType) != "bes" || lowerText(phase) != "install")
        return;
    const auto s = lowerText(status);
    leaseHeartbeatToBesOta(
        !(s == "failed" || s == "complete" || s == "step_complete" || s == "finished" || s == "success"));
}

void VorlenLive::handleOtaStatus(const json& m)
{
    const auto sessionId = either(m, "sid", "session_id", F::text).value_or("");
    Bridge::OtaStatus status;
    status.sessionId = sessionId;
    status.totalSteps = either(m, "ts", "total_steps", integerField).value_or(0);
    status.currentStep = either(m, "cs", "current_step", integerField).value_or(0);
    status.stepType = either(m, "st", "step_type", F::text).value_or("apk");
    status.phase = F::text(m, "phase").value_or("download");
    status.stepPercent = either(m, "sp", "step_percent", integerField).value_or(0);
    status.overallPercent = either(m, "op", "overall_percent", integerField).value_or(0);
    status.status = F::text(m, "status").value_or("idle");
    status.errorMessage = either(m, "err", "error_message", F::text);
    const auto sequence = either(m, "sq", "step_sequence", F::textList);
    if (!sessionId.empty() && cachedOtaSessionId_ && *cachedOtaSessionId_ != sessionId)
        resetOtaCache();
    cachedOtaSessionId_ = sessionId;
    cachedOtaTotalSteps_ = status.totalSteps;
    cachedOtaCurrentStep_ = status.currentStep;
    if (sequence && !sequence->empty())
        cachedOtaStepSequence_ = sequence;
    updateBesOtaHeartbeatGuard(status.stepType, status.phase, status.status);
    Bridge::log("LIVE: 📱 OTA status - step " + std::to_string(status.currentStep) + "/" +
                std::to_string(status.totalSteps) + " " + status.phase + " " + status.status + " " +
                std::to_string(status.overallPercent) + "%");
    // Numbers with a fraction count as their whole part here.
    const auto number = [&](const char* key) -> std::optional<std::int64_t> {
        const auto* v = F::find(m, key);
        if (!v || !v->is_number())
            return std::nullopt;
        return F::saturatingTruncate(*F::asDouble(v));
    };
    status.glassesTimeMs = number("glasses_time_ms");
    if (status.glassesTimeMs && *status.glassesTimeMs <= 0)
        status.glassesTimeMs.reset();
    status.bytesDownloaded = number("bytes_downloaded");
    Bridge::sendOtaStatus(status);
}

void VorlenLive::handleOtaProgress(const json& m)
{
    const auto stage = F::text(m, "stage").value_or("download");
    const auto received = F::text(m, "status").value_or("PROGRESS");
    const auto progress = integerField(m, "progress").value_or(0);
    const auto current = F::text(m, "current_update").value_or("apk");
    Bridge::OtaStatus status;
    status.totalSteps = 1;
    status.currentStep = 1;
    status.stepType = current;
    status.phase = stage == "install" ? "install" : "download";
    status.status = received == "FAILED" ? "failed" : received == "FINISHED" ? "complete" : "in_progress";
    status.stepPercent = progress;
    status.overallPercent = progress;
    status.errorMessage = F::text(m, "error_message");
    updateBesOtaHeartbeatGuard(current, status.phase, status.status);
    Bridge::log("LIVE: 📱 Legacy ota_progress → ota_status: " + stage + " " + received + " " + std::to_string(progress) +
                "%");
    Bridge::sendOtaStatus(status);
}

void VorlenLive::handleBesOtaProgress(const json& body)
{
    const auto type = F::text(body, "type").value_or("");
    const auto progress = std::clamp<std::int64_t>(
        [&] {
            const auto* v = F::find(body, "progress");
            if (!v || !(v->is_number() || v->is_boolean()))
                return std::int64_t{0};
            return F::asInt64(v).value_or(F::saturatingTruncate(*F::asDouble(v)).value_or(0));
        }(),
        INT64_MIN / 2, INT64_MAX / 2);
    const std::int64_t stepped = std::min<std::int64_t>((progress + 2) / 5 * 5, 100);
    const bool success = type == "success";
    const bool failure = type == "error" || type == "fail";
    const bool terminal = success || failure;
    leaseHeartbeatToBesOta(!terminal);
    std::optional<std::string> error;
    std::int64_t display = std::min<std::int64_t>(stepped, 95);
    if (success)
        display = 100;
    if (failure) {
        display = stepped;
        error = F::text(body, "message").value_or("BES update failed");
    }
    if (display == lastBesOtaProgress_ && !terminal)
        return;
    lastBesOtaProgress_ = terminal ? -1 : display;
    Bridge::log("LIVE: 📱 BES OTA progress via sr_adota - type: " + type + ", raw: " + std::to_string(progress) +
                "%, rounded: " + std::to_string(stepped) + "%, display: " + std::to_string(display) + "%");
    Bridge::OtaStatus status;
    status.sessionId = cachedOtaSessionId_.value_or("");
    status.totalSteps = cachedOtaTotalSteps_ > 0 ? cachedOtaTotalSteps_ : 1;
    status.currentStep = cachedOtaCurrentStep_ >= 1 ? cachedOtaCurrentStep_ : 1;
    status.stepType = "bes";
    status.phase = "install";
    status.stepPercent = display;
    status.overallPercent = computeBesOverallPercent(display, cachedOtaStepSequence_);
    status.status = success ? "step_complete" : failure ? "failed" : "in_progress";
    status.errorMessage = error;
    Bridge::sendOtaStatus(status);
}

} // namespace vorlen::live
