#include "BluezFixture.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/bluez/BluezDevice.hpp"
#include "vorlen/platform/ble/bluez/BluezPeripheral.hpp"

#include <boost/asio/strand.hpp>

namespace vorlen::testing {
namespace {

using Bluez = BluezFixture;

TEST_F(Bluez, DiscoveryReportsManufacturerDataServicesAndRssiOfMatchingPeripheralsOnly)
{
    // Two peripherals advertise and differ in their service: the second offers 0x180D only, so the
    // scan filter has to drop it.
    auto peer = world->addPeripheral(glasses());
    auto other = glasses("Other");
    other.advertisement.serviceUuids = {BleUuid::fromShort(0x180D)};
    world->addPeripheral(other);
    central = makeCentral();
    // The state arrives through the loop after creation, so the scan waits for poweredOn.
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    central->scanForPeripherals({serviceUuid});
    EXPECT_TRUE(central->isScanning());
    ASSERT_TRUE(waitFor([&] { return !recorder->discoveries.empty(); }));
    // Another round of advertisements: the same peripheral is not reported twice without duplicates.
    settle(std::chrono::milliseconds(250));

    ASSERT_EQ(recorder->discoveries.size(), 1u);
    auto& d = recorder->discoveries[0];
    EXPECT_EQ(d.advertisement.localName, "Vorlen Cam");
    // The company identifier leads the data in little-endian order: 0x34, 0x12 is read as 0x1234,
    // and the remaining three bytes are the payload.
    EXPECT_EQ(d.advertisement.manufacturerData, (Bytes{0x34, 0x12, 0x01, 0x02, 0x03}));
    EXPECT_EQ(d.advertisement.companyId(), 0x1234);
    EXPECT_EQ(d.advertisement.serviceUuids, std::vector<BleUuid>{serviceUuid});
    EXPECT_EQ(d.rssi, -48);
    // The identifier is derived from the adapter's and the device's addresses alone, so it can be
    // computed again without the peripheral object.
    EXPECT_EQ(d.peripheral->identifier(),
              bluez::deviceIdentifier(FakeBluez::adapterAddress, FakeBluez::addressOf(peer->identifier())));
    EXPECT_EQ(d.peripheral->name(), "Vorlen Cam");
}

TEST_F(Bluez, ConnectedPeripheralResolvesItsTableReadsAndNotifiesOnTheChosenExecutor)
{
    // The callbacks are to arrive on this strand and not merely on the loop's thread. The recorder
    // evaluates the check inside a callback, and it is set before the central exists so that no
    // callback can precede it.
    auto strand = boost::asio::make_strand(loop.io());
    recorder->onChosenExecutor = [strand] { return strand.running_in_this_thread(); };
    central = makeCentral(strand);
    auto peer = world->addPeripheral(glasses());
    // An ATT write carries 3 bytes of header, one for the opcode and two for the handle, so 247
    // leaves the 244 bytes expected below.
    peer->setMtu(247);
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->state(), PeripheralState::connected);
    ASSERT_EQ(p->services().size(), 1u);
    EXPECT_EQ(p->services()[0]->uuid(), serviceUuid);
    ASSERT_EQ(p->services()[0]->characteristics().size(), 3u);
    auto rx = characteristic(p, rxUuid);
    auto tx = characteristic(p, txUuid);
    auto battery = characteristic(p, batteryUuid);
    ASSERT_TRUE(rx && tx && battery);
    EXPECT_EQ(rx->properties(), CharacteristicProperties(CharacteristicProperties::write |
                                                         CharacteristicProperties::writeWithoutResponse));
    EXPECT_EQ(tx->properties(), CharacteristicProperties(CharacteristicProperties::notify));
    // The link's MTU less the ATT header.
    EXPECT_EQ(p->maximumWriteValueLength(WriteType::withoutResponse), 244u);
    // 512 is the longest value an attribute may have. A write with response can be split over
    // several requests, so the MTU does not limit it.
    EXPECT_EQ(p->maximumWriteValueLength(WriteType::withResponse), 512u);

    // What the adapter last heard while discovering.
    p->readRssi();
    ASSERT_TRUE(waitFor([&] { return recorder->rssiReads.size() == 1; }));
    EXPECT_EQ(recorder->rssiReads[0], std::make_pair(-48, MaybeBleError{}));

