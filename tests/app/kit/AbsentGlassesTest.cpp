#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "core/ExampleStorage.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"
#include "vorlen/platform/Log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

namespace vorlen::example {
namespace {

using namespace std::chrono_literals;

struct AbsentCase {
    std::string saved;  // the model paired and saved in one run
    std::string around; // the model of the next run, whose glasses are the only ones around
    std::string label;  // the model's name in the app's words
};

// Runs of the app one after another on the same settings, each with the glasses of one model around.
class SavedRunsTest : public SimulatedGlassesAppTest {
protected:
    void start(const std::string& model)
    {
        auto options = quietOptions();
        options.simulatedModel = model;
        options.saveSimulatedDefault = true;
        app = ExampleApp::createOnSimulatedGlasses(std::move(options));
        // The event log keeps only the newest lines: every line is kept here as it comes.
        std::weak_ptr<BluetoothViewModel> weak = app->sharedViewModel();
        vm().objectWillChange.connect([this, weak] {
            if (auto model = weak.lock())
                collect(*model);
        });
    }
    void collect() { collect(vm()); }
    void collect(const BluetoothViewModel& model)
    {
        const auto& events = model.events.get();
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (seen_.insert(it->id).second)
                lines.push_back(it->tag + " " + it->text);
    }
    bool said(const std::string& line)
    {
        collect();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::vector<std::string> lines;

    // Glasses of `saved` paired and saved in a run of their own, then a run where only those of `around` are.
    void saveThenRunWith(const std::string& saved, const std::string& around)
    {
        start(saved);
        ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 60s)) << saved;
        closeApp();
        env.retireDeviceManager();
        DeviceStore::resetShared();
        start(around);
    }

private:
    std::set<std::string> seen_;
};

class AbsentGlassesTest : public SavedRunsTest, public ::testing::WithParamInterface<AbsentCase> {};

// Glasses saved in a run of their model, looked for in a run of another: the Device card says which model it looks
// for, then that none were found, and no pairing is said to have failed, as none was tried.
TEST_P(AbsentGlassesTest, SavedGlassesNotAroundAreReportedNotFoundOnTheCard)
{
    const auto& param = GetParam();
    ASSERT_NO_FATAL_FAILURE(saveThenRunWith(param.saved, param.around));

    const std::optional<std::string> looking("Looking for " + param.label + " glasses nearby...");
    const std::string notFound =
        "No " + param.label + " glasses were found. Check that they are switched on and nearby, then tap Connect.";
    // The card's connection line reads the same for every model's search: a connection asked for, as the NIMO
    // glasses' driver stores it from the request on; once the search has ended, disconnected.
    const auto line = [&] { return connectionLabel(vm().glassesValues.get(), vm().bluetoothValues.get()); };
    // The app's log ends each search in the card's words, after the kit's own "still looking".
    LogCapture log;
    const auto gaveUp = "No " + param.label + " glasses were found: stopped looking";
    loop.advance(1s);
    EXPECT_EQ(vm().savedGlassesSearch.get(), looking);
    EXPECT_EQ(vm().lastAction.get(), "Requested: Auto-connect default");
    EXPECT_EQ(line(), "CONNECTING");
    loop.advance(28s);
    EXPECT_EQ(vm().savedGlassesSearch.get(), looking);
    EXPECT_FALSE(vm().glassesConnected());
    EXPECT_EQ(line(), "CONNECTING");
    loop.advance(2s);
    EXPECT_EQ(vm().savedGlassesSearch.get(), std::optional(notFound));
    EXPECT_EQ(line(), "DISCONNECTED");
    EXPECT_TRUE(said("BLE " + notFound));
    EXPECT_EQ(log.count(gaveUp), 1u);
    EXPECT_EQ(vm().lastAction.get(), "Finished: Auto-connect default - nothing found");
    EXPECT_FALSE(vm().bluetoothValues.get()->searching);
    loop.advance(60s);
    EXPECT_EQ(vm().savedGlassesSearch.get(), std::optional(notFound));
    collect();
    for (const auto& line : lines) {
        EXPECT_EQ(line.rfind("TX pair_failure", 0), std::string::npos) << line;
        // Only the camera glasses have a gallery mode: the state lines of others do not say it is on.
        if (param.saved != "live") {
            EXPECT_EQ(line.find("galleryModeEnabled"), std::string::npos) << line;
        }
    }
    EXPECT_FALSE(said("LIVE NIMO: pairing timeout — handshake never completed"));

    // Connect looks again, with the same words.
    vm().connect();
    loop.poll();
    EXPECT_EQ(vm().savedGlassesSearch.get(), looking);
    loop.advance(31s);
    EXPECT_EQ(vm().savedGlassesSearch.get(), std::optional(notFound));
    EXPECT_EQ(vm().lastAction.get(), "Finished: Connect - nothing found");
    EXPECT_EQ(log.count(gaveUp), 2u);

    // A Cancel before any glasses were seen ends the search too, in the Cancel's words: a search this short has not
    // shown that the glasses are away.
    vm().connect();
    loop.advance(2s);
    vm().cancelSavedGlassesSearch();
    loop.poll();
    const std::string stopped =
        "No " + param.label +
        " glasses were found. The search was stopped by the Cancel: tap Connect to look for them "
        "again.";
    EXPECT_EQ(vm().savedGlassesSearch.get(), std::optional(stopped));
    EXPECT_TRUE(said("BLE " + stopped));
    EXPECT_EQ(log.count(gaveUp), 3u);
    // The kit's echo of its search on its way to stopping leaves the Cancel's words.
    loop.advance(5s);
    EXPECT_EQ(vm().savedGlassesSearch.get(), std::optional(stopped));
}

INSTANTIATE_TEST_SUITE_P(Models, AbsentGlassesTest,
                         ::testing::Values(AbsentCase{"live", "g1", "Vorlen Live"}, AbsentCase{"g1", "g2", "Even G1"},
                                           AbsentCase{"g2", "nimo", "Even G2"}, AbsentCase{"nimo", "g2", "Nimo"},
                                           AbsentCase{"ar99", "live", "AR99"}),
                         [](const auto& info) { return info.param.saved; });

struct ThereCase {
    std::string model; // paired and saved in one run, and still around in the next
};

class SavedGlassesThereTest : public SavedRunsTest, public ::testing::WithParamInterface<ThereCase> {
protected:
    const std::optional<std::string> cancelled{"Connection cancelled. Tap Connect to try again."};
    void expectNoneSaidNotFound()
    {
        collect();
        for (const auto& line : lines)
            EXPECT_EQ(line.find("were found"), std::string::npos) << line;
    }
};

// Saved glasses that are around, their connect cancelled as it starts (the connect on start, or a tap on Connect
// then on the Cancel in its place): the kit had reached them, so the card says the connect was cancelled, not that
// none were found, and the next Connect connects them.
TEST_P(SavedGlassesThereTest, ACancelledConnectOfGlassesAroundSaysItWasCancelled)
{
    const auto& model = GetParam().model;
    ASSERT_NO_FATAL_FAILURE(saveThenRunWith(model, model));
    const auto cancelAfter = [&](Clock::duration delay, const std::string& how) {
        ASSERT_TRUE(loop.advanceUntil([&] { return vm().lookingForSavedGlasses(); }, 5s)) << how;
        loop.advance(delay);
        vm().cancelSavedGlassesSearch();
        loop.advance(40s);
        EXPECT_FALSE(vm().glassesConnected()) << how;
        EXPECT_EQ(vm().savedGlassesSearch.get(), cancelled) << how;
        EXPECT_EQ(vm().lastAction.get().find("nothing found"), std::string::npos)
            << how << ": " << vm().lastAction.get();
    };
    ASSERT_NO_FATAL_FAILURE(cancelAfter(500ms, "the connect on start"));
    vm().connect();
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 30s));
    vm().disconnect();
    loop.advance(2s);
    vm().connect();
    ASSERT_NO_FATAL_FAILURE(cancelAfter(350ms, "Connect"));
    expectNoneSaidNotFound();
    vm().connect();
    EXPECT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 30s));
}

