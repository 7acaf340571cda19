#include "core/BluetoothViewModel.hpp"
#include "FakeExampleSdk.hpp"
#include "app/AppTestSupport.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/MicRecordingFile.hpp"
#include "core/RequestIdentifiers.hpp"
#include "core/StatusLabels.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/TempDir.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>

namespace vorlen::example {
namespace {

using testing::FakeExampleSdk;

GlassesRuntimeState connected(DeviceModel model = DeviceModel::g1, bool wifi = true)
{
    return connectedGlassesState(model, HotspotStatus::disabled(), homeWifi(wifi));
}

OtaStatusEvent report(const std::string& status, std::int64_t percent, const std::string& session = "s1")
{
    return OtaStatusEvent(MessageDictionary{{"status", status}, {"overall_percent", percent}, {"session_id", session}});
}

struct FakeRoute : PlaybackAudioRoute {
    std::vector<AudioOutput> outputs;
    std::vector<std::string> steps;
    void setPlaybackCategory() override { steps.push_back("category"); }
    void activate() override { steps.push_back("activate"); }
    void deactivate() noexcept override { steps.push_back("deactivate"); }
    std::vector<AudioOutput> currentOutputs() const override { return outputs; }
    // Told apart from the instruction, so a card that picks the wrong one shows.
    std::string glassesOutputAfterUnpair() const override { return "Pair the glasses again on the Device tab"; }
};

struct FakePlayers : WavPlayerFactory {
    struct Player : WavPlayer {
        FakePlayers* owner;
        explicit Player(FakePlayers* o) : owner(o) {}
        void prepareToPlay() override {}
        void setCurrentTime(double) override {}
        bool play() override { return owner->playResult; }
        void stop() override { ++owner->stops; }
    };
    bool playResult = true;
    int stops = 0;
    WavPlayerCallbacks callbacks;
    // Every player's, oldest first.
    std::vector<WavPlayerCallbacks> made;
    std::unique_ptr<WavPlayer> makePlayer(const std::filesystem::path&, WavPlayerCallbacks c) override
    {
        made.push_back(c);
        callbacks = std::move(c);
        return std::make_unique<Player>(this);
    }
};

struct FakeOpener : UrlOpener {
    bool opens = false;
    std::vector<std::string> opened;
    int appSettings = 0;
    bool appPages = true;
    bool open(const std::string& url) override
    {
        opened.push_back(url);
        return opens;
    }
    void openAppSettings() override { ++appSettings; }
    bool hasAppSettings() const override { return appPages; }
};

class ViewModelTest : public ::testing::Test {
protected:
    vorlen::testing::KitTestEnvironment kit;
    TestLoop& loop = kit.loop();
    vorlen::test::TempDir dir;
    Defaults defaults{dir.path() / "defaults.json"};
    std::shared_ptr<FakeExampleSdk> sdk = std::make_shared<FakeExampleSdk>();
    std::map<std::string, std::string> environment;
    bool withAudio = false;
    // The model of the glasses put around the phone, as a simulated run has them.
    std::optional<DeviceModel> extraScanModel;
    std::shared_ptr<BluetoothViewModel> vm;
    std::shared_ptr<FakeRoute> route = std::make_shared<FakeRoute>();
    std::shared_ptr<FakePlayers> players = std::make_shared<FakePlayers>();
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    // The phone receiver, when a test hands it lines of its own.
    std::shared_ptr<DirectWhipReceiver> receiver;

    void create()
    {
        BluetoothViewModelEnvironment env;
        env.sdk = sdk;
        env.whipReceiver = receiver;
        env.defaults = &defaults;
        env.environment = environmentFrom(environment);
        env.temporaryFolder = dir.path() / "tmp";
        env.urlOpener = opener;
        // Identifiers handed out by earlier tests (or repetitions) at later virtual times would push this test's on.
        env.requestIds = std::make_shared<TimedRequestIds>();
        env.extraScanModel = extraScanModel;
        if (withAudio) {
            env.audioRoute = route;
            env.players = players;
        }
        vm = BluetoothViewModel::create(std::move(env));
        loop.poll();
    }
    void connectGlasses(DeviceModel model = DeviceModel::g1, bool wifi = true)
    {
        vm->didUpdateGlasses(connected(model, wifi));
        loop.poll();
    }
    bool logged(const std::string& tag, const std::string& text) const
    {
        return eventCount(vm->events.get(), tag, text) > 0;
    }
    // Connected G1 glasses, the Bluetooth output, and a recording of theirs to play.
    void recordWithTheGlassesAsOutput()
    {
        withAudio = true;
        route->outputs = {{"Vorlen G1", BluetoothOutputKind::a2dp}};
        create();
        connectGlasses();
        vm->toggleMic();
        vm->didReceiveMicPcm(MicPcmEvent(MessageDictionary{{"pcm", MessageDictionary::binary({1, 2, 3, 4})}}));
        vm->toggleMic();
        ASSERT_TRUE(vm->hasMicRecording());
    }
};

TEST_F(ViewModelTest, StartUpHandsSavedGlassesToTheKitAndAutoConnectsHalfASecondLater)
{
    defaults.setString(DefaultDeviceStorage::modelKey, "Even Realities G1");
    defaults.setString(DefaultDeviceStorage::nameKey, "G1_L");
    create();
    ASSERT_EQ(sdk->defaultDevices.size(), 1u);
    EXPECT_EQ(sdk->defaultDevices[0]->name(), "G1_L");
    EXPECT_EQ(vm->events.get().size(), 1u);
    EXPECT_EQ(vm->events.get()[0].text, "SDK ready. Scan to discover glasses.");
    loop.advance(std::chrono::milliseconds(499));
    EXPECT_TRUE(sdk->connectDefaults.empty());
    loop.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(sdk->connectDefaults.size(), 1u);
    const auto& o = sdk->connectDefaults[0];
    EXPECT_TRUE(o.saveAsDefault && o.cancelExistingConnectionAttempt && o.requiresAncs && o.enableTransportBridging);
    EXPECT_EQ(vm->lastAction.get(), "Requested: Auto-connect default");
    EXPECT_TRUE(logged("TX", "Auto-connect default"));
}

// The ring the app paired has no place in the kit's saved defaults: the app connects it after the glasses, at a start
// and at every Connect of the glasses, unless it is still connected.
TEST_F(ViewModelTest, ThePairedRingIsConnectedAfterTheGlassesAtAStartAndAtEachConnect)
{
    const auto ringConnects = [&] {
        std::vector<std::string> names;
        for (const auto& [device, options] : sdk->connects) {
            EXPECT_EQ(device.model(), DeviceModel::r1);
            EXPECT_TRUE(options.cancelExistingConnectionAttempt);
            names.push_back(device.name());
        }
        return names;
    };
    const std::vector<std::string> none;
    const std::vector<std::string> once{"7F3A"};
    defaults.setString(DefaultDeviceStorage::modelKey, "Even Realities G1");
    defaults.setString(DefaultDeviceStorage::nameKey, "G1_L");
    savePersistedRingName(defaults, "7F3A");
    create();
    loop.advance(std::chrono::milliseconds(500));
    ASSERT_EQ(sdk->connectDefaults.size(), 1u);
    EXPECT_EQ(ringConnects(), once) << "at the start";

    // Connected beside the glasses, then let go with them by a Disconnect.
    connectGlasses();
    sdk->ringState = RingStatus{true, 87, "7F3A"};
    vm->didUpdateSdkState(sdk->phoneState);
    vm->disconnect();
    loop.poll();
    sdk->ringState = RingStatus{};
    sdk->glassesState = GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected});
    vm->didUpdateGlasses(sdk->glassesState);
    sdk->connects.clear();
    vm->connect();
    loop.poll();
    EXPECT_EQ(sdk->connectDefaults.size(), 2u);
    EXPECT_EQ(ringConnects(), once) << "at the Connect after the Disconnect";
    EXPECT_EQ(vm->lastAction.get(), "Requested: Connect");

    // A ring still connected is left as it is.
    sdk->ringState = RingStatus{true, 87, "7F3A"};
    vm->didUpdateSdkState(sdk->phoneState);
    sdk->connects.clear();
    vm->connect();
    loop.poll();
    EXPECT_EQ(ringConnects(), none) << "at a Connect beside the connected ring";
}

// With only the ring saved there are no glasses to connect at a start: no connect of them is asked for or named, and
// the ring alone is asked for again, its row saying so; the kit's refusal is said on the Console.
TEST_F(ViewModelTest, AStartWithOnlyTheRingSavedAsksForTheRingAlone)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "asked for");
        sdk = std::make_shared<FakeExampleSdk>();
        savePersistedRingName(defaults, "7F3A");
        if (refused)
            sdk->connectError = BluetoothSdkError("bluetooth_unauthorized", "Bluetooth is not allowed.", std::nullopt);
        create();
        loop.advance(std::chrono::seconds(1));
        EXPECT_TRUE(sdk->connectDefaults.empty());
        EXPECT_FALSE(logged("TX", "Auto-connect default"));
        EXPECT_EQ(vm->lastAction.get(), "No actions yet.");
        if (refused) {
            EXPECT_TRUE(sdk->connects.empty());
            EXPECT_FALSE(vm->ringConnecting.get());
            EXPECT_TRUE(logged("BLE", "The paired ring 7F3A could not be connected: Bluetooth is not allowed."));
        } else {
            ASSERT_EQ(sdk->connects.size(), 1u);
            EXPECT_EQ(sdk->connects[0].first.name(), "7F3A");
            EXPECT_TRUE(vm->ringConnecting.get());
        }
    }
}

// The device Pair was tapped for stays said to pair through the kit's reports of the link on its way (which read
// disconnected), until it connects; a connect the kit refuses, or one that never comes within 30 s, ends it.
TEST_F(ViewModelTest, APairingIsSaidUntilTheDeviceConnectsOrItsBound)
{
    struct Case {
        const char* name;
        DeviceModel model;
        const char* device;
        bool connects;
        bool refused;
    };
    for (const auto& c : {Case{"glasses connect", DeviceModel::g1, "G1_L", true, false},
                          Case{"ring connects", DeviceModel::r1, "7F3A", true, false},
                          Case{"glasses never come", DeviceModel::g1, "G1_L", false, false},
                          Case{"ring never comes", DeviceModel::r1, "7F3A", false, false},
                          Case{"connect refused", DeviceModel::g1, "G1_L", false, true}}) {
        SCOPED_TRACE(c.name);
        sdk = std::make_shared<FakeExampleSdk>();
        create();
        const Device found(c.model, c.device, std::nullopt, std::nullopt, -55, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt);
        vm->selectDiscoveredDevice(found);
        if (c.refused)
            sdk->connectError = BluetoothSdkError("bluetooth_off", "Bluetooth is off.", std::nullopt);
        vm->pair();
        loop.poll();
        if (c.refused) {
            EXPECT_EQ(vm->pairingDevice.get(), std::nullopt);
            continue;
        }
        EXPECT_EQ(vm->pairingDevice.get(), std::optional(found));
        // The kit's link on its way: the glasses it reports are not connected yet.
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::connecting}));
        loop.advance(std::chrono::seconds(29));
        EXPECT_EQ(vm->pairingDevice.get(), std::optional(found)) << "said to pair no more while the link is on its way";
        if (!c.connects) {
            loop.advance(std::chrono::seconds(2));
            EXPECT_EQ(vm->pairingDevice.get(), std::nullopt) << "still said to pair after the bound";
            continue;
        }
        if (c.model == DeviceModel::r1) {
            // Glasses connecting beside the ring that pairs do not end the ring's pairing.
            connectGlasses();
            EXPECT_EQ(vm->pairingDevice.get(), std::optional(found));
            sdk->ringState = RingStatus{true, 87, "7F3A"};
            vm->didUpdateSdkState(sdk->phoneState);
        } else {
            connectGlasses();
        }
        EXPECT_EQ(vm->pairingDevice.get(), std::nullopt);
    }
}

// The paired ring the app asks for again is said to connect until the kit reports it connected, or for 30 s.
TEST_F(ViewModelTest, ThePairedRingAskedForAgainIsSaidToConnectUntilItDoes)
{
    for (const bool comes : {true, false}) {
        SCOPED_TRACE(comes ? "the ring comes" : "the ring never comes");
        sdk = std::make_shared<FakeExampleSdk>();
        savePersistedRingName(defaults, "7F3A");
        create();
        EXPECT_FALSE(vm->ringConnecting.get());
        loop.advance(std::chrono::milliseconds(500));
        ASSERT_EQ(sdk->connects.size(), 1u) << "the ring was not asked for at the start";
        EXPECT_TRUE(vm->ringConnecting.get());
        loop.advance(std::chrono::seconds(29));
        EXPECT_TRUE(vm->ringConnecting.get());
        if (comes) {
            sdk->ringState = RingStatus{true, 87, "7F3A"};
            vm->didUpdateSdkState(sdk->phoneState);
        } else {
            loop.advance(std::chrono::seconds(2));
        }
        EXPECT_FALSE(vm->ringConnecting.get());
        const std::string notFound =
            "The paired ring 7F3A was not found. Check that it is switched on and nearby, then connect again.";
        EXPECT_EQ(vm->ringNotFound.get(), !comes);
        EXPECT_EQ(logged("BLE", notFound), !comes) << "the wait's end is said in the Console only when it ran out";
        if (!comes) {
            // Asked for again, the ring is on its way again, and the not found goes; the second wait is said too.
            connectGlasses();
            vm->disconnect();
            loop.poll();
            vm->didUpdateGlasses(
                GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
            EXPECT_FALSE(vm->ringNotFound.get()) << "a disconnect kept the last ask's end";
            vm->connect();
            loop.poll();
            EXPECT_TRUE(vm->ringConnecting.get());
            EXPECT_FALSE(vm->ringNotFound.get());
            loop.advance(std::chrono::seconds(31));
            EXPECT_TRUE(vm->ringNotFound.get()) << "the second wait ended in silence";
        }
    }

    // A Connect while the kit connects the ring it saved asks for no second connect, yet the ring is on its way.
    connectGlasses();
    vm->disconnect();
    loop.poll();
    sdk->ringState = RingStatus{};
    sdk->phoneState.searchingController = true;
    vm->didUpdateSdkState(sdk->phoneState);
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    sdk->connects.clear();
    vm->connect();
    loop.poll();
    EXPECT_TRUE(sdk->connects.empty());
    EXPECT_TRUE(vm->ringConnecting.get());
    savePersistedRingName(defaults, std::nullopt);
}

// Without a paired ring a Connect connects only the glasses.
TEST_F(ViewModelTest, AConnectWithoutAPairedRingConnectsOnlyTheGlasses)
{
    defaults.setString(DefaultDeviceStorage::modelKey, "Even Realities G1");
    defaults.setString(DefaultDeviceStorage::nameKey, "G1_L");
    create();
    loop.advance(std::chrono::milliseconds(500));
    vm->connect();
    loop.poll();
    EXPECT_EQ(sdk->connectDefaults.size(), 2u);
    EXPECT_TRUE(sdk->connects.empty());
}

// Glasses paired by hand (after an Unpair, say) bring the paired ring back once they are connected, as a Connect does:
// the kit's connect of them lets any ring go on its way. Once: not beside a ring still connected, nor over the kit's
// own connect of it, nor twice when the ring itself is paired, nor again at a later reconnection of the glasses.
TEST_F(ViewModelTest, AConnectOrPairOfGlassesConnectsThePairedRingOnce)
{
    struct Case {
        const char* name;
        bool pair; // else Connect
        DeviceModel model;
        const char* device;
        bool ringConnected;
        bool kitConnectingRing; // the kit's own connect of the ring it saved is under way
        std::vector<std::string> atTheTap;
        std::vector<std::string> onceConnected;
    };
    const std::vector<std::string> none;
    const Case cases[] = {
        {"g1 paired", true, DeviceModel::g1, "Even G1_45", false, false, {"Even G1_45"}, {"7F3A"}},
        {"simulated paired",
         true,
         DeviceModel::simulated,
         "Simulated Glasses",
         false,
         false,
         {"Simulated Glasses"},
         {"7F3A"}},
        {"camera glasses paired",
         true,
         DeviceModel::vorlenLive,
         "Vorlen_Live_A1B2",
         false,
         false,
         {"Vorlen_Live_A1B2"},
         {"7F3A"}},
        {"paired beside the connected ring", true, DeviceModel::g1, "Even G1_45", true, false, {"Even G1_45"}, none},
        {"paired while the kit connects the ring",
         true,
         DeviceModel::g1,
         "Even G1_45",
         false,
         true,
         {"Even G1_45"},
         none},
        {"the ring itself paired", true, DeviceModel::r1, "7F3A", false, false, {"7F3A"}, none},
        {"Connect while the kit connects the ring", false, DeviceModel::g1, "", false, true, none, none},
    };
    const auto connectedNames = [&] {
        std::vector<std::string> names;
        for (const auto& [device, options] : sdk->connects)
            names.push_back(device.name());
        sdk->connects.clear();
        return names;
    };
    const auto glassesGo = [&] {
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        loop.poll();
    };
    defaults.setString(DefaultDeviceStorage::modelKey, "Even Realities G1");
    defaults.setString(DefaultDeviceStorage::nameKey, "G1_L");
    savePersistedRingName(defaults, "7F3A");
    create();
    loop.advance(std::chrono::milliseconds(500));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        glassesGo();
        sdk->connects.clear();
        sdk->ringState = c.ringConnected ? RingStatus{true, 87, "7F3A"} : RingStatus{};
        sdk->phoneState.searchingController = c.kitConnectingRing;
        vm->didUpdateSdkState(sdk->phoneState);
        if (c.pair) {
            vm->selectDiscoveredDevice(Device(c.model, c.device, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, std::nullopt, std::nullopt));
            vm->pair();
        } else {
            vm->connect();
        }
        loop.poll();
        EXPECT_EQ(connectedNames(), c.atTheTap) << "at the tap";
        EXPECT_EQ(vm->lastAction.get(), c.pair ? "Requested: Pair" : "Requested: Connect");
        if (c.model != DeviceModel::r1)
            connectGlasses(c.model);
        EXPECT_EQ(connectedNames(), c.onceConnected) << "once the glasses are connected";
    }

    // Asked once, the ring is not asked again by later reports of the glasses, nor at their reconnection of their
    // own once it had connected.
    glassesGo();
    sdk->ringState = RingStatus{};
    sdk->phoneState.searchingController = false;
    vm->didUpdateSdkState(sdk->phoneState);
    vm->selectDiscoveredDevice(Device(DeviceModel::g2, "S110LABC123456", std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    vm->pair();
    loop.poll();
    connectGlasses(DeviceModel::g2);
    EXPECT_EQ(connectedNames(), (std::vector<std::string>{"S110LABC123456", "7F3A"}));
    connectGlasses(DeviceModel::g2);
    sdk->ringState = RingStatus{true, 87, "7F3A"};
    vm->didUpdateSdkState(sdk->phoneState);
    sdk->ringState = RingStatus{};
    glassesGo();
    connectGlasses(DeviceModel::g2);
    EXPECT_EQ(connectedNames(), none) << "at later reports and a reconnection of the glasses";
}

// Forget lets the paired ring go for good, connected, asked for or not found: the kit is told to forget it, its record
// is gone, the words of its wait end with no later "not found", and neither a Connect nor the next start asks for it.
TEST_F(ViewModelTest, AForgottenRingIsLetGoAndNeverAskedForAgain)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        bool connected;
        bool waitedOut;
    };
    for (const auto& c :
         {Case{"connected", true, false}, Case{"asked for", false, false}, Case{"not found", false, true}}) {
        SCOPED_TRACE(c.name);
        sdk = std::make_shared<FakeExampleSdk>();
        defaults.setString(DefaultDeviceStorage::modelKey, "Even Realities G1");
        defaults.setString(DefaultDeviceStorage::nameKey, "G1_L");
        savePersistedRingName(defaults, "7F3A");
        create();
        loop.advance(500ms);
        ASSERT_EQ(sdk->connects.size(), 1u) << "the ring was not asked for at the start";
        if (c.connected) {
            sdk->ringState = RingStatus{true, 87, "7F3A"};
            vm->didUpdateSdkState(sdk->phoneState);
        }
        if (c.waitedOut)
            loop.advance(31s);
        vm->forgetRing();
        loop.poll();
        EXPECT_EQ(sdk->ringsForgotten, 1);
        EXPECT_EQ(vm->pairedRingName.get(), std::nullopt);
        EXPECT_EQ(loadPersistedRingName(defaults), std::nullopt);
        EXPECT_FALSE(vm->ringConnecting.get());
        EXPECT_FALSE(vm->ringNotFound.get());
        EXPECT_EQ(vm->lastAction.get(), "Requested: Forget ring");
        EXPECT_TRUE(logged("BLE", "Forgot the ring 7F3A"));
        loop.advance(31s);
        EXPECT_FALSE(vm->ringNotFound.get()) << "the forgotten ring is said not found";
        sdk->connects.clear();
        vm->connect();
        loop.poll();
        EXPECT_TRUE(sdk->connects.empty()) << "a Connect asks for the forgotten ring";
        create();
        loop.advance(500ms);
        EXPECT_TRUE(sdk->connects.empty()) << "the next start asks for the forgotten ring";
    }
}

