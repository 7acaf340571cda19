#include "core/ExampleApp.hpp"
#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "core/BluetoothViewModel.hpp"
#include "core/SimulatedPhoneBluetooth.hpp"
#include "core/StatusLabels.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/TempDir.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/HostInfo.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sim/peers/SimulatedGlasses.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace vorlen::example {
namespace {

// Every event-log line the view model writes, oldest first; the log itself keeps only 30.
class Journal {
public:
    void attach(BluetoothViewModel& vm)
    {
        vm_ = &vm;
        vm.objectWillChange.connect([this] { collect(); });
        collect();
    }
    void collect()
    {
        const auto& events = vm_->events.get();
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (seen_.insert(it->id).second)
                lines_.push_back(it->tag + " " + it->text);
    }
    const std::vector<std::string>& lines()
    {
        collect();
        return lines_;
    }
    // The lines from `start` on, only those of `tag` when one is given.
    std::vector<std::string> since(std::size_t start, const std::string& tag = "")
    {
        collect();
        std::vector<std::string> out;
        for (std::size_t i = start; i < lines_.size(); ++i)
            if (tag.empty() || lines_[i].rfind(tag + " ", 0) == 0)
                out.push_back(lines_[i]);
        return out;
    }
    std::size_t size() { return lines().size(); }

private:
    BluetoothViewModel* vm_ = nullptr;
    std::set<std::string> seen_;
    std::vector<std::string> lines_;
};

// The view model over the real kit and the simulated glasses, built by the app's own factory, on virtual time.
class KitViewModelTest : public ::testing::Test {
protected:
    KitViewModelTest() { HostInfo::setOverride(nlohmann::json{{"UIBackgroundModes", {"bluetooth-central"}}}); }
    ~KitViewModelTest() override
    {
        app.reset();
        loop.poll();
    }

    void create()
    {
        ExampleAppOptions options;
        options.analytics = false;
        options.systemAudio = false;
        options.defaults = &defaults;
        options.environment = [this](const std::string& name) -> std::optional<std::string> {
            auto it = environment.find(name);
            if (it == environment.end())
                return std::nullopt;
            return it->second;
        };
        app = ExampleApp::createOnSimulatedGlasses(std::move(options));
        journal.attach(app->viewModel());
    }
    BluetoothViewModel& vm() { return app->viewModel(); }

    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture logCapture;
    test::TempDir dir;
    Defaults defaults{dir.path() / "defaults.json"};
    std::map<std::string, std::string> environment;
    std::unique_ptr<ExampleApp> app;
    Journal journal;
};

Device glasses(DeviceModel model, std::string name, std::optional<std::string> identifier = std::nullopt)
{
    return Device(model, std::move(name), std::move(identifier), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt);
}

const std::string connectedSummary = "STORE connection: CONNECTED, ready: true, wifi: none on these glasses";
const std::string disconnectedSummary = "STORE connection: DISCONNECTED, ready: false";

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(KitViewModelTest, StartUpHandsTheSavedGlassesToTheKitAndConnectsThemHalfASecondLater)
{
    savePersistedDefaultDevice(defaults, glasses(DeviceModel::vorlenLive, "VL-1", "AA:BB"));
    environment[streamUrlVariable] = "rtmp://stream.test/live";
    create();

    // Handed to the kit during creation; the kit's echo comes on a later turn.
    ASSERT_TRUE(app->kit().getDefaultDevice());
    EXPECT_EQ(app->kit().getDefaultDevice()->name(), "VL-1");
    EXPECT_FALSE(contains(journal.lines(), "BLE saved default VL-1"));
    EXPECT_EQ(vm().streamUrl.get(), "rtmp://stream.test/live");
    EXPECT_EQ(loadPersistedCloudUrls(defaults).streamUrl, "rtmp://stream.test/live");
    EXPECT_EQ(loadPersistedCloudUrls(defaults).streamProtocol, ExampleStreamProtocol::webrtc);

    loop.poll();
    auto echoed = journal.since(0, "BLE");
    EXPECT_EQ(std::count(echoed.begin(), echoed.end(), "BLE saved default VL-1"), 1);
    // The kit's own trace lines of what it saved are BLE events too; its first state echo comes before the rest.
    std::erase_if(echoed, [](const std::string& line) { return line.rfind("BLE BLE_TRACE ", 0) == 0; });
    ASSERT_FALSE(echoed.empty());
    EXPECT_EQ(echoed.front(), "BLE searching: false, wifiScanResults: 0, galleryModeEnabled: true");
    ASSERT_TRUE(loadPersistedDefaultDevice(defaults));
    EXPECT_EQ(loadPersistedDefaultDevice(defaults)->identifier(), "AA:BB");
    EXPECT_TRUE(hasSavedConnectionTarget(vm().bluetoothValues.get()));

    loop.advance(std::chrono::milliseconds(499));
    EXPECT_FALSE(contains(journal.lines(), "TX Auto-connect default"));
    EXPECT_EQ(vm().lastAction.get(), "No actions yet.");
    auto before = journal.size();
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(vm().lastAction.get(), "Requested: Auto-connect default");
    auto after = journal.since(before);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "TX Auto-connect default");
    // No such glasses are around: the kit keeps looking for them.
    EXPECT_TRUE(contains(after, "BLE searching: true, wifiScanResults: 0, galleryModeEnabled: true"));
    EXPECT_TRUE(vm().bluetoothValues.get()->searching);
    EXPECT_FALSE(vm().glassesConnected());
}

