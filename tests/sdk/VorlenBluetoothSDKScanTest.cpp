#include "VorlenBluetoothSDKFixture.hpp"
#include "manager/ManagerTestFixture.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/types/DeviceTypes.hpp"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace vorlen;
using namespace vorlen::testing;

namespace {

class Scanning : public FacadeTest {
protected:
    Scanning()
    {
        makeKit();
        // These scans are about the facade's own diagnostics, which need a search that finds nothing; the G1
        // driver reports the arms the phone holds as results, so a stand-in without a driver takes its row.
        installStandIn(DeviceTypes::G1, [](const DriverHostPtr&) { return std::shared_ptr<SGCManager>(); });
    }

    // One list for the delegate's calls and the session's callbacks, so their order shows.
    std::shared_ptr<ScanSession> open(DeviceModel model, double timeout)
    {
        return sdk->scan(
            model, timeout,
            [this](const std::vector<Device>& d) { delegate->calls.push_back("results:" + std::to_string(d.size())); },
            [this](const ScanDiagnostic& d) { delegate->calls.push_back("diagnostic:" + d.code); },
            [this](const std::vector<Device>& d) {
                delegate->calls.push_back("complete:" + std::to_string(d.size()));
            });
    }
    std::vector<std::string> sessionCalls() const
    {
        std::vector<std::string> out;
        for (const auto& c : delegate->calls)
            if (c.rfind("stop:", 0) == 0 || c.rfind("diagnostic:", 0) == 0 || c.rfind("complete:", 0) == 0)
                out.push_back(c);
        return out;
    }
};

class ScanTimeouts : public Scanning, public ::testing::WithParamInterface<double> {};

} // namespace

TEST_P(ScanTimeouts, UnusableTimeoutsMeanFifteenSeconds)
{
    open(DeviceModel::simulated, GetParam());
    loop.advance(std::chrono::milliseconds(14900));
    EXPECT_TRUE(sessionCalls().empty());
    loop.advance(std::chrono::milliseconds(200));
    EXPECT_THAT(sessionCalls(), ::testing::ElementsAre("stop:completed", "complete:0"));
}

INSTANTIATE_TEST_SUITE_P(Values, ScanTimeouts,
                         ::testing::Values(0.0, -3.0, std::numeric_limits<double>::quiet_NaN(),
                                           std::numeric_limits<double>::infinity()));

TEST_F(Scanning, AGivenTimeoutIsKept)
{
    open(DeviceModel::simulated, 2.5);
    loop.advance(std::chrono::milliseconds(2400));
    EXPECT_TRUE(sessionCalls().empty());
    loop.advance(std::chrono::milliseconds(200));
    EXPECT_THAT(sessionCalls(), ::testing::ElementsAre("stop:completed", "complete:0"));
}

TEST_F(Scanning, ResultsStartEmptyBeforeScanReturnsAndTheSearchRuns)
{
    auto session = open(DeviceModel::simulated, 5);
    EXPECT_THAT(delegate->with("results:"), ::testing::ElementsAre("results:0", "results:0"));
    EXPECT_EQ(store().get("bluetooth", "searching"), nlohmann::json(true));
    loop.advance(std::chrono::seconds(6));
    EXPECT_EQ(store().get("bluetooth", "searching"), nlohmann::json(false));
}

TEST_F(Scanning, HostStopCancelsOnceWithoutDiagnostic)
{
    auto session = open(DeviceModel::simulated, 5);
    session->stop();
    session->stop();
    loop.advance(std::chrono::seconds(10));
    EXPECT_THAT(sessionCalls(), ::testing::ElementsAre("stop:cancelled", "complete:0"));
}

TEST_F(Scanning, WithBluetoothOffTheCallThrowsAfterOneEmptyResult)
{
    setBluetooth(false);
    delegate->calls.clear();
    try {
        open(DeviceModel::g1, 5);
        FAIL() << "scan returned";
    } catch (const BluetoothSdkError& e) {
        EXPECT_EQ(e.code(), "bluetooth_powered_off");
        EXPECT_EQ(e.message(), "Turn on phone Bluetooth to scan for glasses.");
    }
    loop.advance(std::chrono::seconds(20));
    EXPECT_THAT(delegate->calls, ::testing::ElementsAre("results:0")) << "no stop, no completion";
    EXPECT_NE(store().get("bluetooth", "searching"), nlohmann::json(true));
}

TEST_F(Scanning, SimulatedGlassesNeedNoPhoneBluetooth)
{
    setBluetooth(false);
    EXPECT_NO_THROW(sdk->startScan(DeviceModel::simulated));
    EXPECT_THROW(sdk->startScan(DeviceModel::g2), BluetoothSdkError);
}

TEST_F(Scanning, ThePlainStopEndsNoSession)
{
    open(DeviceModel::simulated, 3);
    sdk->stopScan();
    EXPECT_THAT(sessionCalls(), ::testing::ElementsAre("stop:cancelled"));
    loop.advance(std::chrono::seconds(4));
    EXPECT_THAT(sessionCalls(), ::testing::ElementsAre("stop:cancelled", "stop:completed", "complete:0"));
}

