/*
 * Provides fake glasses drivers that operate no device and write the calls made of them as text.
 * An override passes its name and arguments to record(), which turns each argument into text
 * through the fakeArg() overload for its type and appends the line to `calls`. Public fields
 * decide what the fakes answer, and callback fields let a test act inside a call or answer it
 * later. BasicFakeDriver holds the common families; the two classes built on it add their own and
 * provide them in their constructors.
 */
#pragma once

#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/types/DeviceTypes.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::testing {

// Strings are written without quotes or escaping, so one argument "a,b" looks the same as the two
// arguments "a" and "b". An overload for a further standard type must be declared before
// BasicFakeDriver, because record() would not find a later one.
inline std::string fakeArg(const std::string& s)
{
    return s;
}
// Needed besides the std::string overload: a string literal would otherwise pick the bool one, as
// a pointer converts to bool by a built-in conversion, and would be written as "true". The pointer
// must not be null.
inline std::string fakeArg(const char* s)
{
    return s;
}
inline std::string fakeArg(bool b)
{
    return b ? "true" : "false";
}
// The signed 32-bit and 64-bit types have their own overloads. A std::size_t argument converts
// equally well to either of them and to bool, so it does not compile without a cast.
inline std::string fakeArg(std::int64_t v)
{
    return std::to_string(v);
}
inline std::string fakeArg(std::int32_t v)
{
    return std::to_string(v);
}
// An empty optional is written as nil, which cannot be told from a string that holds "nil".
inline std::string fakeArg(const std::optional<std::string>& s)
{
    return s ? *s : "nil";
}
inline std::string fakeArg(const std::optional<std::int32_t>& v)
{
    return v ? std::to_string(*v) : "nil";
}
// Gives compact JSON with the object keys sorted, as nlohmann::json stores them, so the expected
// text does not depend on the order in which a test filled the object. Text that is not valid
// UTF-8 makes dump() throw.
inline std::string fakeArg(const nlohmann::json& j)
{
    return j.dump();
}