// Saved glasses that are not around: the Device card names the model looked for at once, and a connect that has not
// found them in 30 s ends at the kit and says so; Connect looks again.
TEST_F(KitViewModelTest, SavedGlassesThatAreNotAroundAreLookedForAndReportedNotFound)
{
    savePersistedDefaultDevice(defaults, glasses(DeviceModel::vorlenLive, "VL-1", "AA:BB"));
    create();
    EXPECT_EQ(vm().savedGlassesSearch.get(), std::nullopt);
    const std::optional<std::string> looking("Looking for Vorlen Live glasses nearby...");
    const std::optional<std::string> notFound(
        "No Vorlen Live glasses were found. Check that they are switched on and nearby, then tap Connect.");
    loop.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(vm().savedGlassesSearch.get(), looking);
    for (int attempt = 0; attempt < 2; ++attempt) {
        loop.advance(std::chrono::milliseconds(29'900));
        EXPECT_EQ(vm().savedGlassesSearch.get(), looking) << attempt;
        loop.advance(std::chrono::milliseconds(200));
        EXPECT_EQ(vm().savedGlassesSearch.get(), notFound) << attempt;
        EXPECT_FALSE(vm().bluetoothValues.get()->searching) << attempt;
        EXPECT_TRUE(contains(journal.lines(), "BLE " + *notFound));
        // Still the saved glasses, to be connected when they are around.
        EXPECT_TRUE(hasSavedConnectionTarget(vm().bluetoothValues.get()));
        vm().connect();
        loop.poll();
        EXPECT_EQ(vm().savedGlassesSearch.get(), looking) << attempt;
    }
}

// The user's Cancel ends the same search at once, saying that the Cancel stopped it; the bound then has nothing left to
// end.
TEST_F(KitViewModelTest, ACancelledSearchForSavedGlassesEndsAtOnceAndSaysTheyWereNotFound)
{
    savePersistedDefaultDevice(defaults, glasses(DeviceModel::g1, "Even G1_45"));
    create();
    const std::string notFound =
        "No Even G1 glasses were found. The search was stopped by the Cancel: tap Connect to look for them again.";
    loop.advance(std::chrono::milliseconds(500));
    ASSERT_EQ(vm().savedGlassesSearch.get(), std::optional<std::string>("Looking for Even G1 glasses nearby..."));
    EXPECT_TRUE(vm().lookingForSavedGlasses());

    vm().cancelSavedGlassesSearch();
    loop.poll();
    EXPECT_EQ(vm().savedGlassesSearch.get(), std::optional(notFound));
    EXPECT_FALSE(vm().bluetoothValues.get()->searching);
    EXPECT_FALSE(vm().lookingForSavedGlasses());
    EXPECT_TRUE(hasSavedConnectionTarget(vm().bluetoothValues.get()));
    loop.advance(std::chrono::seconds(31));
    const auto lines = journal.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "BLE " + notFound), 1);

    vm().connect();
    loop.poll();
    EXPECT_TRUE(vm().lookingForSavedGlasses());
}