// A Cancel tapped as the glasses become ready was tapped on the search the screen still showed: it ends the
// connect all the same. Once the glasses have been connected a while, a Cancel (which no screen offers then) is no
// Disconnect.
TEST_P(SavedGlassesThereTest, ACancelTappedAsTheGlassesBecomeReadyStillCancels)
{
    const auto& model = GetParam().model;
    ASSERT_NO_FATAL_FAILURE(saveThenRunWith(model, model));
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 30s));
    loop.advance(150ms);
    vm().cancelSavedGlassesSearch();
    loop.advance(5s);
    EXPECT_FALSE(vm().glassesConnected());
    EXPECT_EQ(vm().savedGlassesSearch.get(), cancelled);
    expectNoneSaidNotFound();

    vm().connect();
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 30s));
    loop.advance(5s);
    vm().cancelSavedGlassesSearch();
    loop.advance(2s);
    EXPECT_TRUE(vm().glassesConnected());
}

INSTANTIATE_TEST_SUITE_P(Models, SavedGlassesThereTest,
                         ::testing::Values(ThereCase{"live"}, ThereCase{"g1"}, ThereCase{"g2"}, ThereCase{"nimo"},
                                           ThereCase{"ar99"}),
                         [](const auto& info) { return info.param.model; });

struct UnpairAwayCase {
    std::string saved;              // the model paired and saved in one run
    std::string around;             // the model of the next run, whose glasses are the only ones around
    std::vector<DeviceModel> chips; // what the picker of that run offers, in order
    DeviceModel picked;             // the chip chosen once the saved glasses are unpaired
};

