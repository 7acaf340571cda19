/*
 * Runs the BlueZ backend against a fake daemon and a simulated radio world, and checks what
 * reaches the delegate when the daemon answers early, refuses, signals late or disappears. A test
 * puts a peer into `world`, gets a peripheral through `discover` or `connectTo`, bends the daemon
 * through `fake`, and reads the outcome from the lists and counters in `recorder`. Those lists
 * only grow during a test, so an expected size includes the events of its earlier steps. `waitFor`
 * brackets the asynchronous steps, `loop.advance` makes time-outs due, and a `settle` before a
 * final count gives an unwanted extra event the time to show up.
 */
#include "BluezFixture.hpp"

#include <algorithm>

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/bluez/BluezDevice.hpp"
#include "vorlen/platform/ble/bluez/BluezPeripheral.hpp"

// The backend against the orders, refusals and late signals of the BlueZ daemon itself.
namespace vorlen::testing {
namespace {

using BluezDaemon = BluezFixture;

// A connect that BlueZ has already answered can still fail in two ways, because the backend
// reports success only after the services resolve.
struct UnresolvedCase {
    const char* name;
    bool linkLost; // else the services never resolve
    BleErrorCode expected;
    // Zero when the link is already gone and there is nothing to end; one when the link is up and
    // the backend has to take it down itself after giving up.
    std::size_t disconnectCalls;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in a
// failure; without it the struct would appear as raw bytes.
void PrintTo(const UnresolvedCase& c, std::ostream* os)
{
    *os << c.name;
}

// TEST_P needs a fixture that also carries the parameter, so the shared fixture is joined with
// `WithParamInterface` here.
class BluezUnresolved : public BluezFixture, public ::testing::WithParamInterface<UnresolvedCase> {};

TEST_P(BluezUnresolved, ConnectAnsweredBeforeTheServicesResolveFailsAndALaterConnectWorks)
{
    auto peer = world->addPeripheral(glasses());
    auto p = discover(peer);
    ASSERT_TRUE(p);
    // Exactly one of the two faults is active in each case, so the error code can be traced to it.
    fake->setLinkLostWhileResolving(GetParam().linkLost);
    fake->setServicesNeverResolve(!GetParam().linkLost);
    central->connect(p);
    // A lost link may come up and go down again between two looks at the condition; accepting a
    // recorded failure as well keeps the wait from missing it.
    ASSERT_TRUE(waitFor([&] { return peer->isConnected() || !recorder->failures.empty(); }));
    // Nothing but the connect time-out ends the never-resolving case, so the clock moves one
    // second past it. In the lost-link case the clock stays put, and the failure has to come from
    // the loss itself.
    if (!GetParam().linkLost)
        loop.advance(bluez::BluezCentralManager::timeouts().connect + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return recorder->failures.size() == 1; }));
    ASSERT_TRUE(recorder->failures[0]);
    EXPECT_TRUE(recorder->failures[0]->is(GetParam().expected));
    if (GetParam().linkLost) {
        EXPECT_NE(recorder->failures[0]->description.find("link was lost"), std::string::npos);
    }
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    // For "never_resolved" this waits for the one Disconnect call and for the link to fall. The
    // second connect must not start on the remains of the first link.
    ASSERT_TRUE(waitFor([&] { return fake->disconnectCalls() == GetParam().disconnectCalls && !peer->isConnected(); }));

