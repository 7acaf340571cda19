#include "ui/ViewModelBridge.hpp"

#include "app/AppTestSupport.hpp"
#include "app/core/FakeExampleSdk.hpp"
#include "core/BluetoothViewModel.hpp"
#include "support/TempDir.hpp"
#include "ui/KitThread.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJSEngine>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>

namespace vorlen::example {
namespace {

using testing::FakeExampleSdk;

QCoreApplication& qtApp()
{
    static int argc = 1;
    static char name[] = "test_app_ui";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the UI thread's events until `done` holds; the kit's loop runs on a thread of its own, as in the app.
bool waitFor(const std::function<bool()>& done, int limitMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Records on which thread it is destroyed.
struct DestroyedOn {
    std::atomic<bool>* onMainLoop;
    ~DestroyedOn() { *onMainLoop = Runtime::shared().isMain(); }
};

class ViewModelBridgeTest : public ::testing::Test {
protected:
    vorlen::test::TempDir dir;
    Defaults defaults{dir.path() / "defaults.json"};
    std::shared_ptr<FakeExampleSdk> sdk = std::make_shared<FakeExampleSdk>();
    std::atomic<bool> keptAliveDroppedOnMainLoop{false};
    std::unique_ptr<KitThread> kit;
    std::unique_ptr<ViewModelBridge> bridge;
    // The bridge's view model, reached on the kit's loop only; the bridge alone holds it.
    std::weak_ptr<BluetoothViewModel> model;

    void SetUp() override
    {
        qtApp();
        Runtime::resetShared();
        kit = std::make_unique<KitThread>(Runtime::shared());
        bridge = std::make_unique<ViewModelBridge>();
    }

    // The view model over the fake kit, with something the bridge must keep alive beside it.
    void startOnFake()
    {
        bridge->start([this] {
            BluetoothViewModelEnvironment env;
            env.sdk = sdk;
            env.defaults = &defaults;
            env.environment = [](const std::string&) { return std::optional<std::string>(); };
            env.temporaryFolder = dir.path() / "tmp";
            auto keepAlive = std::make_shared<DestroyedOn>(DestroyedOn{&keptAliveDroppedOnMainLoop});
            auto created = BluetoothViewModel::create(std::move(env));
            model = created;
            return ModelOwner{created, keepAlive};
        });
        ASSERT_TRUE(waitFor([this] { return shown("lastAction") == "No actions yet."; }));
    }

    void TearDown() override
    {
        bridge.reset();
        kit.reset();
        Runtime::resetShared();
    }

    QString shown(const char* key) { return bridge->sharedArea()->value(key).toString(); }

    // Runs work on the kit's loop, where the fake and the view model live.
    template <typename F> auto onKit(F&& work) { return Runtime::shared().runSync(std::forward<F>(work)); }

    // Lets what the last action posted run: the action, then the snapshot it scheduled, then its delivery.
    void settle()
    {
        onKit([] {});
        onKit([] {});
        QCoreApplication::processEvents();
    }
};

TEST_F(ViewModelBridgeTest, ScreensArgumentsReachTheViewModel)
{
    startOnFake();
    struct Step {
        const char* action;
        QVariant argument;
        const char* lastAction; // as the screens then show it
    };
    const Step steps[] = {
        {"selectScanModel", QStringLiteral("Even Realities G2"), "Selected scan model: Even G2"},
        {"selectScanModel", QStringLiteral("Vorlen"), "Selected scan model: Even G2"}, // no such model: ignored
        {"selectScanModel", QStringLiteral("vorlenLive"), "Selected scan model: Vorlen Live"},
        {"noSuchAction", QVariant(), "Selected scan model: Vorlen Live"}, // logged, see below
        {"startScan", QVariant(), "Requested: Scan Vorlen Live"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.action);
        bridge->act(step.action, step.argument);
        settle();
        EXPECT_EQ(shown("lastAction"), step.lastAction);
    }

    // A device the scan found is picked by its key, alone or as a picker row.
    const Device found(DeviceModel::vorlenLive, "Live 7", std::string("AA-07"), std::nullopt, -50, std::nullopt,
                       std::nullopt, std::nullopt, std::nullopt);
    const auto key = QString::fromStdString(found.id());
    onKit([&] { sdk->onResults({found}); });
    bridge->act("selectDiscoveredDevice", QVariantMap{{"index", 0}, {"key", key}});
    settle();
    EXPECT_EQ(shown("lastAction"), "Selected: Live 7");
    bridge->act("selectScanModel", QStringLiteral("g2")); // clears the list and the choice
    settle();
    bridge->act("selectDiscoveredDevice", key);
    settle();
    EXPECT_EQ(shown("lastAction"), "Selected scan model: Even G2") << "a device no longer listed is ignored";
}

// A screen's JavaScript object belongs to the screens' engine, which lives on the UI thread: the kit's thread gets its
// values, never the object. Here the engine is gone before the kit's loop runs the action.
TEST_F(ViewModelBridgeTest, AScreensJavaScriptObjectReachesTheKitAsPlainValues)
{
    startOnFake();
    const Device found(DeviceModel::vorlenLive, "Live 7", std::string("AA-07"), std::nullopt, -50, std::nullopt,
                       std::nullopt, std::nullopt, std::nullopt);
    bridge->act("startScan", QVariant());
    settle();
    onKit([&] { sdk->onResults({found}); });
    std::promise<void> release;
    auto gate = release.get_future().share();
    Runtime::shared().post([gate] { gate.wait(); });
    {
        QJSEngine engine;
        auto row = engine.newObject();
        row.setProperty("index", 0);
        row.setProperty("key", QString::fromStdString(found.id()));
        bridge->act("selectDiscoveredDevice", QVariant::fromValue(row));
    }
    release.set_value();
    settle();
    EXPECT_EQ(shown("lastAction"), "Selected: Live 7");
}

// The camera chips hand null for "Unset" and plain numbers or words otherwise; Copy puts the shown sample on the
// view model's pasteboard.
TEST_F(ViewModelBridgeTest, CameraChipsAndCopyReachTheViewModel)
{
    auto pasteboard = std::make_shared<MemoryPasteboard>();
    bridge->start([this, pasteboard] {
        BluetoothViewModelEnvironment env;
        env.sdk = sdk;
        env.defaults = &defaults;
        env.environment = [](const std::string&) { return std::optional<std::string>(); };
        env.temporaryFolder = dir.path() / "tmp";
        env.pasteboard = pasteboard;
        return ModelOwner{BluetoothViewModel::create(std::move(env)), nullptr};
    });
    ASSERT_TRUE(waitFor([this] { return bridge->cameraArea()->contains("ispDigitalGainChips"); }));
    auto highlighted = [this](const char* key) {
        QStringList labels;
        for (const auto& chip : bridge->cameraArea()->value(key).toList())
            if (chip.toMap().value("highlight").toBool())
                labels.append(chip.toMap().value("label").toString());
        return labels.join(",");
    };
    const struct {
        const char* action;
        QVariant argument;
        const char* chips;
        const char* highlight;
    } steps[] = {
        {"setPhotoIspDigitalGain", 0, "ispDigitalGainChips", "0"},
        {"setPhotoIspDigitalGain", QVariant(), "ispDigitalGainChips", "Unset"},
        {"setPhotoZsl", false, "zslChips", "Off"},
        {"setPhotoZsl", QVariant(), "zslChips", "Unset"},
        {"setPhotoIspAnalogGain", QStringLiteral("low"), "ispAnalogGainChips", "low"},
        {"setPhotoSize", QStringLiteral("low"), "photoSizeChips", "low"},
        {"setPhotoSize", QStringLiteral("huge"), "photoSizeChips", "low"}, // no such size: ignored
        {"setPhotoCompression", QStringLiteral("medium"), "photoCompressionChips", "medium"},
        {"setCameraRoiPosition", 2.0, "roiChips", "Top"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.action);
        bridge->act(step.action, step.argument);
        settle();
        EXPECT_EQ(highlighted(step.chips).toStdString(), step.highlight);
    }

    bridge->act("setCameraFov", 90.0);
    bridge->act("copyCameraSdkCall", QStringLiteral("video"));
    settle();
    const auto sample = bridge->cameraArea()->value("sdkSampleVideo").toString().toStdString();
    EXPECT_NE(sample.find("vorlen::CameraFov(90, vorlen::cameraRoiPositionFrom(2))"), std::string::npos);
    EXPECT_EQ(onKit([&] { return pasteboard->string(); }), sample);
}

TEST_F(ViewModelBridgeTest, StopDropsTheViewModelAndItsKitOnTheMainLoop)
{
    startOnFake();
    bridge->act("startScan", QVariant());
    settle();
    ASSERT_EQ(shown("lastAction"), "Requested: Scan Vorlen Live");

    bridge->stop();

    EXPECT_TRUE(keptAliveDroppedOnMainLoop);
    EXPECT_EQ(onKit([&] { return sdk->scanStops; }), 1) << "the view model stopped its scan as it went";
    // The screens keep the last snapshot, and later taps reach nothing.
    EXPECT_EQ(shown("lastAction"), "Requested: Scan Vorlen Live");
    bridge->act("startScan", QVariant());
    EXPECT_EQ(onKit([&] { return sdk->scans.size(); }), 1u);
}

// The app's quit stops the stream the glasses run before the view model and the kit go.
TEST_F(ViewModelBridgeTest, StopEndsTheGlassesStreamBeforeTheKitCloses)
{
    startOnFake();
    onKit([&] {
        auto shown = model.lock();
        shown->didUpdateGlasses(
            connectedGlassesState(DeviceModel::vorlenLive, HotspotStatus::disabled(), WifiStatus::disconnected()));
        shown->streamRequested = true;
    });

    bridge->stop();

    const auto calls = onKit([&] { return sdk->calls; });
    const auto stop = std::find(calls.begin(), calls.end(), "stopStream");
    ASSERT_NE(stop, calls.end());
    EXPECT_NE(std::find(stop, calls.end(), "invalidate"), calls.end()) << "the kit closes after the stop";
    EXPECT_TRUE(keptAliveDroppedOnMainLoop);
}

TEST_F(ViewModelBridgeTest, AKitThatFailsToStartLeavesTheScreensEmptyAndSaysWhy)
{
    LogCapture log;
    bridge->start([]() -> ModelOwner { throw std::runtime_error("no Bluetooth adapter"); });
    bridge->act("startScan", QVariant());
    settle();

    EXPECT_TRUE(log.contains("the app could not start the kit: no Bluetooth adapter"));
    for (auto area : allStateAreas)
        EXPECT_TRUE(bridge->area(area)->keys().isEmpty()) << stateAreaName(area);
    EXPECT_EQ(onKit([] { return 1; }), 1) << "the kit's loop keeps running";
    bridge->stop();
}

TEST_F(ViewModelBridgeTest, AnUnknownActionIsLoggedByNameAndReachesNothing)
{
    startOnFake();
    LogCapture log;
    bridge->act("startScann", QVariant());
    settle();
    EXPECT_TRUE(log.contains("unknown action: startScann"));
    EXPECT_TRUE(onKit([&] { return sdk->scans.empty(); }));
}

// Every name a screen posts through act("...") must be in the bridge's table; otherwise the tap does nothing.
TEST(ViewModelBridgeActions, EveryActionTheScreensPostIsKnown)
{
    const auto known = ViewModelBridge::actionNames();
    // Screens post with act("..."); their cards hand the name up with action("...").
    const std::regex posted(R"(\b(?:act|action)\(\s*"([^"]*)\")");
    std::map<std::string, std::string> found; // name -> first file that posts it
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::filesystem::path(VORLEN_SOURCE_DIR) / "app/ui")) {
        if (entry.path().extension() != ".qml")
            continue;
        std::ifstream file(entry.path());
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator it(text.begin(), text.end(), posted), end; it != end; ++it)
            found.emplace((*it)[1], entry.path().filename().string());
    }
    // The walk must see the screens' own calls, or it proves nothing.
    for (const char* name : {"setCameraTabForeground", "toggleRawJson", "startScan", "startOtaUpdate", "toggleHotspot"})
        EXPECT_TRUE(found.count(name)) << name;
    for (const auto& [name, file] : found)
        EXPECT_TRUE(known.contains(QString::fromStdString(name))) << file << " posts \"" << name << "\"";
}

} // namespace
} // namespace vorlen::example
