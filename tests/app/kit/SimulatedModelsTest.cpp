#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "core/ExampleStorage.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"
#include "vorlen/manager/StoredValues.hpp"
#include "vorlen/platform/BluetoothSdkError.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/audio/sim/SimAudioBackend.hpp"
#include "vorlen/platform/audio/sim/SimAudioEngines.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sim/peers/PeerBase.hpp"
#include "vorlen/sim/peers/SimulatedGlasses.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"
#include "vorlen/sim/peers/r1/R1Peer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>

namespace vorlen::example {
namespace {

using namespace std::chrono_literals;

class SimulatedModelsTest : public SimulatedGlassesAppTest, public ::testing::WithParamInterface<std::string> {
protected:
    // Connected to the model's glasses, with two seconds of their microphone recorded.
    void connectAndRecord(ExampleAppOptions options)
    {
        ASSERT_NO_FATAL_FAILURE(createAndConnectTo(GetParam(), std::move(options)));
        loop.advance(5s);
        vm().toggleMic();
        loop.advance(2s);
        vm().toggleMic();
        loop.poll();
    }
    // As above, the app on the system's sound server: `server` answers while it is there.
    template <class Server> void connectAndRecordOn(const std::shared_ptr<Server>& server)
    {
        auto options = quietOptions();
        options.systemAudio = true;
        options.connectSystemAudio = [&server]() -> std::shared_ptr<AudioBackend> {
            if (!server)
                throw std::runtime_error("Connection refused");
            return server;
        };
        connectAndRecord(std::move(options));
    }
};

// Each model's own driver finds its simulated glasses by a scan, pairs and connects, as `--simulate MODEL` offers.
// (The R1 ring is a controller, which the app's Device tab does not pair as glasses; its scan is checked below.)
TEST_P(SimulatedModelsTest, TheModelsDriverFindsPairsAndConnects)
{
    ASSERT_NO_FATAL_FAILURE(createAndConnectTo(GetParam(), quietOptions()));
    const auto* glasses = app->phoneBluetooth().glasses();
    ASSERT_NE(glasses, nullptr);
    const auto device = vm().glassesValues.get()->device();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->deviceModel, SimulatedPhoneBluetooth::modelOf(GetParam()));
}

std::vector<std::string> glassesModels()
{
    auto names = peers::simulatedModelNames();
    std::erase(names, "r1");
    return names;
}

INSTANTIATE_TEST_SUITE_P(Models, SimulatedModelsTest, ::testing::ValuesIn(glassesModels()));

// What scripts/run starts with on a machine with no glasses saved: the camera glasses, saved and connected at start.
TEST_F(SimulatedGlassesAppTest, SavedSimulatedCameraGlassesAreConnectedAtStart)
{
    auto options = quietOptions();
    options.simulatedModel = "live";
    options.saveSimulatedDefault = true;
    app = ExampleApp::createOnSimulatedGlasses(std::move(options));
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, std::chrono::seconds(60)));
    EXPECT_EQ(vm().glassesValues.get()->device()->deviceModel, std::optional(DeviceModel::vorlenLive));
    closeApp();

    // Glasses saved before are kept.
    options = quietOptions();
    options.simulatedModel = "g1";
    options.saveSimulatedDefault = true;
    app = ExampleApp::createOnSimulatedGlasses(std::move(options));
    loop.poll();
    EXPECT_EQ(vm().bluetoothValues.get()->defaultDevice->model(), DeviceModel::vorlenLive);
}

class SavedModelsTest : public SimulatedModelsTest {
protected:
    // The app as --save-simulated-default starts it: the model's glasses saved as the default when none is.
    void start()
    {
        auto options = quietOptions();
        options.simulatedModel = GetParam();
        options.saveSimulatedDefault = true;
        app = ExampleApp::createOnSimulatedGlasses(std::move(options));
    }
    // What a new process starts from: the saved settings, and nothing else of the kit.
    void restart()
    {
        auto options = quietOptions();
        options.simulatedModel = GetParam();
        options.saveSimulatedDefault = true;
        restartApp(std::move(options));
    }
    bool connectsWithin(Clock::duration limit)
    {
        return loop.advanceUntil([&] { return vm().glassesConnected(); }, limit);
    }
};

// The saved default is what the model's own scan shows, so the app connects to it at the first start and again at
// the next.
TEST_P(SavedModelsTest, TheSavedGlassesConnectAtStartAndAfterARestart)
{
    start();
    ASSERT_TRUE(connectsWithin(60s)) << GetParam() << " did not connect at the first start";
    const auto saved = vm().bluetoothValues.get()->defaultDevice;
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->model(), SimulatedPhoneBluetooth::modelOf(GetParam()));

    restart();
    ASSERT_TRUE(connectsWithin(60s)) << GetParam() << " did not connect after a restart";
    EXPECT_EQ(vm().glassesValues.get()->device()->deviceModel, SimulatedPhoneBluetooth::modelOf(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Models, SavedModelsTest, ::testing::ValuesIn(glassesModels()));

// A recording on the glasses' microphone keeps what their microphone sent, so the card offers it to play instead of
// asking the user to speak; the audio as the glasses send it puts no complaint of the kit's on the Console.
TEST_P(SimulatedModelsTest, ARecordingOnTheGlassesMicrophoneKeepsTheirAudio)
{
    ASSERT_NO_FATAL_FAILURE(connectAndRecord(quietOptions()));
    EXPECT_EQ(vm().micPlaybackHint.get(), std::nullopt);
    // Two seconds of 16 kHz 16-bit mono, give or take the start of the stream.
    EXPECT_GT(vm().lastMicBytes.get(), 32000);
    EXPECT_TRUE(vm().micRecordingUrl());
    for (const auto& event : vm().events.get())
        for (const char* complaint : {"Opus decode summary", "Opus resync", "Invalid LC3", "invalid LC3"})
            EXPECT_EQ(event.text.find(complaint), std::string::npos) << event.text;
}

// The simulated glasses are paired as the computer's audio output: while connected they are the route's output, named
// as they are, and the recording plays in full on the computer's own output; once they are gone Play says what to do.
TEST_P(SimulatedModelsTest, TheRecordingPlaysThroughTheConnectedGlassesOnTheComputersOutput)
{
    auto options = quietOptions();
    const auto computer = std::make_shared<SimAudioBackend>();
    options.audio = computer;
    ASSERT_NO_FATAL_FAILURE(connectAndRecord(options));
    const auto bytes = vm().lastMicBytes.get();
    ASSERT_GT(bytes, 32000);

    vm().playMicRecording();
    loop.poll();
    EXPECT_TRUE(vm().micPlaying.get()) << vm().lastAction.get();
    // Named as the scan lists them.
    const std::map<std::string, std::string> listed = {{"live", "Vorlen_Live_A1B2"},
                                                       {"g1", "Even G1_45"},
                                                       {"g2", "S110LABC123456"},
                                                       {"nimo", "NIMO_A1B2"},
                                                       {"ar99", "SN: 123456789012"}};
    EXPECT_TRUE(logged("LIVE", "playing through " + listed.at(GetParam())));
    const auto nodes = computer->playerNodes(); // held: the player lets its node go when it ends
    ASSERT_EQ(nodes.size(), 1u);
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().micPlaying.get(); }, 10s));
    EXPECT_EQ(nodes[0]->playedSamples().size(), static_cast<std::size_t>(bytes / 2)); // 16-bit mono
    EXPECT_EQ(vm().micPlaybackHint.get(), std::nullopt);

    vm().disconnect();
    ASSERT_TRUE(loop.advanceUntil([&] { return glassesGone(); }, 10s));
    // Asked for by the name the scan lists: the picker offers the kit's own simulated glasses beside them.
    const auto glasses = "the glasses " + listed.at(GetParam());
    vm().playMicRecording();
    loop.poll();
    EXPECT_FALSE(vm().micPlaying.get());
    EXPECT_EQ(vm().micPlaybackHint.get(), "Connect " + glasses + " to make them the audio output before playback.");

    // Unpaired, they are paired again first.
    vm().unpair();
    ASSERT_TRUE(loop.advanceUntil([&] { return glassesForgotten(); }, 10s));
    vm().playMicRecording();
    loop.poll();
    EXPECT_EQ(vm().micPlaybackHint.get(), "Pair " + glasses +
                                              " again on the Device tab (Scan, choose them, then Pair) to make them "
                                              "the audio output before playback.");
}