    // With both faults off, the same peripheral object is connected again. The failure count
    // staying at one shows that the first attempt left no time-out or late signal behind that
    // could end the second.
    fake->setLinkLostWhileResolving(false);
    fake->setServicesNeverResolve(false);
    central->connect(p);
    ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 1; }));
    EXPECT_EQ(recorder->failures.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezUnresolved,
                         ::testing::Values(UnresolvedCase{"link_lost", true, BleErrorCode::peripheralDisconnected, 0},
                                           UnresolvedCase{"never_resolved", false, BleErrorCode::connectionTimeout, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BluezDaemon, BackToBackRequestsWaitForEachOtherPerCharacteristicAndAFullQueueIsRefused)
{
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    auto rx = characteristic(p, rxUuid);
    auto battery = characteristic(p, batteryUuid);
    // BlueZ refuses a second write (request or command) while one is pending on the characteristic.
    p->writeValue(Bytes{0x01}, rx, WriteType::withResponse);
    // Requests and commands alternate on one characteristic, so they must share one queue. With a
    // queue for each write type, 0x02 could overtake 0x01 or be refused by the daemon.
    p->writeValue(Bytes{0x02}, rx, WriteType::withoutResponse);
    p->writeValue(Bytes{0x03}, rx, WriteType::withResponse);
    p->writeValue(Bytes{0x04}, rx, WriteType::withoutResponse);
    // Reads on another characteristic wait only for each other; the second one still needs the
    // first to be answered.
    p->readValue(battery);
    p->readValue(battery);
    // Only the writes with a response are reported, so four writes at the peer match two entries
    // in `recorder->writes`.
    ASSERT_TRUE(waitFor([&] { return recorder->writes.size() == 2 && recorder->values.size() == 2; }));
    ASSERT_TRUE(waitFor([&] { return peer->writes().size() == 4; }));
    EXPECT_EQ(recorder->writes, (std::vector<MaybeBleError>{std::nullopt, std::nullopt}));
    std::vector<std::uint8_t> order;
    for (auto& w : peer->writes())
        order.push_back(w.value.at(0));
    EXPECT_EQ(order, (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x04}));
    for (auto& v : recorder->values) {
        EXPECT_EQ(v.bytes, Bytes{0x55});
        EXPECT_EQ(v.error, std::nullopt);
    }

    // A peer that never answers: one request pending, the queue fills, and the next is refused at once.
    peer->setWriteNeverAnswered(rxUuid);
    // The count is one request that goes out and stays pending, `requestQueueLimit` requests that
    // fill the queue, and one more that finds it full.
    for (std::size_t i = 0; i < bluez::BluezPeripheral::requestQueueLimit + 2; ++i)
        p->writeValue(Bytes{0x10}, rx, WriteType::withResponse);
    // The third entry follows the two successes above. It is the refusal of the last request; the
    // pending and queued ones have not ended and report nothing.
    ASSERT_TRUE(waitFor([&] { return recorder->writes.size() == 3; }));
    ASSERT_TRUE(recorder->writes[2]);
    EXPECT_TRUE(recorder->writes[2]->is(BleErrorCode::outOfSpace));
    EXPECT_EQ(recorder->writes[2]->description, "Too many requests are waiting for this attribute.");
    settle(std::chrono::milliseconds(50));
    // Four writes from the first half plus the single pending one. A sixth would mean that a
    // queued request was sent before its predecessor was answered.
    EXPECT_EQ(peer->writes().size(), 5u);
}

// A subscription has two halves, the peer's state and the answer to StartNotify, and the test
// pulls them apart: first a value arrives before the answer, then the answer is a refusal although
// the registration is under way.
TEST_F(BluezDaemon, NotificationsBeforeTheStartNotifyAnswerAndARegistrationUnderWayCountAsSubscribed)
{
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    auto tx = characteristic(p, txUuid);

    // The peer is subscribed while the answer is withheld, which opens the gap in which a
    // notification can arrive early.
    fake->setHoldStartNotify(true);
    p->setNotifyValue(true, tx);
    ASSERT_TRUE(waitFor([&] { return peer->isSubscribed(txUuid); }));
    ASSERT_TRUE(peer->notify(txUuid, Bytes{0xA1}));
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 1; }));
    EXPECT_EQ(recorder->values[0].bytes, Bytes{0xA1});
    // The value was delivered while the subscription itself was still unreported, so the backend
    // must listen for values before StartNotify is answered.
    EXPECT_TRUE(recorder->subscriptions.empty());
    fake->releaseStartNotify();
    ASSERT_TRUE(waitFor([&] { return recorder->subscriptions.size() == 1; }));
    EXPECT_EQ(recorder->subscriptions[0], std::nullopt);
    EXPECT_TRUE(tx->isNotifying());

    p->setNotifyValue(false, tx);
    // Waiting for the peer to drop the subscription as well as for the report gives the next
    // StartNotify a clean start; otherwise the later `isNotifying` could be a leftover.
    ASSERT_TRUE(waitFor([&] { return recorder->subscriptions.size() == 2 && !peer->isSubscribed(txUuid); }));
    fake->setHoldStartNotify(false);
    // StartNotify now meets a registration in progress. The backend must report this as success,
    // hence the empty error in the third entry.
    fake->setStartNotifyInProgress(true);
    p->setNotifyValue(true, tx);
    ASSERT_TRUE(waitFor([&] { return recorder->subscriptions.size() == 3; }));
    EXPECT_EQ(recorder->subscriptions[2], std::nullopt);
    EXPECT_TRUE(tx->isNotifying());
    // A delivered value proves that the subscription works and was not merely reported.
    ASSERT_TRUE(peer->notify(txUuid, Bytes{0xB2}));
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 2; }));
    EXPECT_EQ(recorder->values[1].bytes, Bytes{0xB2});
}

