#include "VorlenBluetoothSDKFixture.hpp"

#include "manager/FakeDriver.hpp"
#include "support/HttpFixture.hpp"
#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/sdk/BluetoothBackgroundMode.hpp"
#include "sdk/VorlenBluetoothSDKTestAccess.hpp"
#include "vorlen/platform/PendingResponse.hpp"
#include "vorlen/utils/BluetoothSdkDefaults.hpp"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

using namespace vorlen;
using namespace vorlen::testing;

namespace {

class Facade : public FacadeTest {};

} // namespace

TEST_F(Facade, TheMissingBackgroundModeIsWarnedOncePerProcess)
{
    HostInfo::setOverride(nlohmann::json{{"UIBackgroundModes", {"audio"}}});
    EXPECT_FALSE(VorlenBluetoothSDK::supportsBackgroundReconnect());
    const bool warnedBefore = VorlenBluetoothSDK::didWarnMissingBackgroundMode();
    for (int i = 0; i < 3; ++i)
        makeKit();
    EXPECT_EQ(logCapture.count("is missing UIBackgroundModes"), warnedBefore ? 0u : 1u);
    EXPECT_TRUE(VorlenBluetoothSDK::didWarnMissingBackgroundMode());
    EXPECT_TRUE(delegate->logs.empty()) << "written before the kit's own sink exists";
}

TEST_F(Facade, ADeclaredBackgroundModeIsNeverWarned)
{
    EXPECT_TRUE(VorlenBluetoothSDK::supportsBackgroundReconnect());
    makeKit();
    makeKit();
    EXPECT_EQ(logCapture.count("is missing UIBackgroundModes"), 0u);
}

TEST_F(Facade, GlassesChangesGiveTheTwoGlassesCallbacksInALaterTurn)
{
    makeKit();
    store().apply("glasses", "batteryLevel", 77);
    EXPECT_TRUE(delegate->calls.empty()) << "never inside the writer's call";
    loop.poll();
    EXPECT_THAT(delegate->calls, ::testing::ElementsAre("update", "glasses"));
}

TEST_F(Facade, PhoneSideChangesGiveStateSdkAndScanCallbacks)
{
    makeKit();
    store().apply("bluetooth", "searching", true);
    loop.poll();
    EXPECT_THAT(delegate->calls, ::testing::ElementsAre("update", "sdk", "scan"));
    ASSERT_TRUE(delegate->lastScan);
    EXPECT_TRUE(delegate->lastScan->active);

    delegate->calls.clear();
    store().apply("bluetooth", "brightness", 30);
    store().set("core", "head_up_angle", 20);
    loop.poll();
    EXPECT_THAT(delegate->calls, ::testing::ElementsAre("update", "sdk", "scan", "update", "sdk", "scan"))
        << "one set per change, in order; the old category name counts as the phone side";
}

