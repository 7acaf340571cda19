/*
 * Stands in for glasses hardware: commands write a log line through Bridge and do no device work,
 * while the state of a connected device is written straight into DeviceStore. installDriver
 * registers a creator and hooks with DriverFactory; the manager then makes the driver and calls
 * didBecomeActive, which posts reportConnected to the runtime. Disconnecting, forgetting and
 * cleaning up change nothing in the store, so DeviceConnection writes the disconnected values
 * itself. The LED command is the one that also sends a response through Bridge.
 */
#include "vorlen/manager/Simulated.hpp"

#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/BluetoothSdkDefaults.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

namespace {

// Returns a string literal, so the result can be joined onto a std::string and has no lifetime to
// manage.
const char* flagText(bool flag)
{
    return flag ? "true" : "false";
}

} // namespace

Simulated::Simulated() : SGCManager(std::string(DeviceTypes::SIMULATED))
{
    // The list matches the capability bases of the class one for one, so a new base needs an entry
    // here too. A link policy is not among them, which is why DeviceConnection::connectByName
    // decides on reusing this driver by comparing its type.
    provideOwn<PhotoCapability, StreamCapability, VideoRecordingCapability, CameraSettingsCapability, RgbLedCapability,
               SilentModeCapability, ShutdownCapability, RebootCapability, WifiCapability, HotspotCapability,
               FirmwareUpdateCapability, GalleryStatusCapability>(*this);
}

// Touches the store and no member, so it can be static. Every key belongs to the "glasses"
// namespace that DeviceConnection::disconnectNow later resets in part.
void Simulated::reportConnected()
{
    auto& store = DeviceStore::shared();
    // Known before they are reported connected, so that a ring beside them can be bound to them at once.
    store.apply("glasses", "bluetoothMacAddress", std::string(bluetoothAddress));
    // Written ahead of connected, so whoever reacts to connected already finds fullyBooted true.
    store.apply("glasses", "fullyBooted", true);
    store.apply("glasses", "connected", true);
    store.apply("glasses", "connectionState", std::string(ConnTypes::CONNECTED));
    // This driver has no microphone, so the microphone and classic audio flags are put to false
    // whatever an earlier driver left there.
    store.apply("glasses", "micEnabled", false);
    store.apply("glasses", "voiceActivityDetectionEnabled", BluetoothSdkDefaults::voiceActivityDetectionEnabled);
    store.apply("glasses", "bluetoothClassicConnected", false);
    store.apply("glasses", "bluetoothClassicProfilesConnected", false);
    store.apply("glasses", "bluetoothAudioRouted", false);
}

// Relies on the driver being owned by a shared_ptr, as the creator in installDriver arranges;
// otherwise weak_from_this is empty and the posted report does nothing. The same happens when the
// driver is released before its turn comes.
void Simulated::didBecomeActive()
{
    // Reporting from inside the constructor or the manager's own call would run
    // the readiness before the manager holds this driver and before the
    // connection request has written its pending device.
    Runtime::shared().post([weak = weak_from_this()] {
        // Held while the report runs: a delegate may disconnect from inside it.
        if (auto self = weak.lock())
            reportConnected();
    });
}

void Simulated::setMicEnabled(bool)
{
    Bridge::log("setMicEnabled");
}

// Takes no picture and sends no result; a request that saves silently logs "requestPhoto save=true
// sound=false".
void Simulated::requestPhoto(const PhotoRequest& request)
{
    Bridge::log(std::string("requestPhoto save=") + flagText(request.save()) + " sound=" + flagText(request.sound()));
}

void Simulated::startStream(const Dictionary&)
{
    Bridge::log("startStream");
}
void Simulated::stopStream()
{
    Bridge::log("stopStream");
}
void Simulated::sendStreamKeepAlive(const Dictionary&)
{
    Bridge::log("sendStreamKeepAlive");
}
void Simulated::startVideoRecording(const std::string&, bool, bool)
{
    Bridge::log("startVideoRecording");
}
void Simulated::stopVideoRecording(const std::string&)
{
    Bridge::log("stopVideoRecording");
}
void Simulated::sendButtonPhotoSettings()
{
    Bridge::log("sendButtonPhotoSettings");
}
void Simulated::sendButtonVideoRecordingSettings()
{
    Bridge::log("sendButtonVideoRecordingSettings");
}
void Simulated::sendCameraFovSetting()
{
    Bridge::log("sendCameraFovSetting");
}
void Simulated::setBrightness(std::int64_t, bool)
{
    Bridge::log("setBrightness");
}
void Simulated::clearDisplay()
{
    Bridge::log("clearDisplay");
}

// Goes through sendTextWall, so the log shows that name for both calls.
awaitable<void> Simulated::sendText(std::string text)
{
    co_await sendTextWall(std::move(text));
}