// With split advertisements the properties of one device arrive in separate signals. Each new
// piece of data leads to one more report, and each report carries everything known so far.
TEST_F(BluezDaemon, NameAndManufacturerDataInLaterSignalsAreReportedOnceEach)
{
    fake->setSplitAdvertisements(true);
    auto peer = world->addPeripheral(glasses());
    central = makeCentral();
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    central->scanForPeripherals({serviceUuid});
    // Three reports are due: the service UUID alone, then the manufacturer data, then the name.
    ASSERT_TRUE(waitFor([&] { return recorder->discoveries.size() == 3; }));
    // Further advertisements bring signal strength only: nothing more is reported.
    settle(std::chrono::milliseconds(500));
    ASSERT_EQ(recorder->discoveries.size(), 3u);
    auto& first = recorder->discoveries[0].advertisement;
    EXPECT_EQ(first.serviceUuids, std::vector<BleUuid>{serviceUuid});
    EXPECT_EQ(first.localName, std::nullopt);
    EXPECT_EQ(first.manufacturerData, std::nullopt);
    // BlueZ keys manufacturer data by company identifier, and the backend puts that key back in
    // front in little-endian order: 0x1234 becomes 0x34, 0x12, followed by the data bytes.
    EXPECT_EQ(recorder->discoveries[1].advertisement.manufacturerData, (Bytes{0x34, 0x12, 0x01, 0x02, 0x03}));
    EXPECT_EQ(recorder->discoveries[1].advertisement.localName, std::nullopt);
    auto& last = recorder->discoveries[2];
    EXPECT_EQ(last.advertisement.localName, "Vorlen Cam");
    // The name came in a signal of its own, yet the manufacturer data from the report before is
    // still present, so the state is merged and not replaced.
    EXPECT_EQ(last.advertisement.manufacturerData, (Bytes{0x34, 0x12, 0x01, 0x02, 0x03}));
    EXPECT_EQ(last.rssi, -48);
    // All pieces belong to one device, so the driver must get the same object and not a second
    // peripheral.
    EXPECT_EQ(last.peripheral, recorder->discoveries[0].peripheral);
}

TEST_F(BluezDaemon, WhenTheAdapterInUseGoesTheBackendMovesToAnotherPoweredOne)
{
    // The second adapter exists before the first goes, so the backend always has a powered one to
    // move to and need not report a loss of Bluetooth.
    fake->addAdapter(FakeBluez::secondAdapterPath, FakeBluez::secondAdapterAddress);
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    fake->removeAdapter(FakeBluez::adapterPath);
    ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() == 1; }));
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    // The disconnection has been reported by now, yet the central remains powered on: the driver
    // loses its link and not its manager.
    EXPECT_EQ(central->state(), ManagerState::poweredOn);

    auto moved = discover(peer, FakeBluez::secondAdapterAddress);
    ASSERT_TRUE(moved);
    // A peripheral belongs to the adapter that saw it, because the identifier is derived from both
    // addresses. The same glasses seen by the second adapter are therefore another object.
    EXPECT_NE(moved, p);
    central->connect(moved);
    // The first entry comes from `connectTo`, the second from the connect on the new adapter.
    ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 2; }));
    EXPECT_EQ(recorder->connected.back(), moved);
    EXPECT_NE(recorder->states.back(), ManagerState::unsupported);
}

TEST_F(BluezDaemon, PeripheralsOfASwappedAdapterFailClearlyAndNoConnectIsLeftPending)
{
    auto peer = world->addPeripheral(glasses());
    auto p = discover(peer);
    ASSERT_TRUE(p);
    // A connect under way when the dongle is pulled ends with a report.
    fake->setConnectSilent(true);
    // BlueZ stays silent on this call, so only the removal of the adapter can end it. Waiting for
    // `connecting` makes sure that the attempt is under way before the adapter goes.
    central->connect(p);
    ASSERT_TRUE(waitFor([&] { return p->state() == PeripheralState::connecting; }));
    fake->removeAdapter(FakeBluez::adapterPath);
    ASSERT_TRUE(waitFor([&] { return recorder->failures.size() == 1; }));
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    fake->setConnectSilent(false);

    const std::string otherAddress = "00:1A:7D:DA:71:99";
    // The new adapter takes the same object path with another address. A backend that compared
    // paths alone would take the old peripheral for a current one.
    fake->addAdapter(FakeBluez::adapterPath, otherAddress);
    auto fresh = discover(peer, otherAddress);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->identifier(), p->identifier());
    // The old object stands for the device as the other dongle knew it: refused, never half-connected.
    central->connect(p);
    ASSERT_TRUE(waitFor([&] { return recorder->failures.size() == 2; }));
    EXPECT_EQ(recorder->failures[1], BleError::platform(BleErrorCode::unknownDevice));
    // The old identifier contains the old adapter's address, so no device known through the new
    // adapter matches it.
    EXPECT_TRUE(central->retrievePeripherals({p->identifier()}).empty());
    central->connect(fresh);
    ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 1; }));
    EXPECT_EQ(recorder->connected[0], fresh);
    // Time for a trace of the refused connect to surface: the old object must remain disconnected
    // while the fresh one is connected to the same device.
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
}

