#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"
#include "vorlen/platform/Log.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace vorlen::example {
namespace {

using namespace std::chrono_literals;

// A line with its numbers blanked, so that the ticks of one loop read alike.
std::string shape(const std::string& line)
{
    std::string out;
    for (char c : line)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            out += c;
        else if (out.empty() || out.back() != '#')
            out += '#';
    return out;
}

// What the kit keeps doing once a scan has ended: over 80 s, no probe of glasses and, without a link whose own
// traffic goes on, no line that recurs.
void expectQuietAfterTheScan(TestLoop& loop, const std::string& what, bool linkUp = false)
{
    LogCapture log;
    loop.advance(80s);
    std::map<std::string, int> shapes;
    for (const auto& line : log.messages()) {
        EXPECT_EQ(line.find("phone_ready"), std::string::npos) << what << ": " << line;
        EXPECT_EQ(line.find("Readiness check"), std::string::npos) << what << ": " << line;
        ++shapes[shape(line)];
    }
    if (linkUp)
        return;
    for (const auto& [line, times] : shapes)
        EXPECT_LT(times, 3) << what << ": " << line;
}

class ScanLeftoversTest : public SimulatedGlassesAppTest, public ::testing::WithParamInterface<std::string> {
protected:
    void start()
    {
        auto options = quietOptions();
        options.simulatedModel = GetParam();
        app = ExampleApp::createOnSimulatedGlasses(std::move(options));
        loop.poll();
    }
    // Taps the model's chip, then Scan, and waits until the Device tab says the scan found none.
    void scanFindingNothing(DeviceModel model)
    {
        vm().selectScanModel(model);
        vm().startScan();
        ASSERT_TRUE(loop.advanceUntil([&] { return vm().scanHint.get().has_value(); }, 20s))
            << deviceModelLabel(model);
        ASSERT_EQ(vm().scanHint.get(), "The scan found no " + deviceModelLabel(model) +
                                           ". Check that they are switched on and nearby, then scan again.");
        EXPECT_FALSE(vm().bluetoothValues.get()->searching);
    }
};

// Every chip of the run whose glasses are not around: the scan ends with nothing found and leaves nothing running.
TEST_P(ScanLeftoversTest, AScanThatFindsNothingLeavesNothingRunning)
{
    start();
    const auto around = SimulatedPhoneBluetooth::modelOf(GetParam());
    for (const auto model : scanModelChoices(vm().extraScanModel())) {
        if (model == around || model == DeviceModel::simulated) // the kit's simulated glasses are always listed
            continue;
        ASSERT_NO_FATAL_FAILURE(scanFindingNothing(model));
        expectQuietAfterTheScan(loop, GetParam() + " run, " + deviceModelLabel(model) + " scan");
    }
}

// Fresh settings: the picker starts on the glasses of the run (beside the ring, the kit's simulated ones), so the
// first Scan lists them well before its ten seconds are out.
TEST_P(ScanLeftoversTest, TheFirstScanFindsTheGlassesOfTheRun)
{
    start();
    const auto around = *SimulatedPhoneBluetooth::modelOf(GetParam());
    const auto expected = around == DeviceModel::r1 ? DeviceModel::simulated : around;
    EXPECT_EQ(vm().selectedScanModel.get(), expected);
    vm().startScan();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().discoveredDevices.get().empty(); }, 5s));
    EXPECT_EQ(vm().discoveredDevices.get().front().model(), expected);
    EXPECT_EQ(vm().scanHint.get(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Models, ScanLeftoversTest,
                         ::testing::Values("live", "g1", "g2", "nimo", "ar99", "r1", "simulated"),
                         [](const auto& info) { return info.param; });

class LiveScanLeftoversTest : public SimulatedGlassesAppTest {};

// The camera glasses' own run: a scan with the glasses connected keeps them ready, and one after Disconnect or
// Unpair, which lists them, leaves no probe behind.
TEST_F(LiveScanLeftoversTest, ScansBesideTheCameraGlassesLeaveNothingRunning)
{
    ASSERT_NO_FATAL_FAILURE(createAndConnectTo("live", quietOptions()));
    const auto scanToItsEnd = [&] {
        vm().selectScanModel(DeviceModel::vorlenLive);
        vm().startScan();
        loop.advance(2s);
        return loop.advanceUntil([&] { return !vm().bluetoothValues.get()->searching; }, 20s);
    };
    ASSERT_TRUE(scanToItsEnd());
    EXPECT_TRUE(vm().glassesConnected());
    expectQuietAfterTheScan(loop, "connected", true);
    EXPECT_TRUE(vm().glassesConnected());

    vm().disconnect();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().activeAction.get(); }, 30s));
    ASSERT_FALSE(vm().glassesConnected());
    ASSERT_TRUE(scanToItsEnd());
    expectQuietAfterTheScan(loop, "after Disconnect");

    vm().connect();
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 60s));
    vm().unpair();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().activeAction.get(); }, 30s));
    ASSERT_FALSE(vm().glassesConnected());
    ASSERT_TRUE(scanToItsEnd());
    EXPECT_FALSE(vm().discoveredDevices.get().empty());
    expectQuietAfterTheScan(loop, "after Unpair");
}

} // namespace
} // namespace vorlen::example
