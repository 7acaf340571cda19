#include "BluezFixture.hpp"

#include "vorlen/platform/ble/bluez/BluezCentralManager.hpp"

// Notification sessions as BlueZ keeps them: one per client and characteristic, answered early, late or never.
namespace vorlen::testing {
namespace {

// An application error of the glasses' own, as they answer a CCC write they refuse.
const auto refusal = static_cast<AttErrorCode>(0x80);

struct SessionCase {
    const char* name;
    bool throughDescriptor; // the second request writes the client configuration, as a driver may do after the first
};

void PrintTo(const SessionCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezNotifySessions : public BluezFixture, public ::testing::WithParamInterface<SessionCase> {
protected:
    // Asks to switch notifications through the characteristic, or through its client configuration.
    void request(const PeripheralPtr& p, const std::shared_ptr<GattCharacteristic>& c, bool on, bool throughDescriptor)
    {
        if (!throughDescriptor)
            return p->setNotifyValue(on, c);
        if (c->descriptors().empty()) {
            auto before = recorder->descriptorsDiscovered;
            p->discoverDescriptors(c);
            ASSERT_TRUE(waitFor([&] { return recorder->descriptorsDiscovered > before; }));
        }
        ASSERT_EQ(c->descriptors().size(), 1u);
        p->writeValue(on ? Bytes{0x01, 0x00} : Bytes{0x00, 0x00}, c->descriptors()[0]);
    }
    std::vector<MaybeBleError> answers() const
    {
        auto all = recorder->subscriptions;
        all.insert(all.end(), recorder->descriptorWrites.begin(), recorder->descriptorWrites.end());
        return all;
    }
};

TEST_P(BluezNotifySessions, TwoSubscriptionsWhileTheGlassesRefuseTheWriteEndRefusedAndTakeNoOtherClientsValues)
{
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    auto tx = characteristic(p, txUuid);
    auto battery = characteristic(p, batteryUuid);
    if (GetParam().throughDescriptor) {
        p->discoverDescriptors(tx);
        ASSERT_TRUE(waitFor([&] { return recorder->descriptorsDiscovered == 1; }));
    }
    peer->refuseSubscription(txUuid, refusal);

    // BlueZ would answer the second at once while the first one's CCC write is under way, and the refusal would then
    // end its one session for this client.
    p->setNotifyValue(true, tx);
    request(p, tx, true, GetParam().throughDescriptor);
    ASSERT_TRUE(waitFor([&] { return answers().size() == 2; }));
    for (auto& e : answers())
        EXPECT_TRUE(e && e->is(refusal)) << (e ? e->description : "answered without error");
    EXPECT_FALSE(tx->isNotifying());
    EXPECT_EQ(fake->notifySessions(peer->identifier(), txUuid), 0u);

    // Another program subscribes, and the glasses take it: what they notify is not the kit's.
    peer->refuseSubscription(txUuid, std::nullopt);
    fake->startNotifyFromOtherClient(peer->identifier(), txUuid);
    ASSERT_TRUE(waitFor([&] { return peer->isSubscribed(txUuid); }));
    ASSERT_TRUE(peer->notify(txUuid, Bytes{0xA1}));
    // The glasses answer on one air queue and BlueZ signals in order: the read's answer comes after the notification.
    p->readValue(battery);
    ASSERT_TRUE(waitFor([&] { return !recorder->values.empty(); }));
    ASSERT_EQ(recorder->values.size(), 1u);
    EXPECT_EQ(recorder->values[0].bytes, Bytes{0x55});

    // A subscription of the kit's own joins the glasses' notifying at once and gets their values.
    request(p, tx, true, GetParam().throughDescriptor);
    ASSERT_TRUE(waitFor([&] { return answers().size() == 3; }));
    EXPECT_EQ(answers()[2], std::nullopt);
    EXPECT_EQ(fake->notifySessions(peer->identifier(), txUuid), 2u);
    ASSERT_TRUE(peer->notify(txUuid, Bytes{0xB2}));
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 2; }));
    EXPECT_EQ(recorder->values[1].bytes, Bytes{0xB2});
}