// A sound server started after the app: the app looks for it again now and then, quietly, says so on the card once it
// answers, and the next Play plays on it.
TEST_P(SimulatedModelsTest, ASoundServerStartedAfterTheAppIsUsedAtTheNextPlay)
{
    auto options = quietOptions();
    options.systemAudio = true;
    std::shared_ptr<SimAudioBackend> server; // none until it starts
    int tries = 0;
    options.connectSystemAudio = [&]() -> std::shared_ptr<AudioBackend> {
        ++tries;
        if (!server)
            throw std::runtime_error("Connection refused");
        return server;
    };
    ASSERT_NO_FATAL_FAILURE(connectAndRecord(options));
    ASSERT_GT(vm().lastMicBytes.get(), 32000);
    EXPECT_FALSE(vm().audioOutputAvailable());
    vm().playMicRecording();
    loop.poll();
    EXPECT_FALSE(vm().micPlaying.get());
    EXPECT_EQ(vm().micPlaybackHint.get(), std::optional<std::string>("No audio output is available."));

    // Looked for again while none answers, but not on every turn of the loop: at most one try a second.
    const int triesBefore = tries;
    loop.advance(30s);
    EXPECT_GT(tries, triesBefore);
    EXPECT_LE(tries - triesBefore, 30);

    // The cards are told at once: a change of the System tab's state once the server is found.
    int toldWithOutput = 0;
    const auto slot = vm().objectWillChange.connect([&](const StateChange& change) {
        toldWithOutput += change.areas.contains(StateArea::system) && vm().audioOutputAvailable();
    });
    server = std::make_shared<SimAudioBackend>();
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().audioOutputAvailable(); }, 10s));
    EXPECT_GT(toldWithOutput, 0);
    vm().objectWillChange.disconnect(slot);

    vm().playMicRecording();
    loop.poll();
    EXPECT_TRUE(vm().micPlaying.get()) << vm().micPlaybackHint.get().value_or("");
    EXPECT_EQ(server->playerNodes().size(), 1u);
    // Found once: no more tries.
    const int triesOnceFound = tries;
    loop.advance(30s);
    EXPECT_EQ(tries, triesOnceFound);
}

// A sound server that goes away while the app runs: a playback on it ends at once, saying why, the card says there is
// no output as at start, and a server started later is found within a few seconds and used at the next Play.
TEST_P(SimulatedModelsTest, ASoundServerLostWhileTheAppRunsIsFoundAgain)
{
    auto server = std::make_shared<SimAudioBackend>(); // none while it is away
    ASSERT_NO_FATAL_FAILURE(connectAndRecordOn(server));
    ASSERT_GT(vm().lastMicBytes.get(), 32000);
    vm().playMicRecording();
    loop.poll();
    ASSERT_TRUE(vm().micPlaying.get()) << vm().micPlaybackHint.get().value_or("");

    const auto gone = std::exchange(server, nullptr);
    gone->loseMediaServices();
    loop.poll();
    EXPECT_FALSE(vm().micPlaying.get());
    EXPECT_EQ(vm().micPlaybackHint.get(),
              std::optional<std::string>("Playback stopped because the sound server went away."));
    EXPECT_FALSE(vm().audioOutputAvailable());
    vm().playMicRecording();
    loop.poll();
    EXPECT_FALSE(vm().micPlaying.get());
    EXPECT_EQ(vm().micPlaybackHint.get(), std::optional<std::string>("No audio output is available."));
    EXPECT_TRUE(gone->playerNodes().empty() || !gone->playerNodes().back()->isPlaying());

    // Looked for again as at start.
    loop.advance(10s);
    server = std::make_shared<SimAudioBackend>();
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().audioOutputAvailable(); }, 10s));
    vm().playMicRecording();
    loop.poll();
    EXPECT_TRUE(vm().micPlaying.get()) << vm().micPlaybackHint.get().value_or("");
    EXPECT_EQ(server->playerNodes().size(), 1u);
    EXPECT_EQ(vm().micPlaybackHint.get(), std::nullopt);
}

// A server that goes away in the moment of a Play, its loss not yet told to the app: the Play says what the loss says,
// whether the server was known gone before the Play or went as it started, and the next server found plays it.
TEST_P(SimulatedModelsTest, APlayAsTheSoundServerGoesSaysItWentAway)
{
    // Goes away once the player's engine is made, after the Play found the server there.
    class GoingServer : public SimAudioBackend {
    public:
        bool goesAtTheEngine = false;
        std::unique_ptr<AudioOutputEngine> makeOutputEngine() override
        {
            if (goesAtTheEngine)
                loseMediaServices();
            return SimAudioBackend::makeOutputEngine();
        }
    };
    auto server = std::make_shared<GoingServer>(); // none while it is away
    ASSERT_NO_FATAL_FAILURE(connectAndRecordOn(server));
    ASSERT_GT(vm().lastMicBytes.get(), 32000);

    struct Moment {
        const char* name;
        bool goesAtTheEngine;
        const char* said;
    };
    for (const auto& moment : {Moment{"gone before the Play", false, "No audio output is available."},
                               Moment{"gone as the Play starts", true,
                                      "Could not start mic playback because the sound server went away."}}) {
        SCOPED_TRACE(moment.name);
        const auto gone = std::exchange(server, nullptr);
        if (moment.goesAtTheEngine)
            gone->goesAtTheEngine = true;
        else
            gone->loseMediaServices();
        vm().playMicRecording(); // before the loop hears of the loss
        EXPECT_FALSE(vm().micPlaying.get());
        EXPECT_EQ(vm().micPlaybackHint.get(), std::optional<std::string>(moment.said));
        EXPECT_EQ(vm().lastAction.get(), std::string("Failed: Play mic recording - ") + moment.said);
        loop.poll();
        EXPECT_EQ(vm().micPlaybackHint.get(), std::optional<std::string>(moment.said));
        EXPECT_FALSE(vm().audioOutputAvailable());

        // Not true once the next server answers, which the next Play plays on.
        server = std::make_shared<GoingServer>();
        ASSERT_TRUE(loop.advanceUntil([&] { return vm().audioOutputAvailable(); }, 10s));
        EXPECT_EQ(vm().micPlaybackHint.get(), std::nullopt);
        vm().playMicRecording();
        EXPECT_TRUE(vm().micPlaying.get()) << vm().micPlaybackHint.get().value_or("");
        EXPECT_EQ(server->playerNodes().size(), 1u);
        vm().playMicRecording(); // stops it
        ASSERT_FALSE(vm().micPlaying.get());
    }
}

// With voice activity detection on, the camera glasses report the wearer speaking while their microphone hears the
// tone, and not speaking once it stops; glasses of the other models detect no speech and report none.
TEST_P(SimulatedModelsTest, SpeechIsReportedByTheGlassesThatDetectIt)
{
    ASSERT_NO_FATAL_FAILURE(createAndConnectTo(GetParam(), quietOptions()));
    const bool detects = GetParam() == "live";
    loop.advance(5s);
    vm().setVoiceActivityDetectionEnabled(true);
    loop.advance(1s);
    EXPECT_NE(vm().speaking.get(), std::optional(true)) << "speaking before the microphone is on";
    vm().toggleMic();
    loop.advance(2s);
    EXPECT_EQ(vm().speaking.get().value_or(false), detects);
    vm().toggleMic();
    loop.advance(1s);
    EXPECT_EQ(vm().speaking.get(), detects ? std::optional(false) : std::nullopt);
}

// ---- A recording on the glasses' microphone cut by the link: tapped Disconnect (the glasses are told to switch their
// microphone off first) or a drop (nothing can be told). Either way what was recorded is kept as a tapped stop keeps
// it, the card says why it ended until the glasses are back, and glasses that come back do not record for an app that
// is not recording.

struct MicCutCase {
    std::string model;
    std::string cut;
    // Whether the glasses' microphone is off already once the app has shown the cut: a Disconnect told them first; a
    // drop told them nothing, and what they do then is their own.
    bool offAtOnce;
};

void PrintTo(const MicCutCase& c, std::ostream* os)
{
    *os << c.model << " " << c.cut;
}

class MicCutTest : public SimulatedGlassesAppTest, public ::testing::WithParamInterface<MicCutCase> {};

