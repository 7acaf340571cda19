#include "vorlen/manager/routing/CommandRouter.hpp"

#include "vorlen/manager/DomainError.hpp"
#include "vorlen/manager/StoredValues.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/AsyncCompletion.hpp"
#include "vorlen/platform/JsonLimits.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace vorlen {

namespace {

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

const char* flagText(bool flag)
{
    return flag ? "true" : "false";
}

// The platform's printed form of a floating-point number: shortest digits, at least one fraction digit.
std::string doubleText(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// The driver's class name without namespaces, as the photo log line names it.
std::string driverClassName(const SGCManager& driver)
{
    const char* mangled = typeid(driver).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    if (auto cut = name.rfind("::"); cut != std::string::npos)
        name = name.substr(cut + 2);
    return name;
}

bool isSensitiveKey(const std::string& key)
{
    auto lowered = key;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Stream addresses carry the publish key in their path, so every address is hidden like a token.
    for (std::string_view part : {"token", "auth", "password", "secret", "credential", "url"})
        if (contains(lowered, part))
            return true;
    return false;
}

// The redacting copy and the driver's encoder both recurse once per level.
bool refusedAsTooDeep(std::string_view what, const nlohmann::json& message)
{
    if (!nestsTooDeeply(message))
        return false;
    Bridge::log("MAN: " + std::string(what) + ": message nests deeper than " + std::to_string(maxJsonDepth) +
                " levels; not sent");
    return true;
}

// A copy of a message for a log line, with tokens, passwords and addresses replaced.
nlohmann::json redactedForLog(const nlohmann::json& value)
{
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = isSensitiveKey(it.key()) ? nlohmann::json("<redacted>") : redactedForLog(it.value());
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& item : value)
            out.push_back(redactedForLog(item));
        return out;
    }
    return value;
}

awaitable<void> showNotificationsPanelTask(CommandRouter::DriverSource driver)
{
    if (auto notifications = capabilityOf<NativeNotificationCapability>(driver()))
        co_await notifications->showNotificationsPanel();
}

} // namespace

void CommandRouter::sendSystemTime(SGCManager& driver, std::int64_t millisSince1970)
{
    if (auto clock = driver.capability<SystemTimeCapability>())
        clock->sendSetSystemTime(millisSince1970);
    else
        Bridge::log("SGC: sendSetSystemTime not supported");
}

void CommandRouter::showDashboard()
{
    if (auto driver = active())
        driver->showDashboard();
}

void CommandRouter::showNotificationsPanel()
{
    Runtime::shared().spawn(showNotificationsPanelTask(driver_), "showNotificationsPanel");
}

void CommandRouter::ping()
{
    if (auto driver = active())
        driver->ping();
}

void CommandRouter::queryWearState()
{
    if (auto wear = capabilityOf<WearDetectionCapability>(active()))
        wear->queryWearState();
}

void CommandRouter::setWearReporting(bool enabled)
{
    if (auto wear = capabilityOf<WearDetectionCapability>(active()))
        wear->setWearReporting(enabled);
}

void CommandRouter::setWearTuning(std::int64_t intervalMs, std::int64_t count, std::int64_t majority)
{
    if (auto wear = capabilityOf<WearDetectionCapability>(active()))
        wear->setWearTuning(intervalMs, count, majority);
}

void CommandRouter::requestWearTuning()
{
    if (auto wear = capabilityOf<WearDetectionCapability>(active()))
        wear->requestWearTuning();
}

void CommandRouter::resetWearTuning()
{
    if (auto wear = capabilityOf<WearDetectionCapability>(active()))
        wear->resetWearTuning();
}

void CommandRouter::startStream(const Dictionary& message)
{
    if (refusedAsTooDeep("startStream", message))
        return;
    // The token and the publish address stay out of the log.
    Bridge::log("MAN: startStream: " + redactedForLog(message).dump());
    if (auto stream = capabilityOf<StreamCapability>(active()))
        stream->startStream(message);
}

void CommandRouter::stopStream()
{
    Bridge::log("MAN: stopStream");
    if (auto stream = capabilityOf<StreamCapability>(active()))
        stream->stopStream();
}

