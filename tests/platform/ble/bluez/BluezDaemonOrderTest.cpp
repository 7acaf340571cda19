#include "BluezFixture.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/bluez/BluezDevice.hpp"
#include "vorlen/platform/ble/bluez/BluezPeripheral.hpp"

// The backend against the orders, refusals and late signals of the BlueZ daemon itself.
namespace vorlen::testing {
namespace {

using BluezDaemon = BluezFixture;

struct UnresolvedCase {
    const char* name;
    bool linkLost; // else the services never resolve
    BleErrorCode expected;
    std::size_t disconnectCalls;
};

void PrintTo(const UnresolvedCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezUnresolved : public BluezFixture, public ::testing::WithParamInterface<UnresolvedCase> {};

TEST_P(BluezUnresolved, ConnectAnsweredBeforeTheServicesResolveFailsAndALaterConnectWorks)
{
    auto peer = world->addPeripheral(glasses());
    auto p = discover(peer);
    ASSERT_TRUE(p);
    fake->setLinkLostWhileResolving(GetParam().linkLost);
    fake->setServicesNeverResolve(!GetParam().linkLost);
    central->connect(p);
    ASSERT_TRUE(waitFor([&] { return peer->isConnected() || !recorder->failures.empty(); }));
    if (!GetParam().linkLost)
        loop.advance(bluez::BluezCentralManager::timeouts().connect + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return recorder->failures.size() == 1; }));
    ASSERT_TRUE(recorder->failures[0]);
    EXPECT_TRUE(recorder->failures[0]->is(GetParam().expected));
    if (GetParam().linkLost) {
        EXPECT_NE(recorder->failures[0]->description.find("link was lost"), std::string::npos);
    }
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    ASSERT_TRUE(waitFor([&] { return fake->disconnectCalls() == GetParam().disconnectCalls && !peer->isConnected(); }));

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
    p->writeValue(Bytes{0x02}, rx, WriteType::withoutResponse);
    p->writeValue(Bytes{0x03}, rx, WriteType::withResponse);
    p->writeValue(Bytes{0x04}, rx, WriteType::withoutResponse);
    p->readValue(battery);
    p->readValue(battery);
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
    for (std::size_t i = 0; i < bluez::BluezPeripheral::requestQueueLimit + 2; ++i)
        p->writeValue(Bytes{0x10}, rx, WriteType::withResponse);
    ASSERT_TRUE(waitFor([&] { return recorder->writes.size() == 3; }));
    ASSERT_TRUE(recorder->writes[2]);
    EXPECT_TRUE(recorder->writes[2]->is(BleErrorCode::outOfSpace));
    EXPECT_EQ(recorder->writes[2]->description, "Too many requests are waiting for this attribute.");
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(peer->writes().size(), 5u);
}

TEST_F(BluezDaemon, NotificationsBeforeTheStartNotifyAnswerAndARegistrationUnderWayCountAsSubscribed)
{
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    auto tx = characteristic(p, txUuid);

    fake->setHoldStartNotify(true);
    p->setNotifyValue(true, tx);
    ASSERT_TRUE(waitFor([&] { return peer->isSubscribed(txUuid); }));
    ASSERT_TRUE(peer->notify(txUuid, Bytes{0xA1}));
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 1; }));
    EXPECT_EQ(recorder->values[0].bytes, Bytes{0xA1});
    EXPECT_TRUE(recorder->subscriptions.empty());
    fake->releaseStartNotify();
    ASSERT_TRUE(waitFor([&] { return recorder->subscriptions.size() == 1; }));
    EXPECT_EQ(recorder->subscriptions[0], std::nullopt);
    EXPECT_TRUE(tx->isNotifying());

    p->setNotifyValue(false, tx);
    ASSERT_TRUE(waitFor([&] { return recorder->subscriptions.size() == 2 && !peer->isSubscribed(txUuid); }));
    fake->setHoldStartNotify(false);
    fake->setStartNotifyInProgress(true);
    p->setNotifyValue(true, tx);
    ASSERT_TRUE(waitFor([&] { return recorder->subscriptions.size() == 3; }));
    EXPECT_EQ(recorder->subscriptions[2], std::nullopt);
    EXPECT_TRUE(tx->isNotifying());
    ASSERT_TRUE(peer->notify(txUuid, Bytes{0xB2}));
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 2; }));
    EXPECT_EQ(recorder->values[1].bytes, Bytes{0xB2});
}