TEST_P(MicCutTest, WhatWasRecordedIsKeptAndTheGlassesMicrophoneEndsOff)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(createAndConnectTo(c.model, quietOptions()));
    auto* glasses = app->phoneBluetooth().glasses();
    loop.advance(5s);
    vm().toggleMic();
    loop.advance(2s);
    ASSERT_TRUE(glasses->microphoneOn());
    const auto connected = [&] { return vm().glassesConnected(); };

    // The Console says so at once, before the lines of what follows push it out of its window.
    const auto saidSaved = [&] {
        const auto& events = vm().events.get();
        return std::any_of(events.begin(), events.end(),
                           [](const auto& event) { return event.text.rfind("saved microphone WAV ", 0) == 0; });
    };
    if (c.cut == "disconnect") {
        vm().disconnect();
        EXPECT_TRUE(saidSaved()) << "no saved WAV line";
        ASSERT_TRUE(loop.advanceUntil([&] { return !vm().activeAction.get(); }, 5s));
    } else {
        for (auto* arm : glasses->peripherals())
            arm->dropLink();
        ASSERT_TRUE(loop.advanceUntil([&] { return !connected(); }, 5s));
        EXPECT_TRUE(saidSaved()) << "no saved WAV line";
    }
    if (c.offAtOnce) {
        EXPECT_FALSE(glasses->microphoneOn()) << "the Disconnect left the glasses' microphone on";
    }
    EXPECT_FALSE(vm().micRecording.get());
    // Two seconds of 16 kHz 16-bit mono, give or take the start of the stream, saved as a stop saves it.
    EXPECT_GT(vm().lastMicBytes.get(), 32000);
    EXPECT_EQ(vm().lastMicDurationSeconds.get(), vm().lastMicBytes.get() / 32000); // whole seconds of that audio
    ASSERT_TRUE(vm().micRecordingUrl());
    EXPECT_TRUE(std::filesystem::exists(*vm().micRecordingUrl()));
    EXPECT_EQ(vm().micPlaybackHint.get(),
              std::optional<std::string>("The recording ended because the glasses disconnected; what it recorded is "
                                         "kept."));

    // Glasses that do not come back by themselves are asked to.
    if (c.cut == "disconnect" || !loop.advanceUntil(connected, 20s))
        vm().connect();
    ASSERT_TRUE(loop.advanceUntil(connected, 60s)) << c.model << " did not come back";
    // Back: the card no longer says they disconnected; the last recording is still there to play.
    EXPECT_EQ(vm().micPlaybackHint.get(), std::nullopt);
    EXPECT_GT(vm().lastMicBytes.get(), 32000);
    loop.advance(5s);
    EXPECT_FALSE(glasses->microphoneOn()) << "the glasses record for an app that is not recording";
    EXPECT_FALSE(vm().micRecording.get());
}

std::vector<MicCutCase> micCutCases()
{
    std::vector<MicCutCase> cases;
    for (const std::string model : {"live", "g1", "g2", "nimo", "ar99"}) {
        // G2 writes the switch-off without response: the link took it, and the Disconnect may still drop it
        // unsent; the glasses are told again when they are back.
        cases.push_back({model, "disconnect", model != "g2"});
        cases.push_back({model, "link lost", false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Models, MicCutTest, ::testing::ValuesIn(micCutCases()), [](const auto& info) {
    auto name = info.param.model + "_" + info.param.cut;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
});

// ---- The kit's verdict on a microphone switch-off, end to end against each model's simulated glasses: the
// glasses' answer where their protocol has one (G1's acknowledgement, AR99's audio-record answer), else the link's
// completion of the write (Live and NIMO write with response, G2 without).

struct MicOffCase {
    std::string model;
    std::string fault;
    // What the glasses do: nothing, a fault before the switch-off, or one right after it.
    std::function<void(std::vector<peers::PeerBase*>&)> before;
    std::function<void(std::vector<peers::PeerBase*>&)> after;
    // The error code, empty for a switch-off done; how long it may take, and how long it must take at least.
    std::string code;
    Clock::duration within;
    Clock::duration atLeast = Clock::duration::zero();
};

void PrintTo(const MicOffCase& c, std::ostream* os)
{
    *os << c.model << " " << c.fault;
}

class MicOffTest : public SimulatedGlassesAppTest, public ::testing::WithParamInterface<MicOffCase> {};

// Switched off while it records: the verdict the kit gives, and when.
TEST_P(MicOffTest, TheSwitchOffsVerdictIsTheGlassesOrTheLinks)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(createAndConnectTo(c.model, quietOptions()));
    loop.advance(5s);
    vm().toggleMic();
    ASSERT_TRUE(loop.advanceUntil([] { return stored::flag("glasses", "micEnabled", false); }, 10s));
    loop.advance(1s);
    auto arms = app->phoneBluetooth().glasses()->peripherals();
    if (c.before)
        c.before(arms);

    app->kit().setMicState(false, true, false, false);
    if (c.after)
        c.after(arms);
    std::optional<std::string> code;
    const auto started = Clock::now();
    app->kit().waitForMicOff([&](std::exception_ptr error) {
        code = "";
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const BluetoothSdkError& e) {
            code = e.code();
        }
    });
    ASSERT_TRUE(loop.advanceUntil([&] { return code.has_value(); }, 30s)) << "no verdict";
    const auto took = Clock::now() - started;
    EXPECT_EQ(*code, c.code);
    EXPECT_LE(took, c.within);
    EXPECT_GE(took, c.atLeast);
}

std::vector<MicOffCase> micOffCases()
{
    using Arms = std::vector<peers::PeerBase*>;
    const auto silent = [](Arms& arms) {
        for (auto* arm : arms)
            arm->setSilent(true);
    };
    const auto dropped = [](Arms& arms) {
        for (auto* arm : arms)
            arm->dropLink();
    };
    const auto refusing = [](const char* characteristic) {
        return [uuid = *BleUuid::parse(characteristic)](Arms& arms) {
            for (auto* arm : arms)
                arm->refuseWrites(uuid);
        };
    };
    std::vector<MicOffCase> cases;
    for (const std::string model : {"live", "g1", "g2", "nimo", "ar99"})
        cases.push_back({model, "answered", nullptr, nullptr, "", 1s});
    // G1: five unacknowledged sends, 300 to 1100 ms apart; AR99: no answer within the kit's 5 s.
    cases.push_back({"g1", "silent", silent, nullptr, "mic_off_refused", 5s, 3500ms});
    cases.push_back({"ar99", "silent", silent, nullptr, "mic_off_timeout", 5s, 5s});
    // Live and NIMO: the platform refuses the write with response.
    cases.push_back(
        {"live", "refused", refusing("000071FF-0000-1000-8000-00805f9b34fb"), nullptr, "mic_off_not_written", 1s});
    cases.push_back(
        {"nimo", "refused", refusing("00002025-0000-1000-8000-00805F9B34FB"), nullptr, "mic_off_not_written", 1s});
    // The link drops before the write or its answer: the verdict comes with the drop, not at a bound.
    for (const std::string model : {"live", "g1", "nimo", "ar99"})
        cases.push_back({model, "link lost", silent, dropped, "mic_off_link_lost", 100ms});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Models, MicOffTest, ::testing::ValuesIn(micOffCases()), [](const auto& info) {
    auto name = info.param.model + "_" + info.param.fault;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
});

// The ring pairs beside glasses: the simulated glasses are saved as the default, and the ring found by its scan
// connects on Pair and is bound to them: it is told to advertise to their address.
TEST_F(SimulatedGlassesAppTest, TheRingsScanFindsTheSimulatedRingAndPairConnectsAndBindsIt)
{
    auto options = quietOptions();
    options.simulatedModel = "r1";
    options.saveSimulatedDefault = true;
    app = ExampleApp::createOnSimulatedGlasses(std::move(options));
    loop.poll();
    EXPECT_EQ(loadPersistedDefaultDevice(defaults)->model(), DeviceModel::simulated);
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 20s));
    vm().selectScanModel(DeviceModel::r1);
    vm().startScan();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().discoveredDevices.get().empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(vm().discoveredDevices.get()[0].model(), DeviceModel::r1);
    vm().selectDiscoveredDevice(vm().discoveredDevices.get()[0]);
    vm().pair();
    EXPECT_TRUE(loop.advanceUntil(
        [] { return DeviceStore::shared().get("glasses", "controllerConnected") == nlohmann::json(true); }, 60s));
    auto* ring = dynamic_cast<peers::R1Peer*>(app->phoneBluetooth().glasses()->peripherals().at(0));
    ASSERT_NE(ring, nullptr);
    // The advertising start: 00 00 09, then the six bytes of the glasses' 02:00:00:5A:1E:01.
    const Bytes advertisingStart{0x00, 0x00, 0x09, 0x02, 0x00, 0x00, 0x5A, 0x1E, 0x01};
    EXPECT_TRUE(loop.advanceUntil(
        [&] {
            const auto writes = ring->writesWithoutResponseTo(r1::R1BLE::WRITE_CHAR_2());
            return std::find(writes.begin(), writes.end(), advertisingStart) != writes.end();
        },
        5s));
}