// Pair ring cut by the glasses' Disconnect: the kit goes on reporting the results of the scan that Pair stopped, and
// the ring among them is listed no more, until a new scan finds it.
TEST_F(ViewModelTest, ARingPairingCutByADisconnectLeavesTheStoppedScansRingUnlisted)
{
    const Device ring(DeviceModel::r1, "7F3A", std::nullopt, std::nullopt, -55, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt);
    const auto kitLists = [&] {
        BluetoothScanState scan{};
        scan.devices = {ring};
        vm->didUpdateScan(scan);
        loop.poll();
    };
    defaults.setString(DefaultDeviceStorage::modelKey, "Even Realities G1");
    defaults.setString(DefaultDeviceStorage::nameKey, "G1_L");
    create();
    connectGlasses();
    vm->selectScanModel(DeviceModel::r1);
    vm->startScan();
    kitLists();
    vm->selectDiscoveredDevice(ring);
    vm->pair();
    kitLists();
    vm->disconnect();
    loop.poll();
    kitLists();
    EXPECT_TRUE(vm->discoveredDevices.get().empty()) << "the cut pairing's ring is still listed";
    EXPECT_EQ(vm->selectedDiscoveredDevice.get(), std::nullopt);
    connectGlasses();
    kitLists();
    EXPECT_TRUE(vm->discoveredDevices.get().empty()) << "listed again once the glasses are back";
    vm->startScan();
    kitLists();
    EXPECT_EQ(vm->discoveredDevices.get(), std::vector<Device>{ring}) << "a new scan does not list the ring";
}

TEST_F(ViewModelTest, NoSavedRecordsMeansNoDefaultNoConnectNoCloudRecord)
{
    create();
    loop.advance(std::chrono::seconds(1));
    EXPECT_TRUE(sdk->defaultDevices.empty());
    EXPECT_TRUE(sdk->connectDefaults.empty());
    EXPECT_FALSE(defaults.contains(CloudUrlStorage::versionKey));
    EXPECT_EQ(vm->events.get().size(), 1u);
}

TEST_F(ViewModelTest, EnvironmentOverridesTheSavedAddresses)
{
    savePersistedCloudUrls(defaults, ExampleStreamProtocol::rtmp, "rtmp://saved", "http://saved/upload");
    environment["VORLEN_STREAM_URL"] = "srt://override";
    environment["VORLEN_PHOTO_WEBHOOK_URL"] = "";
    create();
    EXPECT_EQ(vm->webhookUrl.get(), "");
    EXPECT_EQ(vm->streamUrl.get(), "srt://override");
    EXPECT_EQ(vm->streamProtocol.get(), ExampleStreamProtocol::webrtc);
    auto saved = loadPersistedCloudUrls(defaults);
    EXPECT_EQ(saved.streamProtocol, ExampleStreamProtocol::webrtc);
    EXPECT_EQ(saved.streamUrl, "srt://override");
    EXPECT_EQ(saved.webhookUrl, "");
}

TEST_F(ViewModelTest, OverlappingActionsShowTheLatestAndFallBack)
{
    create();
    connectGlasses();
    sdk->ledScript.silent = true;
    vm->selectLedMode("Solid");
    vm->selectLedMode("Blink");
    loop.poll();
    EXPECT_EQ(vm->activeAction.get(), "RGB LED Blink");
    EXPECT_EQ(vm->lastAction.get(), "Running: RGB LED Blink");
    sdk->ledScript.releaseNewest();
    loop.poll();
    EXPECT_EQ(vm->activeAction.get(), "RGB LED Solid");
    EXPECT_EQ(vm->lastAction.get(), "Requested: RGB LED Blink");
    sdk->ledScript.error = BluetoothSdkError("request_timeout", "RGB LED timed out.", std::nullopt);
    sdk->ledScript.releaseOldest();
    loop.poll();
    EXPECT_EQ(vm->activeAction.get(), std::nullopt);
    EXPECT_EQ(vm->lastAction.get(), "Failed: RGB LED Solid - RGB LED timed out.");
    EXPECT_TRUE(logged("TX", "RGB LED Solid failed: RGB LED timed out."));
    EXPECT_EQ(vm->ledMode.get(), "Blink"); // the choice stays although its request failed
}

TEST_F(ViewModelTest, PreconditionMessagesReachTheRightStatus)
{
    create();
    vm->toggleMic();
    EXPECT_EQ(vm->lastAction.get(), "Failed: Start microphone - Connect glasses first to stream microphone audio.");
    EXPECT_EQ(vm->streamStatus.get(), "Connect glasses first to stream microphone audio.");
    EXPECT_TRUE(logged("TX", "Connect glasses first to stream microphone audio."));
    EXPECT_TRUE(sdk->micStates.empty());

    connectGlasses(DeviceModel::g1, false);
    vm->checkForOtaUpdate();
    loop.poll();
    EXPECT_EQ(vm->lastAction.get(), "Failed: Check OTA - Connect the glasses to Wi-Fi from the System tab before you "
                                    "check for OTA updates.");
}

TEST_F(ViewModelTest, ScanPairAndConnect)
{
    create();
    vm->startScan();
    ASSERT_EQ(sdk->scans.size(), 1u);
    EXPECT_EQ(std::get<0>(sdk->scans[0]), DeviceModel::vorlenLive);
    EXPECT_EQ(std::get<1>(sdk->scans[0]), 10);
    EXPECT_EQ(vm->lastAction.get(), "Requested: Scan Vorlen Live");
    sdk->onDiagnostic({"no_results", "No glasses found nearby."});
    EXPECT_EQ(vm->scanHint.get(), "No glasses found nearby.");
    EXPECT_TRUE(logged("BLE", "No glasses found nearby."));
    sdk->onResults({});
    EXPECT_EQ(vm->scanHint.get(), "No glasses found nearby."); // an empty list keeps the hint
    Device found(DeviceModel::vorlenLive, "Vorlen Live 01", std::string("id-1"), std::nullopt, -50, std::nullopt,
                 std::nullopt, std::nullopt, std::nullopt);
    sdk->onResults({found});
    EXPECT_FALSE(vm->scanHint.get());

    vm->pair();
    EXPECT_EQ(vm->lastAction.get(), "Failed: Pair - Choose one of the discovered glasses first.");
    EXPECT_EQ(vm->discoveredDevices.get().size(), 1u);
    vm->selectDiscoveredDevice(found);
    EXPECT_EQ(vm->lastAction.get(), "Selected: Vorlen Live 01");
    vm->pair();
    ASSERT_EQ(sdk->connects.size(), 1u);
    EXPECT_EQ(sdk->connects[0].first, found);
    EXPECT_TRUE(sdk->connects[0].second.saveAsDefault);
    EXPECT_EQ(sdk->scanStops, 1);
    EXPECT_TRUE(vm->discoveredDevices.get().empty());

    vm->didChangeDefaultDevice(found);
    EXPECT_EQ(loadPersistedDefaultDevice(defaults)->name(), "Vorlen Live 01");
    EXPECT_TRUE(logged("BLE", "saved default Vorlen Live 01"));

    sdk->connectError = BluetoothSdkError("default_device_missing",
                                          "Set a default glasses device before calling connectDefault.", std::nullopt);
    vm->connect();
    EXPECT_EQ(vm->lastAction.get(), "Failed: Connect - Set a default glasses device before calling connectDefault.");

    vm->selectScanModel(DeviceModel::g2);
    EXPECT_EQ(vm->lastAction.get(), "Selected scan model: Even G2");
}

// A scan that runs out with nothing listed says so on the picker's card, unless the kit's own diagnostic already said
// why, and on the action line; a scan the view model stops itself (another scan, a model picked, Pair) says nothing.
TEST_F(ViewModelTest, AScanThatEndsWithNothingSaysSo)
{
    create();
    vm->selectScanModel(DeviceModel::g2);
    vm->startScan();
    ASSERT_TRUE(sdk->onComplete);
    sdk->onComplete({});
    const std::string nothing =
        "The scan found no Even G2. Check that they are switched on and nearby, then scan again.";
    EXPECT_EQ(vm->scanHint.get(), nothing);
    EXPECT_TRUE(logged("BLE", nothing));
    EXPECT_EQ(vm->lastAction.get(), "Finished: Scan Even G2 - nothing found");

    // Stopped by a second scan, then by a pick of another model: the fake ends each at once with an empty list.
    vm->startScan();
    EXPECT_FALSE(vm->scanHint.get());
    vm->startScan();
    EXPECT_FALSE(vm->scanHint.get()) << "the replaced scan read as one that found nothing";
    vm->selectScanModel(DeviceModel::vorlenLive);
    EXPECT_FALSE(vm->scanHint.get());
    EXPECT_EQ(vm->lastAction.get(), "Selected scan model: Vorlen Live");

    // The kit's diagnostic stands; glasses listed mean no hint; a later action keeps the line.
    vm->startScan();
    sdk->onDiagnostic({"glasses_connected_elsewhere", "Held by another phone."});
    sdk->onComplete({});
    EXPECT_EQ(vm->scanHint.get(), "Held by another phone.");
    EXPECT_EQ(vm->lastAction.get(), "Finished: Scan Vorlen Live - nothing found");
    vm->startScan();
    Device found(DeviceModel::vorlenLive, "Vorlen Live 01", std::string("id-1"), std::nullopt, -50, std::nullopt,
                 std::nullopt, std::nullopt, std::nullopt);
    sdk->onResults({found});
    sdk->onComplete({found});
    EXPECT_FALSE(vm->scanHint.get());
    EXPECT_EQ(vm->lastAction.get(), "Requested: Scan Vorlen Live");
    vm->startScan();
    vm->selectDiscoveredDevice(found);
    sdk->onComplete({});
    EXPECT_EQ(vm->lastAction.get(), "Selected: Vorlen Live 01");
}

// While a scan runs the picker says how long it has left, in whole seconds down to its ten-second bound, and says no
// more of it once the scan has ended: by the kit at the bound, with glasses listed or none, or by the user's Pair.
TEST_F(ViewModelTest, AScanCountsDownItsTimeLeftUntilItEnds)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        bool found; // glasses listed at 4 s
        bool pairs; // the user pairs them at 7.5 s
    };
    const Case cases[] = {{"nothing found", false, false}, {"glasses found", true, false}, {"paired", true, true}};
    create();
    vm->selectScanModel(DeviceModel::g2);
    const Device glasses(DeviceModel::g2, "S110LABC123456", std::string("id-g2"), std::nullopt, -50, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vm->startScan();
        ASSERT_TRUE(sdk->onComplete);
        EXPECT_EQ(vm->scanTimeLeft.get(), "0:10 left");
        loop.advance(1s);
        EXPECT_EQ(vm->scanTimeLeft.get(), "0:09 left");
        loop.advance(3s);
        EXPECT_EQ(vm->scanTimeLeft.get(), "0:06 left");
        if (c.found)
            sdk->onResults({glasses});
        loop.advance(3500ms);
        EXPECT_EQ(vm->scanTimeLeft.get(), "0:03 left") << "at 7.5 s: 2.5 s left, a started second counted whole";
        if (c.pairs) {
            vm->selectDiscoveredDevice(glasses);
            vm->pair();
            EXPECT_EQ(vm->scanTimeLeft.get(), std::nullopt);
        } else {
            // The kit's own end comes a moment after its bound: the count waits at naught.
            loop.advance(3s);
            EXPECT_EQ(vm->scanTimeLeft.get(), "0:00 left");
            sdk->onComplete(c.found ? std::vector<Device>{glasses} : std::vector<Device>{});
            EXPECT_EQ(vm->scanTimeLeft.get(), std::nullopt);
            EXPECT_EQ(vm->lastAction.get(),
                      c.found ? "Requested: Scan Even G2" : "Finished: Scan Even G2 - nothing found");
        }
        loop.advance(2s);
        EXPECT_EQ(vm->scanTimeLeft.get(), std::nullopt) << "the count went on after the scan ended";
    }
}

// The RSSI tile shows the scan's reading of the glasses in hand only. In a crowded room, with scans repeated, the
// readings kept are those of the glasses connected or saved and of the latest scan, never more than 64 in all: a
// thousand scans of fifty fresh names each leave the last scan's fifty and the glasses in hand, whose tile still reads
// what the first scan measured of them.
TEST_F(ViewModelTest, TheScanReadingsKeptAreThoseOfTheGlassesInHandAndTheLatestScan)
{
    const auto advertised = [](DeviceModel model, const std::string& name, std::int64_t rssi) {
        return Device(model, name, std::nullopt, std::nullopt, rssi, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt);
    };
    const auto names = [](const std::vector<ScanSignal>& signals) {
        std::set<std::string> out;
        for (const auto& signal : signals)
            out.insert(signal.name);
        return out;
    };
    // Saved glasses away connect after the crowd; connected ones (no default of theirs) go by the name they report.
    for (const bool saved : {true, false}) {
        SCOPED_TRACE(saved ? "saved" : "connected");
        const std::string inHand = saved ? "NIMO_A1B2" : "Glasses-1";
        sdk = std::make_shared<FakeExampleSdk>();
        if (saved)
            sdk->phoneState.defaultDevice = advertised(DeviceModel::nimo, inHand, -61);
        create();
        vm->didUpdateSdkState(sdk->phoneState);
        if (!saved)
            connectGlasses(DeviceModel::nimo);
        const auto scan = [&](std::vector<Device> devices) {
            BluetoothScanState state{};
            state.active = true;
            state.devices = std::move(devices);
            vm->didUpdateScan(state);
        };
        scan({advertised(DeviceModel::nimo, inHand, -61), advertised(DeviceModel::ar99, "AR99_PASSING", -70)});
        std::set<std::string> latest;
        for (int round = 0; round < 1000; ++round) {
            std::vector<Device> crowd;
            latest.clear();
            for (int i = 0; i < 50; ++i) {
                const auto name = "NIMO_" + std::to_string(round) + "_" + std::to_string(i);
                crowd.push_back(advertised(DeviceModel::nimo, name, -80));
                latest.insert(name);
            }
            scan(std::move(crowd));
        }
        loop.poll();
        auto expected = latest;
        expected.insert(inHand);
        EXPECT_EQ(names(vm->scanSignals.get()), expected);

        // A single scan longer than the cap keeps the glasses in hand among what it keeps.
        std::vector<Device> hall;
        for (int i = 0; i < 200; ++i)
            hall.push_back(advertised(DeviceModel::nimo, "NIMO_HALL_" + std::to_string(i), -75));
        scan(std::move(hall));
        loop.poll();
        EXPECT_LE(vm->scanSignals.get().size(), 64u);
        EXPECT_TRUE(names(vm->scanSignals.get()).contains(inHand));

        if (saved)
            connectGlasses(DeviceModel::nimo);
        const auto& glasses = vm->glassesValues.get();
        const auto shown = scanSignalInPlaceOfLink(glasses, vm->bluetoothValues.get(), vm->scanSignals.get());
        EXPECT_EQ(rssiLabel(glasses, shown), "-61 dBm");
    }
}

// After Unpair the picker offers the model just unpaired, to find it again, where it offers that model (Vorlen Live,
// Even G2 and the model of the glasses around). Glasses of a model it does not offer (the kit's simulated ones, no
// scan finds) leave it on the glasses around, or, with none around, as it was: a chip it shows is always chosen.
TEST_F(ViewModelTest, UnpairLeavesThePickerOnTheUnpairedModelWhereItIsOffered)
{
    struct Step {
        DeviceModel unpaired;
        DeviceModel picked;
    };
    const struct {
        std::optional<DeviceModel> around;
        std::vector<Step> steps;
    } runs[] = {
        {DeviceModel::nimo,
         {{DeviceModel::nimo, DeviceModel::nimo},
          {DeviceModel::simulated, DeviceModel::nimo},
          {DeviceModel::g2, DeviceModel::g2},
          {DeviceModel::g1, DeviceModel::nimo}}},
        {std::nullopt,
         {{DeviceModel::nimo, DeviceModel::vorlenLive},
          {DeviceModel::g2, DeviceModel::g2},
          {DeviceModel::ar99, DeviceModel::g2}}},
    };
    for (const auto& run : runs) {
        extraScanModel = run.around;
        create();
        for (const auto& step : run.steps) {
            connectGlasses(step.unpaired);
            vm->unpair();
            loop.poll();
            EXPECT_EQ(vm->lastAction.get(), "Requested: Unpair");
            EXPECT_EQ(vm->selectedScanModel.get(), step.picked)
                << deviceModelLabel(step.unpaired) << " around " << (run.around ? deviceModelLabel(*run.around) : "");
        }
    }
}

// The kit reports the glasses gone and its state while the unpair still runs: the Console's phone line written then
// speaks of the glasses just unpaired, not of the model picked before them. A failed unpair leaves the picker alone.
TEST_F(ViewModelTest, TheKitsReportsDuringAnUnpairSpeakOfTheUnpairedGlasses)
{
    extraScanModel = DeviceModel::g1;
    create();
    ASSERT_EQ(vm->selectedScanModel.get(), DeviceModel::vorlenLive);
    connectGlasses(DeviceModel::g1);
    sdk->unpairScript.silent = true;
    vm->unpair();
    loop.poll();
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    vm->didUpdateSdkState(PhoneSdkRuntimeState{});
    loop.poll();
    EXPECT_TRUE(logged("BLE", "searching: false, wifiScanResults: 0, galleryMode: none on these glasses"));
    sdk->unpairScript.releaseOldest();
    loop.poll();
    EXPECT_EQ(vm->lastAction.get(), "Requested: Unpair");
    EXPECT_EQ(vm->selectedScanModel.get(), DeviceModel::g1);

    sdk->unpairScript.silent = false;
    sdk->unpairScript.error = BluetoothSdkError("unpair_failed", "The glasses could not be unpaired.", std::nullopt);
    connectGlasses(DeviceModel::nimo);
    vm->unpair();
    loop.poll();
    EXPECT_NE(vm->lastAction.get(), "Requested: Unpair");
    EXPECT_EQ(vm->selectedScanModel.get(), DeviceModel::g1);
}

// After an Unpair the Camera line speaks of no glasses, whatever camera the unpaired ones had or lacked; glasses
// connected again get the line of the photo destination before any capture.
TEST_F(ViewModelTest, AfterAnUnpairTheCameraLineSpeaksOfNoGlasses)
{
    create();
    for (const auto model : {DeviceModel::g1, DeviceModel::g2, DeviceModel::nimo, DeviceModel::ar99,
                             DeviceModel::simulated, DeviceModel::vorlenLive}) {
        SCOPED_TRACE(deviceModelLabel(model));
        connectGlasses(model);
        vm->unpair();
        loop.poll();
        EXPECT_EQ(vm->lastAction.get(), "Requested: Unpair");
        EXPECT_EQ(vm->cameraStatus.get(), "Camera: no glasses paired");
        connectGlasses(model);
        EXPECT_EQ(vm->cameraStatus.get(), "Camera: phone receiver will start before capture");
    }
    // A plain disconnection leaves the glasses paired: the line is theirs still.
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    loop.poll();
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: phone receiver will start before capture");
}

