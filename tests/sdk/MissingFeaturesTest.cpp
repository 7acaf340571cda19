/*
 * Connects one simulated set of glasses, or the ring, per test parameter and compares the device
 * manager's behaviour with tables that have a column per model. The first test runs the rows of
 * commands the model lacks and checks the outcome, the log, the LED answer and the number of
 * writes that reached the peers. The second unpairs twice through the facade, and the third asks
 * the driver for its capability families. All three share a fixture that owns the simulated world,
 * the bridge recorder and the peers, and they call connect before anything is measured.
 */
#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/ar99/Ar99.hpp"
#include "vorlen/g1/G1Driver.hpp"
#include "vorlen/g2/G2Driver.hpp"
#include "vorlen/live/VorlenLive.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/manager/DomainError.hpp"
#include "vorlen/manager/Simulated.hpp"
#include "vorlen/manager/seam/Capabilities.hpp"
#include "vorlen/manager/seam/NativeNotification.hpp"
#include "vorlen/nimo/Nimo.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/r1/R1Driver.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sim/peers/PeerBase.hpp"
#include "vorlen/sim/peers/ar99/Ar99Peer.hpp"
#include "vorlen/sim/peers/g1/G1ArmPeer.hpp"
#include "vorlen/sim/peers/g2/G2PairPeer.hpp"
#include "vorlen/sim/peers/live/LiveChannelPeer.hpp"
#include "vorlen/sim/peers/nimo/NimoPeer.hpp"
#include "vorlen/sim/peers/r1/R1Peer.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/types/PhotoRequest.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/StoreEffects.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What each model does with a command it lacks, end to end through the device manager that the facade calls:
// nothing reaches the glasses, the command is refused with the documented error, or it answers false. The glasses
// are the models' simulated peers; the ring column holds the ring with no glasses driver.
namespace vorlen::testing {
namespace {

using namespace std::chrono_literals;

// The values are used as indexes into modelNames, into a Column and into the letters of the family
// table, so their order must match all three. A new model goes before modelCount, which sizes the
// arrays. The ring stays behind the glasses because the family table has columns for the first six
// models and none for the ring.
enum Model { simulatedModel, g1Model, g2Model, liveModel, nimoModel, ar99Model, ringModel, modelCount };

const char* const modelNames[modelCount] = {"simulated", "g1", "g2", "live", "nimo", "ar99", "ring"};

// An expectation: "has" (the model has the command; not checked here), "nothing", "false", "log:<line>" (nothing
// reaches the glasses and the line is logged), "quiet:<line>" (nothing, and the line is not logged), "led:<line>"
// (the line, if any, is logged and the host is told at once that the device has no LED), or an error
// "error:<code>:<message>", "domain:<domain>:<code>:<description>", "notification:unsupported". "<type>" stands for
// the driver's model name.
using Column = std::array<const char*, modelCount>;

// These texts are compared as a whole with what describe returns, so the code and the message must
// match to the last character, including the full stop.
const char* const live = "error:unsupported_device:This command requires Vorlen Live glasses.";
const char* const ar99 = "error:unsupported_device:This command requires AR99 glasses.";
// This family reports a DomainError instead of a BluetoothSdkError, hence the other prefix and the
// number between the domain and the description.
const char* const volume = "domain:DeviceManager:100:unsupported_device";
const char* const bes = "error:unsupported_device:BES crash reporting is not supported on <type>.";

// One command with its result on every model. The function returns an empty optional for a command
// without an answer and a bool for one that has an answer; exceptions are left to describe.
struct Row {
    // Used for the trace message alone, so it may carry extra words, as in the row about the
    // glasses' address.
    const char* command;
    // The outcome's text: "nothing", "false", "true", or the error's.
    std::function<std::optional<bool>(DeviceManager&)> run;
    Column expected;
};

// Turns any way a command can end into one string, so that a table cell can hold it. A DomainError
// from DeviceManager with code 100 and the description unsupported_device becomes
// domain:DeviceManager:100:unsupported_device. An exception type not caught here goes on to the
// test framework and fails the test.
std::string describe(const std::function<std::optional<bool>()>& call)
{
    try {
        auto result = call();
        // The empty optional is tested before the value is read, which keeps a command without an
        // answer apart from one that answered false.
        if (!result)
            return "nothing";
        return *result ? "true" : "false";
    } catch (const BluetoothSdkError& e) {
        return "error:" + e.code() + ":" + e.message();
    } catch (const DomainError& e) {
        return "domain:" + e.domain() + ":" + std::to_string(e.code()) + ":" + e.localizedDescription();
    } catch (const NativeNotificationError& e) {
        // No row expects notification:other, so a notification error of a different kind fails the
        // comparison instead of passing for a refusal.
        return e.errorCase() == NativeNotificationError::Case::unsupported ? "notification:unsupported"
                                                                           : "notification:other";
    }
}

// The volume operations are coroutines; their outcome is read once the loop has run them.
std::optional<bool> awaitVolume(DeviceManager& manager, bool set)
{
    // Both variables are written by the completion handler, which refers to them in this frame.
    // The exception is stored there and thrown again below, so that describe sees it just as it
    // sees one from a plain call.
    std::exception_ptr failure;
    bool done = false;
    // The coroutine captures a shared pointer of its own, so the manager stays alive for as long
    // as the coroutine does, whatever the caller holds.
    auto self = manager.shared_from_this();
    asio::co_spawn(
        Runtime::shared().io(),
        [self, set]() -> awaitable<void> {
            if (set)
                co_await self->setGlassesMediaVolume(7);
            else
                co_await self->getGlassesMediaVolume();
        },
        [&](std::exception_ptr e) {
            failure = e;
            done = true;
        });
    // poll runs the handlers that are ready and does not wait. A refusal needs no reply from a
    // peer, so it is finished when poll returns.
    Runtime::shared().io().poll();
    // An operation still waiting counts as no answer and reads as nothing, which does not match
    // the error the volume rows expect.
    if (!done)
        return std::nullopt;
    if (failure)
        std::rethrow_exception(failure);
    return std::nullopt;
}

const std::vector<Row>& rows()
{
    using C = Column;
    // Built on first use and shared by the test's parameters. The rows run from top to bottom on
    // one connected manager, so what a row leaves in the store or the manager is still there for
    // the rows below it.
    static const std::vector<Row> table = {
        {"sendGalleryServerEnabled",
         [](DeviceManager& m) {
             // The call gives no answer, so the lambda returns the empty optional itself; many
             // rows repeat this pattern. In this group the ring column expects the same refusal as
             // glasses of another model, although no driver is installed there.
             m.sendGalleryServerEnabled("r1", true);
             return std::nullopt;
         },
         C{live, live, live, "has", live, live, live}},
        {"sendTouchGestureDefaultBehaviorEnabled",
         [](DeviceManager& m) {
             m.sendTouchGestureDefaultBehaviorEnabled("r1", TouchGesture::singleTap, false);
             return std::nullopt;
         },
         C{live, live, live, "has", live, live, live}},
        {"sendGalleryMode",
         [](DeviceManager& m) {
             m.sendGalleryMode("r1", true);
             return std::nullopt;
         },
         C{live, live, live, "has", live, live, live}},
        {"sendButtonPhotoSettings",
         [](DeviceManager& m) {
             m.sendButtonPhotoSettings("r1", std::string("large"));
             return std::nullopt;
         },
         C{live, live, live, "has", live, live, live}},
        {"sendButtonVideoRecordingSettings",
         [](DeviceManager& m) {
             m.sendButtonVideoRecordingSettings("r1", 1280, 720, 30);
             return std::nullopt;
         },
         C{live, live, live, "has", live, live, live}},
        {"sendButtonMaxRecordingTime",
         [](DeviceManager& m) {
             m.sendButtonMaxRecordingTime("r1", 5);
             return std::nullopt;
         },
         C{live, live, live, "has", live, live, live}},
        {"sendCameraFovSetting",
         [](DeviceManager& m) {
             m.sendCameraFovSetting("r1", 100, 1);
             return std::nullopt;
         },
         C{live, live, live, "has", live, live, live}},
        // The connection check comes first: the ring alone is no connected glasses.
        {"sendLegacyCameraFovSetting",
         [](DeviceManager& m) {
             m.sendLegacyCameraFovSetting(100, 1);
             return std::nullopt;
         },
         C{live, live, live, "has", live, live, "error:not_connected:Vorlen Live glasses are not connected."}},
        {"restoreLegacyCameraFovSetting",
         [](DeviceManager& m) {
             m.restoreLegacyCameraFovSetting();
             return std::nullopt;
         },
         C{live, live, live, "has", live, live, "error:not_connected:Vorlen Live glasses are not connected."}},
        {"sendCameraFovOverride",
         [](DeviceManager& m) {
             m.sendCameraFovOverride("r1", "lease", 100, 1, 1000);
             return std::nullopt;
         },
         C{live, live, live, "has", live, live, live}},
        {"releaseCameraFovOverride",
         [](DeviceManager& m) {
             m.releaseCameraFovOverride("r1", "lease");
             return std::nullopt;
         },
         C{live, live, live, "has", live, live, live}},
        {"sendCameraTuningConfig",
         [](DeviceManager& m) {
             m.sendCameraTuningConfig("r1", true, false);
             return std::nullopt;
         },
         C{live, live, live, "has", live, live, live}},
        {"warmUpCamera",
         [](DeviceManager& m) {
             m.warmUpCamera("r1", PhotoSize::medium, PhotoMode::photo, std::nullopt, 1000, std::nullopt,
                            std::nullopt);
             return std::nullopt;
         },
         C{live, live, live, "has", live, live, live}},
        {"stopCameraWarmUp",
         [](DeviceManager& m) {
             m.stopCameraWarmUp("r1");
             return std::nullopt;
         },
         C{live, live, live, "has", live, live, live}},
        {"getGlassesMediaVolume", [](DeviceManager& m) { return awaitVolume(m, false); },
         C{volume, volume, volume, "has", volume, volume, volume}},
        {"setGlassesMediaVolume", [](DeviceManager& m) { return awaitVolume(m, true); },
         C{volume, volume, volume, "has", volume, volume, volume}},
        {"setWifiAdbState with the glasses' address",
         [](DeviceManager& m) {
             // Giving an address asks for particular Vorlen Live glasses. Any other model, though
             // connected, is refused with an error that says the Vorlen Live glasses are not
             // connected, and the ring gets the same.
             m.setWifiAdbState(true, std::optional<std::string>("AA:BB:CC:DD:EE:01"));
             return std::nullopt;
         },
         C{"error:glasses_not_connected:Vorlen Live glasses are not connected.",
           "error:glasses_not_connected:Vorlen Live glasses are not connected.",
           "error:glasses_not_connected:Vorlen Live glasses are not connected.", "has",
           "error:glasses_not_connected:Vorlen Live glasses are not connected.",
           "error:glasses_not_connected:Vorlen Live glasses are not connected.",
           "error:glasses_not_connected:Vorlen Live glasses are not connected."}},
        {"setWifiAdbState",
         [](DeviceManager& m) {
             // Without an address no glasses are singled out, so the command does not throw.
             // Another model's driver logs that it is not supported, and with the ring alone not
             // even a line is expected.
             m.setWifiAdbState(true);
             return std::nullopt;
         },
         C{"log:SGC: sendWifiAdbState not supported", "log:SGC: sendWifiAdbState not supported",
           "log:SGC: sendWifiAdbState not supported", "has", "log:SGC: sendWifiAdbState not supported",
           "log:SGC: sendWifiAdbState not supported", "nothing"}},
        {"startAr99OtaFromFile", [](DeviceManager& m) { return std::optional<bool>(m.startAr99OtaFromFile("/x.bin")); },
         C{ar99, ar99, ar99, ar99, ar99, "has", ar99}},
        {"sendAr99FactoryReset",
         [](DeviceManager& m) {
             m.sendAr99FactoryReset();
             return std::nullopt;
         },
         C{ar99, ar99, ar99, ar99, ar99, "has", ar99}},
        {"cancelAr99Ota",
         [](DeviceManager& m) {
             // Cancelling is quiet on a model without this update, while starting one or resetting
             // to factory state throws in the two rows above.
             m.cancelAr99Ota();
             return std::nullopt;
         },
         C{"nothing", "nothing", "nothing", "nothing", "nothing", "has", "nothing"}},
        {"requestSavedWifiNetworks",
         [](DeviceManager& m) { return std::optional<bool>(m.requestSavedWifiNetworks("r1", "s1")); },
         C{"false", "false", "false", "has", "false", "false", "false"}},
        {"forgetWifiNetwork",
         [](DeviceManager& m) {
             // This command answers with a bool, so a model that lacks it gives false and not
             // nothing; the ring, with no driver to ask, gives false as well.
             return std::optional<bool>(
                 m.forgetWifiNetwork("Home", std::optional<std::string>("r1"), std::optional<std::string>("s1")));
         },
         C{"false", "false", "false", "has", "false", "false", "false"}},
        {"sendBesCrashReported",
         [](DeviceManager& m) {
             // The unsupported message names the driver's model. The ring has no driver and so no
             // name to put in, and its column expects the not-connected error instead.
             m.sendBesCrashReported("key", "report");
             return std::nullopt;
         },
         C{bes, bes, bes, "has", bes, bes,
           "error:glasses_not_connected:Cannot report the BES crash because glasses are not connected."}},
        {"sendIncidentId",
         [](DeviceManager& m) {
             // Three outcomes share this row: five columns are silent or skipped, the AR99 driver
             // logs a line of its own, and the ring alone throws because there are no glasses to
             // ask.
             m.sendIncidentId("incident", std::nullopt);
             return std::nullopt;
         },
         C{"nothing", "nothing", "nothing", "has", "nothing", "log:AR99: sendIncidentId not implemented",
           "error:glasses_not_connected:Cannot request incident logs because glasses are not connected."}},
        // Only the camera glasses are asked; the simulated glasses' own operation is not reached.
        {"sendOtaQueryStatus",
         [](DeviceManager& m) {
             m.sendOtaQueryStatus();
             return std::nullopt;
         },
         C{"quiet:sendOtaQueryStatus", "nothing", "nothing", "has", "nothing", "nothing", "nothing"}},
        {"sendOtaStart",
         [](DeviceManager& m) {
             // Unlike the status query above, the start does reach the simulated glasses, whose
             // log line is expected here. G1, G2, NIMO and AR99 pass it over without a line.
             m.sendOtaStart(std::optional<std::string>("https://example.invalid/ota.json"));
             return std::nullopt;
         },
         C{"log:sendOtaStart", "nothing", "nothing", "has", "nothing", "nothing", "nothing"}},
        {"requestWifiScan",
         [](DeviceManager& m) {
             m.requestWifiScan(std::optional<std::string>("scan1"));
             return std::nullopt;
         },
         C{"log:requestWifiScan", "nothing", "nothing", "has", "nothing", "nothing", "nothing"}},
        {"sendWifiCredentials",
         [](DeviceManager& m) {
             m.sendWifiCredentials("Home", "secret");
             return std::nullopt;
         },
         C{"log:sendWifiCredentials", "nothing", "nothing", "has", "nothing", "nothing", "nothing"}},
        {"setHotspotState",
         [](DeviceManager& m) {
             // The expected line carries the name of the driver's operation, sendHotspotState,
             // which differs from the manager's method name. The log must be matched against the
             // former.
             m.setHotspotState(true);
             return std::nullopt;
         },
         C{"log:sendHotspotState", "nothing", "nothing", "has", "nothing", "nothing", "nothing"}},
        {"queryGalleryStatus",
         [](DeviceManager& m) {
             m.queryGalleryStatus();
             return std::nullopt;
         },
         C{"log:queryGalleryStatus", "nothing", "nothing", "has", "nothing", "nothing", "nothing"}},
        {"queryVideoRecordingStatus",
         [](DeviceManager& m) {
             // The line starting with SGC: is the same for five models, while rows such as
             // queryGalleryStatus expect the simulated glasses to log just the operation's name.
             m.queryVideoRecordingStatus("r1");
             return std::nullopt;
         },
         C{"log:SGC: queryVideoRecordingStatus operation not supported",
           "log:SGC: queryVideoRecordingStatus operation not supported",
           "log:SGC: queryVideoRecordingStatus operation not supported", "has",
           "log:SGC: queryVideoRecordingStatus operation not supported",
           "log:SGC: queryVideoRecordingStatus operation not supported", "nothing"}},
        {"setSystemTime",
         [](DeviceManager& m) {
             m.setSystemTime(1'700'000'000'000);
             return std::nullopt;
         },
         C{"log:SGC: sendSetSystemTime not supported", "log:SGC: sendSetSystemTime not supported", "has", "has", "has",
           "has", "nothing"}},
        {"startVideoRecording",
         [](DeviceManager& m) {
             // The simulated glasses and NIMO both log, each in its own words, whereas G1, G2 and
             // AR99 stay silent. The family table further down agrees: the first two hand out
             // VideoRecording and the other three do not.
             m.startVideoRecording("r1", true, false, 1280, 720, 30, 5);
             return std::nullopt;
         },
         C{"log:startVideoRecording", "nothing", "nothing", "has", "log:NIMO: startVideoRecording - not supported",
           "nothing", "nothing"}},
        {"stopVideoRecording",
         [](DeviceManager& m) {
             m.stopVideoRecording("r1", std::nullopt, std::nullopt);
             return std::nullopt;
         },
         C{"log:stopVideoRecording", "nothing", "nothing", "has", "log:NIMO: stopVideoRecording - not supported",
           "nothing", "nothing"}},
        {"startStream",
         [](DeviceManager& m) {
             m.startStream(nlohmann::json{{"type", "start_stream"}});
             return std::nullopt;
         },
         C{"log:startStream", "nothing", "nothing", "has", "log:NIMO: startStream - not supported", "nothing",
           "nothing"}},
        {"stopStream",
         [](DeviceManager& m) {
             m.stopStream();
             return std::nullopt;
         },
         C{"log:stopStream", "nothing", "nothing", "has", "log:NIMO: stopStream - not supported", "nothing",
           "nothing"}},
        {"queryWearState",
         [](DeviceManager& m) {
             // Five calls of the wear family share one row. An exception from any of them would
             // end the lambda and show up as an error outcome, and a write from any of them would
             // show up in the count.
             m.queryWearState();
             m.setWearReporting(true);
             m.setWearTuning(500, 3, 2);
             m.requestWearTuning();
             m.resetWearTuning();
             return std::nullopt;
         },
         C{"nothing", "nothing", "nothing", "has", "nothing", "nothing", "nothing"}},
        {"requestPhoto",
         [](DeviceManager& m) {
             // The request id r1 comes back in the ring's expected line, which ends in
             // requestId=r1. There the manager itself logs that it drops the request, since no
             // driver is present to do so.
             m.requestPhoto(PhotoRequest(std::string("r1"), PhotoSize::high, std::nullopt, std::nullopt,
                                         PhotoCompression::medium, true, false, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt));
             return std::nullopt;
         },
         C{"log:requestPhoto save=true sound=false", "nothing", "nothing", "has",
           "log:NIMO: requestPhoto(PhotoRequest) - not supported (no camera)", "log:AR99: requestPhoto not implemented",
           "log:MAN: PHOTO PIPELINE - sgc is null (glasses not connected); dropping requestId=r1"}},
        // The LED family: models without an LED answer the host at once, or stay silent.
        {"rgbLedControl",
         [](DeviceManager& m) {
             // Simulated, G1 and NIMO hand out the RgbLed family merely to refuse, so the host
             // hears from them. G2 and AR99 lack the family and stay silent. NIMO's cell has
             // nothing after the prefix, which means that the answer is checked but no log line
             // is.
             m.rgbLedControl("r1", std::nullopt, "on", std::string("#ff0000"), 100, 100, 1);
             return std::nullopt;
         },
         C{"led:sendRgbLedControl - not supported on Simulated", "led:sendRgbLedControl - not supported on G1",
           "nothing", "has", "led:", "nothing", "nothing"}},
        // Settings the store pushes to the glasses when the host changes them.
        {"imu_enabled setting",
         [](DeviceManager&) {
             // The setting is changed in the store and the manager is not called directly. What
             // the row observes is the store's effect passing the new value to the driver.
             DeviceStore::shared().apply("bluetooth", "imu_enabled", true);
             return std::nullopt;
         },
         C{"log:SGC: setImuEnabled not supported", "log:SGC: setImuEnabled not supported", "has",
           "log:SGC: setImuEnabled not supported", "log:SGC: setImuEnabled not supported",
           "log:SGC: setImuEnabled not supported", "nothing"}},
        {"gallery_mode setting",
         [](DeviceManager&) {
             // The stored mode starts as true.
             DeviceStore::shared().apply("bluetooth", "gallery_mode", false);
             return std::nullopt;
         },
         C{"log:sendGalleryMode", "nothing", "nothing", "has", "nothing", "nothing", "nothing"}},
        {"button_photo_size setting",
         [](DeviceManager&) {
             DeviceStore::shared().apply("bluetooth", "button_photo_size", "large");
             return std::nullopt;
         },
         C{"log:sendButtonPhotoSettings", "nothing", "nothing", "has", "nothing", "nothing", "nothing"}},
        {"button_video_settings setting",
         [](DeviceManager&) {
             // The whole object is stored as one value, so the three numbers reach the effect
             // together and not as three separate changes.
             DeviceStore::shared().apply("bluetooth", "button_video_settings",
                                         nlohmann::json{{"width", 1280}, {"height", 720}, {"fps", 30}});
             return std::nullopt;
         },
         C{"log:sendButtonVideoRecordingSettings", "nothing", "nothing", "has", "nothing", "nothing", "nothing"}},
        {"button_max_recording_time setting",
         [](DeviceManager&) {
             // The simulated column is the exception among these settings: the line
             // sendButtonMaxRecordingTime must stay out of the log, while the photo, video and
             // field of view settings do expect theirs.
             DeviceStore::shared().apply("bluetooth", "button_max_recording_time", 5);
             return std::nullopt;
         },
         C{"quiet:sendButtonMaxRecordingTime", "nothing", "nothing", "has", "nothing", "nothing", "nothing"}},
        {"camera_fov setting",
         [](DeviceManager&) {
             DeviceStore::shared().apply("bluetooth", "camera_fov", nlohmann::json{{"fov", 100}, {"roi_position", 1}});
             return std::nullopt;
         },
         C{"log:sendCameraFovSetting", "nothing", "nothing", "has", "nothing", "nothing", "nothing"}},
        // The facade reaches the native-notification family on the driver itself; without glasses it answers
        // on its own, so the ring has no column here.
        {"configureNativeNotifications",
         [](DeviceManager& m) {
             // The driver pointer is used without a null check. The word has in the ring column
             // keeps this row from running there, where sgc() is null; the two rows below depend
             // on the same entry.
             m.sgc()->configureNativeNotifications(NativeNotificationConfig{});
             return std::nullopt;
         },
         C{"notification:unsupported", "notification:unsupported", "has", "notification:unsupported",
           "notification:unsupported", "notification:unsupported", "has"}},
        {"sendPhoneNotification",
         [](DeviceManager& m) {
             // G2 takes the configuration in the row above but refuses this call, so supporting
             // native notifications does not bring every command of the family with it.
             m.sgc()->sendPhoneNotification(nlohmann::json{{"title", "Hi"}});
             return std::nullopt;
         },
         C{"notification:unsupported", "notification:unsupported", "notification:unsupported",
           "notification:unsupported", "notification:unsupported", "notification:unsupported", "has"}},
        {"getNativeNotificationStatus",
         [](DeviceManager& m) { return std::optional<bool>(m.sgc()->getNativeNotificationStatus().supported); },
         C{"false", "false", "has", "false", "false", "false", "has"}},
    };
    return table;
}

// Holds one model's test world. Tests call connect first and then measure through writesSoFar,
// logged and events, which read what the peers and the bridge have recorded up to that moment.
class MissingFeaturesTest : public ::testing::TestWithParam<Model> {
protected:
    ~MissingFeaturesTest() override
    {
        // The manager is retired before the peers are destroyed, so the glasses still exist while
        // the driver is taken down. The remaining members follow in reverse order of declaration,
        // pair first and env last.
        env.retireDeviceManager();
        peers.clear();
    }