// The ring beside the glasses is read for its battery every 30 s, three lines each time; ten minutes of that leave the
// Console the lines it showed once the ring was connected, with the newest read's lines once.
TEST_F(SimulatedGlassesAppTest, TheRingsBatteryReadsLeaveTheConsoleItsOtherLines)
{
    auto options = quietOptions();
    options.simulatedModel = "r1";
    options.saveSimulatedDefault = true;
    app = ExampleApp::createOnSimulatedGlasses(std::move(options));
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 20s));
    vm().selectScanModel(DeviceModel::r1);
    vm().startScan();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().discoveredDevices.get().empty(); }, 20s));
    vm().selectDiscoveredDevice(vm().discoveredDevices.get()[0]);
    vm().pair();
    const std::vector<std::string> readLines{"R1: didUpdateValueFor1: 2A19", "R1: didUpdateValueFor: 2A19 data: 57",
                                             "R1: Battery (std): 87%"};
    ASSERT_TRUE(loop.advanceUntil(
        [] { return DeviceStore::shared().get("glasses", "controllerConnected") == nlohmann::json(true); }, 60s));
    loop.advance(5s); // the glasses take the ring up a second later
    ASSERT_TRUE(logged("LIVE", readLines.back()));
    const auto otherLines = [&] {
        std::vector<std::string> out;
        for (const auto& e : vm().events.get())
            if (std::find(readLines.begin(), readLines.end(), e.text) == readLines.end())
                out.push_back(e.tag + " " + e.text);
        return out;
    };
    const auto before = otherLines();
    loop.advance(10min);
    EXPECT_EQ(otherLines(), before);
    for (const auto& line : readLines)
        EXPECT_EQ(count("LIVE", line), 1) << line;
}

// A restart after a run that was killed with the ring connected: the ring driver still holds the ring's identity and
// reaches the ring straight by it, with no search, and the ring's row says so while it does.
TEST_F(SimulatedGlassesAppTest, AfterAKillTheRingIsReachedStraightAndTheRowSaysSo)
{
    auto options = quietOptions();
    options.simulatedModel = "r1";
    app = ExampleApp::createOnSimulatedGlasses(options);
    loop.poll();
    ASSERT_NO_FATAL_FAILURE(pairTheRing());
    loop.advance(1s);
    // The kit's settings as a kill leaves them: the app's own quit below, which lets the ring go, never reaches them.
    std::string killedSettings;
    {
        std::ifstream file(Defaults::standard().file());
        killedSettings.assign(std::istreambuf_iterator<char>(file), {});
    }
    ASSERT_NE(killedSettings.find("r1_ringMacAddress"), std::string::npos);
    closeApp();
    env.retireDeviceManager();
    DeviceStore::resetShared();
    {
        std::ofstream file(Defaults::standard().file());
        file << killedSettings;
    }
    Defaults::resetStandard();

    app = ExampleApp::createOnSimulatedGlasses(options);
    const std::string straight = "R1: Reconnecting by UUID to EVEN R1_7F3A";
    bool saidWhileReconnecting = false;
    ASSERT_TRUE(loop.advanceUntil(
        [&] {
            if (logged("LIVE", straight) && !vm().ring.get().connected)
                saidWhileReconnecting =
                    saidWhileReconnecting || (vm().ringConnecting.get() && vm().ringReconnectingStraight.get());
            return vm().ring.get().connected;
        },
        60s))
        << "the ring did not come back";
    EXPECT_TRUE(logged("LIVE", straight)) << "the ring was not reached by its kept identity";
    EXPECT_FALSE(logged("LIVE", "R1: Connecting to EVEN R1_7F3A")) << "the ring was searched for";
    EXPECT_TRUE(saidWhileReconnecting) << "the row did not say the ring is reached straight";
    EXPECT_FALSE(vm().ringReconnectingStraight.get()) << "still said once the ring is connected";
}

