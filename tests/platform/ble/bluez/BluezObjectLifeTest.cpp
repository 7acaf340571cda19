/*
 * Runs the kit's central against a fake BlueZ daemon and simulated glasses, changes the daemon's
 * view of the device during or between links, and checks what reaches the app. An action on the
 * fake or the peer travels through the bus to the central, which reports to a recorder; the tests
 * wait on the recorder's lists or on the peer before they compare. Those lists grow over a test
 * unless cleared, so an expected size counts from its start. Where something must not happen, a
 * settle or a moved clock comes first, to give a wrong event time to show.
 */
#include "BluezFixture.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/bluez/BluezDevice.hpp"

// The backend against what BlueZ does to a device's object between and during links: an address that changes, a
// path that changes, a link another client made, a value signal that answers a read.
namespace vorlen::testing {
namespace {

using BluezObjectLife = BluezFixture;

// The glasses' identity address, which BlueZ learns with their identity key while pairing.
const std::string identityAddress = "C8:3F:26:10:20:30";

TEST_F(BluezObjectLife, AnAddressChangedOnTheSameObjectKeepsThePeripheralItsValuesAndItsLinkEvents)
{
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    // Taken before the address changes, so that it stands for an identifier an app has already
    // stored; the later checks compare against this copy.
    const auto id = p->identifier();
    auto tx = characteristic(p, txUuid);
    p->setNotifyValue(true, tx);
    ASSERT_TRUE(waitFor([&] { return recorder->subscriptions.size() == 1; }));

    fake->learnIdentity(peer->identifier(), identityAddress);
    // An identifier is computed from the adapter's and the device's address, so the new address
    // yields a second one for the same glasses. Finding a peripheral under it is the sign that the
    // change has reached the central.
    const auto identityId = bluez::deviceIdentifier(FakeBluez::adapterAddress, identityAddress);
    // Both the identifier the kit saved and the one of the new address find the app's object.
    ASSERT_TRUE(waitFor([&] { return central->retrievePeripherals({identityId}).size() == 1; }));
    EXPECT_EQ(central->retrievePeripherals({identityId})[0], p);
    EXPECT_EQ(central->retrievePeripherals({id}), std::vector<PeripheralPtr>{p});
    EXPECT_EQ(p->identifier(), id);

    // No new subscription is made after the address change: the one from before must still
    // deliver, and to the same recorder.
    ASSERT_TRUE(peer->notify(txUuid, Bytes{0xA1}));
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 1; }));
    EXPECT_EQ(recorder->values[0].bytes, Bytes{0xA1});

    // Another central of the kit (or the kit run again) knows the object by the identifier saved before.
    auto otherRecorder = std::make_shared<Recorder>();
    // The binding named other keeps the second central alive to the end of the test; only q is
    // checked.
    auto [other, q] = secondCentralFor(p, otherRecorder);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->identifier(), id);

    peer->disconnect();
    ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() == 1; }));
    // The glasses ended the link, so an error is reported. A link ended by the app's own cancel is
    // reported with nullopt instead.
    EXPECT_EQ(recorder->disconnections[0], BleError::platform(BleErrorCode::peripheralDisconnected));
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    central->connect(p);
    // The count is two because connectTo already left one entry; the second must carry the same
    // object p.
    ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 2; }));
    EXPECT_TRUE(recorder->failures.empty());
    EXPECT_EQ(recorder->connected[1], p);
}

struct NewPathCase {
    const char* name;
    bool daemonRestart; // else the adapter is unplugged and comes back as hci1
};