    bool glassesFlag(const char* key) const
    {
        auto value = DeviceStore::shared().get("glasses", key);
        // A missing key, a value of another type and a stored false all count as false. The type
        // is checked before get because get throws when the JSON value is not a boolean.
        return value && value->is_boolean() && value->get<bool>();
    }
    bool booted(Clock::duration within)
    {
        // Runs the test loop until the driver has set fullyBooted in the store, and returns false
        // if that has not happened within the given time.
        return env.loop().advanceUntil([this] { return glassesFlag("fullyBooted"); }, within);
    }

    template <typename Peer, typename... Args> Peer& add(Args&&... args)
    {
        auto peer = std::make_unique<Peer>(env.world(), std::forward<Args>(args)...);
        // The reference is taken before the pointer is moved, since peer is null afterwards. It
        // stays valid when more peers are added, because the vector then moves the owning pointers
        // and not the objects.
        auto& ref = *peer;
        peers.push_back(std::move(peer));
        return ref;
    }

    // The model's glasses, connected and ready, as the device manager connects them.
    void connect(Model model)
    {
        // Every case installs the model's driver before the manager is asked for that model. The
        // ASSERT macros return from this function alone, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        auto manager = DeviceManager::shared();
        switch (model) {
        case simulatedModel:
            simulated::installDriver();
            manager->connectSimulated();
            ASSERT_TRUE(booted(1s));
            return;
        case g1Model: {
            g1::installDriver();
            // One pair of G1 glasses is two separate peers, one for each side, and both must be in
            // the world before the search starts.
            for (auto side : {peers::g1::G1ArmPeer::Side::left, peers::g1::G1ArmPeer::Side::right}) {
                peers::g1::G1ArmPeer::Options options;
                options.side = side;
                add<peers::g1::G1ArmPeer>(options);
            }
            manager->initSGC(std::string(DeviceTypes::G1));
            manager->findCompatibleDevices(std::string(DeviceTypes::G1));
            // The search gets two seconds to find the peers before the connection is requested. G1
            // and G2 are connected this way, whereas the Live, NIMO and AR99 cases call
            // connectDevice without a search.
            env.loop().advance(2s);
            manager->connectDevice(std::string(DeviceTypes::G1), "45");
            ASSERT_TRUE(booted(5s));
            return;
        }
        case g2Model: {
            g2::installDriver();
            // This peer stands for both arms and is kept in a member of its own, so writesSoFar
            // has to add its two sides separately.
            pair = std::make_unique<peers::g2::G2PairPeer>(env.world());
            pair->advertise();
            manager->initSGC(std::string(DeviceTypes::G2));
            manager->findCompatibleDevices(std::string(DeviceTypes::G2));
            env.loop().advance(2s);
            manager->connectDevice(std::string(DeviceTypes::G2), pair->serial());
            ASSERT_TRUE(booted(5s));
            return;
        }
        case liveModel: {
            live::installDriver();
            auto& glasses = add<peers::LiveChannelPeer>();
            manager->connectDevice(std::string(DeviceTypes::LIVE), glasses.name());
            ASSERT_TRUE(booted(10s));
            return;
        }
        case nimoModel: {
            nimo::installDriver();
            // The name given to the peer is the one passed to connectDevice two lines below; the
            // two must stay equal for the glasses to be found.
            auto& glasses = add<peers::NimoPeer>(std::string("NIMO_A1B2"));
            glasses.advertiseName();
            manager->connectDevice(std::string(DeviceTypes::NIMO), "NIMO_A1B2");
            ASSERT_TRUE(booted(20s));
            return;
        }
        case ar99Model:
            ar99::installDriver();
            add<peers::Ar99Peer>();
            manager->connectDevice(std::string(DeviceTypes::AR99), "");
            ASSERT_TRUE(booted(5s));
            return;
        case ringModel:
            r1::installDriver();
            add<peers::R1Peer>();
            manager->connectDevice(std::string(ControllerTypes::R1), "7F3A");
            // The ring is a controller and sets up no glasses, so there is no wait for
            // fullyBooted. The two checks pin down what its column means: a controller is present
            // and a glasses driver is not.
            ASSERT_TRUE(manager->controller());
            ASSERT_FALSE(manager->sgc());
            return;
        case modelCount:
            break;
        }
    }