TEST_F(BluezDaemon, GattObjectsAddedAfterResolutionTellTheDriverToDiscoverAgain)
{
    auto config = glasses();
    auto peer = world->addPeripheral(config);
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->services().size(), 1u);
    auto services = config.services;
    services.push_back(sim::SimService{
        BleUuid::fromShort(0x180F),
        {sim::SimCharacteristic{BleUuid::fromShort(0x2A19), CharacteristicProperties::read, Bytes{0x40}, false, {}}}});
    // The peer's table grows first, and then the daemon exports the additional objects, as happens
    // when a service appears on a link that is already resolved.
    peer->setServices(services);
    fake->exportLateGatt(peer->identifier());
    ASSERT_TRUE(waitFor([&] { return recorder->servicesModified.size() == 1; }));
    // An empty list means that no known service became invalid. The call still has to come, as it
    // is the driver's signal to discover again.
    EXPECT_TRUE(recorder->servicesModified[0].empty());
    // `connectTo` may already have counted a discovery, so the wait compares with the value from
    // before the call and not with a fixed number.
    auto before = recorder->servicesDiscovered;
    p->discoverServices({});
    ASSERT_TRUE(waitFor([&] { return recorder->servicesDiscovered > before; }));
    ASSERT_EQ(p->services().size(), 2u);
    EXPECT_EQ(p->services()[1]->uuid(), BleUuid::fromShort(0x180F));
    settle(std::chrono::milliseconds(50));
    // The new service led to one report, although its service and characteristic objects are
    // separate on the bus; rediscovery adds none.
    EXPECT_EQ(recorder->servicesModified.size(), 1u);
}

TEST_F(BluezDaemon, AServiceChangeThatOnlyRemovesAServiceInvalidatesItAndEndsItsRequestsAtOnce)
{
    auto config = glasses();
    const auto infoService = BleUuid::fromShort(0x180A);
    const auto label = BleUuid::fromShort(0x2A29);
    config.services.push_back(sim::SimService{
        infoService,
        {sim::SimCharacteristic{
            label, CharacteristicProperties::read | CharacteristicProperties::write, Bytes{0x01}, false, {}}}});
    auto peer = world->addPeripheral(config);
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->services().size(), 2u);
    auto stale = characteristic(p, label);
    ASSERT_TRUE(stale);
    // An unanswered write keeps a request open on the service, so its removal has something to
    // end.
    peer->setWriteNeverAnswered(label);
    p->writeValue(Bytes{0x07}, stale, WriteType::withResponse);
    ASSERT_TRUE(waitFor([&] { return peer->writes().size() == 1; }));

    fake->removeService(peer->identifier(), infoService);
    // Both effects are awaited together: the driver learns which service is invalid, and the open
    // write ends. The clock is not advanced, so no time-out can have caused either.
    ASSERT_TRUE(waitFor([&] { return recorder->servicesModified.size() == 1 && recorder->writes.size() == 1; }));
    ASSERT_EQ(recorder->servicesModified[0].size(), 1u);
    EXPECT_EQ(recorder->servicesModified[0][0]->uuid(), infoService);
    // The removed service leaves the list without a new discovery, while the untouched one
    // remains.
    ASSERT_EQ(p->services().size(), 1u);
    EXPECT_EQ(p->services()[0]->uuid(), serviceUuid);
    // Ended at once with the attribute's loss, not by the GATT time-out.
    ASSERT_TRUE(recorder->writes[0]);
    EXPECT_TRUE(recorder->writes[0]->is(BleErrorCode::invalidHandle));

    // The link stands; a request through the object from before the change is refused as one on a missing attribute.
    EXPECT_EQ(p->state(), PeripheralState::connected);
    // The driver may still hold the old characteristic. Requests through it must be answered with
    // an error, for a silently dropped one would leave the driver waiting.
    p->writeValue(Bytes{0x08}, stale, WriteType::withResponse);
    p->readValue(stale);
    ASSERT_TRUE(waitFor([&] { return recorder->writes.size() == 2 && !recorder->values.empty(); }));
    EXPECT_EQ(recorder->writes[1], BleError::platform(BleErrorCode::invalidHandle));
    EXPECT_EQ(recorder->values[0].error, BleError::platform(BleErrorCode::invalidHandle));
    auto before = recorder->servicesDiscovered;
    p->discoverServices({});
    ASSERT_TRUE(waitFor([&] { return recorder->servicesDiscovered > before; }));
    EXPECT_EQ(p->services().size(), 1u);
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder->servicesModified.size(), 1u);
    // One entry for the write ended by the removal and one for the refused write. A third would
    // mean that the first had ended twice, for instance through a late answer from the daemon.
    EXPECT_EQ(recorder->writes.size(), 2u);
}

