#include "BluezFixture.hpp"

#include "vorlen/platform/ble/bluez/BluezDevice.hpp"

// A device object's life against BlueZ's awkward orders: address changes in the middle of a connect or a read, value
// signals around read answers, a refusal that is lifted, links and connects another client holds.
namespace vorlen::testing {
namespace {

using BluezObjectOrder = BluezFixture;

TEST_F(BluezObjectOrder, AddressesChangedDuringAConnectAndARead)
{
    auto peer = world->addPeripheral(glasses());
    peer->bond();
    auto p = discover(peer);
    ASSERT_TRUE(p);
    const auto id = p->identifier();
    const std::string first = "C8:3F:26:10:20:30";
    const std::string second = "C8:3F:26:10:20:31";
    // The identity key arrives while the link comes up, before Connect() is answered and the services resolve.
    bool learnt = false;
    peer->onConnectionChanged([&](bool up) {
        if (up && !learnt) {
            learnt = true;
            fake->learnIdentity(peer->identifier(), first);
        }
    });
    central->connect(p);
    ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 1 || !recorder->failures.empty(); }));
    EXPECT_TRUE(learnt);
    EXPECT_TRUE(recorder->failures.empty());
    EXPECT_EQ(recorder->connected[0], p);
    p->discoverServices({});
    ASSERT_TRUE(waitFor([&] { return recorder->servicesDiscovered == 1; }));
    p->discoverCharacteristics({}, p->services().at(0));
    ASSERT_TRUE(waitFor([&] { return recorder->characteristicsDiscovered == 1; }));

    // The glasses were reset and paired again: a second identity, in the same signal as the pairing's end
    // (`new_irk_callback` -> `device_update_addr`, then `device_set_paired`), while a read is under way.
    peer->onRead(batteryUuid, [&]() -> sim::SimReadResult {
        fake->learnIdentity(peer->identifier(), second, true);
        return Bytes{0x42};
    });
    p->readValue(characteristic(p, batteryUuid));
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 1; }));
    EXPECT_EQ(recorder->values[0].bytes, Bytes{0x42});
    EXPECT_EQ(recorder->values[0].error, std::nullopt);
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(p->state(), PeripheralState::connected);
    EXPECT_EQ(p->identifier(), id);
    // Each identifier the object had finds the app's object, once.
    const auto firstId = bluez::deviceIdentifier(FakeBluez::adapterAddress, first);
    const auto secondId = bluez::deviceIdentifier(FakeBluez::adapterAddress, second);
    EXPECT_EQ(central->retrievePeripherals({id, firstId, secondId}), std::vector<PeripheralPtr>{p});
    EXPECT_EQ(central->retrievePeripherals({secondId}), std::vector<PeripheralPtr>{p});
    EXPECT_TRUE(recorder->disconnections.empty());
}

struct DuplicateCase {
    const char* name;
    bool removedFirst; // the duplicate leaves the bus before the address change arrives
};