TEST_F(BluezDaemon, NameAndManufacturerDataInLaterSignalsAreReportedOnceEach)
{
    fake->setSplitAdvertisements(true);
    auto peer = world->addPeripheral(glasses());
    central = makeCentral();
    ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    central->scanForPeripherals({serviceUuid});
    ASSERT_TRUE(waitFor([&] { return recorder->discoveries.size() == 3; }));
    // Further advertisements bring signal strength only: nothing more is reported.
    settle(std::chrono::milliseconds(500));
    ASSERT_EQ(recorder->discoveries.size(), 3u);
    auto& first = recorder->discoveries[0].advertisement;
    EXPECT_EQ(first.serviceUuids, std::vector<BleUuid>{serviceUuid});
    EXPECT_EQ(first.localName, std::nullopt);
    EXPECT_EQ(first.manufacturerData, std::nullopt);
    EXPECT_EQ(recorder->discoveries[1].advertisement.manufacturerData, (Bytes{0x34, 0x12, 0x01, 0x02, 0x03}));
    EXPECT_EQ(recorder->discoveries[1].advertisement.localName, std::nullopt);
    auto& last = recorder->discoveries[2];
    EXPECT_EQ(last.advertisement.localName, "Vorlen Cam");
    EXPECT_EQ(last.advertisement.manufacturerData, (Bytes{0x34, 0x12, 0x01, 0x02, 0x03}));
    EXPECT_EQ(last.rssi, -48);
    EXPECT_EQ(last.peripheral, recorder->discoveries[0].peripheral);
}

TEST_F(BluezDaemon, WhenTheAdapterInUseGoesTheBackendMovesToAnotherPoweredOne)
{
    fake->addAdapter(FakeBluez::secondAdapterPath, FakeBluez::secondAdapterAddress);
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    fake->removeAdapter(FakeBluez::adapterPath);
    ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() == 1; }));
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    EXPECT_EQ(central->state(), ManagerState::poweredOn);

    auto moved = discover(peer, FakeBluez::secondAdapterAddress);
    ASSERT_TRUE(moved);
    EXPECT_NE(moved, p);
    central->connect(moved);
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
    central->connect(p);
    ASSERT_TRUE(waitFor([&] { return p->state() == PeripheralState::connecting; }));
    fake->removeAdapter(FakeBluez::adapterPath);
    ASSERT_TRUE(waitFor([&] { return recorder->failures.size() == 1; }));
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    fake->setConnectSilent(false);

    const std::string otherAddress = "00:1A:7D:DA:71:99";
    fake->addAdapter(FakeBluez::adapterPath, otherAddress);
    auto fresh = discover(peer, otherAddress);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->identifier(), p->identifier());
    // The old object stands for the device as the other dongle knew it: refused, never half-connected.
    central->connect(p);
    ASSERT_TRUE(waitFor([&] { return recorder->failures.size() == 2; }));
    EXPECT_EQ(recorder->failures[1], BleError::platform(BleErrorCode::unknownDevice));
    EXPECT_TRUE(central->retrievePeripherals({p->identifier()}).empty());
    central->connect(fresh);
    ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 1; }));
    EXPECT_EQ(recorder->connected[0], fresh);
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
    peer->setServices(services);
    fake->exportLateGatt(peer->identifier());
    ASSERT_TRUE(waitFor([&] { return recorder->servicesModified.size() == 1; }));
    EXPECT_TRUE(recorder->servicesModified[0].empty());
    auto before = recorder->servicesDiscovered;
    p->discoverServices({});
    ASSERT_TRUE(waitFor([&] { return recorder->servicesDiscovered > before; }));
    ASSERT_EQ(p->services().size(), 2u);
    EXPECT_EQ(p->services()[1]->uuid(), BleUuid::fromShort(0x180F));
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder->servicesModified.size(), 1u);
}

TEST_F(BluezDaemon, PropertiesOfTheWrongDbusTypeAreRefusedWithALogLine)
{
    LogCapture log;
    auto peer = world->addPeripheral(glasses());
    peer->setMtu(247);
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    fake->sendMalformedProperties(peer->identifier());
    ASSERT_TRUE(waitFor([&] {
        return log.contains("adapter /org/bluez/hci0: malformed properties ignored: Powered") &&
               log.contains("malformed properties ignored: MTU, Notifying");
    }));
    EXPECT_TRUE(log.contains("characteristic " + FakeBluez::pathOf(peer->identifier()) + "/service"));
    EXPECT_EQ(central->state(), ManagerState::poweredOn);
    EXPECT_EQ(p->state(), PeripheralState::connected);
    EXPECT_EQ(p->maximumWriteValueLength(WriteType::withoutResponse), 244u);
}

} // namespace
} // namespace vorlen::testing