    // Adds up the writes of all peers, with both sides of a G2 pair. The sum is compared before
    // and after a command, so a single write to either arm is enough to change it.
    std::size_t writesSoFar() const
    {
        std::size_t n = 0;
        for (const auto& peer : peers)
            n += peer->writes().size();
        if (pair)
            n += pair->left().writes().size() + pair->right().writes().size();
        return n;
    }

    // The whole line must be equal. A longer line that merely contains the expected text does not
    // count, which matters for the quiet rows too.
    bool logged(const std::string& line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }

    // The order of the members matters: the peers are built on env's world, so env is declared
    // first and destroyed last.
    KitTestEnvironment env;
    vorlen::testing::BridgeRecorder bridge;
    // logs and events are references into the recorder, so they must be declared after bridge, and
    // clearing them empties the recorder itself.
    std::vector<std::string>& logs = bridge.logs();
    std::vector<vorlen::testing::BridgeRecorder::Event>& events = bridge.events();
    std::vector<std::unique_ptr<peers::PeerBase>> peers;
    // Null for every model but G2, hence the check in writesSoFar.
    std::unique_ptr<peers::g2::G2PairPeer> pair;
};

TEST_P(MissingFeaturesTest, EachMissingCommandDoesWhatTheModelPromises)
{
    const Model model = GetParam();
    ASSERT_NO_FATAL_FAILURE(connect(model));
    // The ready sequence's own writes and timers settle first.
    env.loop().advance(5s);
    auto manager = DeviceManager::shared();
    // Empty for the ring, which has no driver. It fills in the model name in expected texts and
    // serves at the end of the loop to see that the same kind of driver is still there.
    const std::string type = manager->sgc() ? manager->sgc()->type() : std::string();

    for (const auto& row : rows()) {
        std::string expected = row.expected[model];
        if (expected == "has")
            continue;
        SCOPED_TRACE(std::string(row.command) + " on " + modelNames[model]);
        // The placeholder is six characters long, which is the length given to replace. The other
        // cells do not contain it and pass through unchanged.
        if (auto at = expected.find("<type>"); at != std::string::npos)
            expected.replace(at, 6, type);

        std::string line;
        bool mustLog = false;
        bool ledRefusal = false;
        // Splits a prefixed cell into its parts. For log:sendGalleryMode the line becomes
        // sendGalleryMode, mustLog is true and expected turns into nothing, which is what describe
        // must then return. After one match no later prefix can fit, because expected has been
        // replaced.
        for (const char* prefix : {"log:", "quiet:", "led:"}) {
            if (expected.rfind(prefix, 0) == 0) {
                // quiet: is the one prefix that turns the log check round, so that finding the
                // line is then the failure.
                mustLog = std::string(prefix) != "quiet:";
                ledRefusal = std::string(prefix) == "led:";
                line = expected.substr(std::string(prefix).size());
                expected = "nothing";
            }
        }

        // Lines and events of the row before are dropped, as a leftover could satisfy this row's
        // log check or break a quiet one.
        logs.clear();
        events.clear();
        const auto writesBefore = writesSoFar();
        const auto outcome = describe([&] { return row.run(*manager); });
        // Work that the command put off gets a short time to run, so a late write or log line is
        // seen by the checks below.
        env.loop().advance(100ms);
        EXPECT_EQ(outcome, expected);
        // Whatever the outcome, a command the model lacks writes nothing to the glasses.
        EXPECT_EQ(writesSoFar(), writesBefore);
        // One comparison covers both directions, found when the line must be logged and not found
        // when it must not. Cells without a line, such as NIMO's led: cell, skip it.
        if (!line.empty()) {
            EXPECT_EQ(logged(line), mustLog) << line;
        }
        if (ledRefusal) {
            const auto response = std::find_if(events.begin(), events.end(),
                                               [](const auto& e) { return e.name == "rgb_led_control_response"; });
            // This is an ASSERT because the lines below read through the iterator, which must not
            // be done at the end of the list.
            ASSERT_NE(response, events.end());
            EXPECT_EQ(response->body.value("requestId", ""), "r1");
            EXPECT_EQ(response->body.value("state", ""), "error");
            EXPECT_EQ(response->body.value("errorCode", ""), "device_not_supported");
        }
        // A refused command leaves the link as it was.
        EXPECT_EQ(manager->sgc() ? manager->sgc()->type() : std::string(), type);
    }
}

// Through the facade, an unpair of each model's glasses forgets them and the camera glasses' owner and firmware
// flags, whichever glasses set those; only the NIMO glasses make it wait, and a second unpair meanwhile is refused
// with the documented error.
TEST_P(MissingFeaturesTest, UnpairThroughTheFacadeForgetsTheGlassesAndTheCameraGlassesFlags)
{
    const Model model = GetParam();
    auto sdk = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
    ASSERT_NO_FATAL_FAILURE(connect(model));
    env.loop().advance(5s);
    const char* const flags[] = {"vorlen_live_owner_lost", "vorlen_live_secure_firmware",
                                 "vorlen_live_former_owner_keys"};
    // The flags start as true so that the false read after the unpair can only be the result of a
    // change. The events caused by this setup are cleared before the unpair begins.
    for (const char* key : flags)
        DeviceStore::shared().set("bluetooth", key, true);
    events.clear();

    // Makes a completion handler that writes the result into the given optional. The handler keeps
    // a reference, so first and second are declared before the calls and outlive the wait below. A
    // DomainError is stored as domain, code and description joined by colons, for example
    // NimoUnpair:1:Unpair already in progress.
    auto outcome = [](std::optional<std::string>& into) {
        return [&into](std::exception_ptr e) {
            try {
                if (e)
                    std::rethrow_exception(e);
                into = "done";
            } catch (const DomainError& error) {
                into = error.domain() + ":" + std::to_string(error.code()) + ":" + error.localizedDescription();
            }
        };
    };
    std::optional<std::string> first;
    std::optional<std::string> second;
    sdk->unpair(outcome(first));
    // Called without running the loop in between, so on NIMO the first unpair is still under way
    // and this one is refused. On the other models both report done.
    sdk->unpair(outcome(second));
    ASSERT_TRUE(env.loop().advanceUntil([&] { return first && second; }, 30s));
    EXPECT_EQ(first, std::optional<std::string>("done"));
    EXPECT_EQ(second,
              std::optional<std::string>(model == nimoModel ? "NimoUnpair:1:Unpair already in progress" : "done"));
    EXPECT_EQ(DeviceManager::shared()->sgc(), nullptr);
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "default_wearable"), nlohmann::json(""));
    for (const char* key : flags) {
        SCOPED_TRACE(key);
        EXPECT_EQ(DeviceStore::shared().get("bluetooth", key), nlohmann::json(false));
        // Exactly one save per flag is allowed although unpair was called twice, so the second
        // call must not write the settings again. A body without a value falls back to null, which
        // is not equal to false and is not counted.
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [key](const auto& e) {
                                    return e.name == "save_setting" && e.body.value("key", "") == key &&
                                           e.body.value("value", nlohmann::json()) == nlohmann::json(false);
                                }),
                  1);
    }
}