TEST_F(KitViewModelTest, SavedSimulatedGlassesAreConnectedByTheKitSoTheAutoConnectStandsBack)
{
    savePersistedDefaultDevice(defaults, glasses(DeviceModel::simulated, "Simulated Glasses"));
    create();
    loop.advance(std::chrono::milliseconds(400));
    EXPECT_TRUE(vm().glassesConnected());
    EXPECT_TRUE(contains(journal.since(0, "STORE"), connectedSummary));
    loop.advance(std::chrono::seconds(1));
    EXPECT_FALSE(contains(journal.lines(), "TX Auto-connect default"));
    EXPECT_EQ(vm().lastAction.get(), "No actions yet.");
}

TEST_F(KitViewModelTest, ScanningShowsWhatTheKitFindsAndEndsAfterTenSeconds)
{
    create();
    loop.poll();
    vm().selectScanModel(DeviceModel::vorlenLive);
    EXPECT_EQ(vm().lastAction.get(), "No actions yet.");
    auto start = journal.size();
    vm().startScan();
    EXPECT_EQ(vm().lastAction.get(), "Requested: Scan Vorlen Live");
    loop.poll();
    EXPECT_TRUE(vm().bluetoothValues.get()->searching);

    // What a camera-glasses driver reports of an advertisement.
    DeviceStore::shared().apply(
        "bluetooth", "searchResults",
        nlohmann::json::array({glasses(DeviceModel::vorlenLive, "VL-1", "AA:BB").dictionary()}));
    loop.poll();
    ASSERT_EQ(vm().discoveredDevices.get().size(), 1u);
    EXPECT_EQ(vm().discoveredDevices.get()[0].name(), "VL-1");
    EXPECT_FALSE(vm().scanHint.get());

    loop.advance(std::chrono::seconds(9));
    EXPECT_TRUE(vm().bluetoothValues.get()->searching);
    loop.advance(std::chrono::seconds(1));
    EXPECT_FALSE(vm().bluetoothValues.get()->searching);

    auto lines = journal.since(start);
    auto discovered = std::find(lines.begin(), lines.end(), "BLE discovered VL-1");
    ASSERT_NE(discovered, lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "BLE discovered VL-1"), 1);
    EXPECT_EQ(lines.front(), "TX Scan Vorlen Live");
    EXPECT_LT(
        std::find(lines.begin(), lines.end(), "BLE searching: true, wifiScanResults: 0, galleryModeEnabled: true"),
        discovered);
    EXPECT_EQ(journal.since(start, "BLE").back(), "BLE searching: false, wifiScanResults: 0, galleryModeEnabled: true");
}

TEST_F(KitViewModelTest, TheKitsRefusalsEndInTheRunnersTexts)
{
    create();
    loop.poll();

    vm().connect();
    EXPECT_EQ(vm().lastAction.get(), "Failed: Connect - Set a default glasses device before calling connectDefault.");

    app->phoneBluetooth().setPoweredOn(false);
    loop.poll();
    vm().startScan();
    EXPECT_EQ(vm().lastAction.get(), "Failed: Scan Vorlen Live - Turn on phone Bluetooth to scan for glasses.");
    auto tx = journal.since(0, "TX");
    EXPECT_EQ(tx.back(), "TX Scan Vorlen Live failed: Turn on phone Bluetooth to scan for glasses.");
    EXPECT_TRUE(contains(tx, "TX Connect failed: Set a default glasses device before calling connectDefault."));
    EXPECT_FALSE(vm().activeAction.get());
}

