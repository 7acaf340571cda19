#include "VorlenBluetoothSDKFixture.hpp"

#include "manager/FakeDriver.hpp"
#include "sdk/VorlenBluetoothSDKTestAccess.hpp"
#include "support/HttpFixture.hpp"
#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/platform/PendingResponse.hpp"
#include "vorlen/sdk/BluetoothBackgroundMode.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/utils/BluetoothSdkDefaults.hpp"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <future>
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

// The kit compares no snapshots: each changed glasses key is one delivery, so linking the simulated glasses (which
// changes "bluetoothMacAddress", "fullyBooted", "connected", "connectionState", "deviceModel" and, once booted,
// "audioSetup") gives six, and a write that changes nothing gives none.
TEST_F(Facade, GlassesCallbacksComeOncePerChangedKeyOfTheSimulatedGlasses)
{
    makeKit();
    std::vector<std::string> changed;
    const auto listener = store().store().addListener([&](const std::string& category, const nlohmann::json& values) {
        if (category == "glasses")
            for (const auto& [key, value] : values.items())
                changed.push_back(key);
    });
    std::vector<GlassesRuntimeState> heard;
    struct Glasses : RecordingDelegate {
        std::vector<GlassesRuntimeState>* heard = nullptr;
        void didUpdateGlasses(VorlenBluetoothSDK&, const GlassesRuntimeState& state) override
        {
            heard->push_back(state);
        }
    };
    auto glasses = std::make_shared<Glasses>();
    glasses->heard = &heard;
    sdk->setDelegate(glasses);

    sdk->connectSimulated();
    loop.poll();
    EXPECT_THAT(changed, ::testing::UnorderedElementsAre("bluetoothMacAddress", "fullyBooted", "connected",
                                                         "connectionState", "deviceModel", "audioSetup"));
    ASSERT_EQ(heard.size(), changed.size());
    EXPECT_TRUE(heard.back().connected());

    heard.clear();
    store().apply("glasses", "connected", true);
    store().apply("glasses", "deviceModel", "Simulated Glasses");
    loop.poll();
    EXPECT_TRUE(heard.empty());
    store().store().removeListener(listener);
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
    EXPECT_FALSE(DeviceManager::shared()->sgc());
}

// The thread rules a host relies on. Real threads here, but no timers: each wait ends on an event.
TEST_F(Facade, AHostThreadCreatesAndDrivesTheKitWhileTheLoopRuns)
{
    std::atomic<bool> done{false};
    std::shared_ptr<VorlenBluetoothSDK> made;
    std::thread host([&] {
        made = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
        made->setDelegate(delegate);
        made->connectSimulated();
        done = true;
    });
    EXPECT_TRUE(loop.runUntil([&] { return done.load(); }));
    host.join();
    ASSERT_TRUE(made);
    loop.poll();
    EXPECT_TRUE(made->glassesStatus().connected());
    EXPECT_THAT(delegate->calls, ::testing::Contains("glasses")) << "delivered on the loop this thread drives";
    sdk = std::move(made);
}

// A host thread starts calls and lets go of the last pointer while they are pending: each completes once, on the
// loop, and the kit goes once they are done.
TEST_F(Facade, CallsFromAHostThreadCompleteOnceAlsoWhenTheHostLetsGoOfTheKit)
{
    makeKit();
    std::weak_ptr<VorlenBluetoothSDK> weak = sdk;
    std::atomic<int> shown{0};
    std::atomic<bool> offLoop{false};
    std::atomic<bool> released{false};
    std::future<void> cleared;
    // Made outside the host thread: they run after it has ended.
    const auto counting = [&](std::exception_ptr) {
        offLoop = offLoop || !Runtime::shared().isMain();
        ++shown;
    };
    std::thread host([&, counting, last = std::move(sdk)]() mutable {
        last->displayText("a", 0, 0, 24, counting);
        last->displayText("b", 0, 0, 24, counting);
        cleared = last->clearDisplay(asio::use_future);
        last.reset();
        released = true;
    });
    EXPECT_TRUE(loop.runUntil([&] { return released.load(); }));
    host.join();
    loop.advance(std::chrono::seconds(30));
    ASSERT_EQ(cleared.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    try {
        cleared.get();
    } catch (const BluetoothSdkError&) {
        // Completed with the kit's own error: completed all the same.
    }
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(offLoop);
    EXPECT_TRUE(weak.expired());
}

TEST_F(Facade, WithTheLoopStoppedSynchronousCallsThrowAndAsynchronousOnesWait)
{
    makeKit();
    loop.runtime().stop();
    // Nothing is made while the loop is not running, not even on the thread that made it.
    EXPECT_THROW(VorlenBluetoothSDK::create(), RuntimeStopped);

    bool shown = false;
    std::thread host([&] {
        EXPECT_THROW(VorlenBluetoothSDK::create(), RuntimeStopped);
        EXPECT_THROW(sdk->connectSimulated(), RuntimeStopped);
        EXPECT_THROW(sdk->scan(DeviceModel::simulated, 1, [](const std::vector<Device>&) {}), RuntimeStopped);
        EXPECT_THROW(sdk->setDelegate(delegate), RuntimeStopped);
        EXPECT_NO_THROW(sdk->displayText("queued", 0, 0, 24, [&](std::exception_ptr) { shown = true; }));
    });
    host.join();
    EXPECT_FALSE(shown);
    EXPECT_FALSE(sdk->glassesStatus().connected());

    // Queued work runs once the loop runs again.
    loop.runtime().adoptCurrentThread();
    loop.poll();
    EXPECT_TRUE(shown);
}

TEST_F(Facade, AnExistingDriverIsAskedToReplayItsStreamControlState)
{
    struct ReplayingDriver : FakeDriver {
        int replays = 0;
        void replayStreamControlReady() override { ++replays; }
    };
    auto driver = std::make_shared<ReplayingDriver>();
    DeviceManager::shared()->setSgc(driver);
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
    EXPECT_EQ(raw->values.get().size(), 3u)
        << "no latest version was given, so none is passed on: " << raw->values.get().dump();
    EXPECT_EQ(raw->values.get().value("status", ""), "unsupported");
    EXPECT_EQ(raw->values.get().value("installedVersion", ""), BluetoothSdkDefaults::sdkVersion().value_or("unknown"));
    EXPECT_NE(raw->values.get().value("message", "").find("IS NO LONGER SUPPORTED"), std::string::npos);
}