    // Reads and notifications land in the same list. The read is awaited before subscribing, so
    // index 0 is surely the battery value and index 1 the notification.
    p->readValue(battery);
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 1; }));
    EXPECT_EQ(recorder->values[0].bytes, Bytes{0x55});
    EXPECT_EQ(battery->value(), Bytes{0x55});

    p->setNotifyValue(true, tx);
    // The peer can notify only a subscribed central, so the subscription has to be confirmed
    // before notify is called.
    ASSERT_TRUE(waitFor([&] { return recorder->subscriptions.size() == 1; }));
    EXPECT_EQ(recorder->subscriptions[0], std::nullopt);
    EXPECT_TRUE(tx->isNotifying());
    EXPECT_TRUE(peer->isSubscribed(txUuid));
    ASSERT_TRUE(peer->notify(txUuid, Bytes{0xA1, 0xB2}));
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 2; }));
    EXPECT_EQ(recorder->values[1].bytes, (Bytes{0xA1, 0xB2}));
    EXPECT_EQ(recorder->values[1].error, std::nullopt);
    EXPECT_TRUE(recorder->values[1].onChosenExecutor);
    EXPECT_EQ(tx->value(), (Bytes{0xA1, 0xB2}));
}

// First a write with response, then a burst without response against a stalled peer, then its
// release. The bytes written double as sequence numbers, so the peer's list shows both loss and
// reordering.
TEST_F(Bluez, WritesReachThePeerInOrderAndAHeldBackPeerGetsTheReadyCallback)
{
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    auto rx = characteristic(p, rxUuid);

    p->writeValue(Bytes{0x01}, rx, WriteType::withResponse);
    ASSERT_TRUE(waitFor([&] { return recorder->writes.size() == 1; }));
    EXPECT_EQ(recorder->writes[0], std::nullopt);

    // A peer that takes nothing off its queue: the writes in flight fill up and the caller is told to wait.
    peer->setWriteWithoutResponseCapacity(1);
    peer->setWriteWithoutResponseStalled(true);
    // Starts away from the 0x01 already written. After the loop, next - 0x10 is the number of
    // writes accepted: with a window of 4, the bytes 0x10 to 0x13 are sent and next ends at 0x14.
    std::uint8_t next = 0x10;
    while (p->canSendWriteWithoutResponse())
        p->writeValue(Bytes{next++}, rx, WriteType::withoutResponse);
    EXPECT_EQ(next - 0x10, static_cast<int>(bluez::BluezPeripheral::writeWithoutResponseWindow));
    // Gives a premature ready callback time to show up while the peer is still stalled.
    settle(std::chrono::milliseconds(100));
    EXPECT_FALSE(p->canSendWriteWithoutResponse());
    EXPECT_EQ(recorder->readyToSend, 0);

    peer->setWriteWithoutResponseStalled(false);
    peer->setWriteWithoutResponseCapacity(4);
    // The peer should hold the one write with response plus the burst: 1 + 0x14 - 0x10 = 5. The
    // ready callback comes once for the whole backlog, not once per write.
    ASSERT_TRUE(waitFor([&] { return recorder->readyToSend == 1 && peer->writes().size() == 1u + next - 0x10; }));
    EXPECT_TRUE(p->canSendWriteWithoutResponse());
    std::vector<std::uint8_t> order;
    for (auto& w : peer->writes())
        order.push_back(w.value.at(0));
    EXPECT_EQ(order, (std::vector<std::uint8_t>{0x01, 0x10, 0x11, 0x12, 0x13}));
    EXPECT_EQ(peer->writes()[1].type, WriteType::withoutResponse);

    // Too long for the link: not sent, never cut.
    p->writeValue(Bytes(p->maximumWriteValueLength(WriteType::withoutResponse) + 1, 0x00), rx,
                  WriteType::withoutResponse);
    settle(std::chrono::milliseconds(50));
    // Still the five from before: a shortened write would have shown up here as a sixth.
    EXPECT_EQ(peer->writes().size(), 5u);
}