// GoogleTest finds this overload by the argument's type and prints the case by its name rather
// than as raw bytes.
void PrintTo(const NewPathCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezNewPath : public BluezFixture, public ::testing::WithParamInterface<NewPathCase> {};

// Both cases end the link and bring the glasses back under another object path, then share the
// same checks: the peripheral found is p itself, and it can connect again.
TEST_P(BluezNewPath, TheAppsObjectFollowsTheGlassesToTheirNewPathAndConnects)
{
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    const auto id = p->identifier();
    PeripheralPtr found;
    if (GetParam().daemonRestart) {
        // Bonded: the restarted daemon loads the glasses from storage at a path named by their identity address.
        fake->learnIdentity(peer->identifier(), identityAddress);
        const auto identityId = bluez::deviceIdentifier(FakeBluez::adapterAddress, identityAddress);
        // The daemon may go only once the central has learnt the identity address, as the path
        // after the restart is named by that address and no longer by the first one.
        ASSERT_TRUE(waitFor([&] { return central->retrievePeripherals({identityId}).size() == 1; }));
        fake->vanish();
        // Waits for both ends: the app has been told, and the peer is really down, so that the
        // connect below has to make a new link.
        ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() == 1 && !peer->isConnected(); }));
        fake->reappear();
        ASSERT_TRUE(waitFor([&] { return central->retrievePeripherals({id}).size() == 1; }));
        // Found by the old identifier alone, without a scan; the other case goes through
        // discovery.
        found = central->retrievePeripherals({id})[0];
    } else {
        fake->removeAdapter(FakeBluez::adapterPath);
        ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() == 1 && !peer->isConnected(); }));
        // The path is new but the adapter's address is the same, and identifiers are built from
        // addresses, so id must still find p.
        fake->addAdapter(FakeBluez::secondAdapterPath, FakeBluez::adapterAddress);
        found = discover(peer);
        EXPECT_EQ(central->retrievePeripherals({id}), std::vector<PeripheralPtr>{p});
    }
    EXPECT_EQ(found, p);
    EXPECT_EQ(p->name(), "Vorlen Cam");
    central->connect(p);
    // Stops on a failure as well, so that a refused connect shows up in the next check instead of
    // running out the wait.
    ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 2 || !recorder->failures.empty(); }));
    EXPECT_TRUE(recorder->failures.empty());
    EXPECT_EQ(p->state(), PeripheralState::connected);
    EXPECT_TRUE(peer->isConnected());
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BluezNewPath,
                         ::testing::Values(NewPathCase{"adapter_back_as_hci1", false},
                                           NewPathCase{"daemon_restarted", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BluezObjectLife, AnIdentifierTheAppKeptFindsItsGlassesAfterTheDaemonRestartedAlsoWhereItLetTheObjectGo)
{
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    const auto id = p->identifier();
    fake->learnIdentity(peer->identifier(), identityAddress);
    const auto identityId = bluez::deviceIdentifier(FakeBluez::adapterAddress, identityAddress);
    ASSERT_TRUE(waitFor([&] { return central->retrievePeripherals({identityId}).size() == 1; }));
    central->cancelPeripheralConnection(p);
    ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() == 1 && !peer->isConnected(); }));
    // The app keeps the identifier only, as it would in its settings.
    p.reset();
    // This list holds peripheral pointers as well, so leaving it filled would keep the old object
    // alive after p is reset. Emptying it also restarts the count: the wait after the new connect
    // is for one entry, not two.
    recorder->connected.clear();
    recorder->discoveries.clear();
    settle(std::chrono::milliseconds(20));
    // Restarted, the daemon loads the bonded glasses at a path named by their identity address.
    fake->vanish();
    // The link is already down, so no disconnection will tell that the daemon has gone; a fixed
    // pause lets the central notice before it returns.
    settle(std::chrono::milliseconds(50));
    fake->reappear();
    // Waits by the new address's identifier, so that the lookup by the old one, which is what is
    // tested, runs once the object is surely back.
    ASSERT_TRUE(waitFor([&] { return central->retrievePeripherals({identityId}).size() == 1; }));
    auto found = central->retrievePeripherals({id});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->identifier(), id);
    central->connect(found[0]);
    ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 1 || !recorder->failures.empty(); }));
    EXPECT_TRUE(recorder->failures.empty());
    EXPECT_TRUE(peer->isConnected());
}

TEST_F(BluezObjectLife, AConnectPendingWhenTheObjectGoesFailsOnceAndTheAppsObjectConnectsAtTheNewPath)
{
    auto peer = world->addPeripheral(glasses());
    central = makeCentral();
    auto p = discover(peer);
    ASSERT_TRUE(p);
    // Set before connect(), so that the call stays unanswered and the attempt is still pending
    // when the adapter goes.
    fake->setConnectSilent(true);
    central->connect(p);
    // The call must have reached the daemon first; otherwise the adapter could vanish before there
    // was any pending call to fail.
    ASSERT_TRUE(waitFor([&] { return fake->connectCalls() == 1; }));
    // Unplugged and back as hci1: BlueZ never answers the Connect() of the object it removed.
    fake->removeAdapter(FakeBluez::adapterPath);
    // The failure has to come from the object's removal: the clock is not moved to the connect
    // time-out until later.
    ASSERT_TRUE(waitFor([&] { return recorder->failures.size() == 1; }));
    EXPECT_NE(recorder->failures[0], std::nullopt);
    fake->setConnectSilent(false);
    fake->addAdapter(FakeBluez::secondAdapterPath, FakeBluez::adapterAddress);
    EXPECT_EQ(discover(peer), p);
    central->connect(p);
    // One failure is already on the list from the first attempt, so only a second one means that
    // this connect failed.
    ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 1 || recorder->failures.size() > 1; }));
    // Past the first attempt's time-out nothing more is told of it.
    loop.advance(bluez::BluezCentralManager::timeouts().connect + std::chrono::seconds(1));
    settle(std::chrono::milliseconds(50));
    // The time-out belongs to the first attempt, not to the peripheral. Were it still running, it
    // would add a second failure here or take down the link just made.
    EXPECT_EQ(recorder->failures.size(), 1u);
    EXPECT_TRUE(recorder->disconnections.empty());
    EXPECT_EQ(p->state(), PeripheralState::connected);
    EXPECT_TRUE(peer->isConnected());
}