// A tap on Capture or Start video while no glasses are connected asks for them on the Camera line; once glasses connect
// again that ask goes, on every model, and the line is the one the connection gives without the tap.
TEST_F(ViewModelTest, TheCameraLinesAskForGlassesGoesOnceTheyConnect)
{
    struct Tap {
        const char* asked;
        std::function<void()> tap;
    };
    const std::vector<Tap> taps{
        {"Connect glasses first to capture photos.", [&] { vm->captureAndUpload(); }},
        {"Connect glasses first to record video.", [&] { vm->toggleVideoRecording(); }},
    };
    create();
    for (const auto model : {DeviceModel::vorlenLive, DeviceModel::g1, DeviceModel::g2, DeviceModel::nimo,
                             DeviceModel::ar99, DeviceModel::simulated}) {
        connectGlasses(model);
        const auto connectedLine = vm->cameraStatus.get();
        for (const auto& t : taps) {
            SCOPED_TRACE(deviceModelLabel(model) + ": " + t.asked);
            vm->didUpdateGlasses(
                GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
            loop.poll();
            t.tap();
            loop.poll();
            ASSERT_EQ(vm->cameraStatus.get(), t.asked);
            connectGlasses(model);
            EXPECT_EQ(vm->cameraStatus.get(), connectedLine);
        }
    }
}

// A text for the display reads as requested at once, then as handed to the glasses, or as failed with the kit's reason.
TEST_F(ViewModelTest, DisplayTextEndsAsSentOrFailed)
{
    create();
    connectGlasses(DeviceModel::g2);
    vm->displayHello();
    EXPECT_EQ(vm->lastAction.get(), "Requested: Display Hello");
    loop.poll();
    EXPECT_EQ(vm->lastAction.get(), "Sent to the glasses: Display Hello");

    sdk->displayError = BluetoothSdkError("glasses_not_connected", "The glasses went away.", std::nullopt);
    vm->displayHello();
    loop.poll();
    EXPECT_EQ(vm->lastAction.get(), "Failed: Display Hello - The glasses went away.");
    EXPECT_TRUE(logged("TX", "Display Hello failed: The glasses went away."));

    // A newer action keeps the line.
    vm->displayHello();
    vm->selectScanModel(DeviceModel::g1);
    loop.poll();
    EXPECT_EQ(vm->lastAction.get(), "Selected scan model: Even G1");
}

// The kit's refusal of the hotspot stays for the hotspot card until a switch starts again or the glasses go; the Wi-Fi
// card's line says whether it tells of a failure.
TEST_F(ViewModelTest, RefusedHotspotAndWifiScanAreKeptForTheirCards)
{
    create();
    connectGlasses(DeviceModel::g1);
    const BluetoothSdkError refused("unsupported_device", "This command requires Vorlen Live glasses.", std::nullopt);
    sdk->hotspotScript.error = refused;
    vm->toggleHotspot();
    loop.poll();
    EXPECT_EQ(vm->hotspotFailure.get(), "Enable hotspot failed: This command requires Vorlen Live glasses.");
    EXPECT_EQ(vm->lastAction.get(), "Failed: Enable hotspot - This command requires Vorlen Live glasses.");
    sdk->hotspotScript.silent = true;
    vm->toggleHotspot();
    EXPECT_FALSE(vm->hotspotFailure.get()) << "a new switch still shows the last refusal";
    sdk->hotspotScript.silent = false;
    sdk->hotspotScript.releaseOldest();
    loop.poll();
    EXPECT_TRUE(vm->hotspotFailure.get());
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    loop.poll();
    EXPECT_FALSE(vm->hotspotFailure.get());

    connectGlasses(DeviceModel::g1);
    sdk->wifiScanScript.error = refused;
    vm->requestWifiScan();
    loop.poll();
    EXPECT_EQ(vm->wifiStatus.get(), "Scan failed: This command requires Vorlen Live glasses.");
    EXPECT_TRUE(vm->wifiStatusFailed.get());
    sdk->wifiScanScript.error = std::nullopt;
    sdk->wifiScanScript.silent = true;
    vm->requestWifiScan();
    loop.poll();
    EXPECT_EQ(vm->wifiStatus.get(), "Scanning for networks...");
    EXPECT_FALSE(vm->wifiStatusFailed.get());
    sdk->wifiScanScript.silent = false;
    sdk->wifiScanScript.releaseOldest();
    loop.poll();
    EXPECT_FALSE(vm->wifiStatus.get());
    EXPECT_FALSE(vm->wifiStatusFailed.get());
}

// What the kit refused glasses without a camera goes with them: the camera glasses connected next show no refused
// photo and no refused Wi-Fi scan of the glasses before.
TEST_F(ViewModelTest, RefusalsOfTheLastGlassesLeaveWithThem)
{
    create();
    connectGlasses(DeviceModel::g1);
    const BluetoothSdkError refused("unsupported_device", "This command requires Vorlen Live glasses.", std::nullopt);
    sdk->photoScript.error = refused;
    vm->captureAndUpload();
    loop.poll();
    ASSERT_TRUE(vm->photoPreviewDetails.get());
    EXPECT_EQ(vm->photoPreviewDetails.get()->state, "error");
    sdk->wifiScanScript.error = refused;
    vm->requestWifiScan();
    loop.poll();
    ASSERT_TRUE(vm->wifiStatusFailed.get());

    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    loop.poll();
    connectGlasses(DeviceModel::vorlenLive);
    EXPECT_FALSE(vm->wifiStatus.get()) << *vm->wifiStatus.get();
    EXPECT_FALSE(vm->wifiStatusFailed.get());
    EXPECT_FALSE(vm->photoPreviewDetails.get()) << vm->photoPreviewDetails.get()->state;
}

// The kit's Bluetooth trace lines are BLE events on the Console; its other log lines stay LIVE.
TEST_F(ViewModelTest, TheKitsBluetoothTraceLinesAreBleEvents)
{
    create();
    const std::string trace = "BLE_TRACE direction=phone_to_app layer=sdk_event_dispatch type=save_setting";
    vm->didLog(trace);
    vm->didLog("LIVE: \U0001F4F6 RSSI: -52 dBm");
    vm->didLog("G1: BLE_TRACE is not at the start");
    EXPECT_TRUE(logged("BLE", trace));
    EXPECT_TRUE(logged("LIVE", "LIVE: \U0001F4F6 RSSI: -52 dBm"));
    EXPECT_TRUE(logged("LIVE", "G1: BLE_TRACE is not at the start"));
}

TEST_F(ViewModelTest, NotConnectedUpdateKeepsTheReportedConnectionState)
{
    create();
    connectGlasses();
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::connecting}));
    ASSERT_TRUE(vm->glassesValues.get());
    EXPECT_EQ(vm->glassesValues.get()->connection(), GlassesConnectionState::connecting);
    EXPECT_EQ(vm->streamStatus.get(), "Disconnected");
    EXPECT_TRUE(logged("STORE", "connection: CONNECTING, ready: false"));
    vm->disconnect();
    EXPECT_EQ(vm->glassesValues.get()->connection(), GlassesConnectionState::connecting);
}

TEST_F(ViewModelTest, OtaPercentIsMonotonicPerSessionAndClamped)
{
    create();
    connectGlasses();
    struct Step {
        OtaStatusEvent event;
        std::optional<std::int64_t> shown;
    } steps[] = {{report("in_progress", 40), 40},         {report("in_progress", 30), 40},
                 {report("step_complete", 35), 40},       {report("complete", 12), 100},
                 {report("failed", 60, "s2"), 60},        {report("failed", 20, "s2"), 20},
                 {report("in_progress", 150, "s3"), 100}, {report("in_progress", -5, "s4"), 0},
                 {report("in_progress", 7, ""), 7},       {report("idle", 50), std::nullopt}};
    for (const auto& step : steps) {
        vm->didReceive(BluetoothEvent(step.event));
        EXPECT_EQ(vm->otaDisplayPercent.get(), step.shown) << step.event.status() << " " << step.event.overallPercent();
    }
    EXPECT_TRUE(logged("LIVE", "OTA in_progress 150%"));
    EXPECT_EQ(vm->otaStatusMessage.get(), "No active OTA");
    EXPECT_TRUE(logged("LIVE", "OTA idle"));
}

TEST_F(ViewModelTest, NoUpdateCardHidesAfterTenSeconds)
{
    create();
    connectGlasses(); // the automatic check finds no update and shows no card
    EXPECT_EQ(sdk->otaCheckScript.calls, 1);
    EXPECT_FALSE(vm->otaNoUpdateVisible.get());
    vm->checkForOtaUpdate();
    loop.poll();
    EXPECT_EQ(sdk->otaCheckScript.calls, 2);
    EXPECT_TRUE(vm->otaNoUpdateVisible.get());
    EXPECT_EQ(vm->otaStatusMessage.get(), "Glasses firmware is up to date");
    loop.advance(std::chrono::milliseconds(9990));
    EXPECT_TRUE(vm->otaNoUpdateVisible.get());
    loop.advance(std::chrono::milliseconds(10));
    EXPECT_FALSE(vm->otaNoUpdateVisible.get());
}

// Glasses whose check cannot run (no manifest in this build, say) report status every few seconds: the failure shows
// once, on the firmware card, and only the Check OTA button asks again.
TEST_F(ViewModelTest, AnOtaCheckThatCannotRunSaysSoOnceOnItsCard)
{
    create();
    sdk->otaCheckScript.error = BluetoothSdkError("ota_manifest_unconfigured", "No OTA manifest.", std::nullopt);
    connectGlasses();
    EXPECT_EQ(sdk->otaCheckScript.calls, 1);
    EXPECT_EQ(vm->otaStatusMessage.get(), "OTA check failed: No OTA manifest.");
    for (int report = 0; report < 3; ++report)
        connectGlasses();
    EXPECT_EQ(sdk->otaCheckScript.calls, 1);
    EXPECT_EQ(eventCount(vm->events.get(), "TX", "Auto-check OTA failed: No OTA manifest."), 1u);

    vm->checkForOtaUpdate();
    loop.poll();
    EXPECT_EQ(sdk->otaCheckScript.calls, 2);
    EXPECT_EQ(vm->otaStatusMessage.get(), "OTA check failed: No OTA manifest.");
    // Other glasses are checked again.
    vm->disconnect();
    loop.poll();
    EXPECT_EQ(vm->otaStatusMessage.get(), std::nullopt);
    connectGlasses(DeviceModel::g2);
    EXPECT_EQ(sdk->otaCheckScript.calls, 3);
}

// A check that fails after one that found an update: the card tells of the failure, not of the update found
// before, and Start OTA is not offered on the strength of the older answer.
TEST_F(ViewModelTest, AFailedCheckReplacesTheUpdateAnEarlierCheckFound)
{
    create();
    sdk->otaCheckScript.value = true;
    connectGlasses();
    ASSERT_TRUE(vm->otaUpdateAvailable.get());

    sdk->otaCheckScript.error = BluetoothSdkError("network_error", "Could not reach the OTA host.", std::nullopt);
    vm->checkForOtaUpdate();
    loop.poll();
    EXPECT_EQ(sdk->otaCheckScript.calls, 2);
    EXPECT_FALSE(vm->otaUpdateAvailable.get());
    EXPECT_EQ(vm->otaCheckFailure.get(), std::optional<std::string>("Could not reach the OTA host."));
    EXPECT_EQ(vm->otaStatusMessage.get(), "OTA check failed: Could not reach the OTA host.");
}

TEST_F(ViewModelTest, OtaStartTwiceCallsTheKitOnceAndStaleResultsAreDropped)
{
    create();
    connectGlasses();
    sdk->otaStartScript.silent = true;
    vm->startOtaUpdate();
    vm->startOtaUpdate();
    loop.poll();
    EXPECT_EQ(sdk->otaStartScript.calls, 1);
    EXPECT_TRUE(logged("TX", "OTA start skipped; a start is already in flight"));
    vm->checkForOtaUpdate();
    loop.poll();
    EXPECT_TRUE(logged("TX", "OTA check skipped while update is in progress"));
    sdk->otaStartScript.releaseOldest();
    loop.poll();
    EXPECT_TRUE(logged("LIVE", "OTA start acknowledged"));

    vm->didReceive(BluetoothEvent(report("failed", 10)));
    sdk->otaCheckScript.silent = true;
    vm->checkForOtaUpdate();
    loop.poll();
    vm->disconnect();
    loop.poll();
    connectGlasses();
    sdk->otaCheckScript.releaseOldest();
    loop.poll();
    EXPECT_TRUE(logged("LIVE", "OTA check result ignored after connection changed"));
}

TEST_F(ViewModelTest, RecordingWritesTheExactWavAndLabels)
{
    create();
    connectGlasses();
    vm->toggleMic();
    ASSERT_EQ(sdk->micStates.size(), 1u);
    EXPECT_EQ(sdk->micStates[0], (testing::MicStateCall{true, true, false, false}));
    std::vector<std::uint8_t> pcm(32001);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::uint8_t>(i * 7);
    vm->didReceiveMicPcm(MicPcmEvent(MessageDictionary{{"pcm", MessageDictionary::binary(pcm)}}));
    vm->didReceiveMicLc3(MicLc3Event(MessageDictionary{{"lc3", MessageDictionary::binary({1, 2, 3})}}));
    EXPECT_EQ(vm->pcmFrames.get(), 1);
    EXPECT_EQ(vm->pcmBytes.get(), 32001);
    loop.advance(std::chrono::milliseconds(1300));
    EXPECT_EQ(vm->micElapsedSeconds.get(), 1);
    vm->toggleMic();
    EXPECT_EQ(sdk->micStates.back(), (testing::MicStateCall{false, true, false, false}));
    EXPECT_EQ(vm->lastMicDurationSeconds.get(), 1); // the audio's whole seconds, as a clock shows them
    EXPECT_EQ(vm->lastMicBytes.get(), 32001);
    EXPECT_TRUE(vm->hasMicRecording());
    EXPECT_TRUE(logged("LIVE", "saved microphone WAV 32001 bytes"));
    std::ifstream in(dir.path() / "tmp" / "vorlen-mic-last.wav", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, wavData(pcm));

    // Without a Bluetooth output (no route in this test) playback fails and says why.
    vm->playMicRecording();
    EXPECT_EQ(vm->lastAction.get(), "Failed: Play mic recording - No audio output is available.");
    EXPECT_FALSE(vm->micPlaying.get());
}

// A recording the glasses' going cuts (the link dropped, a Disconnect, an Unpair) is kept as a tapped stop keeps it,
// and the card says why it ended, an Unpair as the user's own; one cut before any audio came says so.
TEST_F(ViewModelTest, ARecordingCutByTheLinkKeepsWhatItRecorded)
{
    const std::string disconnected = "because the glasses disconnected";
    const std::vector<std::tuple<std::string, std::function<void()>, std::string>> goings = {
        {"link lost",
         [&] {
             vm->didUpdateGlasses(
                 GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
         },
         disconnected},
        {"disconnect", [&] { vm->disconnect(); }, disconnected},
        {"unpair", [&] { vm->unpair(); }, "because the glasses were unpaired"},
    };
    create();
    const std::vector<std::uint8_t> pcm(32000, 0x11);
    for (const auto& [name, go, because] : goings)
        for (const bool audio : {true, false}) {
            SCOPED_TRACE(name + (audio ? ", with audio" : ", before any audio"));
            connectGlasses();
            vm->toggleMic();
            if (audio)
                vm->didReceiveMicPcm(MicPcmEvent(MessageDictionary{{"pcm", MessageDictionary::binary(pcm)}}));
            go();
            loop.poll();
            EXPECT_FALSE(vm->micRecording.get());
            EXPECT_EQ(sdk->micStates.back(), (testing::MicStateCall{false, true, false, false}));
            EXPECT_TRUE(logged("LIVE", "microphone recording ended " + because));
            EXPECT_EQ(vm->hasMicRecording(), audio);
            if (audio) {
                // 32000 bytes of 16 kHz 16-bit mono: one second.
                EXPECT_EQ(vm->lastMicBytes.get(), 32000);
                EXPECT_EQ(vm->lastMicDurationSeconds.get(), 1);
                EXPECT_TRUE(logged("LIVE", "saved microphone WAV 32000 bytes"));
                std::ifstream in(dir.path() / "tmp" / "vorlen-mic-last.wav", std::ios::binary);
                std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                EXPECT_EQ(bytes, wavData(pcm));
                EXPECT_EQ(vm->micPlaybackHint.get(), "The recording ended " + because + "; what it recorded is kept.");
            } else {
                EXPECT_EQ(vm->micPlaybackHint.get(), "The recording ended " + because + ", before any audio came.");
            }
            // Glasses back: the word that they disconnected goes; the last recording's line still says what was kept.
            vm->didUpdateGlasses(
                GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::connecting}));
            loop.poll();
            EXPECT_TRUE(vm->micPlaybackHint.get().has_value()) << "gone before the glasses were back";
            connectGlasses();
            EXPECT_EQ(vm->micPlaybackHint.get(), std::nullopt);
            EXPECT_EQ(vm->lastMicBytes.get(), audio ? 32000 : 0);
            EXPECT_EQ(vm->hasMicRecording(), audio);
            vm->didUpdateGlasses(
                GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
            loop.poll();
        }
}

// Only the word of a disconnection goes when the glasses are back; what the user is still to do stays.
TEST_F(ViewModelTest, AHintOtherThanTheCutStaysAcrossAReconnection)
{
    create();
    connectGlasses();
    vm->openBluetoothSettings();
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    loop.poll();
    connectGlasses();
    // Nothing recorded yet: Play cannot be pressed, so the hint does not ask for it.
    EXPECT_EQ(vm->micPlaybackHint.get(), "Select the glasses in the system's Bluetooth settings, then return here.");
}

// The length of a recording is the audio's (16 kHz 16-bit mono: 32000 bytes a second), in whole seconds gone as a
// clock reads it, however long the recording ran.
TEST_F(ViewModelTest, ARecordingsLengthIsItsAudiosWholeSeconds)
{
    struct Case {
        std::size_t bytes;
        std::chrono::milliseconds ran;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {8320, std::chrono::milliseconds(260), 0},    // 0.26 s
        {31999, std::chrono::milliseconds(1000), 0},  // a sample short of a second
        {32000, std::chrono::milliseconds(1000), 1},  // one second
        {133120, std::chrono::milliseconds(4200), 4}, // 4.16 s, "130 KB PCM"
        {64000, std::chrono::milliseconds(5900), 2},  // the glasses sent less than the time the recording ran
    };
    create();
    connectGlasses();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
        vm->toggleMic();
        vm->didReceiveMicPcm(
            MicPcmEvent(MessageDictionary{{"pcm", MessageDictionary::binary(std::vector<std::uint8_t>(c.bytes, 1))}}));
        loop.advance(c.ran);
        vm->toggleMic();
        EXPECT_EQ(vm->lastMicDurationSeconds.get(), c.seconds);
        EXPECT_EQ(vm->lastMicBytes.get(), static_cast<std::int64_t>(c.bytes));
    }
}