// Saved glasses away, and the paired ring found and linked by its driver as they are looked for, not yet ready: a
// Cancel of the glasses' search just then ends theirs. The ring was found: it is connected again, and its row never
// says that its search stopped.
TEST_F(SimulatedGlassesAppTest, ACancelAsTheRingIsFoundLeavesTheRingConnected)
{
    auto options = quietOptions();
    options.simulatedModel = "r1";
    app = ExampleApp::createOnSimulatedGlasses(options);
    loop.poll();
    ASSERT_NO_FATAL_FAILURE(pairTheRing());
    savePersistedDefaultDevice(defaults, Device(DeviceModel::vorlenLive, "XyBLE_AWAY", std::nullopt, std::nullopt,
                                                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    restartApp(options);
    ASSERT_TRUE(loop.advanceUntil([&] { return logged("LIVE", "R1: Connected to EVEN R1_7F3A"); }, 30s));
    ASSERT_FALSE(vm().ring.get().connected) << "the ring was ready before the Cancel";
    ASSERT_TRUE(vm().lookingForSavedGlasses());
    vm().cancelSavedGlassesSearch();
    bool saidStopped = false;
    EXPECT_TRUE(loop.advanceUntil(
        [&] {
            saidStopped = saidStopped || vm().ringSearchCancelled.get();
            return vm().ring.get().connected;
        },
        60s))
        << "the ring found was let go";
    EXPECT_FALSE(saidStopped) << "the row said the ring's search stopped";
    EXPECT_EQ(count("BLE", "The search for the paired ring 7F3A was stopped by the Cancel. Tap Connect to look for "
                           "it again."),
              0);
    EXPECT_FALSE(vm().glassesConnected());
}

// Saved glasses away and the paired ring connected while they are looked for: the end of the glasses' search, by a
// Cancel or by its own bound, ends only theirs. The ring's link is left alone: it stays connected throughout, is
// never asked for again, and its row never says it is connecting.
TEST_F(SimulatedGlassesAppTest, TheEndOfTheSearchForGlassesAwayLeavesTheConnectedRingAlone)
{
    struct End {
        const char* name;
        bool cancel;      // else the search runs into its own bound
        const char* said; // on the Device card once the search has ended
    };
    for (const End end :
         {End{"Cancel", true,
              "No Vorlen Live glasses were found. The search was stopped by the Cancel: tap Connect to look for "
              "them again."},
          End{"bound", false,
              "No Vorlen Live glasses were found. Check that they are switched on and nearby, then tap Connect."}}) {
        SCOPED_TRACE(end.name);
        auto options = quietOptions();
        options.simulatedModel = "r1";
        app = ExampleApp::createOnSimulatedGlasses(options);
        loop.poll();
        ASSERT_NO_FATAL_FAILURE(pairTheRing());
        savePersistedDefaultDevice(defaults,
                                   Device(DeviceModel::vorlenLive, "XyBLE_AWAY", std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
        restartApp(options);
        ASSERT_TRUE(loop.advanceUntil([&] { return vm().ring.get().connected && vm().lookingForSavedGlasses(); }, 30s));
        LogCapture log;
        if (end.cancel)
            vm().cancelSavedGlassesSearch();
        bool ringLeft = false;
        const auto watch = [&] {
            ringLeft = ringLeft || !vm().ring.get().connected || vm().ringConnecting.get();
            return false;
        };
        loop.advanceUntil(watch, end.cancel ? 5s : 35s);
        EXPECT_EQ(vm().savedGlassesSearch.get(), end.said);
        EXPECT_FALSE(vm().bluetoothValues.get()->searching);
        EXPECT_FALSE(ringLeft) << "the ring's link was cut or asked for again";
        EXPECT_EQ(log.count("R1: disconnect()"), 0u);
        EXPECT_EQ(log.count("R1: connectById("), 0u);
        EXPECT_TRUE(vm().ring.get().connected);
        EXPECT_FALSE(vm().glassesConnected());
        closeApp();
        env.retireDeviceManager();
        DeviceStore::resetShared();
        savePersistedRingName(defaults, std::nullopt);
        savePersistedDefaultDevice(defaults, std::nullopt);
    }
}

// A scan that finds only the ring already connected, on its own or beside the glasses, ends as a scan that finds
// nothing to pair: the connected ring is not offered, so the scan says it found no other and its action ends so.
TEST_F(SimulatedGlassesAppTest, AScanThatFindsOnlyTheConnectedRingEndsWithNothingFound)
{
    for (const bool glassesSaved : {false, true}) {
        SCOPED_TRACE(glassesSaved ? "beside the glasses" : "on its own");
        auto options = quietOptions();
        options.simulatedModel = "r1";
        options.saveSimulatedDefault = glassesSaved;
        app = ExampleApp::createOnSimulatedGlasses(options);
        loop.poll();
        if (glassesSaved) {
            ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 30s));
        }
        ASSERT_NO_FATAL_FAILURE(pairTheRing());

        vm().startScan();
        EXPECT_EQ(vm().lastAction.get(), "Requested: Scan R1");
        // The scan's own 10 s, and a little more.
        loop.advance(12s);
        const std::string said = "The scan found no R1 but the one connected (7F3A). Check that another is switched on "
                                 "and nearby, then scan again.";
        EXPECT_EQ(vm().lastAction.get(), "Finished: Scan R1 - no other R1 found");
        EXPECT_EQ(vm().scanHint.get(), std::optional(said));
        EXPECT_TRUE(logged("BLE", said));
        EXPECT_TRUE(vm().ring.get().connected) << "the ring went with the scan";
        EXPECT_EQ(vm().glassesConnected(), glassesSaved);
        closeApp();
        env.retireDeviceManager();
        DeviceStore::resetShared();
        savePersistedRingName(defaults, std::nullopt);
        savePersistedDefaultDevice(defaults, std::nullopt);
    }
}

// A scan that finds only the paired ring while it is not connected, let go or still being asked for again, on its own
// or beside the glasses, ends in words too: it found no other ring.
TEST_F(SimulatedGlassesAppTest, AScanThatFindsOnlyThePairedRingNotConnectedEndsSayingSo)
{
    struct Case {
        const char* name;
        bool glassesSaved;
        bool askedForAgain; // the app still connects the ring as the scan ends, else it has let it go
    };
    for (const Case c : {Case{"let go, on its own", false, false}, Case{"let go, beside the glasses", true, false},
                         Case{"asked for again, on its own", false, true}}) {
        SCOPED_TRACE(c.name);
        auto options = quietOptions();
        options.simulatedModel = "r1";
        options.saveSimulatedDefault = c.glassesSaved;
        app = ExampleApp::createOnSimulatedGlasses(options);
        loop.poll();
        if (c.glassesSaved) {
            ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 30s));
        }
        ASSERT_NO_FATAL_FAILURE(pairTheRing());
        // The ring out of reach: still heard by a scan, it cannot be connected.
        const auto outOfReach = [&] {
            for (auto* peripheral : app->phoneBluetooth().glasses()->peripherals()) {
                peripheral->setUnreachable(true);
                peripheral->dropLink();
            }
        };
        outOfReach();
        ASSERT_TRUE(loop.advanceUntil([&] { return !vm().ring.get().connected; }, 10s));
        if (c.askedForAgain) {
            options.saveSimulatedDefault = false;
            restartApp(options);
            outOfReach();
            ASSERT_TRUE(loop.advanceUntil([&] { return vm().ringConnecting.get(); }, 5s));
        } else {
            loop.advance(1s);
            ASSERT_FALSE(vm().ringConnecting.get());
        }

        vm().selectScanModel(DeviceModel::r1);
        vm().startScan();
        ASSERT_TRUE(loop.advanceUntil([&] { return !vm().discoveredDevices.get().empty(); }, 5s));
        ASSERT_EQ(vm().lastAction.get(), "Requested: Scan R1");
        // The scan's own 10 s, and a little more.
        loop.advance(12s);
        EXPECT_EQ(vm().lastAction.get(), "Finished: Scan R1 - only the paired 7F3A found");
        EXPECT_FALSE(vm().ring.get().connected);
        EXPECT_EQ(vm().glassesConnected(), c.glassesSaved);
        closeApp();
        env.retireDeviceManager();
        DeviceStore::resetShared();
        savePersistedRingName(defaults, std::nullopt);
        savePersistedDefaultDevice(defaults, std::nullopt);
    }
}

// The ring paired on its own is the app's paired ring, kept in its settings; a new process asks for it again at
// start and the ring's driver reaches it, with no glasses saved; a ring paired beside saved glasses comes back
// after them.
TEST_F(SimulatedGlassesAppTest, ThePairedRingIsReachedAgainAtTheNextStart)
{
    const auto ringConnected = [] {
        return DeviceStore::shared().get("glasses", "controllerConnected") == nlohmann::json(true);
    };
    for (const bool glassesSaved : {false, true}) {
        SCOPED_TRACE(glassesSaved ? "beside saved glasses" : "on its own");
        // Beside glasses the ring is told their address; on its own there is none to tell it, which is no address
        // that failed to parse.
        const auto expectRingBoundOrToldNoGlasses = [&] {
            if (glassesSaved) {
                EXPECT_TRUE(loop.advanceUntil([&] { return logged("LIVE", "R1: advStart sent"); }, 5s));
            } else {
                EXPECT_TRUE(logged("LIVE", "R1: connectToGlasses: no glasses MAC"));
                EXPECT_FALSE(logged("LIVE", "R1: advStart sent"));
            }
            EXPECT_FALSE(logged("LIVE", "R1: connectToGlasses: could not parse glasses MAC"));
        };
        auto options = quietOptions();
        options.simulatedModel = "r1";
        options.saveSimulatedDefault = glassesSaved;
        app = ExampleApp::createOnSimulatedGlasses(options);
        loop.poll();
        if (glassesSaved) {
            ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 30s));
        }
        EXPECT_EQ(vm().pairedRingName.get(), std::nullopt);
        vm().selectScanModel(DeviceModel::r1);
        vm().startScan();
        ASSERT_TRUE(loop.advanceUntil([&] { return !vm().discoveredDevices.get().empty(); }, 20s));
        vm().selectDiscoveredDevice(vm().discoveredDevices.get()[0]);
        vm().pair();
        ASSERT_TRUE(loop.advanceUntil([&] { return ringConnected() && vm().ring.get().batteryLevel; }, 60s));
        EXPECT_EQ(vm().ring.get(), (RingStatus{true, 87, "7F3A"}));
        EXPECT_EQ(loadPersistedRingName(defaults), "7F3A");
        expectRingBoundOrToldNoGlasses();

        // What a new process starts from: the saved settings, and nothing else of the kit.
        LogCapture log;
        closeApp();
        env.retireDeviceManager();
        DeviceStore::resetShared();
        options.saveSimulatedDefault = false;
        app = ExampleApp::createOnSimulatedGlasses(options);
        EXPECT_EQ(vm().pairedRingName.get(), "7F3A");
        EXPECT_TRUE(loop.advanceUntil([&] { return ringConnected() && vm().ring.get().connected; }, 60s))
            << "the paired ring did not come back";
        // The quit let the glasses go, then the ring, which cleared its kept address: the ring was searched for.
        const auto said = log.messages();
        const auto first = [&](const std::string& line) {
            return std::find(said.begin(), said.end(), line) - said.begin();
        };
        EXPECT_LT(first("R1: disconnect()"), first("R1: startScan()")) << "the quit did not let the ring go";
        if (glassesSaved)
            EXPECT_LT(first("MAN: Device disconnected"), first("R1: disconnect()"));
        EXPECT_TRUE(log.contains("R1: Connecting to EVEN R1_7F3A"));
        EXPECT_FALSE(log.contains("R1: Reconnecting by UUID to "));
        EXPECT_EQ(vm().glassesConnected(), glassesSaved);
        expectRingBoundOrToldNoGlasses();
        closeApp();
        env.retireDeviceManager();
        DeviceStore::resetShared();
        savePersistedRingName(defaults, std::nullopt);
    }
}

