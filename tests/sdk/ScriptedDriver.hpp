/*
 * Stands in for camera glasses in tests. A command method hands its name, request id and arguments
 * to issue(), which either throws a scripted failure or logs the command and posts its scripted
 * answer to the main loop. Calls into the fake base class come after issue(), so a refused command
 * reaches neither the log nor the fake. Both scripts are looked up when the command is issued, so
 * a test sets them beforehand, and it has to turn the loop before an answer arrives.
 */
#pragma once

#include "manager/FakeDriver.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::testing {

// One command as the glasses would have received it.
struct ScriptedCommand {
    // The driver method's own name, which is also the key into `answers` and `failures`; a
    // misspelt key simply never matches.
    std::string name;
    std::string requestId; // empty when the command carries none
    // Starts as an empty object rather than JSON null, because a lookup such as value() throws on
    // null.
    nlohmann::json args = nlohmann::json::object();
};

// Camera glasses that follow a script: every command is recorded (also in the fake's `calls`), and a command
// with an answer gets it as a later task on the main loop, the way real glasses reply after the write; a command
// without one stays silent, so its caller ends by time-out. A command listed in `failures` throws instead of
// being sent.
class ScriptedDriver : public FakeLiveDriver, public SavedWifiNetworksCapability {
public:
    using Answer = std::function<void(const ScriptedCommand&)>;

    // The driver implements the saved-networks capability itself, so it offers a reference to
    // itself as the provider.
    ScriptedDriver() { provideOwn<SavedWifiNetworksCapability>(*this); }

    // An entry stays until it is replaced or erased, so it answers each later command of that
    // name, not just the next one. An entry holding an empty function counts as silence.
    std::map<std::string, Answer> answers;
    // An entry keeps failing its command until the test removes it. The pointer must not be null,
    // since rethrowing a null exception pointer is undefined.
    std::map<std::string, std::exception_ptr> failures;
    // In the order issued, and without the commands that a scripted failure refused.
    std::vector<ScriptedCommand> commands;

    // Makes a fresh driver the device manager's active one.
    static std::shared_ptr<ScriptedDriver> install()
    {
        // The manager and the test share this one object, so what the test scripts afterwards
        // applies to commands sent through the manager.
        auto driver = std::make_shared<ScriptedDriver>();
        DeviceManager::shared()->setSgc(driver);
        return driver;
    }

    // The store's view of the glasses link, which connection checks read.
    static void setConnected(bool connected) { DeviceStore::shared().set("glasses", "connected", connected); }

    // Replaces an earlier answer of that name. A reply already posted is unaffected, because it
    // carries its own copy of the function.
    void answer(const std::string& name, Answer a) { answers[name] = std::move(a); }
    // Stops answers to later commands only; a reply already waiting on the loop is still
    // delivered. Erasing a name that has no answer does nothing.
    void silence(const std::string& name) { answers.erase(name); }