awaitable<void> Simulated::sendTextWall(std::string)
{
    Bridge::log("sendTextWall");
    // This statement makes the body a coroutine; without it the function would be an ordinary one
    // that ends without returning its awaitable.
    co_return;
}

awaitable<void> Simulated::sendDoubleTextWall(std::string, std::string)
{
    Bridge::log("sendDoubleTextWall");
    co_return;
}

awaitable<bool> Simulated::displayBitmap(std::string, std::optional<std::int32_t>, std::optional<std::int32_t>,
                                         std::optional<std::int32_t>, std::optional<std::int32_t>)
{
    Bridge::log("displayBitmap");
    // Tells the awaiting caller that no bitmap was shown.
    co_return false;
}

void Simulated::showDashboard()
{
    Bridge::log("showDashboard");
}
void Simulated::setDashboardPosition(std::int64_t, std::int64_t)
{
    Bridge::log("setDashboardPosition");
}
void Simulated::setHeadUpAngle(std::int64_t)
{
    Bridge::log("setHeadUpAngle");
}
void Simulated::getBatteryStatus()
{
    Bridge::log("getBatteryStatus");
}
void Simulated::setSilentMode(bool)
{
    Bridge::log("setSilentMode");
}
void Simulated::exit()
{
    Bridge::log("exit");
}
void Simulated::sendShutdown()
{
    Bridge::log("sendShutdown - not supported on Simulated");
}
void Simulated::sendReboot()
{
    Bridge::log("sendReboot - not supported on Simulated");
}

// Answers at once with a failure under the caller's requestId, so whoever waits for that id gets a
// result instead of silence.
void Simulated::sendRgbLedControl(const std::string& requestId, const std::optional<std::string>&, const std::string&,
                                  const std::optional<std::string>&, std::int64_t, std::int64_t, std::int64_t)
{
    Bridge::log("sendRgbLedControl - not supported on Simulated");
    Bridge::sendRgbLedControlResponse(requestId, false, std::string("device_not_supported"));
}

// The store is left alone here; disconnectNow marks the glasses disconnected after this call
// returns.
void Simulated::disconnect()
{
    Bridge::log("disconnect");
}
void Simulated::forget()
{
    Bridge::log("forget");
}
void Simulated::findCompatibleDevices()
{
    Bridge::log("findCompatibleDevices");
}
void Simulated::stopScan()
{
    Bridge::log("stopScan");
}
// Has nothing to start: a new driver reports itself through didBecomeActive, and for a reused one
// that is already booted connectByName runs the readiness itself.
void Simulated::connectById(const std::string&)
{
    Bridge::log("connectById");
}
void Simulated::cleanup()
{
    Bridge::log("cleanup");
}
void Simulated::ping()
{
    Bridge::log("ping");
}
void Simulated::requestWifiScan(const std::optional<std::string>&)
{
    Bridge::log("requestWifiScan");
}
// Neither argument is logged, which keeps the password out of the log.
void Simulated::sendWifiCredentials(const std::string&, const std::string&)
{
    Bridge::log("sendWifiCredentials");
}
void Simulated::forgetWifiNetwork(const std::string& ssid)
{
    Bridge::log("forgetWifiNetwork: " + ssid);
}
void Simulated::sendHotspotState(bool)
{
    Bridge::log("sendHotspotState");
}

void Simulated::sendOtaStart(const std::optional<std::string>&)
{
    Bridge::log("sendOtaStart");
}
void Simulated::sendOtaQueryStatus()
{
    Bridge::log("sendOtaQueryStatus");
}
void Simulated::queryGalleryStatus()
{
    Bridge::log("queryGalleryStatus");
}
void Simulated::sendGalleryMode()
{
    Bridge::log("sendGalleryMode");
}
void Simulated::requestVersionInfo()
{
    Bridge::log("requestVersionInfo - not supported on Simulated");
}

} // namespace vorlen

namespace vorlen::simulated {

void installDriver()
{
    // DeviceConnection looks these hooks up by model name, so they also apply while no driver
    // exists. With syncsSystemTime false, syncSystemTimeOnceForConnection returns before it
    // schedules anything.
    ModelHooks hooks;
    hooks.syncsSystemTime = false; // no clock to set
    // Saving them as the default makes them at once, on the way into a connect to them: making them again would
    // connect them twice.
    hooks.reusesDriverAcrossConnects = true;
    // The creator ignores the host it is given, since this driver uses none. It must return a
    // shared_ptr, because didBecomeActive takes a weak pointer to the driver.
    DriverFactory::install(
        {.name = std::string(DeviceTypes::SIMULATED),
         .rank = 100,
         .creator = [](const DriverHostPtr&) -> std::shared_ptr<SGCManager> { return std::make_shared<Simulated>(); },
         .hooks = std::move(hooks)});
}

} // namespace vorlen::simulated