void CommandRouter::keepStreamAlive(const Dictionary& message)
{
    if (refusedAsTooDeep("sendStreamKeepAlive", message))
        return;
    Bridge::log("MAN: sendStreamKeepAlive: " + redactedForLog(message).dump());
    if (auto stream = capabilityOf<StreamCapability>(active()))
        stream->sendStreamKeepAlive(message);
}

void CommandRouter::requestWifiScan(const std::optional<std::string>& scanId)
{
    Bridge::log("MAN: Requesting wifi scan");
    DeviceStore::shared().apply("bluetooth", "wifiScanResults", nlohmann::json::array());
    if (auto wifi = capabilityOf<WifiCapability>(active()))
        wifi->requestWifiScan(scanId);
}

bool CommandRouter::requestSavedWifiNetworks(const std::string& requestId, const std::string& sid)
{
    auto saved = capabilityOf<SavedWifiNetworksCapability>(active());
    return saved ? saved->requestSavedWifiNetworks(requestId, sid) : false;
}

void CommandRouter::sendIncidentId(const std::string& incidentId, const std::optional<std::string>& apiBaseUrl)
{
    auto driver = active();
    if (!driver)
        throw BluetoothSdkError("glasses_not_connected",
                                "Cannot request incident logs because glasses are not connected.", std::nullopt);
    Bridge::log("MAN: Sending incidentId to glasses for log upload: " + incidentId);
    if (auto incidents = driver->capability<IncidentLogCapability>())
        incidents->sendIncidentId(incidentId, apiBaseUrl);
}

void CommandRouter::sendBesCrashReported(const std::string& incidentKey, const std::string& reportId)
{
    auto driver = active();
    if (!driver)
        throw BluetoothSdkError("glasses_not_connected",
                                "Cannot report the BES crash because glasses are not connected.", std::nullopt);
    auto reports = driver->capability<BesCrashReportCapability>();
    if (!reports)
        throw BluetoothSdkError("unsupported_device", "BES crash reporting is not supported on " + driver->type() + ".",
                                std::nullopt);
    reports->sendBesCrashReported(incidentKey, reportId);
}

void CommandRouter::sendWifiCredentials(const std::string& ssid, const std::string& password)
{
    Bridge::log("MAN: Sending wifi credentials: " + ssid);
    if (auto wifi = capabilityOf<WifiCapability>(active()))
        wifi->sendWifiCredentials(ssid, password);
}

void CommandRouter::requestWifiStatus()
{
    if (auto wifi = capabilityOf<WifiCapability>(active()))
        wifi->requestWifiStatus();
}

bool CommandRouter::forgetWifiNetwork(const std::string& ssid, const std::optional<std::string>& requestId,
                                      const std::optional<std::string>& sid)
{
    auto saved = capabilityOf<SavedWifiNetworksCapability>(active());
    return saved ? saved->forgetWifiNetwork(ssid, requestId, sid) : false;
}

void CommandRouter::setHotspotState(bool enabled)
{
    Bridge::log(std::string("MAN: 🔥 Setting glasses hotspot state: ") + flagText(enabled));
    if (auto hotspot = capabilityOf<HotspotCapability>(active()))
        hotspot->sendHotspotState(enabled);
}

void CommandRouter::setWifiAdbState(bool enabled, const std::optional<std::string>& expectedBluetoothMac)
{
    if (!expectedBluetoothMac) {
        setWifiAdbState(enabled);
        return;
    }
    auto debug = capabilityOf<WifiDebugCapability>(active());
    if (!debug)
        throw BluetoothSdkError("glasses_not_connected", "Vorlen Live glasses are not connected.", std::nullopt);
    debug->sendWifiAdbState(enabled, *expectedBluetoothMac);
}

void CommandRouter::setWifiAdbState(bool enabled)
{
    Bridge::log(std::string("MAN: 🔧 Setting glasses Wi-Fi ADB state: ") + flagText(enabled));
    auto driver = active();
    if (!driver)
        return;
    if (auto debug = driver->capability<WifiDebugCapability>())
        debug->sendWifiAdbState(enabled);
    else
        Bridge::log("SGC: sendWifiAdbState not supported");
}