// A Service Changed that removes a service a request holds, and one that adds it again at the same handles.
sim::SimPeripheralConfig withInfoService(sim::SimPeripheralConfig config)
{
    // The service goes after the configured one and so turns up as `services()[1]`. Its
    // characteristic takes both requests and commands, which lets commands queue up behind a
    // request.
    config.services.push_back(
        sim::SimService{BleUuid::fromShort(0x180A),
                        {sim::SimCharacteristic{BleUuid::fromShort(0x2A29),
                                                CharacteristicProperties::read | CharacteristicProperties::write |
                                                    CharacteristicProperties::writeWithoutResponse,
                                                Bytes{0x01},
                                                false,
                                                {}}}});
    return config;
}

// Commands that wait in a characteristic's queue count against the window of the whole link. If
// the characteristic disappears, its commands must give their places back, or commands to other
// characteristics would be blocked for good.
TEST_F(BluezDaemon, CommandsWaitingOnARemovedCharacteristicNoLongerHoldTheLinksWindow)
{
    const auto infoService = BleUuid::fromShort(0x180A);
    const auto label = BleUuid::fromShort(0x2A29);
    auto peer = world->addPeripheral(withInfoService(glasses()));
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    auto stale = characteristic(p, label);
    ASSERT_TRUE(stale);
    peer->setWriteNeverAnswered(label);
    p->writeValue(Bytes{0x07}, stale, WriteType::withResponse);
    ASSERT_TRUE(waitFor([&] { return peer->writes().size() == 1; }));
    // Commands wait behind the request; they never reach BlueZ.
    for (std::uint8_t i = 0; i < bluez::BluezPeripheral::writeWithoutResponseWindow; ++i)
        p->writeValue(Bytes{static_cast<std::uint8_t>(0x10 + i)}, stale, WriteType::withoutResponse);
    // The loop has queued exactly `writeWithoutResponseWindow` commands. None was sent, yet the
    // window is used up, so waiting commands are counted too.
    EXPECT_FALSE(p->canSendWriteWithoutResponse());

    fake->removeService(peer->identifier(), infoService);
    ASSERT_TRUE(waitFor([&] { return recorder->servicesModified.size() == 1 && recorder->writes.size() == 1; }));
    // The places become free all at once, and the driver is told once and not for each dropped
    // command.
    ASSERT_TRUE(waitFor([&] { return recorder->readyToSend == 1; }));
    EXPECT_TRUE(p->canSendWriteWithoutResponse());
    p->writeValue(Bytes{0x20}, characteristic(p, rxUuid), WriteType::withoutResponse);
    // The first write is the unanswered 0x07 and the second is 0x20; nothing from 0x10 onwards may
    // appear between them.
    ASSERT_TRUE(waitFor([&] { return peer->writes().size() == 2; }));
    EXPECT_EQ(peer->writes()[1].value, Bytes{0x20});
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(peer->writes().size(), 2u);
}

// A service that returns at the same path is a new one for the driver. Matching by path alone
// would keep the old objects alive although their service had been removed in between.
TEST_F(BluezDaemon, AServiceRemovedAndAddedAgainAtTheSamePathIsDiscoveredAfresh)
{
    const auto infoService = BleUuid::fromShort(0x180A);
    const auto label = BleUuid::fromShort(0x2A29);
    auto peer = world->addPeripheral(withInfoService(glasses()));
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->services().size(), 2u);
    auto old = p->services()[1];
    auto stale = characteristic(p, label);
    ASSERT_TRUE(stale);

    // Nothing waits between removal and export, so the backend may learn of both in quick
    // succession.
    fake->removeService(peer->identifier(), infoService);
    fake->exportLateGatt(peer->identifier());
    ASSERT_TRUE(waitFor([&] { return !recorder->servicesModified.empty(); }));
    settle(std::chrono::milliseconds(300));
    std::vector<std::shared_ptr<GattService>> invalidated;
    // The number of change reports is left open here. What counts is their sum: the old service is
    // named exactly once and nothing else is.
    for (auto& change : recorder->servicesModified)
        invalidated.insert(invalidated.end(), change.begin(), change.end());
    EXPECT_EQ(invalidated, std::vector<std::shared_ptr<GattService>>{old});

    auto before = recorder->servicesDiscovered;
    p->discoverServices({});
    ASSERT_TRUE(waitFor([&] { return recorder->servicesDiscovered > before; }));
    ASSERT_EQ(p->services().size(), 2u);
    auto fresh = p->services()[1];
    EXPECT_EQ(fresh->uuid(), infoService);
    // Same UUID and same path, but a different object; the characteristic below follows the same
    // rule.
    EXPECT_NE(fresh, old);
    auto chars = recorder->characteristicsDiscovered;
    p->discoverCharacteristics({}, fresh);
    ASSERT_TRUE(waitFor([&] { return recorder->characteristicsDiscovered > chars; }));
    auto now = characteristic(p, label);
    ASSERT_TRUE(now);
    EXPECT_NE(now, stale);
    EXPECT_EQ(now->service(), fresh);

    // Both writes aim at the same path. The object decides: the stale one is refused, and the
    // fresh one goes through.
    p->writeValue(Bytes{0x08}, stale, WriteType::withResponse);
    p->writeValue(Bytes{0x09}, now, WriteType::withResponse);
    ASSERT_TRUE(waitFor([&] { return recorder->writes.size() == 2; }));
    EXPECT_EQ(recorder->writes[0], BleError::platform(BleErrorCode::invalidHandle));
    EXPECT_EQ(recorder->writes[1], std::nullopt);
    // The peer saw 0x09 only, so the refusal of 0x08 happened before anything was sent.
    ASSERT_EQ(peer->writes().size(), 1u);
    EXPECT_EQ(peer->writes()[0].value, Bytes{0x09});
}