TEST_P(BluezNotifySessions, AnUnsubscribeRightAfterASubscribeIsAnsweredPromptlyAndEndsUnsubscribed)
{
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    auto tx = characteristic(p, txUuid);

    // A StopNotify while the StartNotify's CCC write is under way would cancel that write, and BlueZ would never
    // answer the StartNotify: the kit would give it up only at its GATT time-out, as if the link were in trouble.
    request(p, tx, true, GetParam().throughDescriptor);
    request(p, tx, false, GetParam().throughDescriptor);
    ASSERT_TRUE(waitFor([&] { return answers().size() == 2; }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(answers(), (std::vector<MaybeBleError>{std::nullopt, std::nullopt}));
    EXPECT_FALSE(tx->isNotifying());
    settle(std::chrono::milliseconds(100));
    EXPECT_EQ(fake->notifySessions(peer->identifier(), txUuid), 0u);
    EXPECT_FALSE(peer->isSubscribed(txUuid));
    EXPECT_EQ(answers().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezNotifySessions,
                         ::testing::Values(SessionCase{"set_notify_value", false},
                                           SessionCase{"client_configuration", true}),
                         [](const auto& info) { return std::string(info.param.name); });

using BluezNotify = BluezFixture;

TEST_F(BluezNotify, ASubscriptionGivenUpOnAtItsTimeOutEndsAtBluezToo)
{
    auto peer = world->addPeripheral(glasses());
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    auto tx = characteristic(p, txUuid);

    // The glasses took the CCC write, but BlueZ's answer comes too late for the kit.
    fake->setHoldStartNotify(true);
    p->setNotifyValue(true, tx);
    ASSERT_TRUE(waitFor([&] { return peer->isSubscribed(txUuid); }));
    loop.advance(bluez::BluezCentralManager::timeouts().gatt + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return recorder->subscriptions.size() == 1; }));
    ASSERT_TRUE(recorder->subscriptions[0]);
    EXPECT_TRUE(recorder->subscriptions[0]->is(BleErrorCode::connectionTimeout));
    EXPECT_FALSE(tx->isNotifying());

    // The session ends at BlueZ, which writes the CCC off: the glasses stop notifying for nobody.
    ASSERT_TRUE(
        waitFor([&] { return fake->notifySessions(peer->identifier(), txUuid) == 0 && !peer->isSubscribed(txUuid); }));
    fake->releaseStartNotify();
    settle(std::chrono::milliseconds(100));
    EXPECT_FALSE(peer->isSubscribed(txUuid));
    EXPECT_EQ(recorder->subscriptions.size(), 1u);

    fake->setHoldStartNotify(false);
    p->setNotifyValue(true, tx);
    ASSERT_TRUE(waitFor([&] { return recorder->subscriptions.size() == 2; }));
    EXPECT_EQ(recorder->subscriptions[1], std::nullopt);
    EXPECT_TRUE(tx->isNotifying());
    ASSERT_TRUE(peer->notify(txUuid, Bytes{0xC3}));
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 1; }));
    EXPECT_EQ(recorder->values[0].bytes, Bytes{0xC3});
}

TEST_F(BluezNotify, SessionsOfALostLinkEndAtBluezAndTheNextLinkHoldsOnlyThoseItAsksFor)
{
    auto peer = world->addPeripheral(glasses());
    fake->setKeepGattBetweenLinks(true);
    auto p = connectTo(peer);
    ASSERT_TRUE(p);
    p->setNotifyValue(true, characteristic(p, txUuid));
    ASSERT_TRUE(waitFor([&] { return recorder->subscriptions.size() == 1; }));
    ASSERT_EQ(recorder->subscriptions[0], std::nullopt);

    // BlueZ would register the kept session again on the next link, and the glasses would notify a kit that holds
    // none.
    peer->disconnect();
    ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() == 1; }));
    central->connect(p);
    ASSERT_TRUE(waitFor([&] { return recorder->connected.size() == 2; }));
    settle(std::chrono::milliseconds(200));
    EXPECT_EQ(fake->notifySessions(peer->identifier(), txUuid), 0u);
    EXPECT_FALSE(peer->isSubscribed(txUuid));

    auto before = recorder->servicesDiscovered;
    p->discoverServices({});
    ASSERT_TRUE(waitFor([&] { return recorder->servicesDiscovered > before; }));
    auto chars = recorder->characteristicsDiscovered;
    p->discoverCharacteristics({}, p->services().at(0));
    ASSERT_TRUE(waitFor([&] { return recorder->characteristicsDiscovered > chars; }));
    auto tx = characteristic(p, txUuid);
    EXPECT_FALSE(tx->isNotifying());
    p->setNotifyValue(true, tx);
    ASSERT_TRUE(waitFor([&] { return recorder->subscriptions.size() == 2; }));
    EXPECT_EQ(recorder->subscriptions[1], std::nullopt);
    EXPECT_TRUE(peer->isSubscribed(txUuid));
    ASSERT_TRUE(peer->notify(txUuid, Bytes{0xD4}));
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 1; }));
    EXPECT_EQ(recorder->values[0].bytes, Bytes{0xD4});
}

} // namespace
} // namespace vorlen::testing