// Subscribing through the descriptor must have the same effect as setNotifyValue, so the test
// looks at the peer's subscription and at a delivered notification, not only at the write's
// result.
TEST_F(Bluez, WritingTheClientConfigurationSubscribesAsBluezAllowsIt)
{
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    auto tx = characteristic(p, txUuid);
    p->discoverDescriptors(tx);
    ASSERT_TRUE(waitFor([&] { return recorder->descriptorsDiscovered == 1; }));
    ASSERT_EQ(tx->descriptors().size(), 1u);
    auto cccd = tx->descriptors()[0];
    // 0x2902 is the standard Client Characteristic Configuration descriptor.
    EXPECT_EQ(cccd->uuid(), BleUuid::fromShort(0x2902));

    // The value is a little-endian bit field: 0x0001 turns notifications on, and the 0x0000
    // written further down turns them off again.
    p->writeValue(Bytes{0x01, 0x00}, cccd);
    ASSERT_TRUE(waitFor([&] { return recorder->descriptorWrites.size() == 1; }));
    EXPECT_EQ(recorder->descriptorWrites[0], std::nullopt);
    EXPECT_EQ(cccd->value(), (Bytes{0x01, 0x00}));
    EXPECT_TRUE(peer->isSubscribed(txUuid));
    ASSERT_TRUE(peer->notify(txUuid, Bytes{0x07}));
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 1; }));
    EXPECT_EQ(recorder->values[0].bytes, Bytes{0x07});

    p->writeValue(Bytes{0x00, 0x00}, cccd);
    ASSERT_TRUE(waitFor([&] { return recorder->descriptorWrites.size() == 2; }));
    EXPECT_FALSE(peer->isSubscribed(txUuid));
}

TEST_F(Bluez, RefusedAccessMapsBluezErrorTextsToTheLayersAttErrors)
{
    auto peer = world->addPeripheral(glasses());
    // The peer picks its refusal by the byte written: 0x01 lacks authentication, 0x03 gives the
    // application error, and anything else, here 0x02, has an invalid length.
    peer->onWrite(rxUuid, [](const sim::SimWrite& w) -> std::optional<AttErrorCode> {
        if (w.value == Bytes{0x01})
            return AttErrorCode::insufficientAuthentication;
        if (w.value == Bytes{0x03})
            return static_cast<AttErrorCode>(0x80); // an application error of the glasses' own
        return AttErrorCode::invalidAttributeValueLength;
    });
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    auto rx = characteristic(p, rxUuid);
    // The three writes are issued without waiting in between. The checks by index therefore also
    // require the results to come back in the order of the requests.
    p->writeValue(Bytes{0x01}, rx, WriteType::withResponse);
    p->writeValue(Bytes{0x02}, rx, WriteType::withResponse);
    p->writeValue(Bytes{0x03}, rx, WriteType::withResponse);
    ASSERT_TRUE(waitFor([&] { return recorder->writes.size() == 3; }));
    EXPECT_EQ(recorder->writes[0], BleError::att(AttErrorCode::insufficientAuthentication));
    EXPECT_EQ(recorder->writes[1], BleError::att(AttErrorCode::invalidAttributeValueLength));
    // Checked first, because the lines below reach into the optional. The application code has no
    // name of its own, so domain, number and text are compared one by one.
    ASSERT_TRUE(recorder->writes[2]);
    EXPECT_EQ(recorder->writes[2]->domain, BleError::attDomain);
    EXPECT_EQ(recorder->writes[2]->code, 0x80);
    EXPECT_NE(recorder->writes[2]->description.find("0x80"), std::string::npos);
}

// One row for each side that can end the link. An empty expected error is the report of a
// disconnection the central itself asked for.
struct DisconnectCase {
    const char* name;
    bool byCentral;
    MaybeBleError expected;
};

void PrintTo(const DisconnectCase& c, std::ostream* os)
{
    *os << c.name;
}

// BluezFixture is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class BluezDisconnect : public BluezFixture, public ::testing::WithParamInterface<DisconnectCase> {};

TEST_P(BluezDisconnect, EndsTheLinkWithTheLayersReport)
{
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    if (GetParam().byCentral)
        central->cancelPeripheralConnection(p);
    else
        peer->disconnect();
    ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() == 1; }));
    EXPECT_EQ(recorder->disconnections[0], GetParam().expected);
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    EXPECT_TRUE(p->services().empty());
    // The central's report and the peer's own view of the link are separate, so both must show the
    // end before the reconnect starts.
    ASSERT_TRUE(waitFor([&] { return !peer->isConnected(); }));
    // The link comes back on a new connect.
    central->connect(p);
    // The recorder still holds the connection made by connectTo, so the new link is the second
    // entry.
    ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 2; }));
    // A late duplicate report of the first disconnection would turn up in this time.
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder->disconnections.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sides, BluezDisconnect,
                         ::testing::Values(DisconnectCase{"central", true, std::nullopt},
                                           DisconnectCase{"peer", false,
                                                          BleError::platform(BleErrorCode::peripheralDisconnected)}),
                         [](const auto& info) { return std::string(info.param.name); });

