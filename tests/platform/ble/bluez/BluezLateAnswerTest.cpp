#include "BluezFixture.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/bluez/BluezCentralManager.hpp"

#include <algorithm>
#include <tuple>

// Answers BlueZ gives after the kit stopped waiting, and links it brings up after the kit gave up on them: the kit
// and the daemon end up agreeing.
namespace vorlen::testing {
namespace {

using Timeouts = bluez::BluezCentralManager;

class BluezLateAnswer : public BluezFixture {
protected:
    // The glasses in reach and a central on the powered adapter.
    void poweredCentral()
    {
        world->addPeripheral(glasses());
        central = makeCentral();
        ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    }
    // A scan whose StartDiscovery BlueZ holds, the controller busy, past the kit's time-out for it.
    void scanWithTheStartHeldPastItsTimeOut()
    {
        ASSERT_NO_FATAL_FAILURE(poweredCentral());
        fake->setDiscoveryBusy(true);
        central->scanForPeripherals({serviceUuid});
        ASSERT_TRUE(waitFor([&] { return fake->startDiscoveryCalls() == 1; }));
        loop.advance(Timeouts::timeouts().call + std::chrono::seconds(1));
        settle(std::chrono::milliseconds(20));
    }
};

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

class BluezLateStart : public BluezLateAnswer, public ::testing::WithParamInterface<LateStartCase> {};

TEST_P(BluezLateStart, AStartAnsweredAfterTheTimeOutIsTheScansAndALaterScanWorks)
{
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(scanWithTheStartHeldPastItsTimeOut());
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

struct StartLostCase {
    const char* name;
    bool daemonRestarts; // else the adapter powers off and on again
};

void PrintTo(const StartLostCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezLateStartLost : public BluezLateAnswer, public ::testing::WithParamInterface<StartLostCase> {};

TEST_P(BluezLateStartLost, AStartStillPendingWhenTheAdapterOrTheDaemonGoesEndsTheScanAndALaterScanWorks)
{
    ASSERT_NO_FATAL_FAILURE(scanWithTheStartHeldPastItsTimeOut());
    ASSERT_TRUE(central->isScanning());

    // BlueZ forgets the client and answers its start (busy, or the bus's NoReply when the daemon stops).
    fake->setDiscoveryBusy(false);
    if (GetParam().daemonRestarts) {
        fake->vanish();
        ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::unsupported; }));
        fake->reappear();
    } else {
        fake->setPowered(false);
        ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOff; }));
        fake->setPowered(true);
    }
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    settle(Timeouts::timeouts().discoveryRetry * 2);
    EXPECT_FALSE(central->isScanning());
    EXPECT_FALSE(fake->discovering());
    EXPECT_EQ(fake->startDiscoveryCalls(), 1u);

    central->scanForPeripherals({serviceUuid});
    ASSERT_TRUE(waitFor([&] { return fake->discovering() && reported(*recorder, 0); }));
    EXPECT_EQ(fake->startDiscoveryCalls(), 2u);
    central->stopScan();
    ASSERT_TRUE(waitFor([&] { return !fake->discovering(); }));
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezLateStartLost,
                         ::testing::Values(StartLostCase{"adapter_powered_off", false},
                                           StartLostCase{"daemon_restarted", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BlockedStartCase {
    const char* name;
    bool pastTimeOut; // the kit stopped waiting for the start before the radio was blocked
};

void PrintTo(const BlockedStartCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezBlockedStart : public BluezLateAnswer, public ::testing::WithParamInterface<BlockedStartCase> {};

TEST_P(BluezBlockedStart, AScanWhoseStartBluezHoldsEndsWhenTheRadioIsBlockedAndAScanOnceItIsOnAgainFindsTheGlasses)
{
    ASSERT_NO_FATAL_FAILURE(poweredCentral());
    fake->setDiscoveryBusy(true);
    central->scanForPeripherals({serviceUuid});
    ASSERT_TRUE(waitFor([&] { return fake->startDiscoveryCalls() == 1; }));
    if (GetParam().pastTimeOut)
        loop.advance(Timeouts::timeouts().call + std::chrono::seconds(1));
    settle(std::chrono::milliseconds(20));

    // rfkill: the controller goes off and BlueZ answers the start under way busy (`adapter_stop`).
    fake->setRadioBlocked(true);
    ASSERT_TRUE(waitFor([&] {
        return central->state() == ManagerState::poweredOff &&
               central->unavailableReason() == BluetoothUnavailableReason::radioBlocked;
    }));
    EXPECT_FALSE(central->isScanning());
    fake->setDiscoveryBusy(false);
    fake->setRadioBlocked(false);
    fake->setPowered(true);
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    EXPECT_EQ(central->unavailableReason(), BluetoothUnavailableReason::none);

    auto from = recorder->discoveries.size();
    central->scanForPeripherals({serviceUuid});
    ASSERT_TRUE(waitFor([&] { return fake->discovering() && reported(*recorder, from); }));
    EXPECT_TRUE(central->isScanning());
    central->stopScan();
    ASSERT_TRUE(waitFor([&] { return !fake->discovering(); }));
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezBlockedStart,
                         ::testing::Values(BlockedStartCase{"start_awaited", false},
                                           BlockedStartCase{"start_overdue", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BluezLateAnswer, AScanAskedWhileBluezIsStillStoppingTheLastOneStartsOnceTheStopIsDone)
{
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(poweredCentral());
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

struct GivenUpCase {
    const char* name;
    bool timeOut;      // else the app cancels the pending connect
    bool connectAgain; // the app asks again at once, before the link has come up
};

void PrintTo(const GivenUpCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezGivenUpLink : public BluezFixture, public ::testing::WithParamInterface<GivenUpCase> {};

TEST_P(BluezGivenUpLink, ALinkThatComesUpAfterTheKitGaveUpIsEndedUnlessTheAppStillWantsIt)
{
    auto peer = world->addPeripheral(glasses());
    auto p = discover(peer);
    ASSERT_TRUE(p);
    // The glasses are out of reach while the kit waits, and the controller completes the connection just as the
    // kit gives up on it; the link is up a moment later.
    fake->setConnectSilent(true);
    fake->setLinkCompletesAfterCancel(true);
    peer->delays().connect = std::chrono::milliseconds(200);
    central->connect(p);
    ASSERT_TRUE(waitFor([&] { return fake->connectCalls() == 1; }));
    if (GetParam().timeOut) {
        loop.advance(Timeouts::timeouts().connect + std::chrono::milliseconds(10));
        ASSERT_TRUE(waitFor([&] { return recorder->failures.size() == 1; }));
        EXPECT_EQ(recorder->failures[0], BleError::platform(BleErrorCode::connectionTimeout));
    } else {
        central->cancelPeripheralConnection(p);
        ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() == 1; }));
        EXPECT_EQ(recorder->disconnections[0], std::nullopt);
    }
    fake->setConnectSilent(false);
    if (GetParam().connectAgain) {
        // The link serves the connect the app asked for since.
        central->connect(p);
        ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 1; }));
        EXPECT_EQ(p->state(), PeripheralState::connected);
        settle(std::chrono::milliseconds(100));
        EXPECT_TRUE(peer->isConnected());
        EXPECT_EQ(fake->disconnectCalls(), 1u);
    } else {
        // Asked for by this central and given up: ended at BlueZ, and reported only once.
        ASSERT_TRUE(waitFor([&] { return fake->disconnectCalls() == 2 && !peer->isConnected(); }));
        settle(std::chrono::milliseconds(100));
        EXPECT_FALSE(peer->isConnected());
        EXPECT_EQ(p->state(), PeripheralState::disconnected);
        EXPECT_TRUE(recorder->connected.empty());
        EXPECT_EQ(recorder->failures.size() + recorder->disconnections.size(), 1u);
        // A later connect makes a link of its own.
        central->connect(p);
        ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 1; }));
    }
    // Which the app's cancel ends at BlueZ.
    auto calls = fake->disconnectCalls();
    central->cancelPeripheralConnection(p);
    ASSERT_TRUE(waitFor([&] { return fake->disconnectCalls() == calls + 1 && !peer->isConnected(); }));
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezGivenUpLink,
                         ::testing::Values(GivenUpCase{"time_out", true, false}, GivenUpCase{"cancel", false, false},
                                           GivenUpCase{"time_out_then_connect", true, true},
                                           GivenUpCase{"cancel_then_connect", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LostKeyCase {
    const char* name;
    bool answerFirst; // Connect() answered before the lost link is signalled
};

void PrintTo(const LostKeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezLostKey : public BluezFixture, public ::testing::WithParamInterface<LostKeyCase> {};

TEST_P(BluezLostKey, GlassesThatLostTheBondEndUpAsBluezHasThem)
{
    auto config = glasses();
    // The battery level needs an encrypted link.
    config.services[0].characteristics[2].requiresEncryption = true;
    auto peer = world->addPeripheral(config);
    peer->bond();
    peer->forgetBond();
    auto p = discover(peer);
    ASSERT_TRUE(p);
    fake->setAbortAnsweredBeforeLinkDown(GetParam().answerFirst);
    central->connect(p);
    ASSERT_TRUE(waitFor([&] { return !recorder->connected.empty() || !recorder->failures.empty(); }));
    settle(std::chrono::milliseconds(100));

    if (GetParam().answerFirst) {
        // The link was lost after BlueZ had answered: the attempt failed, and the unencrypted link BlueZ then made
        // for it is ended.
        ASSERT_EQ(recorder->failures.size(), 1u);
        ASSERT_TRUE(recorder->failures[0]);
        EXPECT_TRUE(recorder->failures[0]->is(BleErrorCode::peripheralDisconnected));
        ASSERT_TRUE(waitFor([&] { return !peer->isConnected(); }));
        EXPECT_EQ(fake->disconnectCalls(), 1u);
        EXPECT_TRUE(recorder->connected.empty());
        EXPECT_EQ(p->state(), PeripheralState::disconnected);
        return;
    }
    // BlueZ answered for the link it made again at low security: the kit has it too.
    EXPECT_TRUE(recorder->failures.empty());
    ASSERT_EQ(recorder->connected.size(), 1u);
    EXPECT_EQ(p->state(), PeripheralState::connected);
    EXPECT_TRUE(peer->isConnected());
    EXPECT_EQ(fake->disconnectCalls(), 0u);
    p->discoverServices({});
    ASSERT_TRUE(waitFor([&] { return recorder->servicesDiscovered == 1; }));
    p->discoverCharacteristics({}, p->services().at(0));
    ASSERT_TRUE(waitFor([&] { return recorder->characteristicsDiscovered == 1; }));
    // A read that needs the lost key fails, and the link then ends for both.
    p->readValue(characteristic(p, batteryUuid));
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 1 && recorder->disconnections.size() == 1; }));
    EXPECT_TRUE(recorder->values[0].error);
    EXPECT_FALSE(peer->isConnected());
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezLostKey,
                         ::testing::Values(LostKeyCase{"loss_signalled_first", false},
                                           LostKeyCase{"answered_first", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BluezLateAnswer, AConnectWhileBluezIsStillEndingTheLinkPastTheTimeOutWaitsForANewLink)
{
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    // The glasses went out of reach: ending the link takes longer than the kit waits for Disconnect().
    fake->setDisconnectsHeld(true);
    central->cancelPeripheralConnection(p);
    ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() == 1 && fake->disconnectCalls() == 1; }));
    loop.advance(Timeouts::timeouts().call + std::chrono::seconds(1));
    central->connect(p);
    settle(std::chrono::milliseconds(100));
    // The link still shown is the one being ended: not this connect's.
    EXPECT_EQ(recorder->connected.size(), 1u);
    EXPECT_EQ(p->state(), PeripheralState::connecting);

    fake->setDisconnectsHeld(false);
    fake->completeDisconnects();
    ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 2; }));
    settle(std::chrono::milliseconds(100));
    EXPECT_EQ(p->state(), PeripheralState::connected);
    EXPECT_TRUE(peer->isConnected());
    EXPECT_EQ(recorder->disconnections.size(), 1u);
    EXPECT_TRUE(recorder->failures.empty());
}