TEST_F(Scanning, AReleasedKitEndsNothing)
{
    auto session = open(DeviceModel::simulated, 3);
    sdk.reset();
    delegate->calls.clear();
    session->stop();
    loop.advance(std::chrono::seconds(4));
    EXPECT_TRUE(delegate->calls.empty());
}

// A results callback that throws each time is logged and goes no further: the scan runs and ends as it would.
TEST_F(Scanning, AThrowingResultsCallbackNeitherStopsTheScanNorReachesTheCaller)
{
    std::shared_ptr<ScanSession> session;
    EXPECT_NO_THROW(session = sdk->scan(
                        DeviceModel::simulated, 2,
                        [](const std::vector<Device>&) -> void { throw std::runtime_error("results boom"); }, nullptr,
                        [this](const std::vector<Device>& d) {
                            delegate->calls.push_back("complete:" + std::to_string(d.size()));
                        }));
    EXPECT_EQ(store().get("bluetooth", "searching"), nlohmann::json(true));
    loop.advance(std::chrono::seconds(3));
    EXPECT_THAT(sessionCalls(), ::testing::ElementsAre("stop:completed", "complete:0"));
    EXPECT_EQ(logCapture.count("scan onResults threw: results boom"), 2u);
}

namespace {

struct DiagnosticCase {
    const char* label;
    std::optional<std::string> peripheralName;
    const char* linkState; // the glasses' connection state while the scan ends
    bool expected;
};

void PrintTo(const DiagnosticCase& c, std::ostream* os)
{
    *os << c.label;
}

class ScanDiagnostics : public Scanning, public ::testing::WithParamInterface<DiagnosticCase> {};

} // namespace

// A search that finds nothing while matching glasses are held by the phone explains itself, between the stop and
// the completion; glasses of the kit's own that are connecting or connected explain the empty result already.
TEST_P(ScanDiagnostics, AnEmptySearchNamesGlassesHeldByThePhone)
{
    const auto& c = GetParam();
    const auto id = world->addPhoneConnectedPeripheral("6E400001-B5A3-F393-E0A9-E50E24DCCA9E", c.peripheralName);
    sdk->setDefaultDevice(device(DeviceModel::g1, "Even G1_9", id));
    std::optional<ScanDiagnostic> diagnostic;
    auto session = sdk->scan(
        DeviceModel::g1, 1, [](const std::vector<Device>&) {},
        [&](const ScanDiagnostic& d) {
            diagnostic = d;
            delegate->calls.push_back("diagnostic:" + d.code);
        },
        [&](const std::vector<Device>& d) { delegate->calls.push_back("complete:" + std::to_string(d.size())); });
    store().apply("glasses", "connectionState", c.linkState);
    loop.advance(std::chrono::seconds(2));
    if (!c.expected) {
        EXPECT_FALSE(diagnostic);
        EXPECT_THAT(sessionCalls(), ::testing::ElementsAre("stop:completed", "complete:0"));
        return;
    }
    EXPECT_THAT(sessionCalls(),
                ::testing::ElementsAre("stop:completed", "diagnostic:device_connected_on_phone", "complete:0"));
    ASSERT_TRUE(diagnostic);
    const std::string shown = c.peripheralName && !c.peripheralName->empty() ? *c.peripheralName : id;
    EXPECT_EQ(diagnostic->message, "Scan found no glasses, but a matching device \"" + shown +
                                       "\" is already connected to this phone. If another app is using it, "
                                       "disconnect it there and scan again.");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanDiagnostics,
    ::testing::Values(DiagnosticCase{"named", std::string("Even G1_9_L_5F2A"), "DISCONNECTED", true},
                      DiagnosticCase{"emptyName", std::string(""), "DISCONNECTED", true},
                      DiagnosticCase{"connecting", std::string("Even G1_9_L_5F2A"), "CONNECTING", false},
                      DiagnosticCase{"bonding", std::string("Even G1_9_L_5F2A"), "BONDING", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Scanning, AHostStopOrResultsGetNoDiagnostic)
{
    const auto id =
        world->addPhoneConnectedPeripheral("6E400001-B5A3-F393-E0A9-E50E24DCCA9E", std::string("Even G1_9_L_5F2A"));
    sdk->setDefaultDevice(device(DeviceModel::g1, "Even G1_9", id));
    auto stopped = open(DeviceModel::g1, 1);
    stopped->stop();
    auto found = open(DeviceModel::g1, 1);
    store().apply("bluetooth", "searchResults",
                  nlohmann::json::array({{{"model", std::string(deviceType(DeviceModel::g1))}, {"name", "G1"}}}));
    loop.advance(std::chrono::seconds(2));
    EXPECT_THAT(sessionCalls(), ::testing::ElementsAre("stop:cancelled", "complete:0", "stop:completed", "complete:1"));
}