// A blocked radio and one that is merely switched off share the state poweredOff and differ only
// in the reason, which selects the advice. The test walks from on to blocked, to off, and back to
// on.
TEST_F(Bluez, ARadioBlockedWhileInUseSaysItIsBlockedAndHowToUnblockIt)
{
    central = makeCentral();
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    // BlueZ refuses to power a blocked radio on (org.bluez.Error.Blocked): "bluetoothctl power on" would not help.
    fake->setRadioBlocked(true);
    ASSERT_TRUE(waitFor([&] {
        return central->state() == ManagerState::poweredOff &&
               central->unavailableReason() == BluetoothUnavailableReason::radioBlocked;
    }));
    auto advice = unavailableReasonText(central->unavailableReason());
    EXPECT_NE(advice.find("rfkill unblock bluetooth"), std::string::npos) << advice;
    EXPECT_EQ(advice.find("bluetoothctl power on"), std::string::npos) << advice;

    // Unblocked, the adapter is off until powered: that is what the advice says then.
    fake->setRadioBlocked(false);
    // Waits for the reason and not the state: the state was already poweredOff while blocked, so
    // waiting for it would succeed at once and prove nothing.
    ASSERT_TRUE(waitFor([&] { return central->unavailableReason() == BluetoothUnavailableReason::poweredOff; }));
    EXPECT_EQ(central->state(), ManagerState::poweredOff);
    fake->setPowered(true);
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    EXPECT_EQ(central->unavailableReason(), BluetoothUnavailableReason::none);
}

TEST_F(Bluez, AdapterPoweredOffReportsTheStateAndDropsEveryLink)
{
    auto p = connectTo(world->addPeripheral(glasses()));
    ASSERT_TRUE(p);
    fake->setPowered(false);
    // State change and disconnection are separate callbacks, so the wait asks for both and does
    // not depend on which comes first.
    ASSERT_TRUE(
        waitFor([&] { return central->state() == ManagerState::poweredOff && !recorder->disconnections.empty(); }));
    EXPECT_EQ(recorder->states.back(), ManagerState::poweredOff);
    EXPECT_EQ(recorder->disconnections[0], BleError::platform(BleErrorCode::peripheralDisconnected));
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder->disconnections.size(), 1u);
    // Nothing is scanned or connected while off.
    central->connect(p);
    // A connect while the adapter is off must still be answered, with a failure callback, so that
    // the caller is not left waiting.
    ASSERT_TRUE(waitFor([&] { return recorder->failures.size() == 1; }));
    EXPECT_EQ(recorder->failures[0], BleError::platform(BleErrorCode::connectionFailed));

    fake->setPowered(true);
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
}

TEST_F(Bluez, PeripheralIsRetrievedByIdentifierAfterTheManagerIsRecreated)
{
    auto p = connectTo(world->addPeripheral(glasses()));
    ASSERT_TRUE(p);
    auto id = p->identifier();
    central->cancelPeripheralConnection(p);
    ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() == 1; }));
    // Both the peripheral and its central are let go, so the new central cannot find the old
    // object and has to build one from what BlueZ still knows. The identifier was copied before
    // this.
    p.reset();
    central.reset();

    central = makeCentral();
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    // An identifier nobody knows is left out of the result, not returned as a null entry: two are
    // asked for and one comes back.
    auto found = central->retrievePeripherals({id, BleUuid::random()});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->identifier(), id);
    EXPECT_EQ(found[0]->name(), "Vorlen Cam");
    central->connect(found[0]);
    // The same recorder serves both centrals, so the first central's connection is counted here.
    ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 2; }));
    // Connected peripherals are filtered by service: the same link is found under its own service
    // and not under 0x180D.
    EXPECT_EQ(central->retrieveConnectedPeripherals({serviceUuid}).size(), 1u);
    EXPECT_TRUE(central->retrieveConnectedPeripherals({BleUuid::fromShort(0x180D)}).empty());
}