struct GoneCase {
    const char* name;
    enum Link { connected, connecting, otherProgram, otherCentral } link; // what the central has when it goes
};

void PrintTo(const GoneCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezCentralGone : public BluezFixture, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(BluezCentralGone, ACentralThatGoesAwayEndsItsOwnLinkAtBluezAndLeavesOthersTheirs)
{
    auto peer = world->addPeripheral(glasses());
    auto p = discover(peer);
    ASSERT_TRUE(p);
    auto link = GetParam().link;
    auto userRecorder = std::make_shared<Recorder>();
    std::shared_ptr<CentralManager> user;
    PeripheralPtr q;
    if (link == GoneCase::otherProgram) {
        fake->connectFromOtherClient(peer->identifier());
        ASSERT_TRUE(waitFor([&] { return peer->isConnected(); }));
    }
    if (link == GoneCase::connecting) {
        // BlueZ goes on with a connect whose client has left the bus.
        peer->delays().connect = std::chrono::milliseconds(200);
        central->connect(p);
        ASSERT_TRUE(waitFor([&] { return fake->connectCalls() == 1; }));
    } else {
        central->connect(p);
        ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 1; }));
    }
    if (link == GoneCase::otherCentral) {
        // Another central of the kit uses the link this one made.
        std::tie(user, q) = secondCentralFor(p, userRecorder);
        ASSERT_TRUE(q);
        user->connect(q);
        ASSERT_TRUE(waitFor([&] { return userRecorder->connected.size() == 1; }));
    }

    p.reset();
    central.reset();
    if (link == GoneCase::connected || link == GoneCase::connecting) {
        // BlueZ would hold the link for nobody.
        ASSERT_TRUE(waitFor([&] { return fake->disconnectCalls() == 1 && !peer->isConnected(); }));
        settle(std::chrono::milliseconds(400));
        EXPECT_FALSE(peer->isConnected());
        return;
    }
    settle(std::chrono::milliseconds(200));
    EXPECT_TRUE(peer->isConnected());
    EXPECT_EQ(fake->disconnectCalls(), 0u);
    if (link == GoneCase::otherCentral) {
        // The link is the remaining central's: its cancel ends it.
        EXPECT_EQ(q->state(), PeripheralState::connected);
        EXPECT_TRUE(userRecorder->disconnections.empty());
        user->cancelPeripheralConnection(q);
        ASSERT_TRUE(waitFor([&] { return fake->disconnectCalls() == 1 && !peer->isConnected(); }));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezCentralGone,
                         ::testing::Values(GoneCase{"connected", GoneCase::connected},
                                           GoneCase{"connecting", GoneCase::connecting},
                                           GoneCase{"other_programs_link", GoneCase::otherProgram},
                                           GoneCase{"used_by_another_central", GoneCase::otherCentral}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HandOverCase {
    const char* name;
    bool timeOut;  // else the first central cancels its pending connect
    bool lateLink; // the controller completes the given-up connection, which the second central's connect meets
};

void PrintTo(const HandOverCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezGivenUpHandOver : public BluezFixture, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(BluezGivenUpHandOver, ALinkThatComesUpAfterOneCentralGaveUpServesAnotherCentralOfTheKitThatAsksForIt)
{
    auto peer = world->addPeripheral(glasses());
    auto p = discover(peer);
    ASSERT_TRUE(p);
    auto userRecorder = std::make_shared<Recorder>();
    auto [user, q] = secondCentralFor(p, userRecorder);
    ASSERT_TRUE(q);
    fake->setConnectSilent(true);
    fake->setLinkCompletesAfterCancel(GetParam().lateLink);
    peer->delays().connect = std::chrono::milliseconds(200);
    central->connect(p);
    ASSERT_TRUE(waitFor([&] { return fake->connectCalls() == 1; }));
    if (GetParam().timeOut) {
        loop.advance(Timeouts::timeouts().connect + std::chrono::milliseconds(10));
        ASSERT_TRUE(waitFor([&] { return recorder->failures.size() == 1; }));
    } else {
        central->cancelPeripheralConnection(p);
        ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() == 1; }));
    }
    ASSERT_TRUE(waitFor([&] { return fake->disconnectCalls() == 1; }));
    fake->setConnectSilent(false);

    // Within the first central's window: the link is the second one's, not one to end.
    user->connect(q);
    ASSERT_TRUE(waitFor([&] { return userRecorder->connected.size() == 1 || !userRecorder->failures.empty(); }));
    settle(std::chrono::milliseconds(200));
    EXPECT_TRUE(userRecorder->failures.empty());
    EXPECT_TRUE(userRecorder->disconnections.empty());
    EXPECT_EQ(q->state(), PeripheralState::connected);
    EXPECT_TRUE(peer->isConnected());
    EXPECT_EQ(fake->disconnectCalls(), 1u);
    EXPECT_EQ(p->state(), PeripheralState::disconnected);

    // Which the second central's cancel ends.
    user->cancelPeripheralConnection(q);
    ASSERT_TRUE(waitFor([&] { return fake->disconnectCalls() == 2 && !peer->isConnected(); }));
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezGivenUpHandOver,
                         ::testing::Values(HandOverCase{"time_out", true, false}, HandOverCase{"cancel", false, false},
                                           HandOverCase{"cancel_late_link", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BluezLateAnswer, NotificationsComeWhileAReadWaitsAndAReadGivenUpIsNoValueWhenBluezAnswersIt)
{
    auto config = glasses();
    config.services[0].characteristics[2].properties =
        CharacteristicProperties::read | CharacteristicProperties::notify;
    auto peer = world->addPeripheral(config);
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    auto battery = characteristic(p, batteryUuid);
    p->setNotifyValue(true, battery);
    ASSERT_TRUE(waitFor([&] { return recorder->subscriptions.size() == 1; }));
    ASSERT_EQ(recorder->subscriptions[0], std::nullopt);

    // The glasses take their time over a read; what they notify meanwhile comes as they send it.
    fake->setReadsHeld(true);
    p->readValue(battery);
    settle(std::chrono::milliseconds(20));
    ASSERT_TRUE(peer->notify(batteryUuid, Bytes{0xA1}));
    ASSERT_TRUE(waitFor([&] { return !recorder->values.empty(); }, std::chrono::milliseconds(3000)));
    EXPECT_EQ(recorder->values[0].bytes, Bytes{0xA1});
    EXPECT_EQ(recorder->values[0].error, std::nullopt);
    // The read's answer comes once.
    fake->releaseReads();
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 2; }));
    EXPECT_EQ(recorder->values[1].bytes, Bytes{0x55});
    EXPECT_EQ(recorder->values[1].error, std::nullopt);

    // A read the glasses answer past the kit's time-out: BlueZ stores their late answer, signals it as the new Value
    // and then replies (`chrc_read_cb`). To an app that takes notifications as frames, those bytes would be one.
    peer->onRead(batteryUuid, [] { return sim::SimReadResult{Bytes{0x56}}; });
    fake->setReadsHeld(true);
    p->readValue(battery);
    settle(std::chrono::milliseconds(20));
    loop.advance(Timeouts::timeouts().gatt + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 3; }));
    EXPECT_EQ(recorder->values[2].error, BleError::platform(BleErrorCode::connectionTimeout));
    fake->releaseReads();
    settle(std::chrono::milliseconds(200));
    ASSERT_EQ(recorder->values.size(), 3u);

    // Notifications after it are delivered, each once.
    ASSERT_TRUE(peer->notify(batteryUuid, Bytes{0xB2}));
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 4; }));
    settle(std::chrono::milliseconds(50));
    ASSERT_EQ(recorder->values.size(), 4u);
    EXPECT_EQ(recorder->values[3].bytes, Bytes{0xB2});
    EXPECT_EQ(recorder->values[3].error, std::nullopt);
}

} // namespace
} // namespace vorlen::testing