// "Bluetooth settings" opens what the opener can; where it opens nothing the card says so and what to do instead.
// Play is named only when it can be pressed: a recording is kept and an output plays it. The Console says what the
// card says, once the outcome is known, and the card's word is a failure only where nothing opened and no output is in
// place.
TEST_F(ViewModelTest, BluetoothSettingsSayWhatOpenedAndWhatToDo)
{
    const std::string none = "This computer has no Bluetooth settings page the app can open. ";
    const std::string pair = "Pair the glasses in the system's Bluetooth settings and select them as the audio output";
    const std::string select = "Select the glasses in the system's Bluetooth settings, then return here";
    const std::string openLine = "Open the system's Bluetooth settings and select the glasses as the audio output.";
    const std::string noneLine = "nothing on this computer opened the Bluetooth settings";
    const std::vector<AudioOutput> routed = {{"Speaker"}, {"Vorlen G2", BluetoothOutputKind::a2dp}};
    struct Case {
        const char* name;
        bool opensUrl;
        bool appPages;
        bool audio;
        bool recorded;
        std::vector<AudioOutput> outputs;
        std::string hint;
        int appSettings;
        std::string console;
        bool failure;
        bool playing = false;
    };
    const Case cases[] = {
        {"settings open", true, true, true, true, {}, select + " and press Play.", 0, openLine, false},
        // While the recording plays the button beside the words is Stop.
        {"settings open while playing", true, true, true, true, routed, select + ".", 0, openLine, false, true},
        {"nothing opens while playing", false, false, true, true, routed,
         none + "The audio output is already Vorlen G2.", 0, noneLine + ". The audio output is already Vorlen G2.",
         false, true},
        {"app settings instead", false, true, true, true, {}, select + " and press Play.", 1, openLine, false},
        {"nothing to play yet", true, true, true, false, {}, select + ".", 0, openLine, false},
        {"nothing opens, no output",
         false,
         false,
         true,
         true,
         {{"Speaker"}},
         none + pair + ", then press Play.",
         0,
         noneLine + ". " + pair + ".",
         true},
        {"nothing opens, glasses routed", false, false, true, true, routed,
         none + "The audio output is already Vorlen G2: press Play.", 0,
         noneLine + ". The audio output is already Vorlen G2.", false},
        {"nothing opens, glasses routed, nothing to play", false, false, true, false, routed,
         none + "The audio output is already Vorlen G2.", 0, noneLine + ". The audio output is already Vorlen G2.",
         false},
        // The card's own line already says there is no audio output.
        {"nothing opens, no audio server",
         false,
         false,
         false,
         true,
         {},
         "This computer has no Bluetooth settings page the app can open.",
         0,
         noneLine,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        withAudio = c.audio;
        opener = std::make_shared<FakeOpener>();
        opener->opens = c.opensUrl;
        opener->appPages = c.appPages;
        route = std::make_shared<FakeRoute>();
        route->outputs = c.outputs;
        create();
        connectGlasses();
        if (c.recorded) {
            vm->toggleMic();
            vm->didReceiveMicPcm(MicPcmEvent(MessageDictionary{{"pcm", MessageDictionary::binary({1, 2, 3, 4})}}));
            vm->toggleMic();
        }
        if (c.playing) {
            vm->playMicRecording();
            ASSERT_TRUE(vm->micPlaying.get()) << vm->lastAction.get();
        }
        route->steps.clear();
        const auto asked = eventCount(vm->events.get(), "LIVE", openLine);
        vm->openBluetoothSettings();
        EXPECT_EQ(vm->micPlaybackHint.get(), c.hint);
        EXPECT_EQ(vm->micPlaybackHintIsFailure(), c.failure);
        // The newest line first; the user is asked to select the glasses only where a settings page opened.
        EXPECT_EQ(eventCount(vm->events.get(), "LIVE", openLine), asked + (c.console == openLine ? 1 : 0));
        EXPECT_EQ(vm->events.get()[0].tag, "LIVE");
        EXPECT_EQ(vm->events.get()[0].text, c.console);
        EXPECT_EQ(opener->opened, std::vector<std::string>{"App-Prefs:root=Bluetooth"});
        EXPECT_EQ(opener->appSettings, c.appSettings);
        EXPECT_TRUE(route->steps.empty()) << "the session was touched";
        // What fails next is one: a Play refused after an opened page is red, whatever the page's word was.
        if (c.recorded && c.audio && c.outputs.size() < 2) {
            vm->playMicRecording();
            EXPECT_TRUE(vm->micPlaybackHintIsFailure()) << vm->micPlaybackHint.get().value_or("");
        }
        vm->close();
        loop.poll();
    }
}

TEST_F(ViewModelTest, PlaybackNeedsABluetoothOutputAndEndsCleanly)
{
    withAudio = true;
    create();
    connectGlasses();
    vm->toggleMic();
    vm->didReceiveMicPcm(MicPcmEvent(MessageDictionary{{"pcm", MessageDictionary::binary({1, 2, 3, 4})}}));
    vm->toggleMic();

    route->outputs = {{"Speaker", BluetoothOutputKind::none}};
    vm->playMicRecording();
    EXPECT_EQ(vm->lastAction.get(), "Failed: Play mic recording - Pair the glasses in the system's Bluetooth "
                                    "settings and select them as the audio output before playback.");
    EXPECT_EQ(route->steps.back(), "deactivate");
    EXPECT_FALSE(vm->micPlaying.get());

    route->outputs = {{"Speaker", BluetoothOutputKind::none}, {"Vorlen Live HFP", BluetoothOutputKind::handsFree}};
    vm->playMicRecording();
    EXPECT_TRUE(vm->micPlaying.get());
    EXPECT_TRUE(logged("LIVE", "playing through Vorlen Live HFP"));
    EXPECT_EQ(sdk->ownAudio, std::vector<bool>{true});
    players->callbacks.finished(true);
    loop.poll();
    EXPECT_FALSE(vm->micPlaying.get());
    EXPECT_EQ(sdk->ownAudio, (std::vector<bool>{true, false}));

    players->playResult = false;
    vm->playMicRecording();
    EXPECT_EQ(vm->lastAction.get(), "Failed: Play mic recording - Could not start mic playback.");
    EXPECT_EQ(vm->micPlaybackHint.get(), "Could not start mic playback.");
    EXPECT_FALSE(vm->micPlaying.get());
}

// A player's end comes later, from its own thread: one that comes once a newer Play plays (after a second Play, or
// after a Play cut by the glasses going) leaves the newer playback playing, which its own end then stops.
TEST_F(ViewModelTest, AnEarlierPlayersLateEndLeavesTheNewerPlaybackPlaying)
{
    const std::vector<std::pair<std::string, std::function<void()>>> earlierEnds = {
        {"Play again", [&] { vm->playMicRecording(); }},
        {"glasses gone and back",
         [&] {
             vm->disconnect();
             loop.poll();
             connectGlasses();
         }},
    };
    const std::vector<std::pair<std::string, std::function<void(const WavPlayerCallbacks&)>>> lateReports = {
        {"finished", [](const WavPlayerCallbacks& c) { c.finished(true); }},
        {"decode error", [](const WavPlayerCallbacks& c) { c.decodeError("broken block"); }},
    };
    ASSERT_NO_FATAL_FAILURE(recordWithTheGlassesAsOutput());
    for (const auto& [endName, end] : earlierEnds)
        for (const auto& [reportName, report] : lateReports) {
            SCOPED_TRACE(endName + ", then the earlier player's " + reportName);
            vm->playMicRecording();
            ASSERT_TRUE(vm->micPlaying.get());
            const auto earlier = players->made.back();
            end();
            if (!vm->micPlaying.get())
                vm->playMicRecording();
            ASSERT_TRUE(vm->micPlaying.get()) << vm->lastAction.get();
            const int stops = players->stops;
            report(earlier);
            loop.poll();
            EXPECT_TRUE(vm->micPlaying.get());
            EXPECT_EQ(players->stops, stops) << "the newer player was stopped";
            EXPECT_EQ(sdk->ownAudio.back(), true);
            EXPECT_FALSE(logged("TX", "mic playback failed: broken block"));
            players->made.back().finished(true);
            loop.poll();
            EXPECT_FALSE(vm->micPlaying.get()) << "the newer player's own end did not stop it";
            EXPECT_EQ(sdk->ownAudio.back(), false);
        }
}

// Glasses that go during Play take their output with them: the card says why playback stopped and how it plays again,
// whether the user disconnected, unpaired or the link dropped; once they are back the word goes and Play plays.
TEST_F(ViewModelTest, PlaybackCutByTheGlassesGoingSaysSoAndPlaysAgainOnceTheyAreBack)
{
    const std::string how = "Pair the glasses in the system's Bluetooth settings and select them as the audio output, "
                            "then press Play.";
    const std::string disconnected = "because the glasses disconnected";
    const std::vector<std::tuple<std::string, std::function<void()>, std::string>> goings = {
        {"disconnect", [&] { vm->disconnect(); }, disconnected},
        // The kit reports the glasses gone while the unpair runs: the user's Unpair is said all the same.
        {"unpair",
         [&] {
             sdk->unpairScript.silent = true;
             vm->unpair();
             loop.poll();
             vm->didUpdateGlasses(
                 GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
             sdk->unpairScript.releaseOldest();
             sdk->unpairScript.silent = false;
         },
         "because the glasses were unpaired"},
        {"link lost",
         [&] {
             vm->didUpdateGlasses(
                 GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
         },
         disconnected},
    };
    ASSERT_NO_FATAL_FAILURE(recordWithTheGlassesAsOutput());
    for (const auto& [name, go, because] : goings) {
        SCOPED_TRACE(name);
        vm->playMicRecording();
        ASSERT_TRUE(vm->micPlaying.get());
        const int stops = players->stops;
        go();
        loop.poll();
        EXPECT_FALSE(vm->micPlaying.get());
        EXPECT_EQ(players->stops, stops + 1);
        // Unpaired glasses are no longer saved: there is nothing to connect until they are paired again.
        EXPECT_EQ(vm->micPlaybackHint.get(),
                  "Playback stopped " + because + ". " +
                      (name == "unpair" ? "Pair the glasses again on the Device tab, then press Play." : how));
        EXPECT_TRUE(logged("LIVE", "mic playback stopped " + because));
        EXPECT_EQ(sdk->ownAudio.back(), false);
        EXPECT_TRUE(vm->hasMicRecording());

        connectGlasses();
        EXPECT_EQ(vm->micPlaybackHint.get(), std::nullopt);
        vm->playMicRecording();
        EXPECT_TRUE(vm->micPlaying.get()) << vm->lastAction.get();
        vm->playMicRecording();
        EXPECT_FALSE(vm->micPlaying.get());
    }
    // A playback the glasses' going cut asked to connect them; an Unpair since leaves nothing to connect.
    vm->playMicRecording();
    ASSERT_TRUE(vm->micPlaying.get());
    vm->disconnect();
    loop.poll();
    vm->unpair();
    loop.poll();
    EXPECT_EQ(vm->micPlaybackHint.get(), "Playback stopped because the glasses disconnected. Pair the glasses again on "
                                         "the Device tab, then press Play.");
    connectGlasses();
    EXPECT_EQ(vm->micPlaybackHint.get(), std::nullopt);
    // Glasses that go while nothing plays leave no word of playback.
    vm->disconnect();
    loop.poll();
    EXPECT_EQ(vm->micPlaybackHint.get(), std::nullopt);
}

// A Play refused for want of the glasses' output is taken back once the glasses are back as that output; while the
// output is still not theirs it stays.
TEST_F(ViewModelTest, APlayRefusedWithTheGlassesAwayGoesOnceTheyAreTheOutputAgain)
{
    const std::string refused = "Pair the glasses in the system's Bluetooth settings and select them as the audio "
                                "output before playback.";
    struct Case {
        const char* name;
        std::vector<AudioOutput> outputsBack;
        std::optional<std::string> hintBack;
    };
    const Case cases[] = {
        {"glasses the output again", {{"Vorlen G1", BluetoothOutputKind::a2dp}}, std::nullopt},
        {"output still the speaker", {{"Speaker"}}, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        withAudio = true;
        route = std::make_shared<FakeRoute>();
        route->outputs = {{"Speaker"}};
        create();
        connectGlasses();
        // As the real kit: glasses that were connected stay saved while away.
        PhoneSdkRuntimeState phone = sdk->phoneState;
        phone.defaultDevice = Device(DeviceModel::g1, "G1_L", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt);
        vm->didUpdateSdkState(phone);
        vm->toggleMic();
        vm->didReceiveMicPcm(MicPcmEvent(MessageDictionary{{"pcm", MessageDictionary::binary({1, 2, 3, 4})}}));
        vm->toggleMic();
        vm->disconnect();
        loop.poll();
        vm->playMicRecording();
        ASSERT_EQ(vm->micPlaybackHint.get(), refused);
        route->outputs = c.outputsBack;
        connectGlasses();
        EXPECT_EQ(vm->micPlaybackHint.get(), c.hintBack);
        vm->close();
        loop.poll();
    }
}

// With the glasses unpaired there is nothing to connect: a Play refused then, and the Bluetooth settings' words, ask
// to pair them again; paired and the output again, the refusal goes.
TEST_F(ViewModelTest, APlayRefusedAfterAnUnpairAsksToPairTheGlassesAgain)
{
    withAudio = true;
    route = std::make_shared<FakeRoute>();
    route->outputs = {{"Speaker"}};
    create();
    connectGlasses();
    vm->toggleMic();
    vm->didReceiveMicPcm(MicPcmEvent(MessageDictionary{{"pcm", MessageDictionary::binary({1, 2, 3, 4})}}));
    vm->toggleMic();
    vm->unpair();
    loop.poll();
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    loop.poll();
    ASSERT_FALSE(vm->bluetoothValues.get() && vm->bluetoothValues.get()->defaultDevice) << "the unpair saved glasses";
    vm->playMicRecording();
    EXPECT_EQ(vm->micPlaybackHint.get(), "Pair the glasses again on the Device tab before playback.");
    opener->appPages = false; // nothing on this computer opens the settings
    vm->openBluetoothSettings();
    EXPECT_TRUE(vm->micPlaybackHint.get() &&
                vm->micPlaybackHint.get()->find("Pair the glasses again on the Device tab") != std::string::npos)
        << vm->micPlaybackHint.get().value_or("");
    route->outputs = {{"Vorlen G1", BluetoothOutputKind::a2dp}};
    connectGlasses();
    EXPECT_EQ(vm->micPlaybackHint.get(), std::nullopt);
    vm->close();
    loop.poll();
}

TEST_F(ViewModelTest, StopWithoutPcmAndDisconnectWhileRecording)
{
    create();
    connectGlasses();
    vm->toggleMic();
    vm->toggleMic();
    EXPECT_EQ(vm->micPlaybackHint.get(),
              "No speech audio captured. Keep the glasses connected, speak while recording, and try again.");
    EXPECT_FALSE(vm->hasMicRecording());
    vm->playMicRecording();
    EXPECT_EQ(vm->lastAction.get(), "Failed: Play mic recording - Record microphone audio before playback.");

    vm->toggleMic();
    sdk->micStates.clear();
    vm->disconnect();
    ASSERT_EQ(sdk->micStates.size(), 1u); // the kit's microphone goes off with the recording
    EXPECT_EQ(sdk->micStates[0], (testing::MicStateCall{false, true, false, false}));
    EXPECT_FALSE(vm->micRecording.get());
    EXPECT_EQ(vm->streamStatus.get(), "Disconnecting");
    loop.poll();
    EXPECT_EQ(sdk->calls.back(), "disconnect");
    EXPECT_EQ(vm->lastAction.get(), "Requested: Disconnect");
}

TEST_F(ViewModelTest, LedPatternsAndColours)
{
    create();
    connectGlasses();
    vm->selectLedColor("red");
    loop.poll();
    EXPECT_TRUE(sdk->ledRequests.empty());
    EXPECT_EQ(vm->lastAction.get(), "Requested: RGB LED color RED");
    vm->selectLedColor("blue");
    vm->selectLedMode("Pulse");
    loop.poll();
    ASSERT_EQ(sdk->ledRequests.size(), 1u);
    const auto& r = sdk->ledRequests[0];
    EXPECT_EQ(r.action, RgbLedAction::on);
    EXPECT_EQ(r.color, RgbLedColor::blue);
    EXPECT_EQ(std::tie(r.onDurationMs, r.offDurationMs, r.count), std::make_tuple(900, 900, 6));
    EXPECT_EQ(r.packageName, "com.vorlen.bluetoothsdk.example.ios");
    EXPECT_EQ(r.requestId.rfind("rgb-", 0), 0u);
    vm->selectLedMode("Off");
    loop.poll();
    ASSERT_EQ(sdk->ledRequests.size(), 2u);
    EXPECT_EQ(sdk->ledRequests[1].action, RgbLedAction::off);
    EXPECT_FALSE(sdk->ledRequests[1].color);
    vm->selectLedColor("Red");
    loop.poll();
    EXPECT_EQ(vm->lastAction.get(), "Failed: RGB LED color RED - Unsupported RGB LED color: Red");
    EXPECT_EQ(vm->ledColor.get(), "blue");
}

TEST_F(ViewModelTest, TwoLedRequestsInOneTurnCarryTheirOwnIdentifiers)
{
    create();
    connectGlasses();
    vm->selectLedMode("Pulse");
    vm->selectLedMode("Blink");
    loop.poll();
    ASSERT_EQ(sdk->ledRequests.size(), 2u);
    const auto stamp = "rgb-" + std::to_string(Clock::wallMillis());
    EXPECT_EQ(sdk->ledRequests[0].requestId.rfind(stamp, 0), 0u);
    EXPECT_EQ(sdk->ledRequests[1].requestId.rfind(stamp, 0), 0u);
    EXPECT_NE(sdk->ledRequests[0].requestId, sdk->ledRequests[1].requestId);
}

// ---- What the LED card shows: the pattern the glasses confirmed, until its time is over.

using namespace std::chrono_literals;

// Glasses without an LED refuse at once (G1, NIMO) or never answer, so the kit times out (G2, AR99): the card keeps
// showing what the glasses run.
TEST_F(ViewModelTest, ARefusedOrUnansweredLedPatternIsNotShownAsLit)
{
    const struct {
        const char* name;
        BluetoothSdkError error;
    } cases[] = {
        {"refused", BluetoothSdkError("device_not_supported", "device_not_supported", std::nullopt)},
        {"timed out", BluetoothSdkError("request_timeout",
                                        "RGB LED command rgb-1 timed out waiting for glasses "
                                        "response.",
                                        std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sdk->otaQueryScript.calls = 0;
        create();
        connectGlasses();
        sdk->ledScript.error = c.error;
        vm->selectLedMode("Solid");
        loop.poll();
        EXPECT_EQ(vm->lastAction.get(), "Failed: RGB LED Solid - " + c.error.message());
        EXPECT_EQ(vm->ledLitMode.get(), "Off");
    }
}

// The glasses light a pattern for its on and off times, `count` times, and then go dark by themselves: Solid for
// 30 s, Pulse six times 0.9 s with 0.9 s between (9.9 s), Blink twelve times 0.25 s with 0.25 s between (5.75 s).
TEST_F(ViewModelTest, AnAcknowledgedPatternShowsLitUntilItsTimeIsOver)
{
    const struct {
        const char* mode;
        std::chrono::milliseconds lit;
    } cases[] = {{"Solid", 30000ms}, {"Pulse", 9900ms}, {"Blink", 5750ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        create();
        connectGlasses();
        vm->selectLedColor("blue");
        vm->selectLedMode(c.mode);
        loop.poll();
        const auto started = Clock::now();
        EXPECT_EQ(vm->ledLitMode.get(), c.mode);
        EXPECT_EQ(vm->ledLitColor.get(), "blue");
        loop.advance(c.lit - 10ms);
        EXPECT_EQ(vm->ledLitMode.get(), c.mode);
        loop.advance(10ms);
        EXPECT_EQ(vm->ledLitMode.get(), "Off") << "after " << (Clock::now() - started).count();
        EXPECT_EQ(vm->ledMode.get(), "Off");
        // The pattern is over, so a colour chosen now only waits for the next pattern.
        const auto sent = sdk->ledRequests.size();
        vm->selectLedColor("red");
        loop.poll();
        EXPECT_EQ(sdk->ledRequests.size(), sent);
    }
}

// A newer pattern restarts the clock; turning the LED off ends it at once; a colour the glasses refuse leaves the
// lit colour as it was; an older request answering after a newer one was sent does not speak for the LED.
TEST_F(ViewModelTest, TheNewestAcknowledgedRequestTellsWhatTheLedRuns)
{
    create();
    connectGlasses();
    vm->selectLedMode("Solid");
    loop.poll();
    loop.advance(25s);
    vm->selectLedMode("Blink");
    loop.poll();
    loop.advance(5500ms); // past the Solid's end, within the Blink's 5.75 s
    EXPECT_EQ(vm->ledLitMode.get(), "Blink");
    loop.advance(250ms);
    EXPECT_EQ(vm->ledLitMode.get(), "Off");
    vm->selectLedMode("Solid");
    loop.poll();
    sdk->ledScript.error = BluetoothSdkError("request_timeout", "timed out", std::nullopt);
    vm->selectLedColor("orange");
    loop.poll();
    EXPECT_EQ(vm->ledLitColor.get(), "green");
    EXPECT_EQ(vm->ledColor.get(), "orange") << "the chip keeps the choice";
    sdk->ledScript.error.reset();
    vm->selectLedMode("Off");
    loop.poll();
    EXPECT_EQ(vm->ledLitMode.get(), "Off");

    sdk->ledScript.silent = true;
    vm->selectLedMode("Pulse");
    vm->selectLedMode("Off");
    loop.poll();
    sdk->ledScript.releaseNewest(); // Off answers first
    loop.poll();
    sdk->ledScript.releaseOldest(); // then the Pulse sent before it
    loop.poll();
    EXPECT_EQ(vm->ledLitMode.get(), "Off");
}

// Glasses that go away take their LED with them: the card shows off, also after they come back, and an answer to a
// pattern asked for before the disconnection does not light it on the next connection.
TEST_F(ViewModelTest, ADisconnectionEndsWhatTheLedCardShowsLit)
{
    const std::function<void(BluetoothViewModel&)> leave[] = {
        [](BluetoothViewModel& vm) { vm.disconnect(); },
        [](BluetoothViewModel& vm) {
            vm.didUpdateGlasses(
                GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        },
    };
    for (const auto& goAway : leave) {
        create();
        connectGlasses(DeviceModel::vorlenLive);
        vm->selectLedMode("Solid");
        loop.poll();
        ASSERT_EQ(vm->ledLitMode.get(), "Solid");
        goAway(*vm);
        loop.poll();
        EXPECT_EQ(vm->ledLitMode.get(), "Off");
        connectGlasses(DeviceModel::vorlenLive);
        EXPECT_EQ(vm->ledLitMode.get(), "Off");

        sdk->ledScript.silent = true;
        vm->selectLedMode("Blink");
        loop.poll();
        goAway(*vm);
        loop.poll();
        connectGlasses(DeviceModel::vorlenLive);
        sdk->ledScript.releaseOldest(); // the Blink's answer, after the glasses came back
        loop.poll();
        EXPECT_EQ(vm->ledLitMode.get(), "Off");
        sdk->ledScript.silent = false;
    }
}

TEST_F(ViewModelTest, WifiHotspotAndDebuggingThroughTheKit)
{
    create();
    connectGlasses();
    sdk->wifiScanScript.value = std::vector<WifiScanResult>{WifiScanResult{"Home", true, -40, std::nullopt}};
    vm->requestWifiScan();
    loop.poll();
    EXPECT_TRUE(logged("LIVE", "Wi-Fi scan returned 1 network"));

    vm->sendWifiCredentials("Open", "typed", false);
    loop.poll();
    ASSERT_EQ(sdk->credentials.size(), 1u);
    EXPECT_EQ(sdk->credentials[0].second, "");
    vm->sendWifiCredentials("Locked", "", true);
    loop.poll();
    EXPECT_TRUE(logged("TX", "Connect Wi-Fi Locked failed: Enter the Wi-Fi password before connecting to Locked."));
    EXPECT_EQ(sdk->credentials.size(), 1u);

    vm->forgetCurrentWifiNetwork();
    loop.poll();
    EXPECT_EQ(sdk->forgotten, std::vector<std::string>{"Home"});

    // The glasses report their hotspot on while the flag still says off: the toggle asks to switch it off.
    vm->didReceive(BluetoothEvent::raw(
        "hotspot_status_change",
        MessageDictionary{{"state", "enabled"}, {"ssid", "G"}, {"password", "pw123456"}, {"localIp", "192.168.43.1"}}));
    EXPECT_TRUE(vm->hotspotEnabled.get());
    EXPECT_TRUE(logged("STORE", "hotspot localIp: 192.168.43.1, ssid: G, state: enabled"));
    vm->hotspotEnabled = false;
    vm->toggleHotspot();
    loop.poll();
    EXPECT_EQ(sdk->hotspotRequests, std::vector<bool>{false});

    vm->setWifiAdbState(true);
    loop.poll();
    EXPECT_EQ(vm->lastAction.get(), "Failed: Enable Wi-Fi ADB - " + std::string(WifiAdbUnavailableError().what()));
    EXPECT_FALSE(vm->wifiAdbEnabled.get());
}

// With Bluetooth out of use the kit's refusal becomes the backend's reason, which says what to do; a refusal that a
// retry can mend, or one about something else, passes unchanged.
TEST_F(ViewModelTest, BluetoothThatCannotBeUsedSaysWhyWhereverItStopsAnAction)
{
    const std::string noDaemon = "The BlueZ daemon is not running. Start it with: sudo systemctl start bluetooth";
    sdk->unavailableReason = BluetoothUnavailableReason::noDaemon;
    create();
    EXPECT_EQ(vm->bluetoothUnavailableText.get(), noDaemon) << "known from the start";

    const BluetoothSdkError unsupported("bluetooth_unsupported", "This phone does not support Bluetooth.",
                                        std::nullopt);
    sdk->scanError = unsupported;
    vm->startScan();
    EXPECT_EQ(vm->lastAction.get(), "Failed: Scan Vorlen Live - " + noDaemon);
    EXPECT_FALSE(vm->scanHint.get()) << "the hint under \"Glasses may be in use\" is not Bluetooth's reason";
    EXPECT_EQ(vm->bluetoothUnavailableText.get(), noDaemon) << "the Bluetooth notice says why";

    sdk->connectError = unsupported;
    vm->connect();
    EXPECT_EQ(vm->lastAction.get(), "Failed: Connect - " + noDaemon);

    // The adapter comes up: the notice goes with the next report of the kit.
    sdk->unavailableReason = BluetoothUnavailableReason::none;
    vm->didUpdateSdkState(sdk->phoneState);
    EXPECT_FALSE(vm->bluetoothUnavailableText.get());
    sdk->scanError = BluetoothSdkError("bluetooth_not_ready", "Bluetooth is not ready yet. Try again.", std::nullopt);
    vm->startScan();
    EXPECT_EQ(vm->lastAction.get(), "Failed: Scan Vorlen Live - Bluetooth is not ready yet. Try again.");

    sdk->unavailableReason = BluetoothUnavailableReason::poweredOff;
    sdk->connectError = BluetoothSdkError("no_default_device", "Set a default glasses device first.", std::nullopt);
    vm->connect();
    EXPECT_EQ(vm->lastAction.get(), "Failed: Connect - Set a default glasses device first.");
}

// The Wi-Fi card's status line follows a scan or join while it runs and names why it failed.
TEST_F(ViewModelTest, WifiScanAndJoinShowProgressThenTheirOutcome)
{
    create();
    connectGlasses();
    const BluetoothSdkError silence("request_timeout", "Wi-Fi scan timed out", std::nullopt);
    const BluetoothSdkError refusal("wifi_connect_failed", "wrong password", std::nullopt);
    struct Case {
        std::function<void()> start;
        std::function<void(const std::optional<BluetoothSdkError>&)> script;
        std::string progress;
        std::string failed;
    };
    const std::vector<Case> cases{{[&] { vm->requestWifiScan(); },
                                   [&](const std::optional<BluetoothSdkError>& e) {
                                       sdk->wifiScanScript.silent = true;
                                       sdk->wifiScanScript.error = e;
                                   },
                                   "Scanning for networks...", "Scan failed: " + silence.message()},
                                  {[&] { vm->sendWifiCredentials("Cafe", "pw", true); },
                                   [&](const std::optional<BluetoothSdkError>& e) {
                                       sdk->credentialsScript.silent = true;
                                       sdk->credentialsScript.error = e;
                                   },
                                   "Joining Cafe...", "Could not join Cafe: " + refusal.message()}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].progress);
        const auto& error = i == 0 ? silence : refusal;
        for (bool fails : {true, false}) {
            cases[i].script(fails ? std::optional(error) : std::nullopt);
            cases[i].start();
            loop.poll();
            EXPECT_EQ(vm->wifiStatus.get(), cases[i].progress);
            sdk->wifiScanScript.releaseOldest();
            sdk->credentialsScript.releaseOldest();
            loop.poll();
            EXPECT_EQ(vm->wifiStatus.get(), fails ? std::optional(cases[i].failed) : std::nullopt);
        }
    }
}

// A password the network refused reaches the kit as the glasses' code "auth_failed" in the message ("Glasses failed
// to join "Home": auth_failed"); the Wi-Fi card says it in words, and the Console keeps the kit's message.
TEST_F(ViewModelTest, ARefusedPasswordIsSaidInWordsOnTheWifiCard)
{
    create();
    connectGlasses();
    const BluetoothSdkError refused("auth_failed", "Glasses failed to join \"Home\": auth_failed", std::nullopt);
    sdk->credentialsScript.error = refused;
    vm->sendWifiCredentials("Home", "wrong-password", true);
    loop.poll();
    const auto line = vm->wifiStatus.get().value_or("");
    EXPECT_EQ(line, "Could not join Home: the network refused the password. Check it and join again.");
    EXPECT_EQ(line.find("auth_failed"), std::string::npos) << line;
    EXPECT_TRUE(vm->wifiStatusFailed.get());
    EXPECT_TRUE(logged("TX", "Connect Wi-Fi Home failed: " + refused.message()));
}

// The System tab scans each time it shows: a join's or forget's outcome stays on the Wi-Fi card past those scans,
// until the user joins or forgets again or the glasses go.
TEST_F(ViewModelTest, AJoinOrForgetOutcomeOutlastsTheTabsScansUntilTheUserActsAgain)
{
    create();
    struct Case {
        const char* what;
        std::function<void()> act;
        std::string line;
        bool failed;
    };
    const Case cases[] = {
        {"refused join",
         [&] {
             sdk->credentialsScript.error =
                 BluetoothSdkError("auth_failed", "Glasses failed to join \"Cafe\": auth_failed", std::nullopt);
             vm->sendWifiCredentials("Cafe", "wrong-password", true);
         },
         "Could not join Cafe: the network refused the password. Check it and join again.", true},
        {"refused forget",
         [&] {
             sdk->forgetScript.value = MessageDictionary{{"outcome", "not_found"}};
             vm->forgetCurrentWifiNetwork();
         },
         "Could not forget Home: The glasses have no saved network Home.", true},
        {"confirmed forget",
         [&] {
             sdk->forgetScript.value = MessageDictionary{{"outcome", "confirmed"}};
             vm->forgetCurrentWifiNetwork();
         },
         "Forgot Home", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        connectGlasses(DeviceModel::vorlenLive);
        c.act();
        loop.poll();
        ASSERT_EQ(vm->wifiStatus.get(), c.line);
        for (int scan = 0; scan < 2; ++scan) {
            vm->requestWifiScan();
            loop.poll();
            EXPECT_EQ(vm->wifiStatus.get(), c.line);
            EXPECT_EQ(vm->wifiStatusFailed.get(), c.failed);
        }
        // A new join takes the line; its success leaves none, and the next scan runs as usual.
        sdk->credentialsScript.error = std::nullopt;
        vm->sendWifiCredentials("Office", "pw", true);
        loop.poll();
        EXPECT_EQ(vm->wifiStatus.get(), std::nullopt);
        sdk->wifiScanScript.silent = true;
        vm->requestWifiScan();
        loop.poll();
        EXPECT_EQ(vm->wifiStatus.get(), "Scanning for networks...");
        sdk->wifiScanScript.silent = false;
        sdk->wifiScanScript.releaseOldest();
        loop.poll();
        // Glasses that go take the outcome with them.
        c.act();
        loop.poll();
        ASSERT_EQ(vm->wifiStatus.get(), c.line);
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        loop.poll();
        EXPECT_EQ(vm->wifiStatus.get(), std::nullopt);
        sdk->credentialsScript.error = std::nullopt;
        sdk->forgetScript.value = MessageDictionary{{"outcome", "forgotten"}};
    }
}

TEST_F(ViewModelTest, EventLogKeepsTheNewestThirty)
{
    create();
    for (int i = 0; i < 29; ++i)
        vm->didLog("line " + std::to_string(i));
    ASSERT_EQ(vm->events.get().size(), 30u);
    EXPECT_EQ(vm->events.get().back().text, "SDK ready. Scan to discover glasses.");
    vm->didLog("line 29");
    ASSERT_EQ(vm->events.get().size(), 30u);
    EXPECT_EQ(vm->events.get().front().text, "line 29");
    EXPECT_EQ(vm->events.get().back().text, "line 0");
    EXPECT_NE(vm->events.get()[0].id, vm->events.get()[1].id);
}

struct SilentReceiver : DirectWhipReceiver {
    void start(const std::string&, std::uint16_t) override {}
    void stop() override {}
};

struct LogLine {
    std::string tag;
    std::string text;
    friend bool operator==(const LogLine&, const LogLine&) = default;
    friend std::ostream& operator<<(std::ostream& out, const LogLine& line)
    {
        return out << line.tag << " " << line.text;
    }
};

// A line as it reaches the view model: the phone receiver's through its status callback, the kit's as a log line.
void sendLine(const std::shared_ptr<BluetoothViewModel>& vm, DirectWhipReceiver& receiver, TestLoop& loop,
              const LogLine& line)
{
    if (line.tag == "GST")
        receiver.onStateChanged(line.text);
    else
        vm->didLog(line.text);
    loop.poll();
}

// Reports that come again and again with a new count or level: the receiver's frame count every 30 frames (each second
// at 30 frames a second), the ring's battery read every 30 s (its three lines) and the ring's battery packets. However
// many rounds come, the newest round leads the Console and the line before them is still in its 30.
TEST_F(ViewModelTest, ARepeatedReportTakesThePlaceOfItsOlderOnesInTheConsole)
{
    struct Case {
        const char* what;
        std::chrono::milliseconds every;
        std::function<std::vector<LogLine>(int round)> lines;
    };
    const Case cases[] = {
        {"the phone receiver's frames", std::chrono::seconds(1),
         [](int round) {
             return std::vector<LogLine>{
                 {"GST", "Rendered " + std::to_string(round == 0 ? 1 : 30 * round) + " frames (480x270)"}};
         }},
        {"the ring's battery read", std::chrono::seconds(30),
         [](int round) {
             const int level = 87 - round / 10;
             char hex[3];
             std::snprintf(hex, sizeof hex, "%02x", level);
             return std::vector<LogLine>{{"LIVE", "R1: didUpdateValueFor1: 2A19"},
                                         {"LIVE", std::string("R1: didUpdateValueFor: 2A19 data: ") + hex},
                                         {"LIVE", "R1: Battery (std): " + std::to_string(level) + "%"}};
         }},
        {"the ring's battery packets", std::chrono::seconds(5),
         [](int round) {
             return std::vector<LogLine>{{"LIVE", "R1: Battery: " + std::to_string(90 - round / 6) + "%"}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        receiver = std::make_shared<SilentReceiver>();
        create();
        vm->didLog("connected before the reports");
        const int rounds = 60;
        for (int round = 0; round < rounds; ++round) {
            loop.advance(c.every);
            for (const auto& line : c.lines(round))
                sendLine(vm, *receiver, loop, line);
        }
        auto newest = c.lines(rounds - 1);
        std::reverse(newest.begin(), newest.end());
        std::vector<LogLine> shown;
        for (const auto& e : vm->events.get())
            shown.push_back({e.tag, e.text});
        ASSERT_GT(shown.size(), newest.size());
        EXPECT_EQ(std::vector<LogLine>(shown.begin(), shown.begin() + newest.size()), newest);
        EXPECT_EQ(shown[newest.size()], (LogLine{"LIVE", "connected before the reports"}));
        EXPECT_TRUE(logged("LIVE", "SDK ready. Scan to discover glasses."));
        vm.reset();
        loop.poll();
    }
}

// Lines that are news each time they come stay, each of them: the second tap is an input of its own on the Inputs
// card, a gesture's value lines are not the battery's, and only the receiver's own "Rendered " report is a count.
TEST_F(ViewModelTest, LinesThatAreNewsEachTimeStayEachTime)
{
    const LogLine lines[] = {
        {"LIVE", "R1: Gesture: single_tap"},
        {"LIVE", "R1: didUpdateValueFor1: BAE80011-4F05-4503-8E65-3AF1F7329D1F"},
        {"LIVE", "R1: didUpdateValueFor: BAE80011-4F05-4503-8E65-3AF1F7329D1F data: ff0401"},
        {"LIVE", "R1: 9D1F -> 5700"},
        {"LIVE", "Rendered 30 frames (480x270)"},
        {"GST", "Listening at 127.0.0.1:8191"},
        {"GST", "Pipeline state: PLAYING; Rendered 30 frames"},
    };
    receiver = std::make_shared<SilentReceiver>();
    create();
    for (const auto& line : lines) {
        SCOPED_TRACE(line.text);
        sendLine(vm, *receiver, loop, line);
        sendLine(vm, *receiver, loop, line);
        EXPECT_EQ(eventCount(vm->events.get(), line.tag, line.text), 2);
    }
    for (int press = 0; press < 2; ++press)
        vm->didReceive(BluetoothEvent(ButtonPressEvent{"main", "short", std::nullopt}));
    loop.poll();
    EXPECT_EQ(eventCount(vm->events.get(), "LIVE", "button main: short"), 2);
}

// Glasses other than the camera glasses have no Wi-Fi: the Console's state line says "none" of it, as the Device card
// does ("None", "no Wi-Fi on these glasses"), unless they report a network all the same; the camera glasses off a
// network are "Not connected". (With a battery level known, that is the line's third part instead.)
TEST_F(ViewModelTest, TheConsoleStateLineSaysOfWifiWhatTheDeviceCardSays)
{
    struct Case {
        DeviceModel model;
        bool wifi;
        const char* line;
    } const cases[] = {
        {DeviceModel::simulated, false, "connection: CONNECTED, ready: true, wifi: none on these glasses"},
        {DeviceModel::g1, false, "connection: CONNECTED, ready: true, wifi: none on these glasses"},
        {DeviceModel::g1, true, "connection: CONNECTED, ready: true, wifi: Home"},
        {DeviceModel::vorlenLive, false, "connection: CONNECTED, ready: true, wifi: Not connected"},
        {DeviceModel::vorlenLive, true, "connection: CONNECTED, ready: true, wifi: Home"},
    };
    create();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto state = std::get<GlassesRuntimeState::Connected>(connected(c.model, c.wifi).value());
        state.battery = GlassesBatteryState{false, std::nullopt};
        vm->didUpdateGlasses(GlassesRuntimeState(state));
        loop.poll();
        const auto& events = vm->events.get();
        const auto newest = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.tag == "STORE"; });
        ASSERT_NE(newest, events.end());
        EXPECT_EQ(newest->text, c.line);
    }
}

GlassesRuntimeState connectedWithClient(const std::string& build, const std::string& app)
{
    auto state = connected();
    auto c = std::get<GlassesRuntimeState::Connected>(state.value());
    c.device.buildNumber = build;
    c.device.appVersion = app;
    return GlassesRuntimeState(std::move(c));
}

BluetoothEvent versionInfo(const std::string& build, const std::string& app)
{
    return BluetoothEvent(
        VersionInfoResult::fromValues(MessageDictionary{{"buildNumber", build}, {"appVersion", app}}));
}

BluetoothEvent installReport(const std::string& phase, std::int64_t percent)
{
    return BluetoothEvent(OtaStatusEvent(MessageDictionary{
        {"status", "in_progress"}, {"phase", phase}, {"overall_percent", percent}, {"session_id", "s1"}}));
}

TEST_F(ViewModelTest, InstallIsTakenAsDoneWhenTheClientAppComesBackAsAnotherBuild)
{
    create();
    vm->didUpdateGlasses(connectedWithClient("100", "1.0"));
    loop.poll();
    EXPECT_EQ(sdk->otaCheckScript.calls, 1); // the automatic check of the new connection
    vm->startOtaUpdate();
    loop.poll();
    EXPECT_TRUE(logged("LIVE", "OTA start acknowledged"));
    EXPECT_TRUE(vm->otaStartPending.get());

    // A new identity outside the install phase, or the old identity during it, is no restart.
    vm->didReceive(installReport("download", 30));
    EXPECT_FALSE(vm->otaStartPending.get());
    vm->didReceive(versionInfo("101", "1.1"));
    ASSERT_TRUE(vm->otaStatus.get());
    vm->didReceive(installReport("install", 80));
    vm->didReceive(versionInfo("100", "1.0"));
    ASSERT_TRUE(vm->otaStatus.get());
    EXPECT_EQ(vm->otaDisplayPercent.get(), 80);
    EXPECT_EQ(sdk->otaCheckScript.calls, 1);

    vm->didReceive(versionInfo("101", "1.1"));
    EXPECT_FALSE(vm->otaStatus.get());
    EXPECT_FALSE(vm->otaDisplayPercent.get());
    EXPECT_EQ(vm->otaStatusMessage.get(), "OTA installed; checking for additional updates");
    EXPECT_FALSE(vm->otaUpdateAvailable.get());
    EXPECT_TRUE(logged("LIVE", "OTA install restarted ASG client as 101|1.1"));
    loop.poll();
    EXPECT_EQ(sdk->otaCheckScript.calls, 2); // and looks for a further update
    EXPECT_EQ(vm->otaStatusMessage.get(), "Glasses firmware is up to date");
    EXPECT_FALSE(vm->otaNoUpdateVisible.get());
}

// How an update ended stays on its card through the checks the app runs by itself (glasses that report new versions,
// say); the user's own Check OTA answers for itself.
TEST_F(ViewModelTest, AnUpdatesVerdictStaysUntilTheUserChecksAgain)
{
    create();
    vm->didUpdateGlasses(connectedWithClient("100", "1.0"));
    loop.poll();
    EXPECT_EQ(sdk->otaCheckScript.calls, 1);
    vm->didReceive(BluetoothEvent(OtaStatusEvent(MessageDictionary{
        {"status", "failed"}, {"overall_percent", 40}, {"session_id", "s1"}, {"error_message", "disk full"}})));
    sdk->otaCheckScript.value = true; // the update is still there to try again
    vm->didReceive(versionInfo("100", "1.1"));
    loop.poll();
    EXPECT_EQ(sdk->otaCheckScript.calls, 2);
    ASSERT_TRUE(vm->otaStatus.get()) << "the verdict vanished";
    EXPECT_EQ(vm->otaStatus.get()->status(), "failed");
    EXPECT_EQ(vm->otaStatus.get()->errorMessage(), std::optional<std::string>("disk full"));
    EXPECT_TRUE(vm->otaUpdateAvailable.get());

    sdk->otaCheckScript.value = false;
    vm->checkForOtaUpdate();
    loop.poll();
    EXPECT_EQ(sdk->otaCheckScript.calls, 3);
    EXPECT_FALSE(vm->otaStatus.get());
    EXPECT_EQ(vm->otaStatusMessage.get(), "Glasses firmware is up to date");
    EXPECT_TRUE(vm->otaNoUpdateVisible.get());
}

// An update under way when the camera glasses disconnect: the card keeps a word on it while they are away, and once
// they are back they are asked where it stands; what they answer replaces that word.
TEST_F(ViewModelTest, AnUpdateCutByADisconnectionIsToldUntilTheGlassesReportOnIt)
{
    const std::string cut =
        "The glasses disconnected during the update. They may go on and finish it; Connect to see what they report.";
    struct Case {
        const char* name;
        std::optional<OtaStatusEvent> answer; // the report the glasses send with their answer
        std::optional<BluetoothSdkError> refusal;
        std::optional<std::string> interruption;
        std::optional<std::string> status;
    };
    const std::vector<Case> cases{
        {"no update running", report("idle", 0), std::nullopt, "The glasses report no update running.", std::nullopt},
        {"finished while away", report("complete", 100), std::nullopt, std::nullopt, "complete"},
        {"still installing",
         OtaStatusEvent(MessageDictionary{
             {"status", "in_progress"}, {"phase", "install"}, {"overall_percent", 75}, {"session_id", "s1"}}),
         std::nullopt, std::nullopt, "in_progress"},
        {"no answer", std::nullopt, BluetoothSdkError("timeout", "The glasses did not answer in time.", std::nullopt),
         "The glasses did not say whether the update went on: The glasses did not answer in time.", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        create();
        const auto queriesBefore = sdk->otaQueryScript.calls; // the fake kit outlives each case's view model
        vm->didUpdateGlasses(connected(DeviceModel::vorlenLive));
        loop.poll();
        vm->didReceive(installReport("install", 60));
        ASSERT_TRUE(vm->otaStatus.get());
        EXPECT_FALSE(vm->otaInterruption.get());

        vm->disconnect();
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        loop.poll();
        EXPECT_FALSE(vm->otaStatus.get());
        EXPECT_EQ(vm->otaInterruption.get(), cut);
        EXPECT_EQ(sdk->otaQueryScript.calls, queriesBefore);

        sdk->otaQueryScript.silent = true;
        sdk->otaQueryScript.error = c.refusal;
        vm->didUpdateGlasses(connected(DeviceModel::vorlenLive));
        loop.poll();
        EXPECT_EQ(sdk->otaQueryScript.calls, queriesBefore + 1);
        EXPECT_EQ(vm->otaInterruption.get(),
                  std::optional<std::string>("Asking the glasses whether the update went on."));
        // As the kit: the report reaches the listener before the query's answer.
        if (c.answer)
            vm->didReceive(BluetoothEvent(*c.answer));
        sdk->otaQueryScript.releaseOldest();
        loop.poll();
        EXPECT_EQ(vm->otaInterruption.get(), c.interruption);
        EXPECT_EQ(vm->otaStatus.get() ? std::optional<std::string>(vm->otaStatus.get()->status()) : std::nullopt,
                  c.status);
    }
}

// The user's Unpair cut the update: the word tells them to pair the glasses again, not to connect glasses no longer
// saved; paired and connected again, they are asked where it stands.
TEST_F(ViewModelTest, AnUpdateCutByAnUnpairSaysToPairTheGlassesAgain)
{
    create();
    vm->didUpdateGlasses(connected(DeviceModel::vorlenLive));
    loop.poll();
    vm->didReceive(installReport("install", 60));
    ASSERT_TRUE(vm->otaStatus.get());
    const auto queriesBefore = sdk->otaQueryScript.calls;

    vm->unpair();
    loop.poll();
    // The kit holds the link for the unpair's own write, and the glasses report on meanwhile.
    vm->didReceive(installReport("install", 62));
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    loop.poll();
    EXPECT_EQ(vm->otaInterruption.get(),
              std::optional<std::string>("The glasses were unpaired during the update. They may go on and finish it; "
                                         "pair them again to see what they report."));

    sdk->otaQueryScript.silent = true;
    vm->didUpdateGlasses(connected(DeviceModel::vorlenLive));
    loop.poll();
    EXPECT_EQ(sdk->otaQueryScript.calls, queriesBefore + 1);
    EXPECT_EQ(vm->otaInterruption.get(), std::optional<std::string>("Asking the glasses whether the update went on."));
    sdk->otaQueryScript.releaseOldest();
    loop.poll();
}

// Glasses unpaired while away for their restart into the update they completed are told of on the card, and asked
// where the update stands once paired again; an Unpair that reached them connected, or away with no update behind
// them, has nothing of an update to say.
TEST_F(ViewModelTest, GlassesUnpairedWhileRestartingIntoTheUpdateAreSaidAsCutByTheUnpair)
{
    const auto away = GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::connecting});
    const struct {
        const char* name;
        bool completed; // the glasses reported the update complete
        bool wentAway;  // and the link dropped before the Unpair
        std::optional<std::string> said;
        bool cameBack = false; // back from the restart, then away again before the Unpair
    } cases[] = {
        {"away restarting into it", true, true,
         "The glasses were unpaired while they restarted into the update. They may go on and finish it; pair them "
         "again to see what they report."},
        {"still connected", true, false, std::nullopt},
        {"away, no update", false, true, std::nullopt},
        {"away again after their return", true, true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        create();
        vm->didUpdateGlasses(connected(DeviceModel::vorlenLive));
        loop.poll();
        if (c.completed)
            vm->didReceive(BluetoothEvent(report("complete", 100)));
        if (c.wentAway)
            vm->didUpdateGlasses(away);
        loop.poll();
        if (c.cameBack) {
            vm->didUpdateGlasses(connected(DeviceModel::vorlenLive));
            loop.poll();
            ASSERT_TRUE(vm->otaCompleteBackFromRestart());
            vm->didUpdateGlasses(away);
            loop.poll();
        }
        vm->unpair();
        loop.poll();
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        loop.poll();
        EXPECT_EQ(vm->otaInterruption.get(), c.said);
        EXPECT_FALSE(vm->otaCompleteKept() && c.said);
    }
}

// Glasses gone a second time before they answered leave the update as open as the first cut did; glasses without a
// camera take no update and are not asked; the user's own check or start replaces the word.
TEST_F(ViewModelTest, AnInterruptedUpdatesWordGivesWayToWhatTheUserDoes)
{
    const auto away = GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected});
    const std::string cut =
        "The glasses disconnected during the update. They may go on and finish it; Connect to see what they report.";
    create();
    vm->didUpdateGlasses(connected(DeviceModel::vorlenLive));
    loop.poll();
    vm->startOtaUpdate();
    loop.poll();
    vm->didReceive(installReport("download", 20));
    vm->didUpdateGlasses(away);
    loop.poll();
    EXPECT_EQ(vm->otaInterruption.get(), cut);
    sdk->otaQueryScript.silent = true;
    vm->didUpdateGlasses(connected(DeviceModel::vorlenLive));
    loop.poll();
    vm->didUpdateGlasses(away);
    loop.poll();
    EXPECT_EQ(vm->otaInterruption.get(), cut);
    sdk->otaQueryScript.releaseOldest();
    loop.poll();
    EXPECT_EQ(vm->otaInterruption.get(), cut) << "a late answer of the glasses that went";

    vm->didUpdateGlasses(connected(DeviceModel::g1));
    loop.poll();
    EXPECT_FALSE(vm->otaInterruption.get());
    EXPECT_EQ(sdk->otaQueryScript.calls, 1);

    for (const bool start : {false, true}) {
        SCOPED_TRACE(start ? "Start OTA" : "Check OTA");
        sdk->otaQueryScript.silent = false;
        create();
        vm->didUpdateGlasses(connected(DeviceModel::vorlenLive));
        loop.poll();
        vm->didReceive(installReport("install", 60));
        vm->didUpdateGlasses(away);
        vm->didUpdateGlasses(connected(DeviceModel::vorlenLive));
        vm->didReceive(BluetoothEvent(report("idle", 0)));
        loop.poll();
        EXPECT_EQ(vm->otaInterruption.get(), std::optional<std::string>("The glasses report no update running."));
        if (start)
            vm->startOtaUpdate();
        else
            vm->checkForOtaUpdate();
        EXPECT_FALSE(vm->otaInterruption.get());
    }
}

// The camera glasses tell their versions in two parts: the client app's, then their systems'.
std::vector<BluetoothEvent> cameraVersionParts(const std::string& mtk)
{
    return {
        BluetoothEvent(VersionInfoResult::fromValues(MessageDictionary{{"buildNumber", "100"}, {"appVersion", "1.0"}})),
        BluetoothEvent(VersionInfoResult::fromValues(
            MessageDictionary{{"mtkFirmwareVersion", mtk}, {"besFirmwareVersion", "17.2"}}))};
}

// A full system image takes effect when the glasses restart: right after "complete" they still report the system it
// replaces, to which the manifest still offers it. The app asks for their versions again and does not offer that
// update again: it says the glasses restart into it until they report new versions, which it checks; glasses that
// still report the old ones two minutes on did not take it, and the check is believed again.
TEST_F(ViewModelTest, ACompletedUpdateIsNotOfferedAgainWhileTheGlassesRestartIntoIt)
{
    create();
    auto state = connected(DeviceModel::vorlenLive);
    auto c = std::get<GlassesRuntimeState::Connected>(state.value());
    c.device.buildNumber = "100";
    c.device.appVersion = "1.0";
    sdk->versionScript.value = VersionInfoResult::fromValues(MessageDictionary{{"buildNumber", "100"},
                                                                               {"appVersion", "1.0"},
                                                                               {"mtkFirmwareVersion", "MTK_20240901"},
                                                                               {"besFirmwareVersion", "17.2"}});
    sdk->otaCheckScript.value = true; // the manifest's image for MTK_20240901
    vm->didUpdateGlasses(GlassesRuntimeState(std::move(c)));
    loop.poll();
    ASSERT_TRUE(vm->otaUpdateAvailable.get());

    const auto completeAnUpdate = [&](const std::string& session) {
        vm->startOtaUpdate();
        loop.poll();
        vm->didReceive(BluetoothEvent(report("in_progress", 50, session)));
        const auto versionReads = sdk->versionScript.calls;
        const auto checks = sdk->otaCheckScript.calls;
        vm->didReceive(BluetoothEvent(report("complete", 100, session)));
        loop.poll();
        EXPECT_EQ(sdk->versionScript.calls, versionReads + 1) << "the versions are read again";
        EXPECT_EQ(sdk->otaCheckScript.calls, checks + 1);
    };
    const auto expectRestartAwaited = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_FALSE(vm->otaUpdateAvailable.get()) << "the update just installed is offered again";
        EXPECT_TRUE(vm->otaRestartAwaited.get());
    };

    completeAnUpdate("s1");
    expectRestartAwaited("after the check that follows the update");
    ASSERT_TRUE(vm->otaStatus.get());
    EXPECT_EQ(vm->otaStatus.get()->status(), "complete");
    EXPECT_TRUE(logged("LIVE", "OTA installed; waiting for the glasses to restart into it"));
    // The client app's part alone, unchanged, is no new system.
    vm->didReceive(cameraVersionParts("MTK_20240901")[0]);
    loop.poll();
    expectRestartAwaited("after the client app's versions");
    EXPECT_EQ(vm->vorlenLiveVersions.get().mtkFirmwareVersion, "MTK_20240901") << "the part named no system";
    vm->checkForOtaUpdate();
    loop.poll();
    expectRestartAwaited("after Check OTA");
    EXPECT_EQ(vm->otaStatusMessage.get(), "OTA installed; the glasses are restarting into it");

    // Still the old system two minutes on: the update did not take, and is offered again.
    loop.advance(std::chrono::minutes(2));
    EXPECT_TRUE(logged("LIVE", "OTA installed, but the glasses still report the versions it replaces; checking again"));
    EXPECT_FALSE(vm->otaRestartAwaited.get());
    EXPECT_TRUE(vm->otaUpdateAvailable.get());

    // This time the glasses come back on the new system.
    completeAnUpdate("s2");
    expectRestartAwaited("after the second update");
    sdk->otaCheckScript.value = false;
    const auto checks = sdk->otaCheckScript.calls;
    for (const auto& part : cameraVersionParts("MTK_20250301"))
        vm->didReceive(part);
    loop.poll();
    EXPECT_EQ(sdk->otaCheckScript.calls, checks + 1) << "the new versions are checked";
    EXPECT_FALSE(vm->otaRestartAwaited.get());
    EXPECT_FALSE(vm->otaUpdateAvailable.get());
    EXPECT_EQ(vm->vorlenLiveVersions.get().mtkFirmwareVersion, "MTK_20250301");
    EXPECT_EQ(vm->otaStatusMessage.get(), "Glasses firmware is up to date");
    ASSERT_TRUE(vm->otaStatus.get());
    EXPECT_EQ(vm->otaStatus.get()->status(), "complete") << "the verdict stays until the user checks";
}

// Glasses back from the restart into the update that have not told their build yet (their version answer did not
// come in time): the check after the update is not failed for want of it; the build they report next is checked.
TEST_F(ViewModelTest, TheCheckAfterAnUpdateIsNotFailedForABuildNumberNotYetTold)
{
    create();
    sdk->versionScript.error = BluetoothSdkError("request_timeout", "The glasses did not answer.", std::nullopt);
    sdk->otaCheckScript.error =
        BluetoothSdkError("missing_glasses_version",
                          "Cannot check OTA update because glasses build number is unavailable.", std::nullopt);
    vm->didUpdateGlasses(connected(DeviceModel::vorlenLive));
    loop.poll();
    vm->didReceive(BluetoothEvent(report("complete", 100)));
    loop.poll();
    EXPECT_FALSE(vm->lastAction.get().starts_with("Failed:")) << vm->lastAction.get();
    EXPECT_FALSE(
        logged("TX", "Verify OTA failed: Cannot check OTA update because glasses build number is unavailable."));
    ASSERT_TRUE(vm->otaStatus.get());
    EXPECT_EQ(vm->otaStatus.get()->status(), "complete");

    sdk->otaCheckScript.error.reset();
    const auto checks = sdk->otaCheckScript.calls;
    vm->didReceive(cameraVersionParts("MTK_20250301")[0]);
    loop.poll();
    EXPECT_EQ(sdk->otaCheckScript.calls, checks + 1) << "the build told is checked";
    EXPECT_EQ(vm->otaStatusMessage.get(), "Glasses firmware is up to date");
}

TEST_F(ViewModelTest, RawEventsPatchTheMirroredStateAndLog)
{
    struct Case {
        std::string name;
        MessageDictionary values;
        std::optional<std::string> line; // tag and text of the newest entry; none when nothing is logged
    } cases[] = {
        {"battery_status", MessageDictionary::object(), "STORE battery -1%"},
        {"battery_status", {{"level", 55}, {"charging", 1}}, "STORE battery 55%"},
        {"hotspot_status_change", MessageDictionary::object(), "STORE hotspot empty update"},
        {"hotspot_error", {{"code", "busy"}}, "TX hotspot error code: busy"},
        {"button_press", MessageDictionary::object(), "LIVE button : "},
        {"photo_response", {{"requestId", "p"}}, std::nullopt},
        {"glasses_note", MessageDictionary::object(), "LIVE glasses_note empty update"},
    };
    create();
    connectGlasses();
    for (const auto& c : cases) {
        const auto before = vm->events.get().front().id;
        vm->didReceive(BluetoothEvent::raw(c.name, c.values));
        const auto& newest = vm->events.get().front();
        if (c.line)
            EXPECT_EQ(newest.tag + " " + newest.text, *c.line) << c.name;
        else
            EXPECT_EQ(newest.id, before) << c.name;
    }
    // The last battery report was "55, charging"; the hotspot reports left it off with a disabled status.
    auto battery = vm->glassesValues.get()->battery();
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->level, 55);
    EXPECT_TRUE(battery->charging);
    EXPECT_FALSE(vm->hotspotEnabled.get());
    EXPECT_EQ(vm->glassesValues.get()->hotspot(), HotspotStatus::disabled());
    EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: hotspot error");

    // Without glasses state the battery stays unknown but is still logged.
    vm->glassesValues = std::nullopt;
    vm->didReceive(BluetoothEvent::raw("battery_status", {{"level", 20}}));
    EXPECT_FALSE(vm->glassesValues.get());
    EXPECT_TRUE(logged("STORE", "battery 20%"));
}

TEST_F(ViewModelTest, DisplayNeedsDisplayGlassesAndTouchpadChangesRunOneAtATime)
{
    create();
    vm->displayHello();
    EXPECT_EQ(vm->lastAction.get(), "Failed: Display Hello - Connect glasses first to display text.");
    connectGlasses(DeviceModel::vorlenLive);
    vm->clearDisplay();
    EXPECT_EQ(vm->lastAction.get(),
              "Failed: Clear Display - This glasses model has no display, so clear the display is unavailable.");
    connectGlasses(DeviceModel::g1);
    vm->displayHello();
    EXPECT_EQ(vm->lastAction.get(), "Requested: Display Hello");
    loop.poll();
    ASSERT_EQ(sdk->texts.size(), 1u);
    EXPECT_EQ(sdk->texts[0], std::make_tuple(std::string("Hello from Vorlen Bluetooth SDK"), 0, 0, 24));

    sdk->touchScript.silent = true;
    vm->setTouchGestureDefaultBehaviorEnabled(TouchGesture::doubleTap, false);
    const auto lines = vm->events.get().size();
    vm->setTouchGestureDefaultBehaviorEnabled(TouchGesture::longPress, true); // ignored while one is pending
    loop.poll();
    EXPECT_EQ(vm->events.get().size(), lines);
    EXPECT_EQ(sdk->touchScript.calls, 1);
    EXPECT_EQ(vm->touchGesturePending.get(), TouchGesture::doubleTap);
    sdk->touchScript.releaseOldest();
    loop.poll();
    EXPECT_EQ(vm->touchGestureDefaults.get(), (std::map<TouchGesture, bool>{{TouchGesture::doubleTap, false}}));
    EXPECT_FALSE(vm->touchGesturePending.get());
    EXPECT_EQ(vm->events.get()[0].text.rfind("settings_ack ", 0), 0u);

    // An answer that comes after a disconnect changes nothing of the next connection.
    vm->setTouchGestureDefaultBehaviorEnabled(TouchGesture::singleTap, false);
    loop.poll();
    vm->disconnect();
    loop.poll();
    connectGlasses(DeviceModel::g1);
    vm->setTouchGestureDefaultBehaviorEnabled(TouchGesture::upSwipe, true);
    loop.poll();
    sdk->touchScript.releaseOldest();
    loop.poll();
    EXPECT_TRUE(vm->touchGestureDefaults.get().empty());
    EXPECT_EQ(vm->touchGesturePending.get(), TouchGesture::upSwipe);
    sdk->touchScript.releaseOldest();
    loop.poll();
    EXPECT_EQ(vm->touchGestureDefaults.get(), (std::map<TouchGesture, bool>{{TouchGesture::upSwipe, true}}));
}

// ---- What the glasses keep across a reconnection: the gallery mode is sent again, Wi-Fi debugging is not known.

// The camera glasses keep their gallery mode across a reconnection and cannot be asked for it: each new connection
// sends the app's choice again, and the card says it is unconfirmed until they answer. Other glasses have none.
TEST_F(ViewModelTest, EachNewConnectionOfTheCameraGlassesSendsTheGalleryChoiceAgain)
{
    sdk->phoneState.galleryMode.enabled = false;
    create();
    EXPECT_FALSE(vm->galleryModeConfirmed.get());
    for (int round = 0; round < 2; ++round) {
        connectGlasses(DeviceModel::vorlenLive);
        EXPECT_EQ(sdk->galleryModeRequests, std::vector<bool>(round + 1, false)) << round;
        EXPECT_TRUE(vm->galleryModeConfirmed.get()) << round;
        EXPECT_FALSE(vm->galleryModeEnabled.get());
        EXPECT_EQ(vm->events.get()[0].text.rfind("settings_ack ", 0), 0u) << vm->events.get()[0].text;
        // A state that stays connected asks nothing again.
        connectGlasses(DeviceModel::vorlenLive);
        EXPECT_EQ(sdk->galleryModeRequests.size(), static_cast<std::size_t>(round + 1));
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        loop.poll();
        EXPECT_FALSE(vm->galleryModeConfirmed.get());
    }
    for (const auto model : {DeviceModel::g1, DeviceModel::g2, DeviceModel::nimo, DeviceModel::ar99, DeviceModel::r1}) {
        connectGlasses(model);
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        loop.poll();
    }
    EXPECT_EQ(sdk->galleryModeRequests.size(), 2u);
}

// An app that starts beside camera glasses already connected asks them as a new connection does.
TEST_F(ViewModelTest, AStartBesideConnectedCameraGlassesSendsTheGalleryChoiceToo)
{
    sdk->phoneState.galleryMode.enabled = true;
    sdk->glassesState = connected(DeviceModel::vorlenLive, false);
    create();
    EXPECT_EQ(sdk->galleryModeRequests, std::vector<bool>{true});
    EXPECT_TRUE(vm->galleryModeConfirmed.get());
}

// The question sent on a connection has one verdict on the card, also when the glasses refuse or never answer.
TEST_F(ViewModelTest, TheGalleryChoiceSentOnConnectingEndsWithAVerdict)
{
    struct Case {
        const char* name;
        std::optional<BluetoothSdkError> error;
        bool silent;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"acknowledged", std::nullopt, false, std::nullopt},
        {"refused", BluetoothSdkError("gallery_mode_failed", "Settings command gallery_mode failed.", std::nullopt),
         false, "The glasses did not confirm gallery mode on after connecting: Settings command gallery_mode failed."},
        {"unanswered", std::nullopt, true,
         "The glasses did not confirm gallery mode on after connecting: no answer within 20 s"},
    };
    sdk->phoneState.galleryMode.enabled = true;
    create();
    for (const auto& c : cases) {
        sdk->galleryScript.error = c.error;
        sdk->galleryScript.silent = c.silent;
        connectGlasses(DeviceModel::vorlenLive);
        loop.advance(std::chrono::seconds(19));
        EXPECT_EQ(vm->galleryModeFailure.get().has_value() || vm->galleryModeConfirmed.get(), !c.silent) << c.name;
        loop.advance(std::chrono::seconds(2));
        EXPECT_EQ(vm->galleryModeConfirmed.get(), !c.failure) << c.name;
        EXPECT_EQ(vm->galleryModeFailure.get(), c.failure) << c.name;
        if (c.failure) {
            EXPECT_TRUE(logged("TX", *c.failure)) << c.name;
        }
        EXPECT_TRUE(vm->galleryModeEnabled.get()) << c.name;
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        loop.poll();
        EXPECT_EQ(vm->galleryModeFailure.get(), std::nullopt) << c.name;
    }
}

// A late answer settles no newer question: not that of the next connection, nor the user's own choice.
TEST_F(ViewModelTest, ALateAnswerToTheGalleryChoiceSettlesNoNewerOne)
{
    sdk->phoneState.galleryMode.enabled = false;
    create();
    sdk->galleryScript.silent = true;
    connectGlasses(DeviceModel::vorlenLive);
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    connectGlasses(DeviceModel::vorlenLive);
    sdk->galleryScript.releaseOldest(); // the first connection's answer
    loop.poll();
    EXPECT_FALSE(vm->galleryModeConfirmed.get());
    // The user chooses while the connection's question waits: the older answer then settles nothing either.
    vm->setGalleryModeEnabled(true);
    loop.poll();
    EXPECT_EQ(sdk->galleryModeRequests, (std::vector<bool>{false, false, true}));
    sdk->galleryScript.releaseOldest();
    loop.poll();
    EXPECT_FALSE(vm->galleryModeConfirmed.get());
    EXPECT_FALSE(vm->galleryModeEnabled.get());
    sdk->galleryScript.releaseOldest();
    loop.poll();
    EXPECT_TRUE(vm->galleryModeConfirmed.get());
    EXPECT_TRUE(vm->galleryModeEnabled.get());
    EXPECT_EQ(vm->galleryModeFailure.get(), std::nullopt);
}

// The glasses keep Wi-Fi debugging across a reconnection and never report it: known only after a switch succeeded
// during the connection, not from what the app set before.
TEST_F(ViewModelTest, WifiDebuggingIsKnownOnlyFromASwitchDuringTheConnection)
{
    sdk->wifiAdbSucceeds = true;
    create();
    connectGlasses(DeviceModel::vorlenLive);
    EXPECT_FALSE(vm->wifiAdbKnown.get());
    vm->setWifiAdbState(true);
    loop.poll();
    EXPECT_TRUE(vm->wifiAdbKnown.get());
    EXPECT_TRUE(vm->wifiAdbEnabled.get());
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    connectGlasses(DeviceModel::vorlenLive);
    EXPECT_FALSE(vm->wifiAdbKnown.get());
    vm->setWifiAdbState(false);
    loop.poll();
    EXPECT_TRUE(vm->wifiAdbKnown.get());
    EXPECT_FALSE(vm->wifiAdbEnabled.get());
    // A switch the kit refuses tells nothing of the glasses.
    sdk->wifiAdbSucceeds = false;
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    connectGlasses(DeviceModel::vorlenLive);
    vm->setWifiAdbState(true);
    loop.poll();
    EXPECT_FALSE(vm->wifiAdbKnown.get());
}

TEST_F(ViewModelTest, LeavingTheConnectionWhileRecordingSwitchesTheKitsMicrophoneOff)
{
    const std::function<void(BluetoothViewModel&)> leave[] = {
        [](BluetoothViewModel& vm) { vm.unpair(); },
        [](BluetoothViewModel& vm) {
            vm.didUpdateGlasses(
                GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        },
    };
    create();
    for (const auto& how : leave) {
        connectGlasses();
        vm->toggleMic();
        ASSERT_TRUE(vm->micRecording.get());
        sdk->micStates.clear();
        how(*vm);
        loop.poll();
        ASSERT_EQ(sdk->micStates.size(), 1u);
        EXPECT_EQ(sdk->micStates[0], (testing::MicStateCall{false, true, false, false}));
        EXPECT_FALSE(vm->micRecording.get());
        EXPECT_FALSE(vm->hasMicRecording());
    }

    // A second Disconnect while the first is still running is ignored.
    connectGlasses();
    vm->disconnect();
    vm->disconnect();
    loop.poll();
    EXPECT_EQ(std::count(sdk->calls.begin(), sdk->calls.end(), "disconnect"), 1);
    vm->disconnect();
    loop.poll();
    EXPECT_EQ(std::count(sdk->calls.begin(), sdk->calls.end(), "disconnect"), 2);
}

// A quit, an unpair or a Disconnect while the microphone records waits for the kit's verdict on the switch-off, and
// no longer: at once when it comes at once, 2 s at most when none comes; what failed is said in one line, and the
// quit, the unpair or the Disconnect goes on either way.
TEST_F(ViewModelTest, AQuitUnpairOrDisconnectWhileRecordingWaitsForTheKitsVerdictOnTheMicrophone)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::function<void(testing::Scripted<std::monostate>&)> script;
        // When the verdict comes, for a script that stays silent until released; nothing for one that never comes.
        std::optional<Clock::duration> releasedAfter;
        Clock::duration took;
        std::optional<std::string> failure; // the line after "Microphone switch-off not confirmed before <why>"
    };
    const BluetoothSdkError lost("mic_off_link_lost", "The link was lost.", std::nullopt);
    const Case cases[] = {
        {"at once", [](auto&) {}, std::nullopt, 0ms, std::nullopt},
        {"after 300 ms", [](auto& s) { s.silent = true; }, 300ms, 300ms, std::nullopt},
        {"refused", [&](auto& s) { s.error = lost; }, std::nullopt, 0ms, ": The link was lost."},
        {"never", [](auto& s) { s.silent = true; }, std::nullopt, 2s, " within 2 s."},
    };
    create();
    for (const std::string why : {"quit", "unpair", "disconnect"}) {
        // What the link's end is called among the kit's calls.
        const std::string end = why == "quit" ? "" : why;
        for (const auto& c : cases) {
            SCOPED_TRACE(why + ", verdict " + c.name);
            sdk->micOffScript = testing::Scripted<std::monostate>{std::monostate{}};
            c.script(sdk->micOffScript);
            connectGlasses();
            vm->toggleMic();
            ASSERT_TRUE(vm->micRecording.get());
            sdk->calls.clear();
            LogCapture log;
            bool ended = false;
            const auto started = Clock::now();
            if (why == "quit") {
                Runtime::shared().spawn(
                    [](std::shared_ptr<BluetoothViewModel> model, bool& done) -> awaitable<void> {
                        co_await model->endGlassesSessionsBeforeQuit();
                        done = true;
                    }(vm, ended),
                    "quit");
            } else if (why == "unpair") {
                vm->unpair();
            } else {
                vm->disconnect();
            }
            if (c.releasedAfter) {
                loop.advance(*c.releasedAfter);
                EXPECT_EQ(std::count(sdk->calls.begin(), sdk->calls.end(), end), 0)
                    << "the link went before the microphone's verdict";
                sdk->micOffScript.releaseOldest();
            }
            const auto isDone = [&] {
                return why == "quit" ? ended : std::count(sdk->calls.begin(), sdk->calls.end(), end) == 1;
            };
            ASSERT_TRUE(loop.advanceUntil(isDone, 10s));
            EXPECT_EQ(Clock::now() - started, c.took);
            EXPECT_EQ(sdk->micStates.back(), (testing::MicStateCall{false, true, false, false}));
            const auto wait = std::find(sdk->calls.begin(), sdk->calls.end(), "wait for mic off");
            EXPECT_NE(wait, sdk->calls.end());
            EXPECT_LT(wait - sdk->calls.begin(),
                      std::find(sdk->calls.begin(), sdk->calls.end(), end) - sdk->calls.begin());
            const auto said = c.failure ? "Microphone switch-off not confirmed before " + why + *c.failure +
                                              (why == "quit"     ? " Quitting all the same."
                                               : why == "unpair" ? " Unpairing all the same."
                                                                 : " Disconnecting all the same.")
                                        : "Microphone stopped before " + why;
            EXPECT_TRUE(logged(c.failure ? "TX" : "LIVE", said)) << said;
            EXPECT_EQ(log.count(said), why == "quit" ? 1u : 0u);
            EXPECT_FALSE(vm->micRecording.get());
            if (why == "quit")
                vm->didUpdateGlasses(
                    GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
            loop.poll();
        }
    }
}

// A Disconnect while recording shows the disconnected state at once and asks the kit only once the microphone's
// switch-off is confirmed. Meanwhile the kit still reports the glasses connected (the switch-off itself changes their
// state): that is no new connection, so nothing of a connection's start is sent to glasses being left, and what they
// report of speech no longer shows.
TEST_F(ViewModelTest, GlassesStillReportedDuringADisconnectsMicrophoneWaitAreNoNewConnection)
{
    create();
    connectGlasses(DeviceModel::vorlenLive);
    vm->setVoiceActivityDetectionEnabled(true);
    vm->toggleMic();
    ASSERT_TRUE(vm->micRecording.get());
    vm->didReceive(BluetoothEvent(SpeakingStatusEvent(MessageDictionary{{"speaking", true}})));
    EXPECT_EQ(vm->speaking.get(), std::optional(true));
    sdk->micOffScript.silent = true;
    sdk->reportsGoneOnDisconnect = false;
    const auto versionAsks = sdk->versionScript.calls;
    const auto galleryAsks = sdk->galleryModeRequests.size();
    sdk->calls.clear();

    vm->disconnect();
    EXPECT_FALSE(vm->glassesConnected());
    EXPECT_EQ(vm->speaking.get(), std::nullopt) << "gone glasses still said to hear speech";
    vm->didUpdateGlasses(connected(DeviceModel::vorlenLive));
    vm->didReceive(BluetoothEvent(SpeakingStatusEvent(MessageDictionary{{"speaking", true}})));
    loop.advance(std::chrono::milliseconds(500));
    EXPECT_FALSE(vm->glassesConnected()) << "the glasses being left were shown connected again";
    EXPECT_EQ(vm->speaking.get(), std::nullopt);
    EXPECT_EQ(vm->streamStatus.get(), "Disconnecting");
    EXPECT_EQ(sdk->versionScript.calls, versionAsks) << "a version request went to the glasses being left";
    EXPECT_EQ(sdk->galleryModeRequests.size(), galleryAsks) << "a gallery-mode request went to the glasses being left";
    EXPECT_EQ(std::count(sdk->calls.begin(), sdk->calls.end(), "disconnect"), 0);

    sdk->micOffScript.releaseOldest();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm->activeAction.get(); }, std::chrono::seconds(5)));
    EXPECT_EQ(std::count(sdk->calls.begin(), sdk->calls.end(), "disconnect"), 1);
    // Asked, the kit still holds the link while its last words go out: its reports then are of the same glasses.
    vm->didUpdateGlasses(connected(DeviceModel::vorlenLive));
    loop.poll();
    EXPECT_FALSE(vm->glassesConnected()) << "glasses reported while the kit lets them go were shown connected again";
    // Once the kit has reported them gone, glasses reported connected are a connection again, as any.
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    vm->didUpdateGlasses(connected(DeviceModel::vorlenLive));
    loop.poll();
    EXPECT_TRUE(vm->glassesConnected());
    EXPECT_GT(sdk->versionScript.calls, versionAsks);
}