TEST_F(BluezDaemon, AConnectWhileTheLinkAskedToEndIsStillUpWaitsForANewLink)
{
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    // BlueZ answers Connect() at once while the old link is still up (`dev_connect`), and ends that link afterwards.
    central->cancelPeripheralConnection(p);
    // Nothing waits for the disconnection, so this connect meets the old link. Taking BlueZ's
    // quick answer as success would report a link that is about to end.
    central->connect(p);
    ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 2; }));
    settle(std::chrono::milliseconds(100));
    EXPECT_TRUE(recorder->failures.empty());
    // One disconnection for the cancelled link and none for the new one, which shows that the end
    // of the old link was not charged to the second connect.
    EXPECT_EQ(recorder->disconnections.size(), 1u);
    EXPECT_EQ(p->state(), PeripheralState::connected);
    EXPECT_TRUE(peer->isConnected());
}

TEST_F(BluezDaemon, ASecondCentralConnectingWhileTheFirstEndsTheLinkReportsWhatBluezHolds)
{
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    auto otherRecorder = std::make_shared<Recorder>();
    // `second` keeps the other central alive for the length of the test; `other` and `q` merely
    // refer into it or share from it.
    const auto second = secondCentralFor(p, otherRecorder);
    const auto& other = second.first;
    const auto q = second.second;
    ASSERT_TRUE(q);
    // The other central's Connect() meets the link that is ending; BlueZ answers for it and then ends it.
    central->cancelPeripheralConnection(p);
    other->connect(q);
    // The outcome depends on timing, so a failure, a disconnection or a connection with the link
    // up all end the wait. A connection report alone is not enough, as the link may still be
    // ending.
    ASSERT_TRUE(waitFor([&] {
        return !otherRecorder->failures.empty() || !otherRecorder->disconnections.empty() ||
               (!otherRecorder->connected.empty() && peer->isConnected());
    }));
    settle(std::chrono::milliseconds(100));
    // Whatever the outcome, the state shown to the driver must agree with the real link, and the
    // attempt may end at most once.
    EXPECT_EQ(q->state() == PeripheralState::connected, peer->isConnected());
    EXPECT_LE(otherRecorder->connected.size(), 1u);
    EXPECT_LE(otherRecorder->failures.size() + otherRecorder->disconnections.size(), 1u);
}

struct CachedTableCase {
    const char* name;
    bool newCentral; // the kit restarted between the links and loaded the kept objects from the bus
};