TEST_F(Bluez, BluezLeavingTheBusIsReportedAsUnsupportedUntilItComesBack)
{
    auto p = connectTo(world->addPeripheral(glasses()));
    ASSERT_TRUE(p);
    fake->vanish();
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::unsupported; }));
    EXPECT_EQ(central->unavailableReason(), BluetoothUnavailableReason::noDaemon);
    ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() == 1; }));
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    // The test still holds the peripheral, yet the central does not offer it while BlueZ is away.
    EXPECT_TRUE(central->retrievePeripherals({p->identifier()}).empty());
    central->scanForPeripherals({});
    // A scan requested without a daemon does not count as scanning, not even until the daemon
    // returns.
    EXPECT_FALSE(central->isScanning());

    // The daemon restarted: the same adapter, so the same peripheral connects again.
    fake->reappear();
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    EXPECT_EQ(central->unavailableReason(), BluetoothUnavailableReason::none);
    auto again = discover(world->peripherals().at(0));
    // Compares the objects, not just the identifiers: a peripheral the app kept across the restart
    // is handed out again, so its pointer stays usable for connecting.
    EXPECT_EQ(again, p);
    central->connect(p);
    ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 2; }));
}

TEST_F(Bluez, MalformedDevicePropertiesAreLeftOutWithALogLine)
{
    // Created before the central, so that it is listening when the log line is written.
    LogCapture log;
    world->addPeripheral(glasses());
    central = makeCentral();
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    central->scanForPeripherals({});
    fake->addMalformedDevice();
    // The good peripheral's discovery and the log line about the bad device may come in either
    // order, so the wait needs both.
    ASSERT_TRUE(waitFor([&] { return !recorder->discoveries.empty() && log.contains("dev_DE_AD_00_00_00_01"); }));
    EXPECT_TRUE(log.contains("malformed properties ignored: Connected, ManufacturerData, Name, RSSI, UUIDs"));
    settle(std::chrono::milliseconds(50));
    // Without a signal strength it is no advertisement; the good peripheral is unaffected.
    ASSERT_EQ(recorder->discoveries.size(), 1u);
    EXPECT_EQ(recorder->discoveries[0].advertisement.localName, "Vorlen Cam");
}

TEST_F(Bluez, ConnectThatBluezNeverAnswersEndsByTimeOut)
{
    auto peer = world->addPeripheral(glasses());
    // Set before the connect is requested. The steps of connectTo are written out here because
    // that helper hands back a connected peripheral, which a silent daemon never yields.
    fake->setConnectSilent(true);
    central = makeCentral();
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    central->scanForPeripherals({serviceUuid});
    ASSERT_TRUE(waitFor([&] { return !recorder->discoveries.empty(); }));
    auto p = recorder->discoveries[0].peripheral;
    central->connect(p);
    // Moves the loop's time one second past the connect limit, taken from the central itself so
    // that the test follows a changed limit.
    loop.advance(bluez::BluezCentralManager::timeouts().connect + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return recorder->failures.size() == 1; }));
    EXPECT_EQ(recorder->failures[0], BleError::platform(BleErrorCode::connectionTimeout));
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
}

TEST_F(Bluez, WriteThatIsNeverAnsweredEndsByTimeOut)
{
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    auto rx = characteristic(p, rxUuid);
    peer->setWriteNeverAnswered(rxUuid);
    p->writeValue(Bytes{0x01}, rx, WriteType::withResponse);
    // The write must have reached the peer before time moves on; the failure is then due to the
    // missing answer and not to a request that never left.
    ASSERT_TRUE(waitFor([&] { return peer->writes().size() == 1; }));
    loop.advance(bluez::BluezCentralManager::timeouts().gatt + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return recorder->writes.size() == 1; }));
    // A GATT operation that runs out of time is reported with the same code as a connect that
    // does.
    EXPECT_EQ(recorder->writes[0], BleError::platform(BleErrorCode::connectionTimeout));
}

struct MissingServiceCase {
    const char* name;
    PrivateBus::Policy policy;
    // The order matters: the test starts the fake daemon for running and everything after it, so a
    // setup that needs no daemon belongs before running and one that needs it belongs after.
    enum Setup { noBus, notRunning, running, noAdapter, poweredOff, radioBlocked } setup;
    ManagerState expected;
    BluetoothUnavailableReason reason;
    const char* advice; // part of the log line the user reads
};