// Saved glasses connected by a Connect, and its Cancel tapped as they came: the kit's reports of them still connected,
// sent before it was asked to let them go or while it does, neither show them connected nor take back the card's
// word that the connection was cancelled. A Connect after is a connection again.
TEST_F(ViewModelTest, GlassesReportedAfterACancelOfTheirConnectAreNoNewConnection)
{
    create();
    PhoneSdkRuntimeState phone = sdk->phoneState;
    phone.defaultDevice = Device(DeviceModel::g1, "G1_L", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt);
    phone.searching = true;
    vm->connect();
    vm->didUpdateSdkState(phone);
    loop.poll();
    ASSERT_TRUE(vm->lookingForSavedGlasses());
    connectGlasses();
    phone.searching = false;
    vm->didUpdateSdkState(phone);
    loop.advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(vm->glassesConnected());

    sdk->reportsGoneOnDisconnect = false;
    vm->cancelSavedGlassesSearch();
    const std::optional<std::string> cancelled("Connection cancelled. Tap Connect to try again.");
    EXPECT_EQ(vm->savedGlassesSearch.get(), cancelled);
    vm->didUpdateGlasses(connected());
    loop.poll();
    EXPECT_EQ(std::count(sdk->calls.begin(), sdk->calls.end(), "disconnect"), 1);
    vm->didUpdateGlasses(connected());
    vm->didUpdateSdkState(phone);
    loop.poll();
    EXPECT_FALSE(vm->glassesConnected()) << "the glasses let go were shown connected again";
    EXPECT_EQ(vm->savedGlassesSearch.get(), cancelled);
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    vm->didUpdateSdkState(phone);
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(vm->savedGlassesSearch.get(), cancelled);

    vm->connect();
    connectGlasses();
    EXPECT_TRUE(vm->glassesConnected());
}

