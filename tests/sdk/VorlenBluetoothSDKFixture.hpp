/*
 * Provides the shared base for tests of the kit: a simulated phone, a controllable loop and a
 * delegate that records its callbacks as short strings. A derived test calls makeKit, acts on the
 * kit or the store, runs the loop and compares the recorded strings. Teardown releases the kit
 * first, then lets pending work finish, and only then removes the simulated phone.
 */
#pragma once

#include "PhoneBluetoothWorld.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/HostInfo.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace vorlen::testing {

// The name of the event's case, as a host would switch on it.
inline std::string caseName(const BluetoothEvent& event)
{
    // The entries are picked by the index of the event's payload, so their order must follow the
    // order of its alternatives: index 0 gives "buttonPress" and index 16 "otaStartAck". A new
    // alternative needs its name at the same position.
    static const char* const names[] = {"buttonPress",
                                        "touch",
                                        "voiceActivityDetectionStatus",
                                        "speakingStatus",
                                        "micHealth",
                                        "wifiStatus",
                                        "hotspotStatus",
                                        "hotspotError",
                                        "photoResponse",
                                        "photoStatus",
                                        "cameraStatus",
                                        "videoRecordingStatus",
                                        "mediaUpload",
                                        "rgbLedControlResponse",
                                        "streamStatus",
                                        "keepAliveAck",
                                        "otaStartAck",
                                        "otaStatus",
                                        "besCrashDetected",
                                        "settingsAck",
                                        "versionInfo",
                                        "localTranscription"};
    // Raw events are handled before the lookup, because the table has no entry for them; they show
    // the name they carry.
    if (const auto* raw = event.get<RawEvent>())
        return "raw:" + raw->name;
    return names[event.payload().index()];
}

// Writes every callback into one ordered list; log lines go to a list of their own (the kit logs a lot).
class RecordingDelegate : public VorlenBluetoothSDKDelegate {
public:
    void didUpdate(VorlenBluetoothSDK&, const VorlenBluetoothState& state) override
    {
        calls.push_back("update");
        // Only the latest state is kept, while the list shows how many updates there were.
        lastState = state;
    }
    void didUpdateGlasses(VorlenBluetoothSDK&, const GlassesRuntimeState&) override { calls.push_back("glasses"); }
    void didUpdateSdkState(VorlenBluetoothSDK&, const PhoneSdkRuntimeState&) override { calls.push_back("sdk"); }
    void didUpdateScan(VorlenBluetoothSDK&, const BluetoothScanState& scan) override
    {
        calls.push_back("scan");
        lastScan = scan;
    }
    void didDiscover(VorlenBluetoothSDK&, const Device& device) override
    {
        calls.push_back("discover:" + device.name());
    }
    void didStopScan(VorlenBluetoothSDK&, ScanStopReason reason) override
    {
        // Any reason other than completed or cancelled is recorded as an error.
        calls.push_back(std::string("stop:") + (reason == ScanStopReason::completed   ? "completed"
                                                : reason == ScanStopReason::cancelled ? "cancelled"
                                                                                      : "error"));
    }
    void didReceive(VorlenBluetoothSDK&, const BluetoothEvent& event) override
    {
        calls.push_back("event:" + caseName(event));
        events.push_back(event);
    }
    void didReceiveMicPcm(VorlenBluetoothSDK&, const MicPcmEvent&) override { calls.push_back("pcm"); }
    void didReceiveMicLc3(VorlenBluetoothSDK&, const MicLc3Event&) override { calls.push_back("lc3"); }
    void didChangeDefaultDevice(VorlenBluetoothSDK&, const std::optional<Device>& device) override
    {
        // A cleared default device appears as "default:none".
        calls.push_back("default:" + (device ? device->name() : std::string("none")));
    }
    void didLog(VorlenBluetoothSDK&, const std::string& message) override { logs.push_back(message); }
    void didFail(VorlenBluetoothSDK&, const BluetoothSdkError& error) override
    {
        calls.push_back("fail:" + error.code());
        failures.push_back(error);
    }

    // The calls that start with `prefix`, in order.
    std::vector<std::string> with(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& call : calls)
            if (call.rfind(prefix, 0) == 0)
                out.push_back(call);
        return out;
    }

    std::vector<std::string> calls;
    std::vector<std::string> logs;
    std::vector<BluetoothEvent> events;
    std::vector<BluetoothSdkError> failures;
    // Empty until the first such callback. Clearing the list of calls does not reset this value or
    // the ones above and below it.
    std::optional<VorlenBluetoothState> lastState;
    std::optional<BluetoothScanState> lastScan;
};

// The kit's test environment and the simulated phone Bluetooth per test; the host declares the Bluetooth
// background mode unless a test says otherwise.
class FacadeTest : public ::testing::Test {
protected:
    FacadeTest()
    {
        // Set before the simulated phone and any kit exist, so both are built with the background
        // mode already declared.
        HostInfo::setOverride(nlohmann::json{{"UIBackgroundModes", {"bluetooth-central"}}});
        world = std::make_unique<PhoneBluetoothWorld>(env);
    }

    ~FacadeTest() override
    {
        // The kit goes first, so nothing that runs during the 30 s below is started by a kit the
        // test still holds.
        sdk.reset();
        // Work still in flight (a connection's first pause, say) ends against the live manager: a retired one has
        // let go of its parts.
        loop.advance(std::chrono::seconds(30));
        world.reset();
    }

    // Analytics stays off: nothing leaves the machine.
    void makeKit()
    {
        sdk = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
        sdk->setDelegate(delegate);
        // Delivers the callbacks queued by creating the kit, so that the clear below removes them
        // and a test sees just what it caused itself.
        loop.poll();
        delegate->calls.clear();
    }

    void setBluetooth(bool on)
    {
        world->setPoweredOn(on);
        // Runs the loop so that the work queued by the power change is handled before the test
        // goes on.
        loop.poll();
    }

    DeviceStore& store() { return DeviceStore::shared(); }

    // Builds a device from a model, a name and perhaps an identifier; all other details are left
    // absent.
    static Device device(DeviceModel model, std::string name, std::optional<std::string> identifier = std::nullopt)
    {
        return Device(model, std::move(name), std::move(identifier), std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt);
    }

    // Declared first, because the loop reference below is taken from it and the simulated phone is
    // built on it; members are destroyed in reverse order, so it also outlives them.
    KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture logCapture;
    std::unique_ptr<PhoneBluetoothWorld> world;
    // The test shares ownership, so the recorded calls stay readable after the kit has been
    // released.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<VorlenBluetoothSDK> sdk;
};

} // namespace vorlen::testing