void CommandRouter::setSystemTime(std::int64_t millisSince1970)
{
    Bridge::log("MAN: Setting glasses system time: " + std::to_string(millisSince1970));
    if (auto driver = active())
        sendSystemTime(*driver, millisSince1970);
}

void CommandRouter::queryGalleryStatus()
{
    Bridge::log("MAN: 📸 Querying gallery status from glasses");
    if (auto gallery = capabilityOf<GalleryStatusCapability>(active()))
        gallery->queryGalleryStatus();
}

void CommandRouter::sendOtaStart(const std::optional<std::string>& otaVersionUrl)
{
    Bridge::log("MAN: 📱 Sending OTA start command to glasses");
    if (auto update = capabilityOf<FirmwareUpdateCapability>(active()))
        update->sendOtaStart(otaVersionUrl);
}

void CommandRouter::sendOtaQueryStatus()
{
    Bridge::log("MAN: 📱 Sending OTA query status command to glasses");
    if (auto status = capabilityOf<FirmwareStatusCapability>(active()))
        status->sendOtaQueryStatus();
}

bool CommandRouter::startOtaFromFile(const std::string& path)
{
    auto update = capabilityOf<FirmwareFileCapability>(active());
    if (!update)
        throw BluetoothSdkError("unsupported_device", "This command requires AR99 glasses.", std::nullopt);
    return update->startOtaFromFile(path);
}

void CommandRouter::cancelOtaFromFile()
{
    if (auto update = capabilityOf<FirmwareFileCapability>(active())) {
        update->cancelAr99Ota();
        return;
    }
    // The glasses were let go, or others came instead: their update is the host's to cancel, not left to resume.
    if (const auto host = host_ ? host_() : nullptr)
        for (const auto& hooks : DriverFactory::allHooks())
            if (hooks.cancelFileUpdate)
                hooks.cancelFileUpdate(*host);
}

void CommandRouter::sendFactoryReset()
{
    auto reset = capabilityOf<FactoryResetCapability>(active());
    if (!reset)
        throw BluetoothSdkError("unsupported_device", "This command requires AR99 glasses.", std::nullopt);
    reset->sendFactoryReset();
}

std::shared_ptr<CameraControlCapability> CommandRouter::liveSgc() const
{
    auto live = capabilityOf<CameraControlCapability>(active());
    if (!live)
        throw BluetoothSdkError("unsupported_device", "This command requires Vorlen Live glasses.", std::nullopt);
    return live;
}

void CommandRouter::sendGalleryServerEnabled(const std::string& requestId, bool enabled)
{
    liveSgc()->sendGalleryServerEnabled(requestId, enabled);
}

void CommandRouter::sendTouchGestureDefaultBehaviorEnabled(const std::string& requestId, TouchGesture gesture,
                                                           bool enabled)
{
    liveSgc()->sendTouchGestureDefaultBehaviorEnabled(requestId, gesture, enabled);
}

void CommandRouter::sendGalleryMode(const std::string& requestId, bool enabled)
{
    liveSgc()->sendGalleryMode(requestId, enabled);
}

void CommandRouter::sendButtonPhotoSettings(const std::string& requestId, const std::string& size)
{
    PhotoCaptureDefaults settings;
    settings.size = photoSizeFromNormalizedRawValue(size);
    sendButtonPhotoSettings(requestId, settings);
}

void CommandRouter::sendButtonPhotoSettings(const std::string& requestId, const PhotoCaptureDefaults& settings)
{
    liveSgc()->sendButtonPhotoSettings(requestId, settings);
}

void CommandRouter::sendButtonVideoRecordingSettings(const std::string& requestId, std::int64_t width,
                                                     std::int64_t height, std::int64_t fps)
{
    liveSgc()->sendButtonVideoRecordingSettings(requestId, width, height, fps);
}

void CommandRouter::sendButtonMaxRecordingTime(const std::string& requestId, std::int64_t minutes)
{
    liveSgc()->sendButtonMaxRecordingTime(requestId, minutes);
}