void PrintTo(const CachedTableCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezCachedTable : public BluezFixture, public ::testing::WithParamInterface<CachedTableCase> {};

// The write length must come from the current link even if BlueZ kept the GATT objects, and with
// them an MTU value, from the link before.
TEST_P(BluezCachedTable, TheNextLinkOnObjectsBluezKeptReadsItsOwnMtu)
{
    auto peer = world->addPeripheral(glasses());
    peer->setMtu(247);
    fake->setKeepGattBetweenLinks(true);
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    // A write carries three bytes of ATT header, so an MTU of 247 leaves 244. On the next link 185
    // leaves 182, and a result of 244 there would reveal the old value.
    EXPECT_EQ(p->maximumWriteValueLength(WriteType::withoutResponse), 244u);
    central->cancelPeripheralConnection(p);
    ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() == 1 && !peer->isConnected(); }));

    peer->setMtu(185);
    auto id = p->identifier();
    if (GetParam().newCentral) {
        // The peripheral and the central are both released before a new central is made, so
        // nothing held in memory can supply the kept objects; they must be read from the bus.
        p.reset();
        central.reset();
        central = makeCentral();
        ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
        auto found = central->retrievePeripherals({id});
        ASSERT_EQ(found.size(), 1u);
        p = found[0];
        // The new central made a new peripheral object, which needs its delegate set again before
        // it can report to the recorder.
        p->setDelegate(recorder);
    }
    central->connect(p);
    // Both centrals report to the same recorder, so the count is two in either case.
    ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 2; }));
    EXPECT_EQ(p->maximumWriteValueLength(WriteType::withoutResponse), 182u);

    // The kept objects serve the new link.
    auto before = recorder->servicesDiscovered;
    p->discoverServices({});
    ASSERT_TRUE(waitFor([&] { return recorder->servicesDiscovered > before; }));
    ASSERT_EQ(p->services().size(), 1u);
    auto chars = recorder->characteristicsDiscovered;
    p->discoverCharacteristics({}, p->services()[0]);
    ASSERT_TRUE(waitFor([&] { return recorder->characteristicsDiscovered > chars; }));
    p->readValue(characteristic(p, batteryUuid));
    ASSERT_TRUE(waitFor([&] { return !recorder->values.empty(); }));
    EXPECT_EQ(recorder->values.back().bytes, Bytes{0x55});
    EXPECT_EQ(recorder->values.back().error, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezCachedTable,
                         ::testing::Values(CachedTableCase{"same_central", false},
                                           CachedTableCase{"new_central", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BluezDaemon, RefusedDiscoveryStartsAreAskedAgainAndABoundedNumberEndTheScan)
{
    LogCapture log;
    auto peer = world->addPeripheral(glasses());
    central = makeCentral();
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    auto retry = bluez::BluezCentralManager::timeouts().discoveryRetry;

    // Refused twice, then taken: the scan goes on and finds the glasses.
    fake->refuseDiscoveryStarts(2);
    central->scanForPeripherals({serviceUuid});
    EXPECT_TRUE(central->isScanning());
    // Calls one and two are refused, and each time the clock moves on by the retry delay; the
    // third call is taken. The short settle lets the refusal arrive before time advances.
    for (std::size_t calls = 1; calls <= 2; ++calls) {
        ASSERT_TRUE(waitFor([&] { return fake->startDiscoveryCalls() == calls; }));
        settle(std::chrono::milliseconds(5));
        loop.advance(retry);
    }
    ASSERT_TRUE(waitFor([&] { return !recorder->discoveries.empty(); }));
    EXPECT_EQ(fake->startDiscoveryCalls(), 3u);
    EXPECT_TRUE(central->isScanning());
    central->stopScan();
    ASSERT_TRUE(waitFor([&] { return !fake->discovering(); }));

    // Refused every time: after the last attempt the kit no longer says it scans.
    fake->refuseDiscoveryStarts(100);
    central->scanForPeripherals({serviceUuid});
    // The loop stops when the scan ends, and its upper bound keeps a backend that retries without
    // limit from hanging the test.
    for (int i = 0; i < bluez::BluezCentralManager::discoveryAttempts + 2 && central->isScanning(); ++i) {
        settle(std::chrono::milliseconds(5));
        loop.advance(retry);
    }
    ASSERT_TRUE(waitFor([&] { return !central->isScanning(); }));
    // Three calls belong to the first scan. The second scan gets the full number of attempts, so
    // the earlier refusals are not counted against it.
    EXPECT_EQ(fake->startDiscoveryCalls(), 3u + bluez::BluezCentralManager::discoveryAttempts);
    EXPECT_TRUE(log.contains("scan ended: BlueZ did not start discovery: org.bluez.Error.InProgress"));
}

TEST_F(BluezDaemon, DiscoveryOfAnotherClientAndDiscoveryStoppedFromOutsideLeaveTheScanRunning)
{
    auto peer = world->addPeripheral(glasses());
    central = makeCentral();
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    // Another program already discovers: BlueZ answers at once and Discovering does not change.
    fake->setOtherClientDiscovering(true);
    central->scanForPeripherals({serviceUuid});
    ASSERT_TRUE(waitFor([&] { return !recorder->discoveries.empty(); }));
    // That program stops; BlueZ goes on for the kit, which holds a discovery of its own.
    fake->setOtherClientDiscovering(false);
    // The other client's end must not be mistaken for the end of the kit's own discovery, which is
    // still registered.
    settle(std::chrono::milliseconds(50));
    EXPECT_TRUE(fake->discovering());

    // Stopped from outside, with the clients forgotten: the kit starts discovery again.
    auto calls = fake->startDiscoveryCalls();
    fake->stopDiscoveryFromOutside();
    // Exactly one further StartDiscovery call: the scan recovers without asking repeatedly.
    // `isScanning` stays true, so the driver need not act.
    ASSERT_TRUE(waitFor([&] { return fake->discovering() && fake->startDiscoveryCalls() == calls + 1; }));
    EXPECT_TRUE(central->isScanning());
    // A device added after the restart can only be found by a discovery that really runs.
    world->addPeripheral(glasses("Second Cam"));
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(recorder->discoveries.begin(), recorder->discoveries.end(),
                           [](const auto& d) { return d.advertisement.localName == "Second Cam"; });
    }));
    central->stopScan();
    ASSERT_TRUE(waitFor([&] { return !fake->discovering(); }));
}

struct SharedConnectCase {
    const char* name;
    // When false, the pending attempt fails, and both centrals must hear of it.
    bool linkComesUp;
};