class UnpairAwayTest : public SavedRunsTest, public ::testing::WithParamInterface<UnpairAwayCase> {};

// Saved glasses not around, unpaired: the picker stays on their model where it offers it, and otherwise goes to the
// glasses around; either way a chip it offers is chosen, and a scan looks for that model.
TEST_P(UnpairAwayTest, ThePickerChoosesAModelItOffers)
{
    const auto& param = GetParam();
    ASSERT_NO_FATAL_FAILURE(saveThenRunWith(param.saved, param.around));
    loop.advance(1s);
    ASSERT_TRUE(vm().lookingForSavedGlasses());
    vm().cancelSavedGlassesSearch();
    loop.poll();
    EXPECT_EQ(scanModelChoices(vm().extraScanModel()), param.chips);
    vm().unpair();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().activeAction.get(); }, 30s));
    ASSERT_EQ(vm().lastAction.get(), "Requested: Unpair");
    EXPECT_EQ(vm().selectedScanModel.get(), param.picked) << deviceModelLabel(vm().selectedScanModel.get());

    vm().startScan();
    ASSERT_EQ(vm().lastAction.get(), "Requested: Scan " + deviceModelLabel(param.picked));
    const bool around = SimulatedPhoneBluetooth::modelOf(param.around) == param.picked;
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().discoveredDevices.get().empty() || vm().scanHint.get(); }, 20s));
    if (around)
        EXPECT_FALSE(vm().discoveredDevices.get().empty()) << "the glasses around were not found";
    else
        EXPECT_EQ(vm().scanHint.get(), "The scan found no " + deviceModelLabel(param.picked) +
                                           ". Check that they are switched on and nearby, then scan again.");
}