// Real camera glasses stay on their network across the phone app's restart: the next run of the same model over the
// same settings finds them joined, and one whose state file is damaged starts unjoined, with no crash.
TEST_F(SimulatedGlassesAppTest, TheCameraGlassesNetworkIsReportedAgainAfterARestart)
{
    // What a new process starts from: the saved settings, where the paired glasses are the default it connects to.
    const auto restart = [&] {
        auto options = quietOptions();
        options.simulatedModel = "live";
        restartApp(std::move(options));
        return loop.advanceUntil([&] { return vm().glassesConnected(); }, 60s);
    };
    ASSERT_NO_FATAL_FAILURE(createAndConnectTo("live", quietOptions()));
    vm().sendWifiCredentials("Office", "secret-1", true);
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesWifiConnected(); }, 30s)) << vm().lastAction.get();

    ASSERT_TRUE(restart()) << "the saved glasses were not reached";
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesWifiConnected(); }, 30s)) << "the network was forgotten";
    EXPECT_EQ(connectedWifiStatus(vm().glassesValues.get())->ssid, "Office");

    closeApp();
    {
        std::ofstream damaged(dir.path() / "simulated-live.json", std::ios::trunc);
        damaged << "{\"wifiSsid\": \"Off";
    }
    ASSERT_TRUE(restart()) << "the saved glasses were not reached";
    loop.advance(5s);
    EXPECT_FALSE(vm().glassesWifiConnected());
}

// Where in the log a line starting with `start` was said first or last; the log's size when it never was.
std::size_t firstSaid(const std::vector<std::string>& said, const std::string& start)
{
    const auto at = std::find_if(said.begin(), said.end(), [&](const auto& line) { return line.starts_with(start); });
    return static_cast<std::size_t>(at - said.begin());
}
std::size_t lastSaid(const std::vector<std::string>& said, const std::string& start)
{
    const auto at = std::find_if(said.rbegin(), said.rend(), [&](const auto& line) { return line.starts_with(start); });
    return at == said.rend() ? said.size() : static_cast<std::size_t>(said.rend() - at - 1);
}

// Glasses linked (both sides of a G2, both arms of a G1) but not yet ready, let go by an Unpair or a Disconnect, or
// whose link drops: the kit says once that they are disconnected, as it does for glasses that were ready. Each model
// is caught at a line its driver logs between the link and the readiness.
TEST_F(SimulatedGlassesAppTest, GlassesLinkedButNotYetReadyAreSaidDisconnectedOnce)
{
    const std::string disconnected = "MAN: Device disconnected";
    struct Case {
        const char* model;
        const char* linkedButNotReady;
    };
    const Case cases[] = {
        {"g2", "G2: Authentication response: R"}, {"g1", "Left ready!"},
        {"nimo", "NIMO: starting handshake"},     {"ar99", "AR99: connected to AR99 Glasses"},
        {"live", "LIVE: 🔄 Readiness check #1"},
    };
    enum class End { unpair, drop, disconnect };
    for (const auto& c : cases) {
        for (const auto end : {End::unpair, End::drop, End::disconnect}) {
            SCOPED_TRACE(std::string(c.model) + (end == End::unpair ? " Unpair"
                                                 : end == End::drop ? " link dropped"
                                                                    : " Disconnect"));
            ASSERT_NO_FATAL_FAILURE(createAndConnectTo(c.model, quietOptions()));
            vm().disconnect();
            ASSERT_TRUE(loop.advanceUntil([&] { return !vm().glassesConnected(); }, 5s));
            loop.advance(3s);
            LogCapture log;
            vm().connect();
            ASSERT_TRUE(loop.advanceUntil([&] { return log.contains(c.linkedButNotReady); }, 30s));
            ASSERT_FALSE(stored::flag("glasses", "fullyBooted", false)) << "the glasses were ready before the end";
            if (end == End::drop) {
                for (auto* peer : app->phoneBluetooth().glasses()->peripherals())
                    peer->dropLink();
                // The driver reaches them again; the drop was said once, before that.
                loop.advance(1s);
            } else {
                end == End::unpair ? vm().unpair() : vm().disconnect();
                loop.advance(5s);
                EXPECT_FALSE(vm().glassesConnected());
            }
            EXPECT_EQ(log.count(disconnected), 1u);
            // Glasses still saved are not offered by the next round's scan.
            vm().unpair();
            loop.advance(5s);
            closeApp();
            env.retireDeviceManager();
            DeviceStore::resetShared();
        }
    }
}

TEST(SimulatedModelNames, EveryNameHasTheKitsModelAndNoOtherHasGlasses)
{
    for (const auto& name : peers::simulatedModelNames())
        EXPECT_TRUE(SimulatedPhoneBluetooth::modelOf(name)) << name;
    EXPECT_EQ(SimulatedPhoneBluetooth::modelOf("simulated"), std::optional(DeviceModel::simulated));
    EXPECT_FALSE(SimulatedPhoneBluetooth::modelOf("vorlen"));
    EXPECT_THROW(SimulatedPhoneBluetooth("vorlen"), std::invalid_argument);
}

class CameraGlassesAppTest : public SimulatedGlassesAppTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(createAndConnectTo("live", quietOptions())); }
    peers::LiveCameraGlasses& camera()
    {
        return dynamic_cast<peers::LiveCameraGlasses&>(*app->phoneBluetooth().glasses());
    }
    bool settle(const std::function<bool()>& done, Clock::duration limit = 30s)
    {
        return loop.advanceUntil(done, limit);
    }
};

// Glasses the phone unpairs forget it and open their pairing window again, so the next scan lists them and Pair
// connects them once more.
TEST_F(CameraGlassesAppTest, UnpairedGlassesAreFoundAndPairedAgain)
{
    vm().unpair();
    ASSERT_TRUE(settle([&] { return !vm().glassesConnected() && vm().lastAction.get() == "Requested: Unpair"; }))
        << vm().lastAction.get();
    vm().startScan();
    ASSERT_TRUE(settle([&] { return !vm().discoveredDevices.get().empty(); }, 20s)) << "no glasses listed";
    vm().selectDiscoveredDevice(vm().discoveredDevices.get()[0]);
    vm().pair();
    EXPECT_TRUE(settle([&] { return vm().glassesConnected(); }, 60s));
}

// An Unpair holds the glasses' link until the unpair itself is written: the kit says once that they are disconnected,
// after the unpair's write and the teardown of the link it held, not while it still waits for that write.
TEST_F(CameraGlassesAppTest, AnUnpairSaysTheGlassesAreDisconnectedOnceItsOwnWriteIsOut)
{
    const std::string disconnected = "MAN: Device disconnected";
    LogCapture log;
    vm().unpair();
    ASSERT_TRUE(settle([&] { return log.contains(disconnected); }, 5s));
    loop.advance(3s);
    const auto said = log.messages();
    EXPECT_EQ(log.count(disconnected), 1u);
    const auto line = firstSaid(said, disconnected);
    for (const std::string before : {"LIVE: disconnect deferred — waiting for unpair write", "PAIRFLOW: destroy",
                                     "LIVE: Setting microphone state to: false"}) {
        ASSERT_LT(lastSaid(said, before), said.size()) << before << " was never said";
        EXPECT_LT(lastSaid(said, before), line) << before;
    }
}

TEST_F(CameraGlassesAppTest, BatteryFirmwareAndSignalStrengthShowTheGlassesValues)
{
    ASSERT_TRUE(settle([&] { return batteryLevel(vm().glassesValues.get()).has_value(); }));
    EXPECT_EQ(batteryLevel(vm().glassesValues.get()), std::optional<std::int64_t>(camera().batteryLevel));
    // The version parts the glasses send for "request_version": the firmware version comes with the second, after the
    // first has named the app's version.
    ASSERT_TRUE(settle([&] { return vm().vorlenLiveVersions.get().mtkFirmwareVersion.has_value(); }));
    ASSERT_TRUE(vm().glassesValues.get()->firmware()->version.has_value());
    EXPECT_EQ(vm().glassesValues.get()->firmware()->version, std::optional<std::string>("5.1"));
    // The simulated link's signal strength.
    ASSERT_TRUE(settle([&] { return vm().glassesValues.get()->signal()->strengthDbm.has_value(); }, 60s));
    EXPECT_EQ(vm().glassesValues.get()->signal()->strengthDbm, std::optional<std::int64_t>(-55));
}