void PrintTo(const SharedConnectCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezSharedConnect : public BluezFixture, public ::testing::WithParamInterface<SharedConnectCase> {};

TEST_P(BluezSharedConnect, ASecondCentralConnectingMeanwhileWaitsForThePendingLink)
{
    auto peer = world->addPeripheral(glasses());
    auto p = discover(peer);
    ASSERT_TRUE(p);
    auto otherRecorder = std::make_shared<Recorder>();
    const auto second = secondCentralFor(p, otherRecorder);
    const auto& other = second.first;
    const auto q = second.second;
    ASSERT_TRUE(q);
    if (!GetParam().linkComesUp)
        peer->setConnectFailure(BleError::platform(BleErrorCode::connectionFailed));

    central->connect(p);
    // Called without waiting, so the second central meets the attempt of the first. It must share
    // that attempt's result and not report the daemon's refusal of a parallel connect.
    other->connect(q);
    if (GetParam().linkComesUp) {
        ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 1 && otherRecorder->connected.size() == 1; }));
        EXPECT_EQ(q->state(), PeripheralState::connected);
        EXPECT_TRUE(otherRecorder->failures.empty());
    } else {
        ASSERT_TRUE(waitFor([&] { return recorder->failures.size() == 1 && otherRecorder->failures.size() == 1; }));
        EXPECT_TRUE(otherRecorder->connected.empty());
        EXPECT_EQ(q->state(), PeripheralState::disconnected);
    }
    // The first central's own outcome is checked for both cases at once: it has no failure exactly
    // when the link came up.
    EXPECT_TRUE(recorder->failures.empty() == GetParam().linkComesUp);
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezSharedConnect,
                         ::testing::Values(SharedConnectCase{"link_comes_up", true},
                                           SharedConnectCase{"attempt_fails", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PendingEndCase {
    const char* name;
    bool daemonGone;  // else the link is lost
    bool signalFirst; // Connected=false before BlueZ answers the write
    // The error depends on which event reaches the backend first, the daemon's answer to the write
    // or the news that the link is gone.
    BleError expected;
};

void PrintTo(const PendingEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezPendingEnd : public BluezFixture, public ::testing::WithParamInterface<PendingEndCase> {};

TEST_P(BluezPendingEnd, APendingWriteEndsOnceWhenTheLinkOrTheDaemonGoes)
{
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    peer->setWriteNeverAnswered(rxUuid);
    p->writeValue(Bytes{0x01}, characteristic(p, rxUuid), WriteType::withResponse);
    ASSERT_TRUE(waitFor([&] { return peer->writes().size() == 1; }));
    if (GetParam().daemonGone) {
        fake->vanish();
    } else {
        // The order of signal and answer has to be set before the disconnect, which triggers both.
        fake->setLinkDownBeforeAnswers(GetParam().signalFirst);
        peer->disconnect();
    }
    ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() == 1 && recorder->writes.size() == 1; }));
    EXPECT_EQ(recorder->writes[0], GetParam().expected);
    // The slower of the two events arrives during this time. The write has already ended, so it
    // must not be reported again.
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder->writes.size(), 1u);
}

// If the answer comes first, the write ends with the ATT error taken from it. If the signal comes
// first, or the daemon disappears and no answer can come, it ends as a disconnection.
INSTANTIATE_TEST_SUITE_P(Cases, BluezPendingEnd,
                         ::testing::Values(PendingEndCase{"daemon_gone", true, false,
                                                          BleError::platform(BleErrorCode::peripheralDisconnected)},
                                           PendingEndCase{"answer_first", false, false,
                                                          BleError::att(AttErrorCode::unlikelyError)},
                                           PendingEndCase{"signal_first", false, true,
                                                          BleError::platform(BleErrorCode::peripheralDisconnected)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BluezDaemon, PropertiesOfTheWrongDbusTypeAreRefusedWithALogLine)
{
    LogCapture log;
    auto peer = world->addPeripheral(glasses());
    peer->setMtu(247);
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    fake->sendMalformedProperties(peer->identifier());
    // The log names the object and the rejected properties, for the adapter and for a
    // characteristic alike; both lines must be there before the state is checked.
    ASSERT_TRUE(waitFor([&] {
        return log.contains("adapter /org/bluez/hci0: malformed properties ignored: Powered") &&
               log.contains("malformed properties ignored: MTU, Notifying");
    }));
    EXPECT_TRUE(log.contains("characteristic " + FakeBluez::pathOf(peer->identifier()) + "/service"));
    EXPECT_EQ(central->state(), ManagerState::poweredOn);
    EXPECT_EQ(p->state(), PeripheralState::connected);
    // 247 minus 3 is still 244, so the malformed MTU did not replace the known one. Adapter and
    // link state are likewise unchanged.
    EXPECT_EQ(p->maximumWriteValueLength(WriteType::withoutResponse), 244u);
}

} // namespace
} // namespace vorlen::testing