INSTANTIATE_TEST_SUITE_P(
    Models, UnpairAwayTest,
    ::testing::Values(
        UnpairAwayCase{"g1", "g2", {DeviceModel::vorlenLive, DeviceModel::g2}, DeviceModel::g2},
        UnpairAwayCase{"nimo", "g2", {DeviceModel::vorlenLive, DeviceModel::g2}, DeviceModel::g2},
        UnpairAwayCase{"ar99", "live", {DeviceModel::vorlenLive, DeviceModel::g2}, DeviceModel::vorlenLive},
        UnpairAwayCase{"g1", "ar99", {DeviceModel::vorlenLive, DeviceModel::g2, DeviceModel::ar99}, DeviceModel::ar99},
        UnpairAwayCase{
            "live", "g1", {DeviceModel::vorlenLive, DeviceModel::g2, DeviceModel::g1}, DeviceModel::vorlenLive},
        UnpairAwayCase{"g2", "nimo", {DeviceModel::vorlenLive, DeviceModel::g2, DeviceModel::nimo}, DeviceModel::g2}),
    [](const auto& info) { return info.param.saved + "_" + info.param.around; });

struct RestartCase {
    std::string saved;  // the model paired and saved in one run
    std::string around; // the model of the next run
};

class SavedStartTest : public SavedRunsTest, public ::testing::WithParamInterface<RestartCase> {};

// A start on saved settings saves nothing anew but the kit's echo of the saved glasses, which stamps their record with
// the time of this start: every other byte of the file is as it was, whether those glasses are around or only others.
TEST_P(SavedStartTest, AStartOnSavedSettingsOnlyStampsTheSavedGlassesAnew)
{
    start(GetParam().saved);
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 60s));
    closeApp();
    const auto before = dir.read("defaults.json");
    const auto savedAt = Defaults(defaults.file()).doubleValue(DefaultDeviceStorage::savedAtKey);
    ASSERT_TRUE(savedAt);
    env.retireDeviceManager();
    DeviceStore::resetShared();
    loop.advance(10s);
    start(GetParam().around);
    // The kit's echo of the saved glasses, the connect on start and its end.
    loop.advance(40s);
    const auto after = dir.read("defaults.json");
    const auto restamped = Defaults(defaults.file()).doubleValue(DefaultDeviceStorage::savedAtKey);
    ASSERT_TRUE(restamped);
    EXPECT_GE(*restamped, *savedAt + 10);
    // The file holds one key a line.
    const auto withoutStamp = [](const std::string& text) {
        std::string kept;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.find(DefaultDeviceStorage::savedAtKey) == std::string::npos)
                kept += line + "\n";
        return kept;
    };
    EXPECT_EQ(withoutStamp(after), withoutStamp(before));
}

INSTANTIATE_TEST_SUITE_P(Models, SavedStartTest,
                         ::testing::Values(RestartCase{"live", "live"}, RestartCase{"nimo", "nimo"},
                                           RestartCase{"nimo", "ar99"}, RestartCase{"ar99", "ar99"},
                                           RestartCase{"g1", "g1"}, RestartCase{"g2", "g2"}, RestartCase{"g1", "g2"}),
                         [](const auto& info) { return info.param.saved + "_" + info.param.around; });

// Another run on the same settings, left open beside this one, pairs other glasses: a stream setting saved here
// afterwards keeps them, as they were saved there.
TEST_F(SavedRunsTest, ASettingSavedInOneRunKeepsTheGlassesAnotherRunPairedMeanwhile)
{
    start("nimo");
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 60s));
    Defaults other(defaults.file());
    savePersistedDefaultDevice(other, std::nullopt);
    loop.advance(1s);
    savePersistedDefaultDevice(other, Device(DeviceModel::ar99, "SN: 123456789012", std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    const auto savedThere = other.doubleValue(DefaultDeviceStorage::savedAtKey);
    ASSERT_TRUE(savedThere);

    loop.advance(1s);
    vm().selectStreamProtocol(ExampleStreamProtocol::rtmp);
    loop.advance(1s);
    Defaults reopened(defaults.file());
    EXPECT_EQ(loadPersistedCloudUrls(reopened).streamProtocol, ExampleStreamProtocol::rtmp);
    const auto saved = loadPersistedDefaultDevice(reopened);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->model(), DeviceModel::ar99);
    EXPECT_EQ(saved->name(), "SN: 123456789012");
    EXPECT_EQ(reopened.doubleValue(DefaultDeviceStorage::savedAtKey), savedThere);
}