class KitConnectedTest : public KitViewModelTest {
protected:
    // Pairs with the simulated glasses as the Device tab does: choose the model, scan, choose them, then Pair.
    void pairSimulated()
    {
        create();
        loop.poll();
        vm().selectScanModel(DeviceModel::simulated);
        EXPECT_EQ(vm().lastAction.get(), "Selected scan model: Simulated");
        vm().startScan();
        EXPECT_EQ(vm().lastAction.get(), "Requested: Scan Simulated");
        loop.poll();
        // The simulated glasses announce nothing; the store gets what a driver would report of them.
        DeviceStore::shared().apply(
            "bluetooth", "searchResults",
            nlohmann::json::array({glasses(DeviceModel::simulated, "Simulated Glasses").dictionary()}));
        loop.poll();
        ASSERT_EQ(vm().discoveredDevices.get().size(), 1u);
        vm().selectDiscoveredDevice(vm().discoveredDevices.get()[0]);
        EXPECT_EQ(vm().lastAction.get(), "Selected: Simulated Glasses");
        pairStart = journal.size();
        vm().pair();
        EXPECT_TRUE(vm().discoveredDevices.get().empty());
        EXPECT_FALSE(vm().selectedDiscoveredDevice.get());
        loop.advance(std::chrono::seconds(1));
        ASSERT_TRUE(vm().glassesConnected());
    }
    std::size_t pairStart = 0;
};

TEST_F(KitConnectedTest, PairingConnectsAndSavesTheGlassesAsTheDefault)
{
    pairSimulated();
    EXPECT_EQ(vm().lastAction.get(), "Requested: Pair");

    auto lines = journal.since(pairStart);
    EXPECT_EQ(lines.front(), "TX Pair");
    EXPECT_TRUE(contains(lines, "BLE saved default Simulated Glasses"));
    EXPECT_EQ(journal.since(pairStart, "STORE").back(), connectedSummary);
    ASSERT_TRUE(app->kit().getDefaultDevice());
    EXPECT_EQ(app->kit().getDefaultDevice()->model(), DeviceModel::simulated);
    auto saved = loadPersistedDefaultDevice(defaults);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name(), "Simulated Glasses");
    EXPECT_EQ(saved->model(), DeviceModel::simulated);
    EXPECT_EQ(connectionLabel(vm().glassesValues.get()), "CONNECTED");
}

TEST_F(KitConnectedTest, DisconnectingWhileRecordingTurnsTheKitsMicrophoneOff)
{
    pairSimulated();
    vm().toggleMic();
    ASSERT_TRUE(vm().micRecording.get());
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "should_send_pcm"), nlohmann::json(true));

    auto start = journal.size();
    vm().disconnect();
    // The screens show the disconnection at once; the kit hears of it on the next turn.
    EXPECT_FALSE(vm().micRecording.get());
    EXPECT_FALSE(vm().glassesConnected());
    EXPECT_EQ(vm().streamStatus.get(), "Disconnecting");
    EXPECT_EQ(vm().lastAction.get(), "Running: Disconnect");
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "should_send_pcm"), nlohmann::json(false));
    EXPECT_TRUE(app->kit().glassesStatus().connected());

    loop.poll();
    EXPECT_EQ(vm().lastAction.get(), "Requested: Disconnect");
    EXPECT_FALSE(app->kit().glassesStatus().connected());
    EXPECT_EQ(journal.since(start).front(), "TX Disconnect");
    EXPECT_EQ(journal.since(start, "STORE").back(), disconnectedSummary);
    EXPECT_EQ(vm().streamStatus.get(), "Disconnected");
    // Disconnecting keeps the default glasses.
    EXPECT_TRUE(loadPersistedDefaultDevice(defaults));
}

TEST_F(KitConnectedTest, UnpairingForgetsTheSavedGlasses)
{
    pairSimulated();
    auto start = journal.size();
    vm().unpair();
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(vm().lastAction.get(), "Requested: Unpair");
    EXPECT_FALSE(vm().glassesConnected());
    EXPECT_FALSE(app->kit().getDefaultDevice());
    EXPECT_FALSE(loadPersistedDefaultDevice(defaults));
    EXPECT_FALSE(hasSavedConnectionTarget(vm().bluetoothValues.get()));
    EXPECT_EQ(vm().streamStatus.get(), "Unpaired");
    EXPECT_EQ(journal.since(start, "BLE saved").size(), 0u);
    EXPECT_EQ(journal.since(start, "STORE").back(), disconnectedSummary);

    vm().connect();
    EXPECT_EQ(vm().lastAction.get(), "Failed: Connect - Set a default glasses device before calling connectDefault.");
}