void CommandRouter::sendCameraFovSetting(const std::string& requestId, std::int64_t fov, std::int64_t roiPosition)
{
    liveSgc()->sendCameraFovSetting(requestId, fov, roiPosition);
}

void CommandRouter::sendLegacyCameraFovSetting(std::int64_t fov, std::int64_t roiPosition)
{
    if (!stored::flag("glasses", "connected", false))
        throw BluetoothSdkError("not_connected", "Vorlen Live glasses are not connected.", std::nullopt);
    liveSgc()->sendCameraFovSetting(std::nullopt, fov, roiPosition);
}

void CommandRouter::restoreLegacyCameraFovSetting()
{
    if (!stored::flag("glasses", "connected", false))
        throw BluetoothSdkError("not_connected", "Vorlen Live glasses are not connected.", std::nullopt);
    liveSgc();
    if (auto settings = capabilityOf<CameraSettingsCapability>(active()))
        settings->sendCameraFovSetting();
}

void CommandRouter::sendCameraFovOverride(const std::string& requestId, const std::string& leaseId, std::int64_t fov,
                                          std::int64_t roiPosition, std::int64_t ttlMs)
{
    liveSgc()->sendCameraFovOverride(requestId, leaseId, fov, roiPosition, ttlMs);
}

void CommandRouter::releaseCameraFovOverride(const std::string& requestId, const std::string& leaseId)
{
    liveSgc()->releaseCameraFovOverride(requestId, leaseId);
}

void CommandRouter::sendCameraTuningConfig(const std::string& requestId, bool anrOn, bool gainOn)
{
    liveSgc()->sendCameraTuningConfig(requestId, anrOn, gainOn);
}

void CommandRouter::warmUpCamera(const std::string& requestId, PhotoSize size, PhotoMode mode,
                                 std::optional<double> exposureTimeNs, std::int64_t durationMs, std::optional<bool> zsl,
                                 std::optional<bool> mfnr)
{
    liveSgc()->warmUpCamera(requestId, size, mode, exposureTimeNs, durationMs, zsl, mfnr);
}

void CommandRouter::stopCameraWarmUp(const std::string& requestId)
{
    liveSgc()->stopCameraWarmUp(requestId);
}

void CommandRouter::requestVersionInfo(const std::optional<std::string>& requestId)
{
    Bridge::log("MAN: 📱 Requesting version info from glasses");
    auto driver = active();
    if (auto tracked = capabilityOf<TrackedVersionInfoCapability>(driver))
        tracked->requestVersionInfo(requestId);
    else if (driver)
        driver->requestVersionInfo();
}

void CommandRouter::sendShutdown()
{
    Bridge::log("MAN: 🔌 Sending shutdown command to glasses");
    if (auto power = capabilityOf<ShutdownCapability>(active()))
        power->sendShutdown();
}

void CommandRouter::sendReboot()
{
    Bridge::log("MAN: 🔄 Sending reboot command to glasses");
    if (auto power = capabilityOf<RebootCapability>(active()))
        power->sendReboot();
}

void CommandRouter::startVideoRecording(const std::string& requestId, bool save, bool sound, std::int64_t width,
                                        std::int64_t height, std::int64_t fps, std::int64_t maxRecordingTimeMinutes)
{
    Bridge::log("MAN: onStartVideoRecording: requestId=" + requestId + ", save=" + flagText(save) +
                ", sound=" + flagText(sound) + ", resolution=" + std::to_string(width) + "x" + std::to_string(height) +
                "@" + std::to_string(fps) + "fps, maxRecordingTimeMinutes=" + std::to_string(maxRecordingTimeMinutes));
    if (auto video = capabilityOf<VideoRecordingCapability>(active()))
        video->startVideoRecording(requestId, save, sound, width, height, fps, maxRecordingTimeMinutes);
}