struct CancelCase {
    std::string model;
    bool cancelOffered; // the kit searches for the glasses paired, so the Device card offers Cancel meanwhile
};

class CancelledConnectTest : public SimulatedGlassesAppTest, public ::testing::WithParamInterface<CancelCase> {};

// Glasses the scan listed, paired, and the connect cancelled before they are connected: the Device card says it was
// cancelled, not that no glasses were found, and Connect then connects them.
TEST_P(CancelledConnectTest, ACancelledConnectOfListedGlassesSaysItWasCancelled)
{
    const auto& param = GetParam();
    auto options = quietOptions();
    options.simulatedModel = param.model;
    app = ExampleApp::createOnSimulatedGlasses(std::move(options));
    loop.poll();
    vm().selectScanModel(*SimulatedPhoneBluetooth::modelOf(param.model));
    vm().startScan();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().discoveredDevices.get().empty(); }, 20s));
    vm().selectDiscoveredDevice(vm().discoveredDevices.get()[0]);
    vm().pair();
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().lookingForSavedGlasses() || vm().glassesConnected(); }, 20s));
    ASSERT_EQ(vm().lookingForSavedGlasses(), param.cancelOffered);
    if (!param.cancelOffered)
        return;
    // Tapped as soon as it shows: most models connect within half a second.
    vm().cancelSavedGlassesSearch();
    loop.poll();
    const std::optional<std::string> cancelled("Connection cancelled. Tap Connect to try again.");
    EXPECT_EQ(vm().savedGlassesSearch.get(), cancelled);
    // The pairing ends with the connect: nothing is still said to pair, and Unpair is not held back for it.
    EXPECT_EQ(vm().pairingDevice.get(), std::nullopt);
    loop.advance(40s);
    EXPECT_FALSE(vm().glassesConnected());
    EXPECT_EQ(vm().savedGlassesSearch.get(), cancelled);
    EXPECT_FALSE(vm().bluetoothValues.get()->searching);
    for (const auto& event : vm().events.get())
        EXPECT_EQ(event.text.find("were found"), std::string::npos) << event.text;

    vm().connect();
    EXPECT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 30s));
    EXPECT_EQ(vm().savedGlassesSearch.get(), std::nullopt);
}

// Glasses unpaired, then others paired: their connect cancelled before they came, the camera line speaks of the
// glasses now saved (their camera, or that they have none), no longer of no glasses paired.
TEST_P(CancelledConnectTest, GlassesPairedAfterAnUnpairAreNoLongerSaidToBeNone)
{
    const auto& param = GetParam();
    ASSERT_NO_FATAL_FAILURE(createAndConnectTo(param.model, quietOptions()));
    vm().unpair();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().activeAction.get(); }, 30s));
    const std::string none = "Camera: no glasses paired";
    ASSERT_EQ(vm().cameraStatus.get(), none);
    vm().startScan();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().discoveredDevices.get().empty(); }, 20s));
    vm().selectDiscoveredDevice(vm().discoveredDevices.get()[0]);
    vm().pair();
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().lookingForSavedGlasses() || vm().glassesConnected(); }, 20s));
    if (param.cancelOffered) {
        vm().cancelSavedGlassesSearch();
        loop.advance(5s);
        ASSERT_FALSE(vm().glassesConnected());
    }
    EXPECT_NE(vm().cameraStatus.get(), none);
}

INSTANTIATE_TEST_SUITE_P(Models, CancelledConnectTest,
                         ::testing::Values(CancelCase{"live", true}, CancelCase{"g1", true}, CancelCase{"g2", true},
                                           CancelCase{"nimo", true}, CancelCase{"ar99", true},
                                           CancelCase{"simulated", false}),
                         [](const auto& info) { return info.param.model; });

class ScanLineTest : public SimulatedGlassesAppTest, public ::testing::WithParamInterface<std::string> {};