TEST_F(KitConnectedTest, CommandsReachTheSimulatedGlassesAndOverlap)
{
    pairSimulated();
    auto start = journal.size();
    vm().displayHello();
    EXPECT_EQ(vm().lastAction.get(), "Requested: Display Hello");
    vm().toggleHotspot();
    vm().selectLedMode("Blink");
    vm().setWifiAdbState(true);
    EXPECT_EQ(vm().activeAction.get(), "Enable Wi-Fi ADB");
    loop.poll();

    EXPECT_TRUE(contains(journal.since(start), "LIVE MAN: Displaying text: Hello from Vorlen Bluetooth SDK"));
    const std::string adbUnavailable =
        "VorlenBluetoothSDK.setWifiAdbState is unavailable in this SDK build. Link VorlenOS bluetooth-sdk "
        "(setWifiAdbState in vorlen/sdk/VorlenBluetoothSDK.hpp) and define VORLEN_SDK_HAS_WIFI_ADB, or upgrade to a "
        "published SDK that includes the API.";
    EXPECT_TRUE(contains(journal.since(start, "TX"), "TX Enable Wi-Fi ADB failed: " + adbUnavailable));
    EXPECT_FALSE(vm().wifiAdbEnabled.get());
    // The refusal shows on the card the user tapped, not only on the Console.
    EXPECT_EQ(vm().wifiAdbFailure.get(), "Enable Wi-Fi ADB failed: " + adbUnavailable);
    vm().setWifiAdbState(false);
    loop.poll();
    EXPECT_EQ(vm().lastAction.get(), "Failed: Disable Wi-Fi ADB - " + adbUnavailable);
    EXPECT_EQ(vm().wifiAdbFailure.get(), "Disable Wi-Fi ADB failed: " + adbUnavailable);
    EXPECT_EQ(WifiAdbUnavailableError::domain, std::string("VorlenExample"));
    EXPECT_EQ(WifiAdbUnavailableError::code, 1627);
    // Nothing about Wi-Fi debugging reached the glasses.
    EXPECT_EQ(logCapture.count("adb"), 0u);
    EXPECT_EQ(logCapture.count("Adb"), 0u);
    // The simulated glasses have no LED: the kit refuses, the chosen pattern stays.
    auto tx = journal.since(start, "TX");
    EXPECT_EQ(std::count_if(tx.begin(), tx.end(),
                            [](const std::string& l) { return l.rfind("TX RGB LED Blink failed: ", 0) == 0; }),
              1);
    EXPECT_EQ(vm().ledMode.get(), "Blink");
    // The simulated glasses have no hotspot: the request ends on the same turn with the kit's answer for a
    // camera-glasses command, instead of waiting out the kit's time-out.
    EXPECT_FALSE(vm().activeAction.get());
    EXPECT_TRUE(contains(tx, "TX Enable hotspot failed: This command requires Vorlen Live glasses."));
    EXPECT_FALSE(vm().hotspotEnabled.get());
    EXPECT_TRUE(vm().glassesConnected());
}