// The families each model's driver hands out, found through the driver whichever part implements them. Columns:
// simulated, g1, g2, live, nimo, ar99 ("x" has it).
TEST_P(MissingFeaturesTest, EachModelHandsOutTheFamiliesItHasAndNoOther)
{
    const Model model = GetParam();
    // The strings below have six letters, at positions 0 to 5. The ring's index 6 would land on
    // the space after them, and there is no driver to ask in any case.
    if (model == ringModel)
        GTEST_SKIP() << "the ring alone has no glasses driver";
    ASSERT_NO_FATAL_FAILURE(connect(model));
    // The families are asked for through the driver and not by casting it, so a part of the driver
    // may supply one.
    auto driver = DeviceManager::shared()->sgc();
    ASSERT_TRUE(driver);
    auto has = [&](auto* family) { return family != nullptr; };
    // A letter tells whether the driver hands out the family, not whether its commands work: NIMO
    // and AR99 have an x for Photo, yet their requestPhoto only logs that it is not available. A
    // dot matches the silent cells in the command table.
    const std::vector<std::pair<const char*, bool>> found = {
        {"x..xxx Photo", has(driver->capability<PhotoCapability>())},
        {"x..xx. Stream", has(driver->capability<StreamCapability>())},
        {"x..xx. VideoRecording", has(driver->capability<VideoRecordingCapability>())},
        {"x..x.. CameraSettings", has(driver->capability<CameraSettingsCapability>())},
        {"...x.. SwitchSettings", has(driver->capability<SwitchSettingsCapability>())},
        {"xx.xx. RgbLed", has(driver->capability<RgbLedCapability>())},
        {"x...x. SilentMode", has(driver->capability<SilentModeCapability>())},
        {"xxxxx. Shutdown", has(driver->capability<ShutdownCapability>())},
        {"xx.xx. Reboot", has(driver->capability<RebootCapability>())},
        {"...x.. SavedWifiNetworks", has(driver->capability<SavedWifiNetworksCapability>())},
        {"..xxxx SystemTime", has(driver->capability<SystemTimeCapability>())},
        {"...x.x IncidentLog", has(driver->capability<IncidentLogCapability>())},
        {"...x.. BesCrashReport", has(driver->capability<BesCrashReportCapability>())},
        {"x..x.. Wifi", has(driver->capability<WifiCapability>())},
        {"...x.. WifiDebug", has(driver->capability<WifiDebugCapability>())},
        {"x..x.. Hotspot", has(driver->capability<HotspotCapability>())},
        {"x..x.. FirmwareUpdate", has(driver->capability<FirmwareUpdateCapability>())},
        {"...x.. FirmwareStatus", has(driver->capability<FirmwareStatusCapability>())},
        {".....x FirmwareFile", has(driver->capability<FirmwareFileCapability>())},
        {".....x FactoryReset", has(driver->capability<FactoryResetCapability>())},
        {"x..x.. GalleryStatus", has(driver->capability<GalleryStatusCapability>())},
        {"...x.. CameraControl", has(driver->capability<CameraControlCapability>())},
        {"...x.. MediaVolume", has(driver->capability<MediaVolumeCapability>())},
        {"...x.. TrackedVersionInfo", has(driver->capability<TrackedVersionInfoCapability>())},
        {"...x.. ConnectionPolicy", has(driver->capability<ConnectionPolicyCapability>())},
        {"...x.. WearDetection", has(driver->capability<WearDetectionCapability>())},
        {"....x. UnpairReset", has(driver->capability<UnpairResetCapability>())},
        {"..x... NativeNotification", has(driver->capability<NativeNotificationCapability>())},
        {"..x... Imu", has(driver->capability<ImuCapability>())},
        {"..x... DashboardContent", has(driver->capability<DashboardContentCapability>())},
        {"..x... ControllerRelay", has(driver->capability<ControllerRelayCapability>())},
    };
    // Both directions are checked, so a family that is present but marked with a dot fails too. In
    // x..xxx Photo, g1 is index 1 and reads a dot, while nimo is index 4 and reads an x. Adding 7
    // skips the six letters and the space, which leaves the family's name for the message.
    for (const auto& [row, present] : found)
        EXPECT_EQ(present, row[model] == 'x') << row + 7 << " on " << modelNames[model];
}

// All three tests run once for each value listed here. A model added to the enum is not tested
// until it is added to this list as well.
INSTANTIATE_TEST_SUITE_P(EveryModel, MissingFeaturesTest,
                         ::testing::Values(simulatedModel, g1Model, g2Model, liveModel, nimoModel, ar99Model,
                                           ringModel));

} // namespace
} // namespace vorlen::testing