// Saved G1 glasses, a Connect, and its Cancel before the kit has linked them: glasses the kit's search listed or told
// as discovered (both arms found, the link on its way) were seen, so the connection was cancelled; a listing from an
// ended scan, or of other glasses, sees nothing, and the search found none.
TEST_F(ViewModelTest, ACancelSaysTheConnectionWasCancelledOnceTheSearchListedTheSavedGlasses)
{
    const Device saved(DeviceModel::g1, "Even G1_45", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, std::nullopt);
    const Device other(DeviceModel::g1, "Even G1_77", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, std::nullopt);
    const std::string cancelled = "Connection cancelled. Tap Connect to try again.";
    const std::string notFound =
        "No Even G1 glasses were found. The search was stopped by the Cancel: tap Connect to look for them again.";
    struct Case {
        const char* what;
        std::optional<BluetoothScanState> listing;
        std::string said;
    };
    const Case cases[] = {
        {"listed by the search", BluetoothScanState{true, {saved}, false}, cancelled},
        {"listed by a scan that had ended", BluetoothScanState{false, {saved}, false}, notFound},
        {"other glasses listed", BluetoothScanState{true, {other}, false}, notFound},
        {"nothing listed", std::nullopt, notFound},
        // Told as discovered by the kit's search, which lists nothing.
        {"discovered", std::nullopt, cancelled},
    };
    create();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PhoneSdkRuntimeState phone = sdk->phoneState;
        phone.defaultDevice = saved;
        phone.searching = true;
        vm->connect();
        vm->didUpdateSdkState(phone);
        loop.poll();
        ASSERT_TRUE(vm->lookingForSavedGlasses());
        if (c.listing)
            vm->didUpdateScan(*c.listing);
        if (std::string(c.what) == "discovered")
            vm->didDiscover(saved);
        vm->cancelSavedGlassesSearch();
        EXPECT_EQ(vm->savedGlassesSearch.get(), std::optional(c.said));
        phone.searching = false;
        vm->didUpdateSdkState(phone);
        loop.poll();
    }
}