TEST_F(CameraGlassesAppTest, AWifiScanListsTheNetworksAndAJoinConnects)
{
    vm().requestWifiScan();
    ASSERT_TRUE(settle([&] { return !vm().activeAction.get(); }));
    EXPECT_TRUE(logged("LIVE", "Wi-Fi scan returned 3 networks")) << vm().lastAction.get();
    std::vector<std::string> names;
    for (const auto& network : wifiScanResults(vm().bluetoothValues.get()))
        names.push_back(network.ssid);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Cafe", "Home", "Office"}));

    vm().sendWifiCredentials("Office", "secret-1", true);
    ASSERT_TRUE(settle([&] { return !vm().activeAction.get(); }));
    ASSERT_TRUE(vm().glassesWifiConnected()) << vm().lastAction.get();
    EXPECT_EQ(connectedWifiStatus(vm().glassesValues.get())->ssid, "Office");

    vm().sendWifiCredentials("Home", "wrong-password", true);
    ASSERT_TRUE(settle([&] { return !vm().activeAction.get(); }));
    EXPECT_EQ(vm().lastAction.get().rfind("Failed: Connect Wi-Fi Home", 0), 0u) << vm().lastAction.get();
}

// Glasses on Home that a second network refuses stay on Home, as a phone does, and report it: the card keeps Home
// joined beside the refusal, which the next scan (the System tab's, each time it shows) leaves in place.
TEST_F(CameraGlassesAppTest, ARefusedJoinOfAnotherNetworkLeavesTheGlassesOnTheOneTheyWereOn)
{
    vm().sendWifiCredentials("Home", "secret-1", true);
    ASSERT_TRUE(settle([&] { return !vm().activeAction.get(); }));
    ASSERT_TRUE(vm().glassesWifiConnected()) << vm().lastAction.get();

    vm().sendWifiCredentials("Office", "wrong-password", true);
    ASSERT_TRUE(settle([&] { return !vm().activeAction.get(); }));
    EXPECT_EQ(vm().lastAction.get().rfind("Failed: Connect Wi-Fi Office", 0), 0u) << vm().lastAction.get();
    const auto refused = "Could not join Office: the network refused the password. Check it and join again.";
    EXPECT_EQ(vm().wifiStatus.get(), refused);
    EXPECT_EQ(camera().joinedNetwork().ssid, std::optional<std::string>("Home"));
    ASSERT_TRUE(vm().glassesWifiConnected());
    EXPECT_EQ(connectedWifiStatus(vm().glassesValues.get())->ssid, "Home");
    EXPECT_EQ(connectedWifiStatus(vm().glassesValues.get())->localIp, std::optional<std::string>("192.168.1.40"));

    vm().requestWifiScan();
    ASSERT_TRUE(settle([&] { return !vm().activeAction.get(); }));
    EXPECT_TRUE(logged("LIVE", "Wi-Fi scan returned 3 networks")) << vm().lastAction.get();
    EXPECT_EQ(vm().wifiStatus.get(), refused);
    EXPECT_TRUE(vm().glassesWifiConnected());
}

TEST_F(CameraGlassesAppTest, TheHotspotAndTheGalleryAnswer)
{
    vm().toggleHotspot();
    ASSERT_TRUE(settle([&] { return vm().hotspotEnabled.get(); })) << vm().lastAction.get();
    EXPECT_EQ(hotspotLabel(vm().glassesValues.get(), false).find("VorlenLive-Hotspot") != std::string::npos, true)
        << hotspotLabel(vm().glassesValues.get(), false);
    // Both directions are confirmed by the glasses, as real ones do: "Report button events" too.
    for (bool enabled : {true, false}) {
        vm().setGalleryModeEnabled(enabled);
        ASSERT_TRUE(settle([&] { return !vm().activeAction.get(); }));
        EXPECT_EQ(vm().galleryModeEnabled.get(), enabled) << vm().lastAction.get();
        EXPECT_EQ(vm().lastAction.get().rfind("Failed", 0), std::string::npos) << vm().lastAction.get();
    }
}

// Unpaired glasses take no more commands from this phone: an Unpair first switches off the hotspot and the LED
// pattern the app left on, each confirmed by the glasses, and then unpairs. A Disconnect sends neither: the glasses
// keep the hotspot across the link, it is read back at the next connection, and meanwhile the gallery line says to
// connect the glasses, not that the hotspot is off.
TEST_F(CameraGlassesAppTest, AnUnpairSwitchesOffTheHotspotAndTheLedThatADisconnectLeavesOn)
{
    for (const bool unpair : {false, true}) {
        SCOPED_TRACE(unpair ? "Unpair" : "Disconnect");
        if (!vm().hotspotEnabled.get())
            vm().toggleHotspot();
        ASSERT_TRUE(settle([&] { return vm().hotspotEnabled.get() && !vm().activeAction.get(); }))
            << vm().lastAction.get();
        vm().selectLedMode("Solid");
        ASSERT_TRUE(settle([&] { return vm().ledLitMode.get() == "Solid" && !vm().activeAction.get(); }))
            << vm().lastAction.get();
        const auto before = camera().peer().received().size();
        const auto name = unpair ? std::string("Unpair") : std::string("Disconnect");
        const auto started = Clock::now();
        unpair ? vm().unpair() : vm().disconnect();
        ASSERT_TRUE(settle([&] { return !vm().glassesConnected() && vm().lastAction.get() == "Requested: " + name; }))
            << vm().lastAction.get();
        if (unpair) {
            const auto names = [&] { return camera().peer().receivedNames(); };
            ASSERT_TRUE(settle([&] { return names().back() == "unpair"; }, 5s)) << "no unpair reached the glasses";
            // The glasses answered both at once: the unpair did not wait out the switch-offs' cap.
            EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
        }
        std::vector<std::string> sent;
        const auto& received = camera().peer().received();
        for (auto i = before; i < received.size(); ++i) {
            const auto& m = received[i];
            if (m.name == "set_hotspot_state")
                sent.push_back(m.body.value("enabled", true) ? "hotspot on" : "hotspot off");
            else if (m.name == "rgb_led_control_off" || m.name == "rgb_led_control_on" || m.name == "unpair")
                sent.push_back(m.name);
        }
        // The two switch-offs go out together, in either order, and both before the unpair.
        if (sent.size() == 3)
            std::sort(sent.begin(), sent.begin() + 2);
        const std::vector<std::string> expected =
            unpair ? std::vector<std::string>{"hotspot off", "rgb_led_control_off", "unpair"}
                   : std::vector<std::string>{};
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(vm().galleryServerStatus.get(), "Gallery server: connect glasses first");
        EXPECT_EQ(vm().galleryServerReachable.get(), std::nullopt) << "the line shows as a failure";
        if (!unpair) {
            vm().connect();
            ASSERT_TRUE(settle([&] { return vm().glassesConnected() && vm().hotspotEnabled.get(); }, 60s))
                << "the hotspot the glasses kept is not read back: " << vm().lastAction.get();
        }
    }
}

// The glasses keep their gallery mode across a reconnection and cannot be asked for it: the new connection sends the
// app's choice with a request the glasses answer, and the card shows it confirmed once they have.
TEST_F(CameraGlassesAppTest, AReconnectionSendsTheGalleryChoiceAgainAndShowsItConfirmed)
{
    ASSERT_TRUE(settle([&] { return vm().galleryModeConfirmed.get(); })) << vm().galleryModeFailure.get().value_or("");
    vm().setGalleryModeEnabled(false);
    ASSERT_TRUE(settle([&] { return !vm().activeAction.get(); }));
    ASSERT_FALSE(vm().galleryModeEnabled.get()) << vm().lastAction.get();
    vm().disconnect();
    ASSERT_TRUE(settle([&] { return !vm().glassesConnected() && !vm().activeAction.get(); }));
    EXPECT_FALSE(vm().galleryModeConfirmed.get());
    const auto before = camera().peer().received().size();
    vm().connect();
    ASSERT_TRUE(settle([&] { return vm().glassesConnected() && vm().galleryModeConfirmed.get(); }, 60s))
        << vm().galleryModeFailure.get().value_or(vm().lastAction.get());
    EXPECT_FALSE(vm().galleryModeEnabled.get());
    const auto& received = camera().peer().received();
    bool askedWithId = false;
    for (auto i = before; i < received.size(); ++i) {
        const auto& m = received[i];
        if (m.name == "save_in_gallery_mode" && m.body.value("active", true) == false &&
            !m.body.value("request_id", std::string()).empty())
            askedWithId = true;
    }
    EXPECT_TRUE(askedWithId) << "the glasses were not asked to confirm the choice after the reconnection";
}

// Stands in for the phone's media pipeline: it listens nowhere, so the glasses' report alone tells the stream's state.
struct SilentWhipReceiver : DirectWhipReceiver {
    void start(const std::string&, std::uint16_t) override {}
    void stop() override {}
};