TEST_F(Facade, AReleasedKitDeliversNothingInFlight)
{
    makeKit();
    store().apply("glasses", "batteryLevel", 12);
    Bridge::sendTypedMessage("button_press", nlohmann::json::object());
    delegate->calls.clear();
    sdk.reset();
    store().apply("glasses", "batteryLevel", 13);
    loop.poll();
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(Facade, TheLastReleaseOffTheLoopDestroysTheKitOnTheLoop)
{
    makeKit();
    // A request table entry whose release notes the thread: the kit's state goes when the facade does.
    std::thread::id destroyedOn;
    auto real = PendingResponse<PhotoResponseEvent>::make("probe");
    std::shared_ptr<PendingResponse<PhotoResponseEvent>> probe(real.get(), [real, &destroyedOn](auto*) mutable {
        destroyedOn = std::this_thread::get_id();
        real.reset();
    });
    VorlenBluetoothSDKTestAccess::addPhotoRequest(*sdk, "probe", std::move(probe));
    std::atomic<bool> released{false};
    std::thread host([&released, last = std::move(sdk)]() mutable {
        last.reset();
        released = true;
    });
    // The host's release waits for the loop, which this thread drives.
    EXPECT_TRUE(loop.runUntil([&] { return released.load(); }));
    host.join();
    EXPECT_EQ(destroyedOn, std::this_thread::get_id());
}

TEST_F(Facade, TheHostHoldsTheDelegateAndTheKitOnlyWeakly)
{
    makeKit();
    std::weak_ptr<RecordingDelegate> weak = delegate;
    delegate.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(sdk->delegate());
    store().apply("glasses", "batteryLevel", 50);
    loop.poll();
}

TEST_F(Facade, OperationsOfDisconnectedGlassesAreStatedPlainly)
{
    makeKit();
    EXPECT_FALSE(sdk->glassesStatus().connected());
    sdk->connectSimulated();
    loop.poll();
    EXPECT_TRUE(sdk->glassesStatus().connected());
    EXPECT_TRUE(sdk->state().glasses.connected());
}

TEST_F(Facade, AHostFlowOnTheSimulatedGlassesEndToEnd)
{
    makeKit();
    std::vector<std::size_t> results;
    std::optional<std::size_t> completed;
    auto session = sdk->scan(
        DeviceModel::simulated, 1, [&](const std::vector<Device>& d) { results.push_back(d.size()); },
        [&](const std::vector<Device>& d) { completed = d.size(); });
    loop.advance(std::chrono::seconds(2));
    ASSERT_TRUE(completed);
    EXPECT_THAT(delegate->with("stop:"), ::testing::ElementsAre("stop:completed"));

    delegate->calls.clear();
    sdk->connect(device(DeviceModel::simulated, "Simulated Glasses"));
    loop.advance(std::chrono::seconds(3));
    EXPECT_TRUE(sdk->glassesStatus().connected());
    EXPECT_THAT(delegate->calls, ::testing::Contains("glasses"));
    EXPECT_THAT(delegate->with("default:"), ::testing::ElementsAre("default:Simulated Glasses"));
    // Every state delivery comes whole and in its order: the full state first, then the glasses part, or the
    // phone-side part followed by the scan state.
    for (std::size_t i = 0; i < delegate->calls.size(); ++i) {
        const auto& call = delegate->calls[i];
        if (call == "glasses" || call == "sdk") {
            EXPECT_TRUE(i > 0 && delegate->calls[i - 1] == "update") << "at " << i;
        }
        if (call == "scan") {
            EXPECT_TRUE(i > 0 && delegate->calls[i - 1] == "sdk") << "at " << i;
        }
        if (call == "update") {
            EXPECT_TRUE(i + 1 < delegate->calls.size() &&
                        (delegate->calls[i + 1] == "glasses" || delegate->calls[i + 1] == "sdk"))
                << "at " << i;
        }
    }
    ASSERT_TRUE(sdk->defaultDevice());
    EXPECT_EQ(sdk->defaultDevice()->model(), DeviceModel::simulated);

    bool shown = false;
    sdk->displayText("Hello", 0, 0, 24, [&](std::exception_ptr e) { shown = !e; });
    bool brightness = false;
    sdk->setBrightness(40, true, [&](std::exception_ptr e) { brightness = !e; });
    loop.poll();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(brightness);
    EXPECT_TRUE(logCapture.contains("MAN: Displaying text: Hello"));
    EXPECT_EQ(store().get("bluetooth", "brightness"), nlohmann::json(40));
    EXPECT_EQ(store().get("bluetooth", "auto_brightness"), nlohmann::json(true));

    sdk->disconnect();
    loop.poll();
    EXPECT_FALSE(sdk->glassesStatus().connected());
    EXPECT_FALSE(DeviceManager::shared()->sgc);
}

TEST_F(Facade, AnExistingDriverIsAskedToReplayItsStreamControlState)
{
    struct ReplayingDriver : FakeDriver {
        int replays = 0;
        void replayStreamControlReady() override { ++replays; }
    };
    auto driver = std::make_shared<ReplayingDriver>();
    DeviceManager::shared()->sgc = driver;
    makeKit();
    makeKit();
    EXPECT_EQ(driver->replays, 2) << "each facade asks once, at creation";
}

TEST_F(Facade, AnUpdateNoticeReachesTheDelegateAsARawEvent)
{
    const std::string path = "/api/client/bluetooth-sdk/update-check";
    test::HttpFixture server;
    server.on("POST", path, test::ScriptedResponse::json(200, R"({"status":"unsupported","channel":"stable"})"));
    server.start();
    auto settings = CloudSettings::current();
    settings.updateCheckUrl = server.url(path);
    CloudSettings::override(settings);

    makeKit();
    ASSERT_TRUE(server.waitForRequests(1));
    loop.runUntil([&] { return !delegate->events.empty(); }, std::chrono::milliseconds(5000));
    CloudSettings::reset();

    ASSERT_EQ(delegate->events.size(), 1u);
    const auto* raw = delegate->events[0].get<RawEvent>();
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->name, "sdk_update_notice");
    EXPECT_EQ(raw->values.get().size(), 3u) << "no latest version was given, so none is passed on: " << raw->values.get().dump();
    EXPECT_EQ(raw->values.get().value("status", ""), "unsupported");
    EXPECT_EQ(raw->values.get().value("installedVersion", ""), BluetoothSdkDefaults::sdkVersion().value_or("unknown"));
    EXPECT_NE(raw->values.get().value("message", "").find("IS NO LONGER SUPPORTED"), std::string::npos);
}