// Pair saves the chosen glasses as the default at its tap (the kit saves them and echoes them back), so a Cancel of
// their connect ends only the connect: the record stays the kit's default, the card keeps them for Connect, and the
// view model asks the kit to change no default. A ring's pairing saves no glasses, and a ring cancelled before it
// connected is no paired ring; the glasses saved before it stay saved.
TEST_F(ViewModelTest, ACancelledPairingEndsTheConnectAndLeavesTheSavedGlassesAsTheKitHasThem)
{
    const Device g1(DeviceModel::g1, "G1_L", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt);
    struct Case {
        const char* name;
        Device paired;
        bool glassesSavedBefore;
    };
    for (const auto& c : {Case{"glasses, none saved before",
                               Device(DeviceModel::g2, "S110LABC123456", std::string("id-g2"), std::nullopt, -55,
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt),
                               false},
                          Case{"a ring beside the saved glasses, which then went away",
                               Device(DeviceModel::r1, "7F3A", std::nullopt, std::nullopt, -55, std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt),
                               true}}) {
        SCOPED_TRACE(c.name);
        const bool ring = c.paired.model() == DeviceModel::r1;
        savePersistedDefaultDevice(defaults, std::nullopt);
        sdk = std::make_shared<FakeExampleSdk>();
        if (c.glassesSavedBefore) {
            savePersistedDefaultDevice(defaults, g1);
            sdk->phoneState.defaultDevice = g1;
        }
        create();
        if (c.glassesSavedBefore)
            connectGlasses();
        vm->selectDiscoveredDevice(c.paired);
        vm->pair();
        ASSERT_EQ(sdk->connects.size(), 1u);
        ASSERT_TRUE(sdk->connects[0].second.saveAsDefault);
        const Device saved = ring ? g1 : c.paired;
        if (!ring) {
            // The kit's echo of the default it saved at the connect.
            sdk->phoneState.defaultDevice = c.paired;
            vm->didChangeDefaultDevice(c.paired);
        } else {
            // The glasses go while the ring pairs, and the kit looks for them again.
            vm->didUpdateGlasses(
                GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::connecting}));
        }
        sdk->phoneState.searching = true;
        vm->didUpdateSdkState(sdk->phoneState);
        loop.poll();
        ASSERT_TRUE(vm->lookingForSavedGlasses()) << "no Cancel offered";
        const auto defaultsAsked = sdk->defaultDevices.size();

        vm->cancelSavedGlassesSearch();
        sdk->phoneState.searching = false;
        vm->didUpdateSdkState(sdk->phoneState);
        loop.advance(std::chrono::seconds(40));
        EXPECT_EQ(std::count(sdk->calls.begin(), sdk->calls.end(), "disconnect"), 1) << "the connect did not end";
        EXPECT_FALSE(vm->glassesConnected());
        EXPECT_EQ(sdk->defaultDevices.size(), defaultsAsked) << "the Cancel changed the kit's default";
        EXPECT_EQ(sdk->ringsForgotten, 0);
        const auto record = loadPersistedDefaultDevice(defaults);
        ASSERT_TRUE(record) << "the saved glasses were removed";
        EXPECT_EQ(record->model(), saved.model());
        EXPECT_EQ(record->name(), saved.name());
        EXPECT_TRUE(hasSavedConnectionTarget(vm->bluetoothValues.get()));
        EXPECT_EQ(savedConnectionTargetName(vm->bluetoothValues.get()), saved.name());
        EXPECT_EQ(vm->pairedRingName.get(), std::nullopt);
        EXPECT_EQ(loadPersistedRingName(defaults), std::nullopt) << "a ring never connected saved as paired";

        sdk->connectDefaults.clear();
        vm->connect();
        EXPECT_EQ(sdk->connectDefaults.size(), 1u) << "Connect does not look for the saved glasses";
    }
}

// The glasses report speech only while their detection is on and their microphone records: a report that comes as
// either goes off (sent before the switch, heard after) speaks of nothing they still listen to, and what was last
// reported ends with the detection (nothing said) or with the recording (no one heard).
TEST_F(ViewModelTest, SpeechShowsOnlyFromReportsWhileDetectionIsOnAndTheMicrophoneRecords)
{
    create();
    connectGlasses(DeviceModel::vorlenLive);
    const auto report = [&](bool speaking) {
        vm->didReceive(BluetoothEvent(SpeakingStatusEvent(MessageDictionary{{"speaking", speaking}})));
        loop.poll();
    };
    vm->toggleMic();
    ASSERT_TRUE(vm->micRecording.get());
    report(true);
    EXPECT_EQ(vm->speaking.get(), std::nullopt) << "speech shown with the detection off";

    vm->setVoiceActivityDetectionEnabled(true);
    report(true);
    EXPECT_EQ(vm->speaking.get(), std::optional(true));
    vm->setVoiceActivityDetectionEnabled(false);
    EXPECT_EQ(vm->speaking.get(), std::nullopt);
    report(true);
    EXPECT_EQ(vm->speaking.get(), std::nullopt) << "a late report shown after the detection went off";

    // Switched off by the glasses' own report, as from another phone.
    vm->setVoiceActivityDetectionEnabled(true);
    report(true);
    vm->didReceive(
        BluetoothEvent(VoiceActivityDetectionStatusEvent(MessageDictionary{{"voiceActivityDetectionEnabled", false}})));
    loop.poll();
    EXPECT_FALSE(vm->voiceActivityDetectionEnabled.get());
    EXPECT_EQ(vm->speaking.get(), std::nullopt);

    vm->setVoiceActivityDetectionEnabled(true);
    report(true);
    vm->toggleMic();
    ASSERT_FALSE(vm->micRecording.get());
    EXPECT_EQ(vm->speaking.get(), std::optional(false)) << "still speaking with the microphone off";
    report(true);
    EXPECT_EQ(vm->speaking.get(), std::optional(false)) << "a late report shown after the microphone went off";
}