// Each camera-glasses request the simulated glasses cannot serve ends at once, and its card names the reason.
TEST_F(KitConnectedTest, RequestsTheGlassesCannotServeEndAtOnceOnTheirCard)
{
    pairSimulated();
    const std::string reason = "This command requires Vorlen Live glasses.";
    DeviceStore::shared().apply("glasses", "wifiConnected", true);
    DeviceStore::shared().apply("glasses", "wifiSsid", "Home");
    DeviceStore::shared().apply("glasses", "wifiLocalIp", "127.0.0.1");
    loop.poll();
    struct Case {
        const char* action;
        std::function<void(BluetoothViewModel&)> start;
        std::function<std::string(BluetoothViewModel&)> statusLine;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Scan Wi-Fi", [](BluetoothViewModel& m) { m.requestWifiScan(); },
         [](BluetoothViewModel& m) { return m.wifiStatus.get().value_or(""); }, "Scan failed: " + reason},
        {"Connect Wi-Fi Cafe", [](BluetoothViewModel& m) { m.sendWifiCredentials("Cafe", "", false); },
         [](BluetoothViewModel& m) { return m.wifiStatus.get().value_or(""); }, "Could not join Cafe: " + reason},
        // The media server path: the address is checked only by its form, so no socket is opened.
        {"Capture & upload",
         [](BluetoothViewModel& m) {
             m.setPhotoDestination(PhotoDestination::macBookServer);
             m.setWebhookUrl("http://127.0.0.1:9/upload");
             m.captureAndUpload();
         },
         [](BluetoothViewModel& m) { return m.cameraStatus.get(); }, "Camera: photo failed (" + reason + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        c.start(vm());
        loop.poll();
        // Ended on this turn; the kit's own version request may still run beside it.
        EXPECT_NE(vm().activeAction.get(), std::optional<std::string>(c.action));
        EXPECT_EQ(vm().lastAction.get(), std::string("Failed: ") + c.action + " - " + reason);
        EXPECT_EQ(c.statusLine(vm()), c.expected);
    }
    // The photo card itself reads ERROR and says why, beside the capture button.
    ASSERT_TRUE(vm().photoPreviewDetails.get());
    EXPECT_EQ(vm().photoPreviewDetails.get()->state, "error");
    EXPECT_EQ(vm().photoPreviewDetails.get()->error, reason);
    // The version request the kit sent on connecting ends (unanswered) while the journal still listens.
    loop.advance(std::chrono::seconds(20));
}

TEST_F(KitViewModelTest, PairingStraightAfterStartUpKeepsTheGlassesConnected)
{
    create();
    loop.poll();
    vm().selectDiscoveredDevice(glasses(DeviceModel::simulated, "Simulated Glasses"));
    vm().pair();
    loop.advance(std::chrono::seconds(1));
    EXPECT_TRUE(vm().glassesConnected());
    EXPECT_TRUE(app->kit().glassesStatus().connected());
    EXPECT_EQ(journal.since(0, "STORE").back(), connectedSummary);
}

// The app's end lets the glasses, and a ring beside them, go as a user's Disconnect does while their Bluetooth is still
// there: no driver then meets a lost link, so none tries to reconnect, nor a new device manager starts, as the app
// quits.
class AppEndTest : public SimulatedGlassesAppTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(AppEndTest, NothingReconnectsWhileTheAppEnds)
{
    if (GetParam() == "r1") {
        // The kit's simulated glasses are the run's glasses; the ring is paired beside them by hand.
        auto options = quietOptions();
        options.simulatedModel = "r1";
        options.saveSimulatedDefault = true;
        app = ExampleApp::createOnSimulatedGlasses(std::move(options));
        ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, std::chrono::seconds(20)));
        vm().selectScanModel(DeviceModel::r1);
        vm().startScan();
        ASSERT_TRUE(loop.advanceUntil([&] { return !vm().discoveredDevices.get().empty(); }, std::chrono::seconds(20)));
        vm().selectDiscoveredDevice(vm().discoveredDevices.get()[0]);
        vm().pair();
        ASSERT_TRUE(loop.advanceUntil(
            [] { return DeviceStore::shared().get("glasses", "controllerConnected") == nlohmann::json(true); },
            std::chrono::seconds(60)));
    } else {
        ASSERT_NO_FATAL_FAILURE(createAndConnectTo(GetParam(), quietOptions()));
    }
    LogCapture log;
    closeApp();
    // Long enough for every driver's reconnection to have begun.
    loop.advance(std::chrono::seconds(30));
    for (const char* line : {"Reconnection attempt", "Attempting reconnection", "Reconnecting",
                             "The specified device has disconnected from us", "MAN: init()"})
        EXPECT_EQ(log.count(line), 0u) << line;
}

INSTANTIATE_TEST_SUITE_P(Models, AppEndTest, ::testing::Values("live", "g1", "g2", "nimo", "ar99", "r1"));

} // namespace
} // namespace vorlen::example