void CommandRouter::queryVideoRecordingStatus(const std::string& requestId)
{
    Bridge::log("MAN: Querying video recording status: requestId=" + requestId);
    auto driver = active();
    if (!driver)
        return;
    if (auto video = driver->capability<VideoRecordingCapability>())
        video->queryVideoRecordingStatus(requestId);
    else
        Bridge::log("SGC: queryVideoRecordingStatus operation not supported");
}

void CommandRouter::stopVideoRecording(const std::string& requestId, const std::optional<std::string>& webhookUrl,
                                       const std::optional<std::string>& authToken)
{
    Bridge::log("MAN: onStopVideoRecording: requestId=" + requestId +
                ", webhook=" + (webhookUrl && !webhookUrl->empty() ? "set" : "none"));
    if (auto video = capabilityOf<VideoRecordingCapability>(active()))
        video->stopVideoRecording(requestId, webhookUrl, authToken);
}

void CommandRouter::rgbLedControl(const std::string& requestId, const std::optional<std::string>& packageName,
                                  const std::string& action, const std::optional<std::string>& color,
                                  std::int64_t onDurationMs, std::int64_t offDurationMs, std::int64_t count)
{
    if (auto led = capabilityOf<RgbLedCapability>(active()))
        led->sendRgbLedControl(requestId, packageName, action, color, onDurationMs, offDurationMs, count);
}

awaitable<CommandRouter::Dictionary> CommandRouter::getGlassesMediaVolume()
{
    auto live = capabilityOf<MediaVolumeCapability>(active());
    if (!live)
        throw DomainError("DeviceManager", 100, "unsupported_device");
    auto ask = asyncCompletion<Dictionary>([live](Resume<Dictionary> done) {
        live->getGlassesMediaVolume(
            [done](Dictionary result, std::exception_ptr error) { done(error, std::move(result)); });
    });
    Dictionary result = co_await std::move(ask);
    co_return result;
}

awaitable<CommandRouter::Dictionary> CommandRouter::setGlassesMediaVolume(std::int64_t level)
{
    auto live = capabilityOf<MediaVolumeCapability>(active());
    if (!live)
        throw DomainError("DeviceManager", 100, "unsupported_device");
    auto ask = asyncCompletion<Dictionary>([live, level](Resume<Dictionary> done) {
        live->setGlassesMediaVolume(
            level, [done](Dictionary result, std::exception_ptr error) { done(error, std::move(result)); });
    });
    Dictionary result = co_await std::move(ask);
    co_return result;
}

void CommandRouter::requestPhoto(const PhotoRequest& request)
{
    auto routed = request.routedForCapture();
    const auto driver = active();
    auto optionalInteger = [](const std::optional<std::int64_t>& v, const char* absent) {
        return v ? std::to_string(*v) : std::string(absent);
    };
    // The upload address may carry credentials, like the token that is never logged.
    Bridge::log(
        "MAN: PHOTO PIPELINE [4/6] DeviceManager.requestPhoto requestId=" + routed.requestId() +
        " webhookUrl=" + (routed.webhookUrl() ? "<redacted>" : "nil") +
        " size=" + std::string(rawValue(routed.size())) + " compress=" + std::string(rawValue(routed.compress())) +
        " save=" + flagText(routed.save()) + " sound=" + flagText(routed.sound()) +
        " exposureTimeNs=" + (routed.exposureTimeNs() ? doubleText(*routed.exposureTimeNs()) : "nil") + " iso=" +
        optionalInteger(routed.iso(), "auto") + " aeDivisor=" + optionalInteger(routed.aeExposureDivisor(), "nil") +
        " isoCap=" + optionalInteger(routed.isoCap(), "nil") + " sgc=" + (driver ? driverClassName(*driver) : "null"));
    if (driver) {
        if (auto camera = driver->capability<PhotoCapability>())
            camera->requestPhoto(routed);
        return;
    }
    Bridge::log("MAN: PHOTO PIPELINE - sgc is null (glasses not connected); dropping requestId=" + routed.requestId());
}

void CommandRouter::abandonPhotoRequest(const std::string& requestId)
{
    if (const auto driver = active())
        if (auto camera = driver->capability<PhotoCapability>())
            camera->abandonPhotoRequest(requestId);
}

} // namespace vorlen