// Unpaired glasses take no more commands from this phone: an unpair first switches off the hotspot and the LED
// pattern the app left on, both at once and for 2 s at most, says what came of each, and unpairs either way. A quit
// leaves them to the glasses, which keep the hotspot across the link and end the pattern by themselves.
TEST_F(ViewModelTest, AnUnpairSwitchesOffTheHotspotAndTheLedFirstWithinItsCap)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        bool hotspotOn, ledLit;
        bool silent;
        std::optional<BluetoothSdkError> refusal;
        Clock::duration took;
        std::vector<std::pair<std::string, std::string>> lines;
    };
    const BluetoothSdkError refused("busy", "The glasses are busy.", std::nullopt);
    const Case cases[] = {
        {"both on, answered",
         true,
         true,
         false,
         std::nullopt,
         0ms,
         {{"LIVE", "Hotspot switched off before unpair"}, {"LIVE", "RGB LED switched off before unpair"}}},
        {"both on, silent",
         true,
         true,
         true,
         std::nullopt,
         2s,
         {{"TX", "Hotspot switch-off not confirmed before unpair within 2 s."},
          {"TX", "RGB LED switch-off not confirmed before unpair within 2 s."}}},
        {"both on, refused",
         true,
         true,
         false,
         refused,
         0ms,
         {{"TX", "Hotspot switch-off not confirmed before unpair: The glasses are busy."},
          {"TX", "RGB LED switch-off not confirmed before unpair: The glasses are busy."}}},
        {"hotspot only", true, false, false, std::nullopt, 0ms, {{"LIVE", "Hotspot switched off before unpair"}}},
        {"nothing on", false, false, true, std::nullopt, 0ms, {}},
    };
    create();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sdk->hotspotScript = testing::Scripted<HotspotStatusEvent>{HotspotStatusEvent(HotspotStatus::disabled())};
        sdk->ledScript = testing::Scripted<RgbLedControlResponseEvent>{std::nullopt};
        vm->didUpdateGlasses(connectedGlassesState(
            DeviceModel::vorlenLive,
            c.hotspotOn ? HotspotStatus(HotspotStatus::Enabled{"GL-1234", "pw-5678", "10.0.0.5", 2412})
                        : HotspotStatus::disabled(),
            homeWifi(true)));
        loop.poll();
        ASSERT_EQ(vm->hotspotEnabled.get(), c.hotspotOn);
        if (c.ledLit) {
            vm->selectLedMode("Solid");
            loop.poll();
            ASSERT_EQ(vm->ledLitMode.get(), "Solid");
        }
        sdk->hotspotScript.silent = sdk->ledScript.silent = c.silent;
        sdk->hotspotScript.error = sdk->ledScript.error = c.refusal;
        sdk->hotspotRequests.clear();
        sdk->ledRequests.clear();
        sdk->calls.clear();
        const auto started = Clock::now();
        vm->unpair();
        const auto unpaired = [&] { return std::count(sdk->calls.begin(), sdk->calls.end(), "unpair") == 1; };
        if (c.took > 0ms) {
            loop.advance(c.took - 1ms);
            EXPECT_FALSE(unpaired()) << "unpaired before the switch-offs' cap";
        }
        ASSERT_TRUE(loop.advanceUntil(unpaired, 10s));
        EXPECT_EQ(Clock::now() - started, c.took);
        EXPECT_EQ(sdk->hotspotRequests, c.hotspotOn ? std::vector<bool>{false} : std::vector<bool>{});
        ASSERT_EQ(sdk->ledRequests.size(), c.ledLit ? 1u : 0u);
        if (c.ledLit) {
            EXPECT_EQ(sdk->ledRequests[0].action, RgbLedAction::off);
        }
        for (const auto& [tag, text] : c.lines)
            EXPECT_TRUE(logged(tag, text)) << tag << " " << text;
        loop.poll();
        EXPECT_EQ(vm->ledLitMode.get(), "Off");
        EXPECT_EQ(vm->lastAction.get(), "Requested: Unpair");
    }

    // A quit ends what sends to the phone, not these.
    connectGlasses(DeviceModel::vorlenLive);
    vm->didUpdateGlasses(connectedGlassesState(
        DeviceModel::vorlenLive, HotspotStatus(HotspotStatus::Enabled{"GL-1234", "pw-5678", "10.0.0.5", 2412}),
        homeWifi(true)));
    sdk->ledScript = testing::Scripted<RgbLedControlResponseEvent>{std::nullopt};
    vm->selectLedMode("Solid");
    vm->toggleMic();
    loop.poll();
    sdk->hotspotRequests.clear();
    sdk->ledRequests.clear();
    bool ended = false;
    Runtime::shared().spawn(
        [](std::shared_ptr<BluetoothViewModel> model, bool& done) -> awaitable<void> {
            co_await model->endGlassesSessionsBeforeQuit();
            done = true;
        }(vm, ended),
        "quit");
    ASSERT_TRUE(loop.advanceUntil([&] { return ended; }, 10s));
    EXPECT_TRUE(sdk->hotspotRequests.empty());
    EXPECT_TRUE(sdk->ledRequests.empty());
}

// Glasses that went, by a Disconnect or by the link, were sent no switch-off: the gallery line asks for them, in the
// neutral colour, and does not claim a hotspot off, whatever the photo destination.
TEST_F(ViewModelTest, GoneGlassesLeaveTheGalleryLineAskingForThemNotSayingTheHotspotIsOff)
{
    const std::function<void(BluetoothViewModel&)> leave[] = {
        [](BluetoothViewModel& vm) { vm.disconnect(); },
        [](BluetoothViewModel& vm) {
            vm.didUpdateGlasses(
                GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        },
    };
    create();
    for (const auto destination : {PhotoDestination::thisPhone, PhotoDestination::glassesStorage}) {
        for (const auto& how : leave) {
            // Set by hand after the connection, so that no hotspot preparation starts.
            vm->photoDestination = PhotoDestination::thisPhone;
            vm->didUpdateGlasses(connectedGlassesState(
                DeviceModel::vorlenLive, HotspotStatus(HotspotStatus::Enabled{"GL-1234", "pw-5678", "10.0.0.5", 2412}),
                homeWifi(true)));
            loop.poll();
            vm->photoDestination = destination;
            how(*vm);
            loop.poll();
            // The kit then reports the glasses gone, as it does after its disconnection.
            vm->didUpdateGlasses(
                GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
            loop.poll();
            EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: connect glasses first");
            EXPECT_EQ(vm->galleryServerReachable.get(), std::nullopt);
            EXPECT_TRUE(sdk->hotspotRequests.empty() || sdk->hotspotRequests.back()) << "a hotspot switch-off was sent";
        }
    }
}

// A network of the last scan tapped with no glasses is joined by nothing: the Wi-Fi card's line says why, in words,
// and the kit is not asked.
TEST_F(ViewModelTest, AJoinWithNoGlassesSaysWhyOnTheWifiCard)
{
    create();
    for (const bool secured : {true, false}) {
        vm->sendWifiCredentials("Home", "", secured);
        loop.poll();
        EXPECT_EQ(vm->wifiStatus.get(),
                  std::optional<std::string>("Could not join Home: Connect glasses first to send Wi-Fi credentials."));
        EXPECT_TRUE(vm->wifiStatusFailed.get());
        EXPECT_EQ(vm->lastAction.get(),
                  "Failed: Connect Wi-Fi Home - Connect glasses first to send Wi-Fi credentials.");
    }
    EXPECT_EQ(sdk->credentialsScript.calls, 0);

    // The kit's reports that the glasses are gone, as they come after a Disconnect, leave the refusal said; glasses
    // that connect take it away.
    connectGlasses(DeviceModel::vorlenLive);
    vm->disconnect();
    loop.poll();
    vm->sendWifiCredentials("Home", "", true);
    loop.poll();
    const std::optional<std::string> refusal("Could not join Home: Connect glasses first to send Wi-Fi credentials.");
    ASSERT_EQ(vm->wifiStatus.get(), refusal);
    for (int i = 0; i < 3; ++i)
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    loop.poll();
    EXPECT_EQ(vm->wifiStatus.get(), refusal) << "a later report of the gone glasses took the refusal away";
    EXPECT_TRUE(vm->wifiStatusFailed.get());
    connectGlasses(DeviceModel::vorlenLive);
    EXPECT_EQ(vm->wifiStatus.get(), std::nullopt);
    EXPECT_FALSE(vm->wifiStatusFailed.get());
}

TEST_F(ViewModelTest, BluetoothSettingsFallBackToTheAppsOwnPage)
{
    create();
    for (bool opens : {false, true}) {
        opener->opens = opens;
        vm->openBluetoothSettings();
        EXPECT_EQ(opener->opened.back(), "App-Prefs:root=Bluetooth");
        // Nothing recorded: no Play to press.
        EXPECT_EQ(vm->micPlaybackHint.get(),
                  "Select the glasses in the system's Bluetooth settings, then return here.");
        EXPECT_EQ(vm->events.get()[0].text,
                  "Open the system's Bluetooth settings and select the glasses as the audio output.");
        // No action of the runner's, which would log it under TX, but LAST ACTION tells which page the tap opened.
        for (const auto& event : vm->events.get())
            EXPECT_NE(event.tag, "TX") << event.text;
        EXPECT_EQ(vm->lastAction.get(), opens ? "Opened: Bluetooth settings" : "Opened: the app's settings page");
    }
    EXPECT_EQ(opener->appSettings, 1); // only when the settings page did not open
}

TEST_F(ViewModelTest, NewCameraGlassesAskForVersionsBeforeTheAutomaticCheck)
{
    sdk->versionScript.silent = true;
    sdk->versionScript.value = VersionInfoResult::fromValues(
        MessageDictionary{{"buildNumber", "7"}, {"appVersion", "2.0"}, {"besFirmwareVersion", " 1.4 "}});
    create();
    connectGlasses(DeviceModel::vorlenLive);
    EXPECT_EQ(sdk->versionScript.calls, 1);
    EXPECT_EQ(sdk->otaCheckScript.calls, 0); // left to the version information
    sdk->versionScript.releaseOldest();
    loop.poll();
    EXPECT_EQ(sdk->otaCheckScript.calls, 1);
    EXPECT_EQ(vm->vorlenLiveVersions.get().appVersion, "2.0");
    EXPECT_EQ(vm->vorlenLiveVersions.get().besFirmwareVersion, "1.4");

    // The same state again is applied and logged again, and asks for nothing new.
    const auto stored = std::count_if(vm->events.get().begin(), vm->events.get().end(),
                                      [](const ExampleEvent& e) { return e.tag == "STORE"; });
    connectGlasses(DeviceModel::vorlenLive);
    EXPECT_EQ(std::count_if(vm->events.get().begin(), vm->events.get().end(),
                            [](const ExampleEvent& e) { return e.tag == "STORE"; }),
              stored + 1);
    EXPECT_EQ(sdk->versionScript.calls, 1);
    EXPECT_EQ(sdk->otaCheckScript.calls, 1);
    EXPECT_EQ(vm->vorlenLiveVersions.get().appVersion, "2.0");

    // Losing the glasses forgets their versions.
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    EXPECT_FALSE(vm->vorlenLiveVersions.get().appVersion);
    EXPECT_TRUE(logged("STORE", "connection: DISCONNECTED, ready: false"));
}

// Reports that follow a connect (Wi-Fi status, state updates) come before the versions asked for: the automatic
// check waits for the answer, since the kit's own request for the build number is refused while ours waits.
TEST_F(ViewModelTest, TheAutomaticCheckWaitsForTheVersionsAskedForOnConnect)
{
    struct Case {
        const char* name;
        bool wifiReport;
        bool versionFails;
    };
    for (const auto& c : {Case{"a Wi-Fi report meanwhile", true, false}, Case{"a state update meanwhile", false, false},
                          Case{"the version request fails", true, true}}) {
        SCOPED_TRACE(c.name);
        sdk = std::make_shared<FakeExampleSdk>();
        sdk->versionScript.silent = true;
        sdk->versionScript.value = VersionInfoResult::fromValues(MessageDictionary{{"buildNumber", "7"}});
        if (c.versionFails)
            sdk->versionScript.error = BluetoothSdkError("request_timeout", "No versions.", std::nullopt);
        create();
        connectGlasses(DeviceModel::vorlenLive);
        ASSERT_EQ(sdk->versionScript.calls, 1);
        if (c.wifiReport)
            vm->didReceive(BluetoothEvent(WifiStatusEvent(WifiStatus(WifiStatus::Connected{"Office", std::nullopt}))));
        else
            connectGlasses(DeviceModel::vorlenLive);
        loop.poll();
        EXPECT_EQ(sdk->otaCheckScript.calls, 0);
        EXPECT_EQ(vm->otaCheckFailure.get(), std::nullopt);
        sdk->versionScript.releaseOldest();
        loop.poll();
        EXPECT_EQ(sdk->otaCheckScript.calls, 1);
        EXPECT_EQ(vm->otaStatusMessage.get(), "Glasses firmware is up to date");
        // Glasses connected again ask again, and wait again.
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        connectGlasses(DeviceModel::vorlenLive);
        vm->didReceive(BluetoothEvent(WifiStatusEvent(WifiStatus(WifiStatus::Connected{"Office", std::nullopt}))));
        loop.poll();
        EXPECT_EQ(sdk->versionScript.calls, 2);
        EXPECT_EQ(sdk->otaCheckScript.calls, 1);
        sdk->versionScript.releaseOldest();
        loop.poll();
        EXPECT_EQ(sdk->otaCheckScript.calls, 2);
        vm.reset();
        loop.poll();
    }
}

TEST_F(ViewModelTest, TeardownClosesTheKitOnALaterTurn)
{
    create();
    vm->startScan();
    vm.reset();
    EXPECT_TRUE(sdk->calls.empty());
    loop.poll();
    EXPECT_EQ(sdk->scanStops, 1);
    EXPECT_EQ(sdk->calls, std::vector<std::string>{"invalidate"});
}

TEST_F(ViewModelTest, AutoConnectDoesNothingOnceTheViewModelIsGone)
{
    defaults.setString(DefaultDeviceStorage::modelKey, "Even Realities G1");
    defaults.setString(DefaultDeviceStorage::nameKey, "G1_L");
    create();
    vm.reset();
    loop.advance(std::chrono::seconds(1));
    EXPECT_TRUE(sdk->connectDefaults.empty());
}

TEST_F(ViewModelTest, KitCallbacksWriteTheirLogLines)
{
    create();
    vm->didFail(BluetoothSdkError("pair_failed", "Pairing was refused.", std::nullopt));
    EXPECT_EQ(vm->events.get()[0].tag + " " + vm->events.get()[0].text, "TX pair_failed: Pairing was refused.");
    vm->didDiscover(Device(DeviceModel::g2, "G2_R", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(vm->events.get()[0].text, "discovered G2_R");

    // The phone-side summary never names the default device, nor claims a gallery mode for the saved G1.
    PhoneSdkRuntimeState phone = sdk->phoneState;
    phone.searching = true;
    phone.galleryMode.enabled = true;
    phone.defaultDevice = Device(DeviceModel::g1, "G1_L", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt);
    vm->didUpdateSdkState(phone);
    EXPECT_EQ(vm->events.get()[0].tag + " " + vm->events.get()[0].text,
              "BLE searching: true, wifiScanResults: 0, galleryMode: none on these glasses");
    EXPECT_TRUE(vm->galleryModeEnabled.get());

    // A Wi-Fi event while no glasses state is held takes the kit's current state.
    vm->glassesValues = std::nullopt;
    sdk->glassesState = connected(DeviceModel::g1, false);
    vm->didReceive(BluetoothEvent(WifiStatusEvent(WifiStatus(WifiStatus::Connected{"Office", std::nullopt}))));
    EXPECT_TRUE(vm->glassesConnected());
    EXPECT_FALSE(vm->glassesWifiConnected()); // the kit's state, not the event's network
    EXPECT_EQ(vm->events.get()[0].tag + " " + vm->events.get()[0].text, "STORE Wi-Fi Office");
    // With a state held, the event patches it.
    vm->didReceive(BluetoothEvent(WifiStatusEvent(WifiStatus(WifiStatus::Connected{"Cafe", std::nullopt}))));
    ASSERT_TRUE(connectedWifiStatus(vm->glassesValues.get()));
    EXPECT_EQ(connectedWifiStatus(vm->glassesValues.get())->ssid, "Cafe");
    vm->didReceive(BluetoothEvent(WifiStatusEvent(WifiStatus::disconnected())));
    EXPECT_EQ(vm->events.get()[0].text, "Wi-Fi disconnected");
    EXPECT_FALSE(vm->glassesWifiConnected());

    // Beside connected glasses that have no gallery mode, the summary does not claim one.
    vm->didUpdateSdkState(phone);
    EXPECT_EQ(vm->events.get()[0].tag + " " + vm->events.get()[0].text,
              "BLE searching: true, wifiScanResults: 0, galleryMode: none on these glasses");

    // Microphone audio while not recording changes nothing and logs nothing.
    const auto lines = vm->events.get().size();
    vm->didReceiveMicPcm(MicPcmEvent(MessageDictionary{{"pcm", MessageDictionary::binary({1, 2})}}));
    vm->didReceiveMicLc3(MicLc3Event(MessageDictionary{{"lc3", MessageDictionary::binary({1})}}));
    EXPECT_EQ(vm->pcmFrames.get(), 0);
    EXPECT_EQ(vm->events.get().size(), lines);
}

struct GalleryFieldCase {
    const char* what;
    std::optional<DeviceModel> connectedModel;
    std::optional<DeviceModel> savedModel;
    const char* field;
};

class GalleryFieldTest : public ViewModelTest, public ::testing::WithParamInterface<GalleryFieldCase> {};

// The phone-side line tells the kit's gallery-mode flag only beside camera glasses, the only ones with the mode: the
// connected glasses, else the saved ones. With none saved it is the kit's setting for the camera glasses to come.
TEST_P(GalleryFieldTest, ThePhoneSideLineClaimsAGalleryModeOnlyForCameraGlasses)
{
    const auto& c = GetParam();
    create();
    if (c.connectedModel)
        vm->glassesValues = connected(*c.connectedModel);
    else
        vm->glassesValues =
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected});
    PhoneSdkRuntimeState phone = sdk->phoneState;
    phone.galleryMode.enabled = true;
    if (c.savedModel)
        phone.defaultDevice = Device(*c.savedModel, "Saved", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt);
    vm->didUpdateSdkState(phone);
    EXPECT_EQ(vm->events.get()[0].text, std::string("searching: false, wifiScanResults: 0, ") + c.field);
}

const char* const claimed = "galleryModeEnabled: true";
const char* const none = "galleryMode: none on these glasses";

INSTANTIATE_TEST_SUITE_P(
    Table, GalleryFieldTest,
    ::testing::Values(GalleryFieldCase{"connectedLive", DeviceModel::vorlenLive, DeviceModel::vorlenLive, claimed},
                      GalleryFieldCase{"connectedNimo", DeviceModel::nimo, DeviceModel::nimo, none},
                      GalleryFieldCase{"connectedAr99", DeviceModel::ar99, DeviceModel::ar99, none},
                      GalleryFieldCase{"connectedG2", DeviceModel::g2, DeviceModel::g2, none},
                      GalleryFieldCase{"savedLive", std::nullopt, DeviceModel::vorlenLive, claimed},
                      GalleryFieldCase{"savedNimo", std::nullopt, DeviceModel::nimo, none},
                      GalleryFieldCase{"savedAr99", std::nullopt, DeviceModel::ar99, none},
                      GalleryFieldCase{"savedG1", std::nullopt, DeviceModel::g1, none},
                      GalleryFieldCase{"savedG2", std::nullopt, DeviceModel::g2, none},
                      GalleryFieldCase{"savedSimulated", std::nullopt, DeviceModel::simulated, none},
                      GalleryFieldCase{"nothingSaved", std::nullopt, std::nullopt, claimed}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
} // namespace vorlen::example