// The glasses report the transport and the video settings they chose once they stream, so the Stream tab shows them
// instead of waiting for a report.
TEST_F(SimulatedGlassesAppTest, AStreamOfTheCameraGlassesShowsTheSettingsTheyReport)
{
    auto options = quietOptions();
    options.whipReceiver = std::make_shared<SilentWhipReceiver>();
    options.directStreamPortPairs = {{0, 0}};
    ASSERT_NO_FATAL_FAILURE(createAndConnectTo("live", std::move(options)));
    vm().sendWifiCredentials("Home", "secret-1", true);
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesWifiConnected(); }, 30s)) << vm().lastAction.get();

    vm().toggleStream();
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().streamResolvedConfig.get().has_value(); }, 30s))
        << vm().streamStatus.get();
    EXPECT_TRUE(vm().streamRequested.get());
    EXPECT_EQ(vm().streamStatus.get(), "WebRTC stream requested; waiting for phone preview");
    const auto config = *vm().streamResolvedConfig.get();
    // The direct stream goes to the phone's WHIP address, at the frame rate chosen on the tab.
    EXPECT_EQ(config.transport, std::optional(StreamTransport::whip));
    ASSERT_TRUE(config.video);
    EXPECT_DOUBLE_EQ(config.video->fps, static_cast<double>(vm().streamFps.get()));
    EXPECT_GT(config.video->width, 0);
    EXPECT_GT(config.video->height, 0);
    EXPECT_GT(config.video->bitrate, 0);
}

// The kit's simulated glasses connect at once at a start, before the app's own connect of its saved glasses a moment
// later: a Disconnect tapped in between is the user's last word, and the app does not connect them again.
TEST_F(SimulatedGlassesAppTest, ADisconnectBeforeTheStartsOwnConnectKeepsTheGlassesDisconnected)
{
    auto options = quietOptions();
    options.simulatedModel = "simulated";
    options.saveSimulatedDefault = true;
    app = ExampleApp::createOnSimulatedGlasses(std::move(options));
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, std::chrono::milliseconds(400)));
    vm().disconnect();
    loop.advance(std::chrono::seconds(5));
    EXPECT_FALSE(vm().glassesConnected());
    EXPECT_EQ(vm().lastAction.get(), "Requested: Disconnect");
}

// A Pair by hand connects the chosen glasses once: no link is made, dropped and made again, in any run, beside a
// ring paired first or not, and the ring comes back bound to them.
struct HandPairing {
    std::string run;
    DeviceModel chip;
    bool ringFirst;
};

class HandPairingTest : public SimulatedGlassesAppTest, public ::testing::WithParamInterface<HandPairing> {
protected:
    // The app started as `--simulate RUN` starts it, nothing saved.
    void startTheRun()
    {
        auto options = quietOptions();
        options.simulatedModel = GetParam().run;
        app = ExampleApp::createOnSimulatedGlasses(std::move(options));
        loop.poll();
    }
};

TEST_P(HandPairingTest, APairConnectsTheGlassesOnce)
{
    const auto& c = GetParam();
    startTheRun();
    const auto scanAndPair = [&](DeviceModel model) {
        vm().selectScanModel(model);
        vm().startScan();
        ASSERT_TRUE(loop.advanceUntil([&] { return !vm().discoveredDevices.get().empty(); }, 20s));
        vm().selectDiscoveredDevice(vm().discoveredDevices.get()[0]);
        vm().pair();
    };
    peers::R1Peer* ring = nullptr;
    const Bytes advertisingStart{0x00, 0x00, 0x09, 0x02, 0x00, 0x00, 0x5A, 0x1E, 0x01};
    const auto advertisingStarts = [&] {
        const auto writes = ring->writesWithoutResponseTo(r1::R1BLE::WRITE_CHAR_2());
        return std::count(writes.begin(), writes.end(), advertisingStart);
    };
    std::ptrdiff_t startsBefore = 0;
    if (c.ringFirst) {
        ASSERT_NO_FATAL_FAILURE(scanAndPair(DeviceModel::r1));
        ASSERT_TRUE(loop.advanceUntil([&] { return vm().ring.get().connected; }, 60s));
        ring = dynamic_cast<peers::R1Peer*>(app->phoneBluetooth().glasses()->peripherals().at(0));
        ASSERT_NE(ring, nullptr);
        startsBefore = advertisingStarts();
    }

    int links = 0;
    int drops = 0;
    const auto id =
        DeviceStore::shared().store().addListener([&](const std::string& category, const nlohmann::json& payload) {
            if (category != "glasses" || !payload.contains("connected") || !payload["connected"].is_boolean())
                return;
            ++(payload["connected"].get<bool>() ? links : drops);
        });
    ASSERT_NO_FATAL_FAILURE(scanAndPair(c.chip));
    bool saidPairingUntilConnected = true;
    ASSERT_TRUE(loop.advanceUntil(
        [&] {
            if (!vm().glassesConnected() && !vm().pairingDevice.get())
                saidPairingUntilConnected = false;
            return vm().glassesConnected();
        },
        60s));
    loop.advance(5s);
    DeviceStore::shared().store().removeListener(id);
    EXPECT_EQ(links, 1);
    EXPECT_EQ(drops, 0);
    EXPECT_TRUE(saidPairingUntilConnected);
    EXPECT_TRUE(vm().glassesConnected());
    if (c.ringFirst) {
        EXPECT_TRUE(vm().ring.get().connected);
        EXPECT_GT(advertisingStarts(), startsBefore) << "the ring was not bound to the glasses again";
    }
}

// Every run with glasses to pair, each by its own scan chip.
std::vector<HandPairing> glassesRuns()
{
    return {{"live", DeviceModel::vorlenLive, false}, {"g1", DeviceModel::g1, false},
            {"g2", DeviceModel::g2, false},           {"nimo", DeviceModel::nimo, false},
            {"ar99", DeviceModel::ar99, false},       {"simulated", DeviceModel::simulated, false},
            {"r1", DeviceModel::simulated, false}};
}

std::vector<HandPairing> handPairings()
{
    auto runs = glassesRuns();
    runs.push_back({"r1", DeviceModel::simulated, true});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Runs, HandPairingTest, ::testing::ValuesIn(handPairings()), [](const auto& info) {
    return info.param.run + (info.param.ringFirst ? "_besideTheRing" : "");
});

// Glasses disconnected and then unpaired while away never hear the unpair; like real glasses whose phone went away,
// they are found free by the next scan of the same run, and Pair connects them again.
class UnpairedAwayTest : public HandPairingTest {
protected:
    // The glasses of the chip listed by its scan, by name; nothing once the scan ends without them.
    std::optional<Device> scanFor(DeviceModel chip, const std::optional<std::string>& name)
    {
        vm().selectScanModel(chip);
        vm().startScan();
        std::optional<Device> found;
        loop.advanceUntil(
            [&] {
                for (const auto& device : vm().discoveredDevices.get())
                    if (!name || device.name() == *name)
                        found = device;
                return found.has_value();
            },
            20s);
        return found;
    }
};

TEST_P(UnpairedAwayTest, GlassesUnpairedWhileAwayAreFoundByTheNextScanAndPairedAgain)
{
    startTheRun();
    const auto first = scanFor(GetParam().chip, std::nullopt);
    ASSERT_TRUE(first) << "the first scan found nothing";
    vm().selectDiscoveredDevice(*first);
    vm().pair();
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 60s)) << vm().lastAction.get();

    vm().disconnect();
    ASSERT_TRUE(loop.advanceUntil([&] { return glassesGone(); }, 10s)) << vm().lastAction.get();
    vm().unpair();
    ASSERT_TRUE(loop.advanceUntil([&] { return glassesForgotten(); }, 10s)) << vm().lastAction.get();

    const auto again = scanFor(GetParam().chip, first->name());
    ASSERT_TRUE(again) << "the scan after the unpair did not list " << first->name() << ": " << vm().lastAction.get();
    vm().selectDiscoveredDevice(*again);
    vm().pair();
    EXPECT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 60s)) << vm().lastAction.get();
}

INSTANTIATE_TEST_SUITE_P(Runs, UnpairedAwayTest, ::testing::ValuesIn(glassesRuns()),
                         [](const auto& info) { return info.param.run; });

} // namespace
} // namespace vorlen::example