// Uses no fixture, as the bus needs a policy of its own. The loop is declared first and so
// destroyed last, since the world, the fake and the central all work on its runtime.
TEST(BluezRefused, AnAdapterAnnouncedWhileEveryCallIsRefusedLeavesTheStateUnauthorized)
{
    TestLoop loop;
    PrivateBus bus(PrivateBus::Policy::bluezDenied);
    auto world = sim::SimWorld::create(loop.runtime());
    auto fake = FakeBluez::start(world, loop.runtime());
    auto recorder = std::make_shared<Recorder>();
    auto central = bluez::BluezCentralManager::create(recorder, loop.runtime().executor(), {}, loop.runtime());
    ASSERT_TRUE(loop.runUntil([&] { return !recorder->states.empty(); }, std::chrono::milliseconds(3000)));
    ASSERT_EQ(central->state(), ManagerState::unauthorized);
    // The signal reaches the kit, which may still call nothing.
    fake->addAdapter(FakeBluez::secondAdapterPath, FakeBluez::secondAdapterAddress);
    // The predicate is never true, so the loop runs for the full 300 ms and the result says
    // nothing; this is time for the adapter's signal to arrive and do harm.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(central->state(), ManagerState::unauthorized);
    EXPECT_EQ(central->unavailableReason(), BluetoothUnavailableReason::notAuthorized);
    EXPECT_EQ(central->authorization(), ManagerAuthorization::denied);
    // Compares the whole history: a brief change to another state and back would pass the check of
    // the current state but not this one.
    EXPECT_EQ(recorder->states, std::vector<ManagerState>{ManagerState::unauthorized});
    // The central goes before the daemon it talks to, and the poll then lets the loop run work
    // left over from their end, while loop and bus still exist.
    central.reset();
    fake.reset();
    loop.poll();
}

struct ReadEchoCase {
    const char* name;
    std::optional<Bytes> ahead; // a notification that reaches BlueZ before the read's response
    std::vector<Bytes> expected;
};

