#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "core/StatusLabels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vorlen::example {
namespace {

using namespace std::chrono_literals;

struct AbsentCase {
    std::string saved;  // the model paired and saved in one run
    std::string around; // the model of the next run, whose glasses are the only ones around
    std::string label;  // the model's name in the app's words
};

class AbsentGlassesTest : public SimulatedGlassesAppTest, public ::testing::WithParamInterface<AbsentCase> {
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

private:
    std::set<std::string> seen_;
};

// Glasses saved in a run of their model, looked for in a run of another: the Device card says which model it looks
// for, then that none were found, and no pairing is said to have failed, as none was tried.
TEST_P(AbsentGlassesTest, SavedGlassesNotAroundAreReportedNotFoundOnTheCard)
{
    const auto& param = GetParam();
    start(param.saved);
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 60s)) << param.saved;
    closeApp();
    env.retireDeviceManager();
    DeviceStore::resetShared();
    start(param.around);

    const std::optional<std::string> looking("Looking for " + param.label + " glasses nearby...");
    const std::string notFound =
        "No " + param.label + " glasses were found. Check that they are switched on and nearby, then tap Connect.";
    // The card's connection line reads the same for every model's search: a connection asked for, as the NIMO
    // glasses' driver stores it from the request on; once the search has ended, disconnected.
    const auto line = [&] { return connectionLabel(vm().glassesValues.get(), vm().bluetoothValues.get()); };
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
}

INSTANTIATE_TEST_SUITE_P(Models, AbsentGlassesTest,
                         ::testing::Values(AbsentCase{"live", "g1", "Vorlen Live"}, AbsentCase{"g1", "g2", "Even G1"},
                                           AbsentCase{"g2", "nimo", "Even G2"}, AbsentCase{"nimo", "g2", "Nimo"},
                                           AbsentCase{"ar99", "live", "AR99"}),
                         [](const auto& info) { return info.param.saved; });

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
