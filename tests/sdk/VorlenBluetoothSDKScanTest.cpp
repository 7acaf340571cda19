#include "VorlenBluetoothSDKFixture.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

using namespace vorlen;
using namespace vorlen::testing;

namespace {

class Scanning : public FacadeTest {
protected:
    Scanning() { makeKit(); }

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