// Each model's scan reads the same on the Device card's connection line: SCANNING while it runs, DISCONNECTED after,
// whether or not the model's driver stores the scan as its connection state.
TEST_P(ScanLineTest, TheConnectionLineSaysScanningWhileTheScanRunsAndDisconnectedAfter)
{
    auto options = quietOptions();
    options.simulatedModel = GetParam();
    app = ExampleApp::createOnSimulatedGlasses(std::move(options));
    loop.poll();
    const auto line = [&] { return connectionLabel(vm().glassesValues.get(), vm().bluetoothValues.get()); };
    EXPECT_EQ(line(), "DISCONNECTED");
    vm().selectScanModel(*SimulatedPhoneBluetooth::modelOf(GetParam()));
    vm().startScan();
    loop.advance(2s);
    EXPECT_FALSE(vm().discoveredDevices.get().empty());
    EXPECT_EQ(line(), "SCANNING");
    loop.advance(20s);
    EXPECT_FALSE(vm().bluetoothValues.get()->searching);
    EXPECT_FALSE(vm().glassesConnected());
    EXPECT_EQ(line(), "DISCONNECTED");
}

INSTANTIATE_TEST_SUITE_P(Models, ScanLineTest, ::testing::Values("live", "g1", "g2", "nimo", "ar99"),
                         [](const auto& info) { return info.param; });

class ScanChipTest : public SimulatedGlassesAppTest, public ::testing::WithParamInterface<std::string> {};

// Another chip tapped while a scan lists glasses: the scan stops and the list follows the chip, empty until a scan
// for its model finds some.
TEST_P(ScanChipTest, TheListFollowsTheChipTappedDuringAScan)
{
    auto options = quietOptions();
    options.simulatedModel = GetParam();
    app = ExampleApp::createOnSimulatedGlasses(std::move(options));
    loop.poll();
    const auto scanned = *SimulatedPhoneBluetooth::modelOf(GetParam());
    vm().selectScanModel(scanned);
    vm().startScan();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().discoveredDevices.get().empty(); }, 20s));
    loop.advance(1500ms);
    const auto other = scanned == DeviceModel::vorlenLive ? DeviceModel::g2 : DeviceModel::vorlenLive;
    vm().selectScanModel(other);
    for (int i = 0; i < 12; ++i) {
        loop.advance(1s);
        EXPECT_TRUE(vm().discoveredDevices.get().empty()) << i << " s after the tap";
    }
    EXPECT_FALSE(vm().scanTimeLeft.get());
}

INSTANTIATE_TEST_SUITE_P(Models, ScanChipTest, ::testing::Values("live", "g1", "g2", "nimo", "ar99"),
                         [](const auto& info) { return info.param; });

class PairOutcomeTest : public SimulatedGlassesAppTest, public ::testing::WithParamInterface<std::string> {};

// Pair and Unpair end as every action does, with the outcome of what was asked, and none is left running.
TEST_P(PairOutcomeTest, PairAndUnpairEndWithTheirOutcome)
{
    ASSERT_NO_FATAL_FAILURE(createAndConnectTo(GetParam(), quietOptions()));
    EXPECT_EQ(vm().lastAction.get(), "Requested: Pair");
    EXPECT_EQ(vm().activeAction.get(), std::nullopt);
    vm().unpair();
    EXPECT_EQ(vm().lastAction.get(), "Running: Unpair");
    EXPECT_TRUE(loop.advanceUntil([&] { return !vm().activeAction.get(); }, 30s)) << GetParam();
    EXPECT_EQ(vm().lastAction.get(), "Requested: Unpair");
    EXPECT_FALSE(vm().glassesConnected());
    // With none in hand after the unpair, the picker's model (the one just unpaired) is what the state lines speak of:
    // only the camera glasses have a gallery mode to be on.
    loop.advance(1s);
    if (GetParam() != "live") {
        for (const auto& event : vm().events.get())
            EXPECT_EQ(event.text.find("galleryModeEnabled"), std::string::npos) << event.tag << " " << event.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, PairOutcomeTest, ::testing::Values("live", "g1", "g2", "nimo", "ar99"),
                         [](const auto& info) { return info.param; });

} // namespace
} // namespace vorlen::example
