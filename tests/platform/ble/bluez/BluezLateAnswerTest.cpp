#include "BluezFixture.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/bluez/BluezCentralManager.hpp"

#include <algorithm>

// Answers BlueZ gives after the kit stopped waiting, and links it brings up after the kit gave up on them: the kit
// and the daemon end up agreeing.
namespace vorlen::testing {
namespace {

using BluezLateAnswer = BluezFixture;
using Timeouts = bluez::BluezCentralManager;

bool reported(const Recorder& recorder, std::size_t from)
{
    return recorder.discoveries.size() > from;
}

struct LateStartCase {
    const char* name;
    enum Meanwhile { nothing, stop, stopAndScanAgain } meanwhile; // what the app does before BlueZ has started
};

void PrintTo(const LateStartCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezLateStart : public BluezFixture, public ::testing::WithParamInterface<LateStartCase> {};

TEST_P(BluezLateStart, AStartAnsweredAfterTheTimeOutIsTheScansAndALaterScanWorks)
{
    LogCapture log;
    world->addPeripheral(glasses());
    central = makeCentral();
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    fake->setDiscoveryBusy(true);
    central->scanForPeripherals({serviceUuid});
    ASSERT_TRUE(waitFor([&] { return fake->startDiscoveryCalls() == 1; }));
    loop.advance(Timeouts::timeouts().call + std::chrono::seconds(1));
    settle(std::chrono::milliseconds(20));
    // BlueZ lists the kit as a discovery client from the call on: the scan is not over.
    EXPECT_TRUE(central->isScanning());
    EXPECT_FALSE(log.contains("scan ended"));
    auto meanwhile = GetParam().meanwhile;
    if (meanwhile != LateStartCase::nothing)
        central->stopScan();
    if (meanwhile == LateStartCase::stopAndScanAgain)
        central->scanForPeripherals({serviceUuid});
    settle(std::chrono::milliseconds(20));

    fake->setDiscoveryBusy(false);
    fake->completeDiscoveryCommands();
    if (meanwhile == LateStartCase::stop) {
        // Not wanted any more: the discovery BlueZ now holds for the kit is stopped there.
        ASSERT_TRUE(waitFor([&] { return !fake->discovering(); }));
        EXPECT_FALSE(central->isScanning());
        EXPECT_TRUE(recorder->discoveries.empty());
    } else {
        ASSERT_TRUE(waitFor([&] { return reported(*recorder, 0); }));
        EXPECT_TRUE(central->isScanning());
        central->stopScan();
        ASSERT_TRUE(waitFor([&] { return !fake->discovering(); }));
    }
    // One client, one start: no second StartDiscovery met the first one's listing.
    EXPECT_EQ(fake->startDiscoveryCalls(), 1u);

    // A later scan starts at once and finds the glasses.
    auto from = recorder->discoveries.size();
    central->scanForPeripherals({serviceUuid});
    ASSERT_TRUE(waitFor([&] { return fake->discovering() && reported(*recorder, from); }));
    EXPECT_EQ(fake->startDiscoveryCalls(), 2u);
    EXPECT_TRUE(central->isScanning());
    central->stopScan();
    ASSERT_TRUE(waitFor([&] { return !fake->discovering(); }));
    EXPECT_FALSE(log.contains("did not start discovery"));
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezLateStart,
                         ::testing::Values(LateStartCase{"kept", LateStartCase::nothing},
                                           LateStartCase{"stopped_meanwhile", LateStartCase::stop},
                                           LateStartCase{"stopped_and_asked_again", LateStartCase::stopAndScanAgain}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BluezLateAnswer, AScanAskedWhileBluezIsStillStoppingTheLastOneStartsOnceTheStopIsDone)
{
    LogCapture log;
    world->addPeripheral(glasses());
    central = makeCentral();
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    central->scanForPeripherals({serviceUuid});
    ASSERT_TRUE(waitFor([&] { return reported(*recorder, 0); }));

    // The controller is busy: BlueZ lists the client until its stop completes and refuses a start meanwhile.
    fake->setDiscoveryBusy(true);
    central->stopScan();
    central->scanForPeripherals({serviceUuid});
    for (int i = 0; i < Timeouts::discoveryAttempts + 2; ++i) {
        settle(std::chrono::milliseconds(5));
        loop.advance(Timeouts::timeouts().discoveryRetry);
    }
    // Past the stop's own time-out too.
    loop.advance(Timeouts::timeouts().call);
    settle(std::chrono::milliseconds(20));
    EXPECT_TRUE(central->isScanning());

    fake->setDiscoveryBusy(false);
    fake->completeDiscoveryCommands();
    // The new scan's start waited for the stop: none was refused.
    ASSERT_TRUE(waitFor([&] { return fake->discovering() && fake->startDiscoveryCalls() == 2; }));
    EXPECT_TRUE(central->isScanning());
    EXPECT_FALSE(log.contains("StartDiscovery refused"));
    world->addPeripheral(glasses("Second Cam"));
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(recorder->discoveries.begin(), recorder->discoveries.end(),
                           [](const auto& d) { return d.advertisement.localName == "Second Cam"; });
    }));
    EXPECT_EQ(fake->startDiscoveryCalls(), 2u);
    central->stopScan();
    ASSERT_TRUE(waitFor([&] { return !fake->discovering(); }));
}

} // namespace
} // namespace vorlen::testing