void PrintTo(const MissingServiceCase& c, std::ostream* os)
{
    *os << c.name;
}

// Does not build on BluezFixture, because the bus policy differs by case and has to be chosen when
// the bus is created.
class BluezUnavailable : public ::testing::TestWithParam<MissingServiceCase> {};

TEST_P(BluezUnavailable, IsReportedAsTheAdapterState)
{
    using Setup = MissingServiceCase::Setup;
    LogCapture log;
    TestLoop loop;
    PrivateBus bus(GetParam().policy);
    auto world = sim::SimWorld::create(loop.runtime());
    std::shared_ptr<FakeBluez> fake;
    auto setup = GetParam().setup;
    // Set after the private bus is built, so this address, where nothing listens, is the one the
    // centrals find.
    if (setup == Setup::noBus)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vorlen-test-bus", 1);
    if (setup >= Setup::running)
        fake = FakeBluez::start(world, loop.runtime());
    // This and the next two changes are made before a central exists, so they are found as the
    // initial condition and not received as a change.
    if (setup == Setup::noAdapter)
        fake->removeAdapter(FakeBluez::adapterPath);
    if (setup == Setup::poweredOff)
        fake->setPowered(false);
    if (setup == Setup::radioBlocked)
        fake->setRadioBlocked(true);
    auto recorder = std::make_shared<Recorder>();
    // Two centrals, as the kit has (its availability monitor and a driver's): the reason is logged once.
    auto central = bluez::BluezCentralManager::create(recorder, loop.runtime().executor(), {}, loop.runtime());
    auto second = bluez::BluezCentralManager::create(recorder, loop.runtime().executor(), {}, loop.runtime());
    // Both centrals report to one recorder, so two state reports are awaited before their states
    // are compared.
    EXPECT_TRUE(loop.runUntil([&] { return recorder->states.size() >= 2; }, std::chrono::milliseconds(3000)));
    EXPECT_EQ(central->state(), GetParam().expected);
    EXPECT_EQ(central->unavailableReason(), GetParam().reason);
    EXPECT_EQ(second->unavailableReason(), GetParam().reason);
    // Compares two truth values, so it checks both ways: denied in the unauthorized case, and not
    // denied in the others.
    EXPECT_EQ(central->authorization() == ManagerAuthorization::denied,
              GetParam().expected == ManagerState::unauthorized);
    // Exactly one line: zero would leave the user without advice, and two would mean that each
    // central logged its own.
    EXPECT_EQ(log.count(GetParam().advice), 1u);
}

// In denied_by_policy the daemon runs as in a healthy system and only the bus policy differs,
// which separates a refused access from a missing daemon.
INSTANTIATE_TEST_SUITE_P(
    Cases, BluezUnavailable,
    ::testing::Values(MissingServiceCase{"no_system_bus", PrivateBus::Policy::open, MissingServiceCase::noBus,
                                         ManagerState::unsupported, BluetoothUnavailableReason::noSystemBus,
                                         "Start the system bus (dbus)"},
                      MissingServiceCase{"not_running", PrivateBus::Policy::open, MissingServiceCase::notRunning,
                                         ManagerState::unsupported, BluetoothUnavailableReason::noDaemon,
                                         "sudo systemctl start bluetooth"},
                      MissingServiceCase{"denied_by_policy", PrivateBus::Policy::bluezDenied,
                                         MissingServiceCase::running, ManagerState::unauthorized,
                                         BluetoothUnavailableReason::notAuthorized, "usermod -aG bluetooth"},
                      MissingServiceCase{"no_adapter", PrivateBus::Policy::open, MissingServiceCase::noAdapter,
                                         ManagerState::unsupported, BluetoothUnavailableReason::noAdapter,
                                         "No Bluetooth adapter was found"},
                      MissingServiceCase{"powered_off", PrivateBus::Policy::open, MissingServiceCase::poweredOff,
                                         ManagerState::poweredOff, BluetoothUnavailableReason::poweredOff,
                                         "bluetoothctl power on"},
                      // PowerState "off-blocked" (rfkill), read at start.
                      MissingServiceCase{"radio_blocked", PrivateBus::Policy::open, MissingServiceCase::radioBlocked,
                                         ManagerState::poweredOff, BluetoothUnavailableReason::radioBlocked,
                                         "rfkill unblock bluetooth"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vorlen::testing