// A glasses driver that records every call of a requirement it implements as
// "name(arg,arg)" in `calls`, in order. Requirements with a default are left to
// the default, so tests see the protocol's behaviour; subclass to record those.
// Besides the core it has the families it records below; the camera glasses'
// fake adds theirs.
template <typename Base = SGCManager>
class BasicFakeDriver : public Base,
                        public PhotoCapability,
                        public StreamCapability,
                        public VideoRecordingCapability,
                        public CameraSettingsCapability,
                        public RgbLedCapability,
                        public SilentModeCapability,
                        public ShutdownCapability,
                        public RebootCapability,
                        public ControllerRelayCapability,
                        public IncidentLogCapability,
                        public SystemTimeCapability,
                        public WifiCapability,
                        public HotspotCapability,
                        public FirmwareUpdateCapability,
                        public GalleryStatusCapability {
public:
    using Dictionary = nlohmann::json;

    explicit BasicFakeDriver(std::string type = std::string(DeviceTypes::G1)) : Base(std::move(type))
    {
        // This list repeats the capability bases of the class; a family added to one has to be
        // added to the other. The `template` keyword is required because provideOwn is a member
        // template of a base that depends on Base.
        this->template provideOwn<PhotoCapability, StreamCapability, VideoRecordingCapability, CameraSettingsCapability,
                                  RgbLedCapability, SilentModeCapability, ShutdownCapability, RebootCapability,
                                  ControllerRelayCapability, IncidentLogCapability, SystemTimeCapability,
                                  WifiCapability, HotspotCapability, FirmwareUpdateCapability, GalleryStatusCapability>(
            *this);
    }

    // Only grows: nothing in the fakes removes entries, so a test that looks at one step alone has
    // to clear it first.
    std::vector<std::string> calls;
    bool micPresent = true;
    // What displayBitmap() returns. The call is recorded whether this is true or false.
    bool displayBitmapResult = true;
    std::optional<std::string> connectedName;
    // Runs inside didBecomeActive(), e.g. to report readiness like a real driver.
    std::function<void()> onActive;

    // Counts the lines that start with the prefix, as rfind() with position 0 can match only at
    // the beginning. count("sendText") therefore includes "sendTextWall(...)" lines; write
    // count("sendText(") to mean the one method. An empty prefix counts every line.
    std::size_t count(const std::string& prefix) const
    {
        return static_cast<std::size_t>(
            std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
    bool called(const std::string& prefix) const { return count(prefix) > 0; }

    // The fold runs over the arguments from left to right and puts a comma before each but the
    // first: record("f", true, 5) appends "f(true,5)", and without arguments the line is "f()".
    template <typename... Args> void record(const std::string& name, const Args&... args)
    {
        std::string line = name + "(";
        bool first = true;
        ((line += (first ? "" : ","), line += fakeArg(args), first = false), ...);
        calls.push_back(line + ")");
    }

    using VideoRecordingCapability::startVideoRecording;
    using VideoRecordingCapability::stopVideoRecording;

    // Read from the field at each call and not recorded, so a test can change the answer midway
    // without leaving a line in `calls`.
    bool hasMic() const override { return micPresent; }
    void setMicEnabled(bool enabled) override { record("setMicEnabled", enabled); }
    // Hands the list back in the order given and records nothing, so the fake has no influence on
    // the microphone ranking.
    std::vector<std::string> sortMicRanking(std::vector<std::string> list) override { return list; }
    // Only the request's id is kept; two requests that differ in other fields alone look alike in
    // `calls`.
    void requestPhoto(const PhotoRequest& r) override { record("requestPhoto", r.requestId()); }
    void startStream(const Dictionary& m) override { record("startStream", m); }
    void stopStream() override { record("stopStream"); }
    void sendStreamKeepAlive(const Dictionary& m) override { record("sendStreamKeepAlive", m); }
    // An override hides the other overloads of its name in the base, which the using-declarations
    // above make visible again.
    void startVideoRecording(const std::string& id, bool save, bool sound) override
    {
        record("startVideoRecording", id, save, sound);
    }
    void stopVideoRecording(const std::string& id) override { record("stopVideoRecording", id); }
    void sendButtonPhotoSettings() override { record("sendButtonPhotoSettings"); }
    void sendButtonVideoRecordingSettings() override { record("sendButtonVideoRecordingSettings"); }
    void sendButtonMaxRecordingTime() override { record("sendButtonMaxRecordingTime"); }
    void sendCameraFovSetting() override { record("sendCameraFovSetting"); }
    void setBrightness(std::int64_t level, bool autoMode) override { record("setBrightness", level, autoMode); }
    void clearDisplay() override { record("clearDisplay"); }
    // The line is written when the coroutine's body runs. Its text is a by-value parameter, so the
    // coroutine keeps its own copy until then.
    awaitable<void> sendText(std::string text) override
    {
        record("sendText", text);
        co_return;
    }
    awaitable<void> sendTextWall(std::string text) override
    {
        record("sendTextWall", text);
        co_return;
    }
    awaitable<void> sendDoubleTextWall(std::string top, std::string bottom) override
    {
        record("sendDoubleTextWall", top, bottom);
        co_return;
    }
    // Missing coordinates appear as nil, for example "displayBitmap(data,nil,nil,nil,nil)".
    awaitable<bool> displayBitmap(std::string data, std::optional<std::int32_t> x, std::optional<std::int32_t> y,
                                  std::optional<std::int32_t> w, std::optional<std::int32_t> h) override
    {
        record("displayBitmap", data, x, y, w, h);
        co_return displayBitmapResult;
    }
    void showDashboard() override { record("showDashboard"); }
    void setDashboardPosition(std::int64_t height, std::int64_t depth) override
    {
        record("setDashboardPosition", height, depth);
    }
    void setHeadUpAngle(std::int64_t angle) override { record("setHeadUpAngle", angle); }
    void getBatteryStatus() override { record("getBatteryStatus"); }
    void setSilentMode(bool enabled) override { record("setSilentMode", enabled); }
    void exit() override { record("exit"); }
    void sendShutdown() override { record("sendShutdown"); }
    void sendReboot() override { record("sendReboot"); }
    // Within this body the parameter `count` hides the member function of the same name.
    void sendRgbLedControl(const std::string& id, const std::optional<std::string>& package, const std::string& action,
                           const std::optional<std::string>& color, std::int64_t on, std::int64_t off,
                           std::int64_t count) override
    {
        record("sendRgbLedControl", id, package, action, color, on, off, count);
    }
    void disconnect() override { record("disconnect"); }
    void forget() override { record("forget"); }
    void findCompatibleDevices() override { record("findCompatibleDevices"); }
    void stopScan() override { record("stopScan"); }
    void connectById(const std::string& id) override { record("connectById", id); }
    std::optional<std::string> getConnectedBluetoothName() override { return connectedName; }
    void connectController() override { record("connectController"); }
    void disconnectController() override { record("disconnectController"); }
    void cleanup() override { record("cleanup"); }
    void ping() override { record("ping"); }
    void requestWifiScan(const std::optional<std::string>& scanId) override { record("requestWifiScan", scanId); }
    void sendWifiCredentials(const std::string& ssid, const std::string& password) override
    {
        record("sendWifiCredentials", ssid, password);
    }
    void forgetWifiNetwork(const std::string& ssid) override { record("forgetWifiNetwork", ssid); }
    void sendHotspotState(bool enabled) override { record("sendHotspotState", enabled); }
    void sendOtaStart(const std::optional<std::string>& url) override { record("sendOtaStart", url); }
    void sendIncidentId(const std::string& id, const std::optional<std::string>& api) override
    {
        record("sendIncidentId", id, api);
    }
    void queryGalleryStatus() override { record("queryGalleryStatus"); }
    void sendGalleryMode() override { record("sendGalleryMode"); }
    void requestVersionInfo() override { record("requestVersionInfo"); }
    void sendSetSystemTime(std::int64_t ms) override { record("sendSetSystemTime", ms); }
    // The line is recorded before the callback runs, so calls that the callback provokes stand
    // after "didBecomeActive()" in `calls`.
    void didBecomeActive() override
    {
        record("didBecomeActive");
        if (onActive)
            onActive();
    }
};

using FakeDriver = BasicFakeDriver<SGCManager>;

// The NIMO glasses' reset before an unpair: the test answers through `pending`.
class FakeNimo : public BasicFakeDriver<>, public UnpairResetCapability {
public:
    // The base constructor has already provided the common families; only the extra one is added
    // here.
    FakeNimo() : BasicFakeDriver<>(std::string(DeviceTypes::NIMO)) { provideOwn<UnpairResetCapability>(*this); }
    // Empty until a reset has been requested. A second request overwrites the first callback,
    // which can then no longer be answered from here.
    std::function<void(bool)> pending;
    // Returns without answering, which leaves the test to decide when the reset finishes and
    // whether it succeeded.
    void resetForUnpair(std::function<void(bool)> onResult) override
    {
        record("resetForUnpair");
        pending = std::move(onResult);
    }
    std::string unpairErrorDomain() const override { return "NimoUnpair"; }
};

// The camera glasses' extra commands, recorded the same way.
class FakeLiveDriver : public BasicFakeDriver<SGCManager>,
                       public WifiDebugCapability,
                       public FirmwareStatusCapability,
                       public CameraControlCapability,
                       public MediaVolumeCapability,
                       public TrackedVersionInfoCapability,
                       public ConnectionPolicyCapability {
public:
    FakeLiveDriver() : BasicFakeDriver<SGCManager>(std::string(DeviceTypes::LIVE))
    {
        provideOwn<WifiDebugCapability, FirmwareStatusCapability, CameraControlCapability, MediaVolumeCapability,
                   TrackedVersionInfoCapability, ConnectionPolicyCapability>(*this);
    }

    // The answer of isManagerKilled(); nothing in the fake changes it.
    bool killed = false;
    // Called with the completion of a media-volume request; the test answers through it.
    std::function<void(VolumeCompletion)> onVolume;

    using BasicFakeDriver<SGCManager>::requestVersionInfo;
    using BasicFakeDriver<SGCManager>::sendButtonMaxRecordingTime;
    using BasicFakeDriver<SGCManager>::sendButtonPhotoSettings;
    using BasicFakeDriver<SGCManager>::sendButtonVideoRecordingSettings;
    using BasicFakeDriver<SGCManager>::sendCameraFovSetting;
    using BasicFakeDriver<SGCManager>::sendGalleryMode;

    void sendOtaQueryStatus() override { record("sendOtaQueryStatus"); }

    void setRequiresAncs(bool requiresAncs) override { record("setRequiresAncs", requiresAncs); }
    bool isManagerKilled() const override { return killed; }
    // Records the id and the duration only, so a test cannot see the size, the mode or the
    // optional values in the line.
    void warmUpCamera(const std::string& id, PhotoSize, PhotoMode, std::optional<double>, std::int64_t durationMs,
                      std::optional<bool>, std::optional<bool>) override
    {
        record("warmUpCamera", id, durationMs);
    }
    void stopCameraWarmUp(const std::string& id) override { record("stopCameraWarmUp", id); }
    void sendGalleryServerEnabled(const std::string& id, bool enabled) override
    {
        record("sendGalleryServerEnabled", id, enabled);
    }
    // The gesture itself is left out of the line, which shows just the id and the flag.
    void sendTouchGestureDefaultBehaviorEnabled(const std::string& id, TouchGesture, bool enabled) override
    {
        record("sendTouchGestureDefaultBehaviorEnabled", id, enabled);
    }
    // Shares its name with the recorded method that takes no arguments. called("sendGalleryMode")
    // finds either, while "sendGalleryMode()" and "sendGalleryMode(id,true)" tell them apart. The
    // same holds for the button and camera settings below.
    void sendGalleryMode(const std::string& id, bool active) override { record("sendGalleryMode", id, active); }
    // Of the photo defaults only the size is written, as its raw value or as nil when it is not
    // set.
    void sendButtonPhotoSettings(const std::string& id, const PhotoCaptureDefaults& settings) override
    {
        record("sendButtonPhotoSettings", id, std::string(settings.size ? rawValue(*settings.size) : "nil"));
    }
    void sendButtonVideoRecordingSettings(const std::string& id, std::int64_t w, std::int64_t h,
                                          std::int64_t fps) override
    {
        record("sendButtonVideoRecordingSettings", id, w, h, fps);
    }
    void sendButtonMaxRecordingTime(const std::string& id, std::int64_t minutes) override
    {
        record("sendButtonMaxRecordingTime", id, minutes);
    }
    void sendCameraFovSetting(const std::optional<std::string>& id, std::int64_t fov, std::int64_t roi) override
    {
        record("sendCameraFovSetting", id, fov, roi);
    }
    void sendCameraFovOverride(const std::string& id, const std::string& lease, std::int64_t fov, std::int64_t roi,
                               std::int64_t ttl) override
    {
        record("sendCameraFovOverride", id, lease, fov, roi, ttl);
    }
    void releaseCameraFovOverride(const std::string& id, const std::string& lease) override
    {
        record("releaseCameraFovOverride", id, lease);
    }
    void sendCameraTuningConfig(const std::string& id, bool anr, bool gain) override
    {
        record("sendCameraTuningConfig", id, anr, gain);
    }
    void sendWifiAdbState(bool enabled, const std::string& mac) override { record("sendWifiAdbState", enabled, mac); }
    void sendWifiAdbState(bool enabled) override { record("sendWifiAdbState", enabled); }
    void requestVersionInfo(const std::optional<std::string>& id) override { record("requestVersionInfo", id); }
    // With onVolume unset the completion is dropped unanswered, so the caller sees glasses that do
    // not respond.
    void getGlassesMediaVolume(VolumeCompletion completion) override
    {
        record("getGlassesMediaVolume");
        if (onVolume)
            onVolume(std::move(completion));
    }
    // Uses the same callback as the getter. A test that issues both has to look at the last line
    // of `calls` to know which request it is answering.
    void setGlassesMediaVolume(std::int64_t level, VolumeCompletion completion) override
    {
        record("setGlassesMediaVolume", level);
        if (onVolume)
            onVolume(std::move(completion));
    }
};

} // namespace vorlen::testing
