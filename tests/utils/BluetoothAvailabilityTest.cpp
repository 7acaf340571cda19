/*
 * Checks how the shared availability monitor turns Bluetooth manager states into SDK errors,
 * listener calls and peripheral lookups, with a simulated world in place of the system. State
 * changes made on that world are delivered through the test loop, so tests change the world, poll
 * the loop and only then look. A helper flattens a thrown error into one string, which lets the
 * table-driven suites compare code and message together. The monitor is a shared instance, so the
 * suite that needs another backend drops it before installing its own factory.
 */
#include "vorlen/utils/BluetoothAvailability.hpp"

#include "support/KitTestEnvironment.hpp"
#include "support/ReasonedCentral.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vorlen;

namespace {

class Availability : public ::testing::Test {
protected:
    // The body runs after env, loop and world are initialised, so the monitor starts inside the
    // prepared environment. Its first state report stays pending until a test polls the loop.
    Availability()
    {
        BluetoothAvailability::shared(); // created at start-up, before the system reports
    }

    BluetoothAvailability& monitor() { return BluetoothAvailability::shared(); }
    // The error requirePoweredOn throws, as "code|message"; "" when it returns.
    std::string failure(std::string_view operation)
    {
        try {
            monitor().requirePoweredOn(operation);
            return "";
        } catch (const BluetoothSdkError& e) {
            // Runs for each error caught here, so every table row that expects an error also
            // proves that it carries no failure code.
            EXPECT_FALSE(e.failureCode());
            return e.code() + "|" + e.message();
        }
    }

    vorlen::testing::KitTestEnvironment env;
    // loop and world are read from env, so env has to stay declared above them: members are
    // initialised in declaration order.
    TestLoop& loop = env.loop();
    std::shared_ptr<sim::SimWorld> world = env.worldPtr();
};

struct StateCase {
    const char* name;
    ManagerState state;
    // Expected text in the form failure() returns; empty means requirePoweredOn must return
    // without throwing.
    std::string failure;
};

class AvailabilityStates : public Availability, public ::testing::WithParamInterface<StateCase> {};

} // namespace

TEST_P(AvailabilityStates, EachStateGivesItsErrorCodeAndSentence)
{
    // An override counts at once, so no poll is needed before the two checks.
    monitor().setStateOverride(GetParam().state);
    EXPECT_EQ(failure("scan for glasses"), GetParam().failure);
    EXPECT_EQ(monitor().isPoweredOff(), GetParam().state == ManagerState::poweredOff);
}

