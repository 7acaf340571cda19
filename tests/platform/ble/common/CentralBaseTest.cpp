/*
 * Exercises the shared central manager logic through FakeCentral: state changes, the logged reason
 * for unavailable Bluetooth, refused connects, connection events and teardown. Calls on the
 * central take effect at once, while delegate callbacks wait in the loop until poll runs them.
 * Lines then holds one text per callback, so the tests compare both what was told and in which
 * order.
 */
#include "CommonFixture.hpp"

using namespace vorlen;
using namespace vorlen::ble_common;
using namespace vorlen::ble_common::test;

namespace {

class CentralBaseTest : public CommonTest {};

TEST_F(CentralBaseTest, EachStateChangeIsToldOnceAndLeavingPoweredOnEndsScanAndLinks)
{
    central->setState(ManagerState::poweredOn);
    // Setting the same state again is no change: one \"state 5\" line comes out for the two calls.
    central->setState(ManagerState::poweredOn);
    central->scanForPeripherals({}, {});
    EXPECT_TRUE(lines->lines.empty());
    loop.poll();
    EXPECT_EQ(lines->take(), std::vector<std::string>{"state 5"});
    EXPECT_EQ(central->adapterLosses, 0);
    EXPECT_TRUE(central->isScanning());

    central->setState(ManagerState::poweredOff);
    EXPECT_FALSE(central->isScanning());
    // The loss is counted inside setState, before the loop runs. Only the delegate's line has to
    // wait for poll.
    EXPECT_EQ(central->adapterLosses, 1);
    // Lines reads the manager's state when the callback runs, so this change is delivered before
    // the next one is made.
    loop.poll();
    central->setState(ManagerState::unauthorized);
    // Going from poweredOff to unauthorized counts as well: adapterLost is not limited to leaving
    // poweredOn.
    EXPECT_EQ(central->adapterLosses, 2);
    loop.poll();
    EXPECT_EQ(lines->take(), (std::vector<std::string>{"state 4", "state 3"}));
}

TEST_F(CentralBaseTest, WhyBluetoothCannotBeUsedIsLoggedOnceForTheProcess)
{
    LogCapture capture;
    auto second = std::make_shared<FakeCentral>(lines, loop.io().get_executor());
    central->setReason(BluetoothUnavailableReason::poweredOff);
    // The second central takes on the reason but logs nothing, since the first has already logged
    // it.
    second->setReason(BluetoothUnavailableReason::poweredOff);
    EXPECT_EQ(central->unavailableReason(), BluetoothUnavailableReason::poweredOff);
    EXPECT_EQ(second->unavailableReason(), BluetoothUnavailableReason::poweredOff);
    // Cleared, it is said again when it comes back.
    central->setReason(BluetoothUnavailableReason::none);
    // The second central still has this reason, yet the message appears again, because the first
    // one cleared it in between. That gives the two entries expected below.
    central->setReason(BluetoothUnavailableReason::poweredOff);
    const std::string off = "Bluetooth cannot be used: The Bluetooth adapter is powered off. Turn it on with: "
                            "bluetoothctl power on";
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{off, off}));
    ASSERT_EQ(capture.entries().size(), 2u);
    EXPECT_EQ(capture.entries()[0].category, "ble.test");
    EXPECT_EQ(capture.entries()[0].level, LogLevel::error);
    // What has been logged is remembered beyond this central, so the reason is cleared to keep
    // later tests independent.
    central->setReason(BluetoothUnavailableReason::none);
}

TEST_F(CentralBaseTest, AConnectThatCannotStartFailsWithTheReason)
{
    LogCapture capture;
    // Three attempts follow: with own still empty the peripheral counts as foreign, then it is
    // owned but the adapter is not on, and last both conditions hold. Only the last raises
    // connectsStarted.
    central->connect(peripheral, {});
    central->own.insert(peripheral.get());
    central->connect(peripheral, {});
    central->setState(ManagerState::poweredOn);
    central->connect(peripheral, {});
    EXPECT_EQ(central->connectsStarted, 1);
    loop.poll();
    EXPECT_EQ(lines->take(),
              (std::vector<std::string>{"fail " + Lines::text(BleError::platform(BleErrorCode::invalidParameters)),
                                        "fail " + Lines::text(BleError::platform(BleErrorCode::connectionFailed)),
                                        "state 5"}));
    // Only the foreign peripheral is logged. The second refusal reaches the delegate alone.
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"connect refused: peripheral 12345678-0000-1000-8000-00805F9B34FB belongs to "
                                       "another central manager"});
}

TEST_F(CentralBaseTest, SystemConnectionsAreToldForRegisteredServicesWhilePoweredOn)
{
    const auto wanted = BleUuid::fromShort(0xFE01);
    auto offersWanted = [&](const std::vector<BleUuid>& services) {
        return std::find(services.begin(), services.end(), wanted) != services.end();
    };
    auto offersNothing = [](const std::vector<BleUuid>&) { return false; };
    central->setState(ManagerState::poweredOn);
    loop.poll();
    EXPECT_FALSE(central->wantsConnectionEvent(offersWanted)) << "nothing registered";
    central->registerForConnectionEvents({wanted});
    EXPECT_TRUE(central->wantsConnectionEvent(offersWanted));
    EXPECT_FALSE(central->wantsConnectionEvent(offersNothing));
    central->setState(ManagerState::poweredOff);
    EXPECT_FALSE(central->wantsConnectionEvent(offersWanted));
    // Reporting does not check the state or the registration: both events arrive although the
    // central is off. The decision belongs to wantsConnectionEvent, which a caller has to ask
    // first.
    central->reportConnectionEvent(peripheral, true);
    central->reportConnectionEvent(peripheral, false);
    loop.poll();
    EXPECT_EQ(lines->take(), (std::vector<std::string>{"state 5", "state 4", "event connected", "event disconnected"}));
}

TEST_F(CentralBaseTest, CallbacksOfACentralThatIsGoneAreDropped)
{
    central->setState(ManagerState::poweredOn);
    // The fixture holds the only lasting strong reference, as the peripheral's is weak, so this
    // destroys the central while its state callback is still queued.
    central.reset();
    loop.poll();
    EXPECT_TRUE(lines->lines.empty());
}

} // namespace