    std::size_t sent(const std::string& name) const
    {
        // Counts log entries, so a refused command adds nothing: one refused and one accepted call
        // of the same name give 1.
        std::size_t n = 0;
        for (const auto& c : commands)
            n += c.name == name ? 1 : 0;
        return n;
    }
    // The latest command of that name, or null.
    const ScriptedCommand* last(const std::string& name) const
    {
        // Searches from the newest entry backwards. The pointer leads into `commands`, so the next
        // recorded command may invalidate it when the vector grows; read it before sending more.
        for (auto it = commands.rbegin(); it != commands.rend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    }

    using FakeLiveDriver::forgetWifiNetwork;
    using FakeLiveDriver::requestVersionInfo;
    using FakeLiveDriver::sendButtonMaxRecordingTime;
    using FakeLiveDriver::sendButtonPhotoSettings;
    using FakeLiveDriver::sendButtonVideoRecordingSettings;
    using FakeLiveDriver::sendCameraFovSetting;
    using FakeLiveDriver::sendGalleryMode;
    using FakeLiveDriver::sendWifiAdbState;
    using FakeLiveDriver::startVideoRecording;
    using FakeLiveDriver::stopVideoRecording;

    // ---- acknowledged settings
    void sendGalleryServerEnabled(const std::string& id, bool enabled) override
    {
        // Comes before the base call in this and the other overrides: when it throws, the fake
        // never sees the command.
        issue("sendGalleryServerEnabled", id, {{"enabled", enabled}});
        FakeLiveDriver::sendGalleryServerEnabled(id, enabled);
    }
    void sendTouchGestureDefaultBehaviorEnabled(const std::string& id, TouchGesture gesture, bool enabled) override
    {
        issue("sendTouchGestureDefaultBehaviorEnabled", id, {{"gesture", rawValue(gesture)}, {"enabled", enabled}});
        FakeLiveDriver::sendTouchGestureDefaultBehaviorEnabled(id, gesture, enabled);
    }
    void sendGalleryMode(const std::string& id, bool active) override
    {
        issue("sendGalleryMode", id, {{"enabled", active}});
        FakeLiveDriver::sendGalleryMode(id, active);
    }
    void sendButtonPhotoSettings(const std::string& id, const PhotoCaptureDefaults& settings) override
    {
        // Only the id is logged here; the settings themselves go to the fake alone, so a test
        // cannot read them from args.
        issue("sendButtonPhotoSettings", id);
        FakeLiveDriver::sendButtonPhotoSettings(id, settings);
    }
    void sendButtonVideoRecordingSettings(const std::string& id, std::int64_t w, std::int64_t h,
                                          std::int64_t fps) override
    {
        issue("sendButtonVideoRecordingSettings", id, {{"width", w}, {"height", h}, {"fps", fps}});
        FakeLiveDriver::sendButtonVideoRecordingSettings(id, w, h, fps);
    }
    void sendButtonMaxRecordingTime(const std::string& id, std::int64_t minutes) override
    {
        issue("sendButtonMaxRecordingTime", id, {{"minutes", minutes}});
        FakeLiveDriver::sendButtonMaxRecordingTime(id, minutes);
    }
    void sendCameraFovSetting(const std::optional<std::string>& id, std::int64_t fov, std::int64_t roi) override
    {
        // An absent id is logged as an empty string, while the fake still receives the optional as
        // it came.
        issue("sendCameraFovSetting", id.value_or(""), {{"fov", fov}, {"roiPosition", roi}});
        FakeLiveDriver::sendCameraFovSetting(id, fov, roi);
    }
    void sendCameraFovOverride(const std::string& id, const std::string& lease, std::int64_t fov, std::int64_t roi,
                               std::int64_t ttl) override
    {
        issue("sendCameraFovOverride", id, {{"leaseId", lease}, {"fov", fov}, {"roiPosition", roi}, {"ttlMs", ttl}});
        FakeLiveDriver::sendCameraFovOverride(id, lease, fov, roi, ttl);
    }
    void releaseCameraFovOverride(const std::string& id, const std::string& lease) override
    {
        issue("releaseCameraFovOverride", id, {{"leaseId", lease}});
        FakeLiveDriver::releaseCameraFovOverride(id, lease);
    }
    void sendCameraTuningConfig(const std::string& id, bool anr, bool gain) override
    {
        issue("sendCameraTuningConfig", id, {{"anrOn", anr}, {"gainOn", gain}});
        FakeLiveDriver::sendCameraTuningConfig(id, anr, gain);
    }

    // ---- camera, stream, video, LED
    void warmUpCamera(const std::string& id, PhotoSize size, PhotoMode mode, std::optional<double> exposureTimeNs,
                      std::int64_t durationMs, std::optional<bool> zsl, std::optional<bool> mfnr) override
    {
        // Of the capture parameters only the duration is logged; size, mode, exposure and the two
        // switches go just to the fake.
        issue("warmUpCamera", id, {{"durationMs", durationMs}});
        FakeLiveDriver::warmUpCamera(id, size, mode, exposureTimeNs, durationMs, zsl, mfnr);
    }
    void stopCameraWarmUp(const std::string& id) override
    {
        issue("stopCameraWarmUp", id);
        FakeLiveDriver::stopCameraWarmUp(id);
    }
    void requestPhoto(const PhotoRequest& r) override
    {
        issue("requestPhoto", r.requestId());
        FakeLiveDriver::requestPhoto(r);
    }
    void queryGalleryStatus() override
    {
        issue("queryGalleryStatus", "");
        FakeLiveDriver::queryGalleryStatus();
    }
    void startStream(const Dictionary& m) override
    {
        // The stream id doubles as the request id, and the whole message is kept as args. A
        // message without a streamId is logged with an empty id.
        issue("startStream", m.value("streamId", std::string()), m);
        FakeLiveDriver::startStream(m);
    }
    void stopStream() override
    {
        issue("stopStream", "");
        FakeLiveDriver::stopStream();
    }
    void startVideoRecording(const std::string& id, bool save, bool sound, std::int64_t width, std::int64_t height,
                             std::int64_t fps, std::int64_t maxRecordingTimeMinutes) override
    {
        issue("startVideoRecording", id,
              {{"save", save},
               {"sound", sound},
               {"width", width},
               {"height", height},
               {"fps", fps},
               {"maxRecordingTimeMinutes", maxRecordingTimeMinutes}});
        // Calls record() directly instead of the base method, with id, save and sound only; the
        // dimensions, frame rate and time limit are found in the logged args.
        record("startVideoRecording", id, save, sound);
    }
    void stopVideoRecording(const std::string& id, const std::optional<std::string>& webhookUrl,
                            const std::optional<std::string>& authToken) override
    {
        // An optional value becomes a key only when it is given, so a test can tell an absent
        // webhook or token from an empty one by whether the key exists.
        nlohmann::json args = nlohmann::json::object();
        if (webhookUrl)
            args["webhookUrl"] = *webhookUrl;
        if (authToken)
            args["authToken"] = *authToken;
        issue("stopVideoRecording", id, args);
        record("stopVideoRecording", id);
    }
    void queryVideoRecordingStatus(const std::string& id) override
    {
        issue("queryVideoRecordingStatus", id);
        record("queryVideoRecordingStatus", id);
    }
    void sendRgbLedControl(const std::string& id, const std::optional<std::string>& package, const std::string& action,
                           const std::optional<std::string>& color, std::int64_t on, std::int64_t off,
                           std::int64_t count) override
    {
        // The four fixed fields are present in each logged command; package and color are added
        // only when given.
        nlohmann::json args = {{"action", action}, {"onDurationMs", on}, {"offDurationMs", off}, {"count", count}};
        if (package)
            args["packageName"] = *package;
        if (color)
            args["color"] = *color;
        issue("sendRgbLedControl", id, args);
        FakeLiveDriver::sendRgbLedControl(id, package, action, color, on, off, count);
    }

    // ---- Wi-Fi, hotspot, version, firmware
    void requestWifiScan(const std::optional<std::string>& scanId) override
    {
        issue("requestWifiScan", scanId.value_or(""));
        FakeLiveDriver::requestWifiScan(scanId);
    }
    void sendWifiCredentials(const std::string& ssid, const std::string& password) override
    {
        // The password is not kept in the script's log.
        issue("sendWifiCredentials", "", {{"ssid", ssid}});
        FakeLiveDriver::sendWifiCredentials(ssid, password);
    }
    bool forgetWifiNetwork(const std::string& ssid, const std::optional<std::string>& requestId,
                           const std::optional<std::string>& sid) override
    {
        // An absent sid is logged as an empty string, so args cannot tell the two apart. Nothing
        // besides issue() runs here, and true is returned whenever it does not throw.
        issue("forgetWifiNetwork", requestId.value_or(""), {{"ssid", ssid}, {"sid", sid.value_or("")}});
        return true;
    }
    bool requestSavedWifiNetworks(const std::string& requestId, const std::string& sid) override
    {
        // As with forgetting a network, a refusal shows up as the scripted exception and not as a
        // false result.
        issue("requestSavedWifiNetworks", requestId, {{"sid", sid}});
        return true;
    }
    void sendHotspotState(bool enabled) override
    {
        issue("sendHotspotState", "", {{"enabled", enabled}});
        FakeLiveDriver::sendHotspotState(enabled);
    }
    void requestVersionInfo(const std::optional<std::string>& id) override
    {
        issue("requestVersionInfo", id.value_or(""));
        FakeLiveDriver::requestVersionInfo(id);
    }
    void sendOtaStart(const std::optional<std::string>& url) override
    {
        // Without a URL the args are an empty object, so contains("url") tells whether one was
        // passed.
        issue("sendOtaStart", "", url ? nlohmann::json{{"url", *url}} : nlohmann::json::object());
        FakeLiveDriver::sendOtaStart(url);
    }
    void sendOtaQueryStatus() override
    {
        issue("sendOtaQueryStatus", "");
        FakeLiveDriver::sendOtaQueryStatus();
    }

protected:
    // Records the command, or throws its scripted failure; schedules its answer.
    void issue(const std::string& name, const std::string& requestId, nlohmann::json args = nlohmann::json::object())
    {
        // Checked first, so a refused command is neither logged nor answered, even when an answer
        // is scripted for the same name.
        if (auto f = failures.find(name); f != failures.end())
            std::rethrow_exception(f->second);
        // Logged as a copy, because the local command is moved into the posted task below and the
        // log entry must stay intact.
        ScriptedCommand command{name, requestId, std::move(args)};
        commands.push_back(command);
        // Looked up after logging, so a silent command still counts in sent().
        auto a = answers.find(name);
        if (a == answers.end() || !a->second)
            return;
        // Posted rather than called, so the sender returns before its reply arrives and can
        // register what it waits for. The task owns copies of the answer and the command: the
        // script may change, or the log may grow, before it runs.
        Runtime::shared().post([answer = a->second, command = std::move(command)] { answer(command); });
    }
};

} // namespace vorlen::testing