// The operation name passed in shows up only in the unauthorized and poweredOff sentences. The
// otherValue row casts a number that no other row uses, to reach the fallback code
// bluetooth_unavailable.
INSTANTIATE_TEST_SUITE_P(
    Table, AvailabilityStates,
    ::testing::Values(
        StateCase{"unknown", ManagerState::unknown, "bluetooth_not_ready|Bluetooth is not ready yet. Try again."},
        StateCase{"resetting", ManagerState::resetting, "bluetooth_not_ready|Bluetooth is not ready yet. Try again."},
        StateCase{"unsupported", ManagerState::unsupported,
                  "bluetooth_unsupported|This phone does not support Bluetooth."},
        StateCase{"unauthorized", ManagerState::unauthorized,
                  "bluetooth_unauthorized|Allow Bluetooth access to scan for glasses."},
        StateCase{"poweredOff", ManagerState::poweredOff,
                  "bluetooth_powered_off|Turn on phone Bluetooth to scan for glasses."},
        StateCase{"poweredOn", ManagerState::poweredOn, ""},
        StateCase{"otherValue", static_cast<ManagerState>(9),
                  "bluetooth_unavailable|Bluetooth is unavailable. Try again."}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReasonCase {
    const char* name;
    ManagerState state;
    BluetoothUnavailableReason reason;
    std::string failure;
};

class AvailabilityReasons : public Availability, public ::testing::WithParamInterface<ReasonCase> {};

// A backend that knows why (BlueZ) has its words in the message; the code stays that of the state.
TEST_P(AvailabilityReasons, TheBackendsReasonIsTheMessage)
{
    auto reason = std::make_shared<BluetoothUnavailableReason>(GetParam().reason);
    // The fixture's constructor has already created a monitor, before this factory was set.
    // Dropping it makes the next monitor() call build a new one that uses the wrapped central.
    BluetoothAvailability::resetShared();
    // The init-capture copies the shared pointer, so the factory holds the world itself and does
    // not reach it through the fixture.
    setCentralManagerFactory(vorlen::testing::ReasonedCentral::wrap(
        [world = world](auto delegate, auto executor, auto options) {
            return world->makeCentralManager(std::move(delegate), std::move(executor), options);
        },
        reason));
    world->setAdapterState(GetParam().state);
    // Called only to create the monitor, after the factory and the adapter state are in place; the
    // poll below then delivers its first report.
    monitor();
    loop.poll();
    EXPECT_EQ(failure("scan for glasses"), GetParam().failure);
    EXPECT_EQ(monitor().unavailableReason(), GetParam().reason);
    // An override answers for the system, reason and all.
    monitor().setStateOverride(ManagerState::unsupported);
    // In the daemon_missing row the state is unsupported both before and after the override, yet
    // the systemctl sentence gives way to the plain one.
    EXPECT_EQ(failure("scan for glasses"), "bluetooth_unsupported|This phone does not support Bluetooth.");
}

// The no_reason row shows the fallback: with the reason none, the message is the same sentence the
// state alone would give.
INSTANTIATE_TEST_SUITE_P(
    Table, AvailabilityReasons,
    ::testing::Values(
        ReasonCase{"daemon_missing", ManagerState::unsupported, BluetoothUnavailableReason::noDaemon,
                   "bluetooth_unsupported|The BlueZ daemon is not running. Start it with: sudo systemctl start "
                   "bluetooth"},
        ReasonCase{"powered_off", ManagerState::poweredOff, BluetoothUnavailableReason::poweredOff,
                   "bluetooth_powered_off|The Bluetooth adapter is powered off. Turn it on with: bluetoothctl power "
                   "on"},
        ReasonCase{"policy", ManagerState::unauthorized, BluetoothUnavailableReason::notAuthorized,
                   "bluetooth_unauthorized|The system bus does not let this user talk to BlueZ. Join the bluetooth "
                   "group (sudo usermod -aG bluetooth $USER, then log in again) or allow it with a polkit rule."},
        ReasonCase{"no_reason", ManagerState::unsupported, BluetoothUnavailableReason::none,
                   "bluetooth_unsupported|This phone does not support Bluetooth."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Availability, BeforeTheFirstReportTheStateIsUnknown)
{
    // The same call gives two answers around one poll: not ready while the state is unknown, then
    // no error once poweredOn has been reported.
    EXPECT_EQ(failure("connect to glasses"), "bluetooth_not_ready|Bluetooth is not ready yet. Try again.");
    loop.poll();
    EXPECT_EQ(failure("connect to glasses"), "");
    // The monitor asks the system not to show its power alert.
    ASSERT_FALSE(world->centralOptions().empty());
    EXPECT_FALSE(world->centralOptions().back().showPowerAlert);
}

TEST_F(Availability, ListenersHearTheStateAtOnceAndOnEveryChange)
{
    loop.poll();
    std::vector<ManagerState> heard;
    bool calledBeforeReturn = false;
    // Registering calls the listener with the current poweredOn before the id is returned. That is
    // the first of the three entries expected below; switching off and on adds the other two.
    auto id = monitor().addStateListener([&](ManagerState s) { heard.push_back(s); });
    calledBeforeReturn = !heard.empty();
    EXPECT_TRUE(calledBeforeReturn);
    world->setPoweredOn(false);
    loop.poll();
    world->setPoweredOn(true);
    loop.poll();
    EXPECT_THAT(heard,
                ::testing::ElementsAre(ManagerState::poweredOn, ManagerState::poweredOff, ManagerState::poweredOn));
    monitor().removeStateListener(id);
    monitor().removeStateListener(id); // twice is harmless
    world->setPoweredOn(false);
    loop.poll();
    // The last power-off does not reach the removed listener, but the monitor itself still follows
    // the system, as the error text shows.
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_EQ(failure("scan for glasses"), "bluetooth_powered_off|Turn on phone Bluetooth to scan for glasses.");
}

TEST_F(Availability, PermissionDeniedAsksTheUserToAllowAccess)
{
    // Only the authorization changes here, not the adapter state, and the monitor still answers
    // with the unauthorized error.
    world->setAuthorization(ManagerAuthorization::denied);
    loop.poll();
    EXPECT_EQ(failure("connect to glasses"), "bluetooth_unauthorized|Allow Bluetooth access to connect to glasses.");
}

TEST_F(Availability, AnOverrideSilencesSystemChangesAndAnswersForThem)
{
    loop.poll();
    int calls = 0;
    monitor().addStateListener([&](ManagerState) { ++calls; });
    monitor().setStateOverride(ManagerState::poweredOn);
    world->setPoweredOn(false);
    loop.poll();
    // The one call is the immediate one made on registration. Neither the override to the
    // unchanged poweredOn nor the later power-off adds another, while systemState() reads past the
    // override.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(monitor().systemState(), ManagerState::poweredOff);
    EXPECT_FALSE(monitor().isPoweredOff());
    EXPECT_EQ(failure("scan for glasses"), "");
}

TEST_F(Availability, AListenerRemovedByAnotherIsNotCalledAfterwards)
{
    loop.poll();
    std::vector<std::string> calls;
    // Both ids are declared ahead of the lambdas because each listener captures one by reference,
    // and they get their values only when addStateListener returns.
    BleUuid first;
    BleUuid second;
    // Must be false while registering: each listener is called at once then, before the ids are
    // assigned, and must not try to remove anything yet.
    bool armed = false;
    first = monitor().addStateListener([&](ManagerState) {
        calls.push_back("first");
        if (armed)
            monitor().removeStateListener(second);
    });
    second = monitor().addStateListener([&](ManagerState) {
        calls.push_back("second");
        if (armed)
            monitor().removeStateListener(first);
    });
    calls.clear();
    armed = true;
    world->setPoweredOn(false);
    loop.poll();
    // Whichever listener runs first removes the other, so exactly one call is recorded and the
    // test does not depend on the order of notification.
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Availability, ConnectedPeripheralsComeFromTheSystemWhenPoweredOn)
{
    const auto service = *BleUuid::parse("00004860-0000-1000-8000-00805F9B34FB");
    sim::SimPeripheralConfig config;
    config.name = "XyBLE_1";
    config.services.push_back(sim::SimService{service, {}, true});
    auto peer = world->addPeripheral(config);
    peer->setConnectedToSystem(true);

    EXPECT_TRUE(monitor().connectedPeripherals({service}).empty()); // own central not powered on yet
    loop.poll();
    auto found = monitor().connectedPeripherals({service});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->name(), "XyBLE_1");
    // An empty service list matches nothing, even with a connected peripheral present; it does not
    // mean all services.
    EXPECT_TRUE(monitor().connectedPeripherals({}).empty());
    // The override is not consulted here: only the own central's state counts.
    monitor().setStateOverride(ManagerState::poweredOff);
    EXPECT_EQ(monitor().connectedPeripherals({service}).size(), 1u);
    world->setPoweredOn(false);
    loop.poll();
    EXPECT_TRUE(monitor().connectedPeripherals({service}).empty());
}