void PrintTo(const DuplicateCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezDuplicate : public BluezFixture, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(BluezDuplicate, TheObjectThatTookTheIdentityIsFoundByItAndTheDuplicatesPeripheralIsNoLongerKnown)
{
    const std::string identity = "C8:3F:26:10:20:30";
    const auto identityId = bluez::deviceIdentifier(FakeBluez::adapterAddress, identity);
    fake->addStoredDevice(identity);
    auto peer = world->addPeripheral(glasses());
    central = makeCentral();
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    // The app's saved identifier finds the stored object.
    auto stale = central->retrievePeripherals({identityId});
    ASSERT_EQ(stale.size(), 1u);
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    ASSERT_NE(p, stale[0]);

    // Paired again: the glasses' object takes the identity address and BlueZ removes the stored one, in either
    // order on the bus (gdbus sends a property change and an object's removal from the same idle turn).
    if (GetParam().removedFirst)
        fake->removeStoredDevice();
    fake->learnIdentity(peer->identifier(), identity, true);
    if (!GetParam().removedFirst)
        fake->removeStoredDevice();
    ASSERT_TRUE(waitFor([&] { return central->retrievePeripherals({identityId}) == std::vector<PeripheralPtr>{p}; }));
    EXPECT_EQ(central->retrievePeripherals({p->identifier(), identityId}), std::vector<PeripheralPtr>{p});
    central->connect(stale[0]);
    ASSERT_TRUE(waitFor([&] { return recorder->failures.size() == 1; }));
    EXPECT_EQ(recorder->failures[0], BleError::platform(BleErrorCode::unknownDevice));
    EXPECT_EQ(p->state(), PeripheralState::connected);
    EXPECT_TRUE(recorder->disconnections.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezDuplicate,
                         ::testing::Values(DuplicateCase{"address_first", false}, DuplicateCase{"removal_first", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReadOrderCase {
    const char* name;
    std::optional<Bytes> ahead; // notified before the first read's response
    std::optional<Bytes> after; // notified right after the first read was answered
    int reads;
    std::optional<AttErrorCode> refusal; // the peer's answer to every read
    bool subscribed;
    std::vector<Recorder::Value> expected;
};

void PrintTo(const ReadOrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezReadOrder : public BluezFixture, public ::testing::WithParamInterface<ReadOrderCase> {};

TEST_P(BluezReadOrder, EachReadIsAnsweredOnceAndEachNotificationComesOnceInOrder)
{
    const auto& c = GetParam();
    auto config = glasses();
    config.services[0].characteristics[2].properties =
        CharacteristicProperties::read | CharacteristicProperties::notify;
    auto peer = world->addPeripheral(config);
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    auto battery = characteristic(p, batteryUuid);
    if (c.subscribed) {
        p->setNotifyValue(true, battery);
        ASSERT_TRUE(waitFor([&] { return recorder->subscriptions.size() == 1; }));
        ASSERT_EQ(recorder->subscriptions[0], std::nullopt);
    }
    if (c.refusal)
        peer->onRead(batteryUuid, [refusal = *c.refusal]() -> sim::SimReadResult { return refusal; });
    if (c.ahead)
        fake->notifyAheadOfNextRead(batteryUuid, *c.ahead);
    if (c.after)
        fake->notifyAfterNextRead(batteryUuid, *c.after);
    for (int i = 0; i < c.reads; ++i)
        p->readValue(battery);
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() >= c.expected.size(); }));
    settle(std::chrono::milliseconds(100));
    ASSERT_EQ(recorder->values.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(recorder->values[i].bytes, c.expected[i].bytes) << i;
        EXPECT_EQ(recorder->values[i].error, c.expected[i].error) << i;
    }
}

const Bytes readValue{0x55};
const auto readRefused = BleError::att(AttErrorCode::readNotPermitted);

INSTANTIATE_TEST_SUITE_P(
    Cases, BluezReadOrder,
    ::testing::Values(
        // `chrc_read_cb` signals no Value for a failed read; the notification before it is one.
        ReadOrderCase{"failed_read_after_a_notification",
                      Bytes{0x66},
                      std::nullopt,
                      1,
                      AttErrorCode::readNotPermitted,
                      true,
                      {{Bytes{0x66}, std::nullopt}, {Bytes{}, readRefused}}},
        // A notification behind the first answer goes out while the second read is under way.
        ReadOrderCase{"two_reads_with_a_notification_between",
                      std::nullopt,
                      Bytes{0x66},
                      2,
                      std::nullopt,
                      true,
                      {{readValue, std::nullopt}, {Bytes{0x66}, std::nullopt}, {readValue, std::nullopt}}},
        ReadOrderCase{"two_reads_with_a_notification_of_the_answer_between",
                      std::nullopt,
                      readValue,
                      2,
                      std::nullopt,
                      true,
                      {{readValue, std::nullopt}, {readValue, std::nullopt}, {readValue, std::nullopt}}},
        ReadOrderCase{"notification_of_the_answer_just_after_it",
                      std::nullopt,
                      readValue,
                      1,
                      std::nullopt,
                      true,
                      {{readValue, std::nullopt}, {readValue, std::nullopt}}},
        // Not subscribed: the Value signal of each read is no notification.
        ReadOrderCase{"unsubscribed",
                      std::nullopt,
                      std::nullopt,
                      2,
                      std::nullopt,
                      false,
                      {{readValue, std::nullopt}, {readValue, std::nullopt}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LiftedCase {
    const char* name;
    bool daemonRestart; // else an adapter is plugged in
};

void PrintTo(const LiftedCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezRefusalLifted : public ::testing::TestWithParam<LiftedCase> {};

TEST_P(BluezRefusalLifted, TheStateComesBackOnceACallIsLetThrough)
{
    TestLoop loop;
    PrivateBus bus(PrivateBus::Policy::bluezDenied);
    auto world = sim::SimWorld::create(loop.runtime());
    auto fake = FakeBluez::start(world, loop.runtime());
    auto recorder = std::make_shared<Recorder>();
    auto central = bluez::BluezCentralManager::create(recorder, loop.runtime().executor(), {}, loop.runtime());
    ASSERT_TRUE(loop.runUntil([&] { return !recorder->states.empty(); }, std::chrono::milliseconds(3000)));
    ASSERT_EQ(central->state(), ManagerState::unauthorized);

    // The policy changed (the user joined the group that may use BlueZ; dbus-daemon reloads its rules).
    bus.setPolicy(PrivateBus::Policy::open);
    if (GetParam().daemonRestart) {
        fake->vanish();
        fake->reappear();
    } else {
        fake->addAdapter(FakeBluez::secondAdapterPath, FakeBluez::secondAdapterAddress);
    }
    ASSERT_TRUE(
        loop.runUntil([&] { return central->state() == ManagerState::poweredOn; }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(central->authorization(), ManagerAuthorization::allowedAlways);
    EXPECT_EQ(central->unavailableReason(), BluetoothUnavailableReason::none);
    EXPECT_EQ(recorder->states.front(), ManagerState::unauthorized);
    EXPECT_EQ(recorder->states.back(), ManagerState::poweredOn);
    central.reset();
    fake.reset();
    loop.poll();
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezRefusalLifted,
                         ::testing::Values(LiftedCase{"adapter_plugged_in", false},
                                           LiftedCase{"daemon_restarted", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OthersLinkCase {
    const char* name;
    bool answeredAtOnce; // else AlreadyConnected
    bool timeOut;        // the services never resolve and the connect times out; else it is cancelled once up
};

void PrintTo(const OthersLinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezOthersLink : public BluezFixture, public ::testing::WithParamInterface<OthersLinkCase> {};

TEST_P(BluezOthersLink, AConnectOnAnotherProgramsLinkThatEndsLeavesTheLinkUp)
{
    auto peer = world->addPeripheral(glasses());
    auto p = discover(peer);
    ASSERT_TRUE(p);
    fake->setConnectedAnsweredAtOnce(GetParam().answeredAtOnce);
    // With the time-out, the other program's link is up but its services never resolve.
    fake->setServicesNeverResolve(GetParam().timeOut);
    fake->connectFromOtherClient(peer->identifier());
    ASSERT_TRUE(waitFor([&] { return peer->isConnected(); }));
    settle(std::chrono::milliseconds(50));
    central->connect(p);
    if (GetParam().timeOut) {
        settle(std::chrono::milliseconds(50));
        loop.advance(bluez::BluezCentralManager::timeouts().connect + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&] { return recorder->failures.size() == 1; }));
        EXPECT_EQ(recorder->failures[0], BleError::platform(BleErrorCode::connectionTimeout));
    } else {
        ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 1 || !recorder->failures.empty(); }));
        EXPECT_TRUE(recorder->failures.empty());
        central->cancelPeripheralConnection(p);
        ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() == 1; }));
        EXPECT_EQ(recorder->disconnections[0], std::nullopt);
    }
    settle(std::chrono::milliseconds(100));
    EXPECT_EQ(fake->disconnectCalls(), 0u);
    EXPECT_TRUE(peer->isConnected());
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezOthersLink,
                         ::testing::Values(OthersLinkCase{"time_out_already_connected", false, true},
                                           OthersLinkCase{"time_out_answered_at_once", true, true},
                                           OthersLinkCase{"cancel_answered_at_once", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BluezObjectOrder, ACancelOfAJoinedConnectLeavesTheLinkOfTheCentralThatMadeIt)
{
    auto peer = world->addPeripheral(glasses());
    auto makers = discover(peer);
    ASSERT_TRUE(makers);
    auto userRecorder = std::make_shared<Recorder>();
    auto [user, q] = secondCentralFor(makers, userRecorder);
    ASSERT_TRUE(q);
    // Both ask at once: BlueZ answers the second Connect() "Operation already in progress" (`device_connect_le`).
    central->connect(makers);
    user->connect(q);
    ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 1 && userRecorder->connected.size() == 1; }));
    EXPECT_TRUE(recorder->failures.empty());
    EXPECT_TRUE(userRecorder->failures.empty());

    user->cancelPeripheralConnection(q);
    ASSERT_TRUE(waitFor([&] { return userRecorder->disconnections.size() == 1; }));
    EXPECT_EQ(userRecorder->disconnections[0], std::nullopt);
    settle(std::chrono::milliseconds(100));
    EXPECT_EQ(fake->disconnectCalls(), 0u);
    EXPECT_TRUE(peer->isConnected());
    EXPECT_TRUE(recorder->disconnections.empty());
    EXPECT_EQ(makers->state(), PeripheralState::connected);
}

} // namespace
} // namespace vorlen::testing