void PrintTo(const ReadEchoCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezReadEcho : public BluezFixture, public ::testing::WithParamInterface<ReadEchoCase> {};

// A read's value may show up both as a signal and as the reply. Reporting both would turn
// read_alone's expected 0x55 into two of them; dropping equal bytes blindly would lose one of the
// two 0x55 in the last case.
TEST_P(BluezReadEcho, AReadOfASubscribedCharacteristicIsAnsweredOnceAndEachNotificationComesOnceInOrder)
{
    auto config = glasses();
    // Must be set before the peripheral is added. The index relies on the order of characteristics
    // in glasses(), and the assignment replaces the properties rather than adding to them.
    config.services[0].characteristics[2].properties =
        CharacteristicProperties::read | CharacteristicProperties::notify;
    auto peer = world->addPeripheral(config);
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    auto battery = characteristic(p, batteryUuid);
    p->setNotifyValue(true, battery);
    ASSERT_TRUE(waitFor([&] { return recorder->subscriptions.size() == 1; }));
    ASSERT_EQ(recorder->subscriptions[0], std::nullopt);

    if (GetParam().ahead)
        fake->notifyAheadOfNextRead(batteryUuid, *GetParam().ahead);
    p->readValue(battery);
    const auto& expected = GetParam().expected;
    // Accepts more values than expected, and the pause after it lets a late duplicate arrive, so
    // that a surplus fails the comparison of the lists below.
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() >= expected.size(); }));
    settle(std::chrono::milliseconds(100));
    std::vector<Bytes> got;
    for (auto& v : recorder->values) {
        EXPECT_EQ(v.error, std::nullopt);
        got.push_back(v.bytes);
    }
    EXPECT_EQ(got, expected);

    // A notification after the read is one again.
    ASSERT_TRUE(peer->notify(batteryUuid, Bytes{0x77}));
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() > got.size(); }));
    settle(std::chrono::milliseconds(50));
    // Exactly one more: the handling of the read's echo must neither swallow this notification nor
    // repeat it.
    ASSERT_EQ(recorder->values.size(), got.size() + 1);
    EXPECT_EQ(recorder->values.back().bytes, Bytes{0x77});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BluezReadEcho,
    ::testing::Values(ReadEchoCase{"read_alone", std::nullopt, {Bytes{0x55}}},
                      ReadEchoCase{"notification_of_other_bytes_first", Bytes{0x66}, {Bytes{0x66}, Bytes{0x55}}},
                      ReadEchoCase{"notification_of_the_same_bytes_first", Bytes{0x55}, {Bytes{0x55}, Bytes{0x55}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BluezObjectLife, NoWriteIsLongerThanAnAttributeAtTheLargestMtu)
{
    auto peer = world->addPeripheral(glasses());
    // BlueZ's default MTU.
    peer->setMtu(517);
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    // An ATT write spends 3 bytes of the MTU on its header, which would leave 517 - 3 = 514, but
    // an attribute value may hold at most 512 bytes, so the smaller limit counts.
    EXPECT_EQ(p->maximumWriteValueLength(WriteType::withoutResponse), 512u);
    EXPECT_EQ(p->maximumWriteValueLength(WriteType::withResponse), 512u);
    auto rx = characteristic(p, rxUuid);
    LogCapture log;
    p->writeValue(Bytes(513, 0x01), rx, WriteType::withoutResponse);
    // Sent after the oversized one and filled with another byte: once it arrives, the count and
    // the content together show that the 513 bytes were neither sent nor cut to fit.
    p->writeValue(Bytes(512, 0x02), rx, WriteType::withoutResponse);
    ASSERT_TRUE(waitFor([&] { return peer->writes().size() == 1; }));
    settle(std::chrono::milliseconds(50));
    ASSERT_EQ(peer->writes().size(), 1u);
    EXPECT_EQ(peer->writes()[0].value, Bytes(512, 0x02));
    EXPECT_TRUE(log.contains("not sent: 513 bytes exceed the maximum of 512"));
}

struct SharedLinkCase {
    const char* name;
    bool otherProgram; // else another central of this process made the link
};

void PrintTo(const SharedLinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezSharedLink : public BluezFixture, public ::testing::WithParamInterface<SharedLinkCase> {};

// The fake's count of Disconnect calls decides: it stays at zero when the mere user cancels, and
// becomes one when the central that made the link does.
TEST_P(BluezSharedLink, ACancelEndsThisCentralsUseAndLeavesTheLinkToTheOneThatMadeIt)
{
    auto peer = world->addPeripheral(glasses());
    // The central whose cancel is tried, and what it hears.
    std::shared_ptr<CentralManager> user;
    auto userRecorder = recorder;
    PeripheralPtr p;
    // Stays null in the other_program case, which is how the end of the test knows that there is
    // no maker of this process to check.
    PeripheralPtr makers; // the peripheral of the test's central, when that one made the link
    if (GetParam().otherProgram) {
        p = discover(peer);
        ASSERT_TRUE(p);
        fake->connectFromOtherClient(peer->identifier());
        // The central must know of the foreign link before it connects; otherwise its connect()
        // could count as making the link, and its cancel would then rightly end it.
        ASSERT_TRUE(waitFor([&] { return central->retrieveConnectedPeripherals({serviceUuid}).size() == 1; }));
        user = central;
    } else {
        makers = connectTo(peer);
        ASSERT_TRUE(makers);
        userRecorder = std::make_shared<Recorder>();
        auto second = secondCentralFor(makers, userRecorder);
        user = second.first;
        p = second.second;
        ASSERT_TRUE(p);
    }
    user->connect(p);
    ASSERT_TRUE(waitFor([&] { return userRecorder->connected.size() == 1; }));

    user->cancelPeripheralConnection(p);
    ASSERT_TRUE(waitFor([&] { return userRecorder->disconnections.size() == 1; }));
    // The user asked for this end, so it is reported without error, although the link itself stays
    // up.
    EXPECT_EQ(userRecorder->disconnections[0], std::nullopt);
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    settle(std::chrono::milliseconds(100));
    EXPECT_EQ(fake->disconnectCalls(), 0u);
    EXPECT_TRUE(peer->isConnected());
    EXPECT_EQ(userRecorder->disconnections.size(), 1u);
    if (!makers)
        return;

    // The maker's link goes on; its own cancel ends it.
    EXPECT_TRUE(recorder->disconnections.empty());
    EXPECT_EQ(makers->state(), PeripheralState::connected);
    // A write with response needs an answer from the glasses, so it proves that the link still
    // works and not merely that the state says so.
    makers->writeValue(Bytes{0x01}, characteristic(makers, rxUuid), WriteType::withResponse);
    ASSERT_TRUE(waitFor([&] { return recorder->writes.size() == 1; }));
    EXPECT_EQ(recorder->writes[0], std::nullopt);
    central->cancelPeripheralConnection(makers);
    ASSERT_TRUE(waitFor([&] { return !peer->isConnected() && recorder->disconnections.size() == 1; }));
    EXPECT_EQ(fake->disconnectCalls(), 1u);
    EXPECT_EQ(recorder->disconnections[0], std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezSharedLink,
                         ::testing::Values(SharedLinkCase{"other_program", true},
                                           SharedLinkCase{"other_central", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vorlen::testing
