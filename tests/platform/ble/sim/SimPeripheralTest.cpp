/*
 * Checks the simulated peripheral from both ends: requests go out through a Peripheral, and the
 * results are read from the recorder's lines and from the peer's own record of writes and
 * subscriptions. Most tests begin with connectGlasses, script how the peer answers and then look
 * for the lines that follow, often clearing events first so that the whole list can be compared in
 * order. Polling the loop shows what is answered without a trip over the link; advancing it gives
 * link traffic its time. The number in an error line belongs to the domain before it, the
 * platform's CBErrorDomain or the protocol's CBATTErrorDomain.
 */
#include "SimFixture.hpp"

#include "vorlen/platform/Log.hpp"

using namespace vorlen;
using namespace vorlen::sim;
using namespace vorlen::sim::test;
using namespace std::chrono_literals;

using SimPeripheralTest = SimTest;

TEST_F(SimPeripheralTest, DiscoversServicesCharacteristicsAndDescriptorsWithTheirProperties)
{
    auto peer = addGlasses();
    auto p = connectGlasses(peer);
    ASSERT_TRUE(p);
    auto service = p->services().front();
    EXPECT_EQ(service->uuid().toString(), "4860");
    ASSERT_EQ(service->characteristics().size(), 3u);
    // The characteristics are taken by position, in the order in which addGlasses lists them.
    auto tx = service->characteristics()[0];
    auto rx = service->characteristics()[1];
    EXPECT_EQ(tx->uuid(), txUuid);
    EXPECT_TRUE(tx->properties().has(CharacteristicProperties::write));
    EXPECT_TRUE(tx->properties().has(CharacteristicProperties::writeWithoutResponse));
    EXPECT_FALSE(tx->properties().has(CharacteristicProperties::notify));
    // 0x10 is the notify bit, so nothing else is set.
    EXPECT_EQ(rx->properties().bits, 0x10u);
    EXPECT_EQ(tx->service(), service);

    // A filtered discovery on a fresh link lists only what was asked for.
    central->cancelPeripheralConnection(p);
    loop.poll();
    // Ending the link forgets the discovered services, so the discovery that follows starts from
    // an empty list.
    EXPECT_TRUE(p->services().empty());
    ASSERT_TRUE(connect(p));
    p->discoverServices({});
    loop.advance(100ms);
    p->discoverCharacteristics({rxUuid}, p->services().front());
    loop.advance(100ms);
    ASSERT_EQ(p->services().front()->characteristics().size(), 1u);
    rx = p->services().front()->characteristics().front();
    EXPECT_EQ(rx->uuid(), rxUuid);

    // Notify characteristics carry a client configuration descriptor; writing it subscribes.
    std::vector<std::string> subscriptions;
    peer->onSubscriptionChanged(
        [&](const BleUuid& u, bool on) { subscriptions.push_back(u.toString() + (on ? "+" : "-")); });
    p->discoverDescriptors(rx);
    loop.advance(100ms);
    ASSERT_EQ(rx->descriptors().size(), 1u);
    EXPECT_EQ(rx->descriptors().front()->uuid().toString(), "2902");
    // The value is 0x0001, low byte first, which switches notifications on just as setNotifyValue
    // would.
    p->writeValue(Bytes{0x01, 0x00}, rx->descriptors().front());
    loop.advance(100ms);
    EXPECT_TRUE(recorder->saw("descriptor write 2902 ok"));
    EXPECT_EQ(subscriptions, std::vector<std::string>{"70FF+"});
    EXPECT_EQ(peer->descriptorValue(rxUuid, BleUuid::fromShort(0x2902)), (Bytes{0x01, 0x00}));
    EXPECT_TRUE(peer->notify(rxUuid, Bytes{0x42}));
    loop.advance(100ms);
    EXPECT_TRUE(recorder->saw("value 70FF ok"));
    EXPECT_TRUE(recorder->allOnExecutor);
    peer->onSubscriptionChanged(nullptr); // the central's teardown would call it
}

TEST_F(SimPeripheralTest, ScriptedPeerGetsA494ByteWriteAndItsNotificationReachesTheChosenExecutor)
{
    auto peer = addGlasses();
    // An MTU of 247 leaves 244 bytes for the value in one packet, so 494 bytes do not fit into
    // one. A write with response may still be as long as 512 bytes.
    peer->setMtu(247);
    Bytes received;
    // Returning nullopt accepts the write; an error code here would become the central's result.
    peer->onWrite(txUuid, [&](const SimWrite& w) -> std::optional<AttErrorCode> {
        received = w.value;
        EXPECT_TRUE(peer->notify(rxUuid, Bytes{'a', 'c', 'k', static_cast<std::uint8_t>(w.value.size() >> 8),
                                               static_cast<std::uint8_t>(w.value.size())}));
        return std::nullopt;
    });
    auto p = connectGlasses(peer);
    ASSERT_TRUE(p);
    auto tx = characteristic(p, txUuid);
    auto rx = characteristic(p, rxUuid);
    // Has to come before the write: notify returns false while the central is not subscribed, and
    // the expectation inside the write handler would then fail.
    p->setNotifyValue(true, rx);
    loop.advance(100ms);
    ASSERT_TRUE(recorder->saw("notify 70FF on ok"));
    EXPECT_TRUE(rx->isNotifying());
    EXPECT_TRUE(peer->isSubscribed(rxUuid));

    Bytes payload(494);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7);
    recorder->events.clear();
    auto start = Clock::now();
    p->writeValue(payload, tx, WriteType::withResponse);
    loop.poll();
    // The completion comes over the link on virtual time, never inside the call.
    EXPECT_TRUE(recorder->events.empty());
    ASSERT_TRUE(loop.advanceUntil([&] { return recorder->saw("write 71FF ok"); }, 1s));
    // The loop stops as soon as the completion is seen, so the virtual time that has passed is the
    // delay set for one write.
    EXPECT_EQ(Clock::now() - start, peer->delays().write);
    EXPECT_EQ(received, payload);
    ASSERT_TRUE(loop.advanceUntil([&] { return recorder->saw("value 70FF ok"); }, 1s));
    // 494 is 0x01EE, so the two size bytes after the text are 0x01 and 0xEE.
    EXPECT_EQ(recorder->values.back(), (Bytes{'a', 'c', 'k', 0x01, 0xEE}));
    EXPECT_EQ(rx->value(), recorder->values.back());
    EXPECT_TRUE(recorder->allOnExecutor);
    // However many packets it would take, the peer sees the long value as a single write.
    ASSERT_EQ(peer->writes().size(), 1u);
    EXPECT_EQ(peer->writes()[0].type, WriteType::withResponse);
}

TEST_F(SimPeripheralTest, NotificationsKeepTheirOrderAndTheirOwnValues)
{
    auto peer = addGlasses();
    auto p = connectGlasses(peer);
    ASSERT_TRUE(p);
    auto rx = characteristic(p, rxUuid);
    p->setNotifyValue(true, rx);
    loop.advance(100ms);
    // All twenty are sent with no time passing in between, so they are on their way together. Each
    // must still arrive with its own value and in its turn.
    for (std::uint8_t i = 0; i < 20; ++i)
        ASSERT_TRUE(peer->notify(rxUuid, Bytes{i}));
    loop.advance(1s);
    ASSERT_EQ(recorder->values.size(), 20u);
    for (std::uint8_t i = 0; i < 20; ++i)
        EXPECT_EQ(recorder->values[i], Bytes{i});

    // A value larger than the link carries is refused on the peer side.
    LogCapture capture;
    // Three bytes of each packet are header, so mtu() - 3 is the longest value that fits and mtu()
    // - 2 is one byte too long.
    EXPECT_FALSE(peer->notify(rxUuid, Bytes(peer->mtu() - 2)));
    EXPECT_TRUE(capture.contains("do not fit MTU"));
    p->setNotifyValue(false, rx);
    loop.advance(100ms);
    EXPECT_FALSE(rx->isNotifying());
    EXPECT_FALSE(peer->notify(rxUuid, Bytes{1}));
}

TEST_F(SimPeripheralTest, WriteWithoutResponseWaitsForTheReadyCallbackWhenThePeersQueueIsFull)
{
    auto peer = addGlasses();
    peer->setWriteWithoutResponseCapacity(3);
    auto p = connectGlasses(peer);
    ASSERT_TRUE(p);
    auto tx = characteristic(p, txUuid);
    // 182 is an MTU of 185 less the 3 header bytes. The 512 for writes with response is the
    // longest value an attribute can have and does not depend on the MTU.
    EXPECT_EQ(p->maximumWriteValueLength(WriteType::withoutResponse), 182u);
    EXPECT_EQ(p->maximumWriteValueLength(WriteType::withResponse), 512u);

    // A sender as drivers write it: send while the peripheral can take it, else wait for ready.
    std::size_t next = 0;
    const std::size_t total = 12;
    bool wroteWhileBlocked = false;
    // Sends until the peripheral has no more room or all twelve are out. The check after the loop
    // catches a peripheral that reports no room and, with nothing having run in between, reports
    // room again.
    auto pump = [&] {
        while (next < total && p->canSendWriteWithoutResponse())
            p->writeValue(Bytes{static_cast<std::uint8_t>(next++)}, tx, WriteType::withoutResponse);
        if (next < total && p->canSendWriteWithoutResponse())
            wroteWhileBlocked = true;
    };
    recorder->onReady = [&](const auto&) { pump(); };

    // Stalled before the first write, the queue cannot drain, so exactly 3 of the 12 writes are
    // taken.
    peer->setWriteWithoutResponseStalled(true);
    pump();
    EXPECT_EQ(next, 3u);
    EXPECT_FALSE(p->canSendWriteWithoutResponse());
    // A stalled queue gains no room however long it waits, so no ready callback may come and no
    // write may reach the peer.
    loop.advance(10s);
    EXPECT_EQ(recorder->count("ready"), 0u);
    EXPECT_TRUE(peer->writes().empty());

    peer->setWriteWithoutResponseStalled(false);
    // The remaining 9 writes can go out only if the ready callback starts pump again, since
    // nothing else calls it from here on.
    ASSERT_TRUE(loop.advanceUntil([&] { return peer->writes().size() == total; }, 10s));
    EXPECT_GE(recorder->count("ready"), 1u);
    EXPECT_FALSE(wroteWhileBlocked);
    for (std::size_t i = 0; i < total; ++i) {
        EXPECT_EQ(peer->writes()[i].value, Bytes{static_cast<std::uint8_t>(i)});
        EXPECT_EQ(peer->writes()[i].type, WriteType::withoutResponse);
    }
    EXPECT_TRUE(p->canSendWriteWithoutResponse());
    EXPECT_TRUE(recorder->allOnExecutor);
}

// A command's last chunk goes with response after its earlier chunks without; it must not overtake them.
TEST_F(SimPeripheralTest, OneLinkDeliversWritesInTheCentralsOrderWhateverTheirType)
{
    auto peer = addGlasses();
    auto p = connectGlasses(peer);
    ASSERT_TRUE(p);
    auto tx = characteristic(p, txUuid);
    // All five go out with no time passing in between, so the order at the peer is the work of the
    // link and not of the test's pauses.
    p->writeValue(Bytes{1}, tx, WriteType::withoutResponse);
    p->writeValue(Bytes{2}, tx, WriteType::withoutResponse);
    p->writeValue(Bytes{3}, tx, WriteType::withResponse);
    p->writeValue(Bytes{4}, tx, WriteType::withoutResponse);
    p->writeValue(Bytes{5}, tx, WriteType::withResponse);
    ASSERT_TRUE(loop.advanceUntil([&] { return peer->writes().size() == 5; }, 10s));
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(peer->writes()[i].value, Bytes{static_cast<std::uint8_t>(i + 1)}) << i;
    EXPECT_EQ(peer->writes()[2].type, WriteType::withResponse);
    // One more second would bring to light a write that was delivered twice.
    loop.advance(1s);
    EXPECT_EQ(peer->writes().size(), 5u);
}

TEST_F(SimPeripheralTest, WriteWithoutResponseThatCannotBeSentIsLoggedAndNeverTruncated)
{
    auto peer = addGlasses();
    auto p = connectGlasses(peer);
    ASSERT_TRUE(p);
    LogCapture capture;
    // Three reasons not to send: 183 bytes is one over the limit of 182, rx has no write property,
    // and there is no characteristic at all. This kind of write has no completion callback, so the
    // log is where the failure shows.
    p->writeValue(Bytes(183), characteristic(p, txUuid), WriteType::withoutResponse);
    p->writeValue(Bytes{1}, characteristic(p, rxUuid), WriteType::withoutResponse);
    p->writeValue(Bytes{1}, nullptr, WriteType::withoutResponse);
    loop.advance(1s);
    EXPECT_TRUE(peer->writes().empty());
    EXPECT_EQ(capture.count("not sent"), 3u);
}

TEST_F(SimPeripheralTest, BadInputGetsErrorsNotCrashes)
{
    auto peer = addGlasses();
    auto p = retrieve(peer);
    // Nothing works before connecting.
    p->discoverServices({});
    p->readRssi();
    p->openL2capChannel(0xC9);
    p->readValue(nullptr);
    p->setNotifyValue(true, nullptr);
    loop.poll();
    // Five requests, five answers in the order asked, each with CBErrorDomain/3 for not connected.
    // The missing link is reported even where the characteristic is null. The line "state 5" is
    // left from the central's start.
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"state 5", "services CBErrorDomain/3", "rssi 0 CBErrorDomain/3",
                                        "l2cap CBErrorDomain/3", "value null CBErrorDomain/3",
                                        "notify null off CBErrorDomain/3"}));
    EXPECT_FALSE(p->canSendWriteWithoutResponse());
    // Without a link the smallest ATT MTU counts: 23 less 3 header bytes is 20.
    EXPECT_EQ(p->maximumWriteValueLength(WriteType::withoutResponse), 20u);

    p = connectGlasses(peer);
    ASSERT_TRUE(p);
    auto tx = characteristic(p, txUuid);
    auto rx = characteristic(p, rxUuid);
    // A characteristic this peripheral never discovered.
    auto stranger = std::make_shared<GattCharacteristic>(txUuid, CharacteristicProperties::write, tx->handle(),
                                                         std::weak_ptr<GattService>());
    recorder->events.clear();
    // It has the UUID and the handle of tx, so what gets it refused is that it is not the object
    // the peripheral discovered.
    p->writeValue(Bytes{1}, stranger, WriteType::withResponse);
    // One byte more than the 512 allowed for a write with response.
    p->writeValue(Bytes(513), tx, WriteType::withResponse);
    p->writeValue(Bytes{1}, rx, WriteType::withResponse);
    p->readValue(tx);
    p->setNotifyValue(true, tx);
    loop.poll();
    // In order: an unknown object gives the platform's 2, an overlong value ATT 13, a write
    // without the property ATT 3, a read without it ATT 2, and a subscription without it ATT 6. A
    // poll is enough, and the peer's list of writes stays empty, so these requests are turned down
    // before they reach the peer.
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"write 71FF CBErrorDomain/2", "write 71FF CBATTErrorDomain/13",
                                        "write 70FF CBATTErrorDomain/3", "value 71FF CBATTErrorDomain/2",
                                        "notify 71FF off CBATTErrorDomain/6"}));
    EXPECT_TRUE(peer->writes().empty());

    // The peer's own error answer reaches the central.
    peer->onWrite(txUuid, [](const SimWrite&) { return std::optional<AttErrorCode>(AttErrorCode::unlikelyError); });
    recorder->events.clear();
    p->writeValue(Bytes{1}, tx, WriteType::withResponse);
    loop.advance(100ms);
    // 14 is unlikelyError in the ATT domain. This answer comes from the peer, so time had to pass
    // for it.
    EXPECT_EQ(recorder->events, std::vector<std::string>{"write 71FF CBATTErrorDomain/14"});

    // Objects of an earlier link are stale after reconnecting.
    central->cancelPeripheralConnection(p);
    loop.poll();
    ASSERT_TRUE(connect(p));
    recorder->events.clear();
    // tx was valid on the link before. The service in the next call is built by hand and was never
    // discovered; both get the same invalid handle error, number 2.
    p->writeValue(Bytes{1}, tx, WriteType::withResponse);
    p->discoverCharacteristics({}, std::make_shared<GattService>(serviceUuid, true, 1));
    loop.poll();
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"write 71FF CBErrorDomain/2", "characteristics CBErrorDomain/2"}));
}

TEST_F(SimPeripheralTest, ReadsAnswerWithThePeersValueOrError)
{
    auto peer = addGlasses();
    // The secure characteristic needs encryption, so the bond is made beforehand and the read does
    // not depend on pairing.
    peer->bond();
    auto p = connectGlasses(peer);
    ASSERT_TRUE(p);
    auto secure = characteristic(p, secureUuid);
    p->readValue(secure);
    loop.advance(100ms);
    ASSERT_EQ(recorder->values.size(), 1u);
    EXPECT_EQ(recorder->values.back(), Bytes{0x01});
    EXPECT_EQ(secure->value(), Bytes{0x01});

    int reads = 0;
    // Answers the first read with a value and refuses each later one.
    peer->onRead(secureUuid, [&]() -> SimReadResult {
        if (++reads == 1)
            return Bytes{0x09, 0x08};
        return AttErrorCode::readNotPermitted;
    });
    // Both reads are asked for before either is answered; the answers come in the same order,
    // first the value and then the refusal.
    p->readValue(secure);
    p->readValue(secure);
    loop.advance(100ms);
    EXPECT_EQ(recorder->values.back(), (Bytes{0x09, 0x08}));
    EXPECT_TRUE(recorder->saw("value 72FF CBATTErrorDomain/2"));
    // A refused read leaves the last value in place and does not clear it.
    EXPECT_EQ(secure->value(), (Bytes{0x09, 0x08}));

    peer->setRssi(-72);
    p->readRssi();
    loop.advance(100ms);
    EXPECT_TRUE(recorder->saw("rssi -72 ok"));
}

TEST_F(SimPeripheralTest, StaleBondFailsTheConnectOrTheEncryptedAccessWithThePlatformBondingError)
{
    auto peer = addGlasses("Stale");
    peer->bond();
    // The glasses lose their half of the bond while the phone keeps its own, and that difference
    // is what makes the bond stale.
    peer->forgetBond();
    ASSERT_TRUE(peer->bondStale());

    // Glasses that encrypt at once: the connect itself fails.
    peer->setRequiresEncryptionOnConnect(true);
    auto p = retrieve(peer);
    central->connect(p, {});
    loop.advance(1s);
    // 14 in the platform's domain says that the peer no longer knows the pairing. The same number
    // in the ATT domain is a different error.
    EXPECT_TRUE(recorder->saw("fail Stale CBErrorDomain/14"));
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    EXPECT_FALSE(peer->isConnected());

    // Glasses that encrypt on access: the access fails, then the link drops.
    peer->setRequiresEncryptionOnConnect(false);
    // Connecting and discovering need no encryption here, so the stale bond goes unnoticed until
    // the secure characteristic is used.
    p = connectGlasses(peer);
    ASSERT_TRUE(p);
    recorder->events.clear();
    p->setNotifyValue(true, characteristic(p, secureUuid));
    loop.advance(1s);
    // The order matters to a caller: the request gets its own answer first, and the loss of the
    // link follows with the same error.
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"notify 72FF off CBErrorDomain/14", "disconnect Stale CBErrorDomain/14"}));
    EXPECT_EQ(p->state(), PeripheralState::disconnected);

    // Once the user removes the bond, pairing works again.
    peer->removeBond();
    p = connectGlasses(peer);
    ASSERT_TRUE(p);
    p->setNotifyValue(true, characteristic(p, secureUuid));
    loop.advance(1s);
    EXPECT_TRUE(recorder->saw("notify 72FF on ok"));
    // The subscription itself led to the pairing; the test does not call bond again.
    EXPECT_TRUE(peer->bonded());
}

TEST_F(SimPeripheralTest, RefusedPairingGivesTheAttAuthenticationErrors)
{
    // One refusal with the line it gives in each of two situations: on reading the secure
    // characteristic, and on connecting when the glasses encrypt at once.
    struct Case {
        AttErrorCode refusal;
        const char* onAccess;
        const char* onConnect;
    };
    const Case cases[] = {
        {AttErrorCode::insufficientAuthentication, "value 72FF CBATTErrorDomain/5", "fail Peer CBATTErrorDomain/5"},
        {AttErrorCode::insufficientEncryption, "value 72FF CBATTErrorDomain/15", "fail Peer CBATTErrorDomain/15"},
    };
    for (const auto& c : cases) {
        auto peer = addGlasses("Peer");
        // The code passed here is the one the central gets to see, 5 or 15 in the ATT domain.
        peer->setPairingAccepted(false, c.refusal);
        auto p = connectGlasses(peer);
        ASSERT_TRUE(p);
        recorder->events.clear();
        p->readValue(characteristic(p, secureUuid));
        loop.advance(1s);
        EXPECT_EQ(recorder->events, std::vector<std::string>{c.onAccess});
        // A refusal keeps the link; only a stale bond drops it.
        EXPECT_EQ(p->state(), PeripheralState::connected);
        central->cancelPeripheralConnection(p);
        loop.poll();

        // Now encryption is part of the connect, so the same refusal becomes a failed connect that
        // carries an ATT error and not a platform one.
        peer->setRequiresEncryptionOnConnect(true);
        recorder->events.clear();
        central->connect(p, {});
        loop.advance(1s);
        EXPECT_EQ(recorder->events, std::vector<std::string>{c.onConnect});
        // Each round adds its own peer under the same name, so the old one leaves the world before
        // the next begins.
        world->removePeripheral(peer);
    }
}

TEST_F(SimPeripheralTest, RefusedSubscriptionReportsTheErrorAndLeavesNotificationsOff)
{
    auto peer = addGlasses();
    peer->refuseSubscription(rxUuid, AttErrorCode::insufficientAuthorization);
    auto p = connectGlasses(peer);
    ASSERT_TRUE(p);
    auto rx = characteristic(p, rxUuid);
    p->setNotifyValue(true, rx);
    loop.advance(1s);
    // 8 is insufficientAuthorization, and "off" shows that the characteristic did not change its
    // state before the refusal arrived.
    EXPECT_TRUE(recorder->saw("notify 70FF off CBATTErrorDomain/8"));
    EXPECT_FALSE(rx->isNotifying());
    EXPECT_FALSE(peer->isSubscribed(rxUuid));
    EXPECT_FALSE(peer->notify(rxUuid, Bytes{1}));

    // nullopt lifts the refusal. The same characteristic object can then be subscribed without a
    // new discovery.
    peer->refuseSubscription(rxUuid, std::nullopt);
    p->setNotifyValue(true, rx);
    loop.advance(1s);
    EXPECT_TRUE(recorder->saw("notify 70FF on ok"));
}

TEST_F(SimPeripheralTest, RefusedDiscoveriesReportTheAttErrorAndKeepTheListsAsTheyWere)
{
    auto peer = addGlasses();
    auto p = connectGlasses(peer);
    ASSERT_TRUE(p);
    const auto service = p->services().front();
    // A copy, so the comparison below is with the list as it stood before the refusals.
    const auto characteristics = service->characteristics();
    peer->refuseServiceDiscovery(AttErrorCode::unlikelyError);
    peer->refuseCharacteristicDiscovery(service->uuid(), AttErrorCode::insufficientResources);
    p->discoverServices({});
    p->discoverCharacteristics({}, service);
    loop.advance(1s);
    EXPECT_TRUE(recorder->saw("services CBATTErrorDomain/14"));
    EXPECT_TRUE(recorder->saw("characteristics CBATTErrorDomain/17"));
    ASSERT_EQ(p->services().size(), 1u);
    // Compares the pointers: the old object itself has to stay, because characteristics found
    // earlier hang on it.
    EXPECT_EQ(p->services().front(), service);
    EXPECT_EQ(service->characteristics(), characteristics);

    // connectGlasses has already left such a line, so success is measured as one more than before.
    const auto discovered = recorder->count("services ok");
    peer->refuseServiceDiscovery(std::nullopt);
    p->discoverServices({});
    loop.advance(1s);
    EXPECT_EQ(recorder->count("services ok"), discovered + 1);
}

TEST_F(SimPeripheralTest, AServiceChangeForgetsWhatMovedAndIsAnnouncedOverTheAir)
{
    auto peer = addGlasses();
    auto p = connectGlasses(peer);
    ASSERT_TRUE(p);
    auto rx = characteristic(p, rxUuid);
    p->setNotifyValue(true, rx);
    loop.advance(100ms);
    ASSERT_TRUE(peer->isSubscribed(rxUuid));
    recorder->events.clear();

    // A service added behind: what was found stands and still notifies.
    auto table = peer->services();
    table.push_back(SimService{otherService, {}});
    // The new service comes last, so the handles in front of it do not move and what the central
    // knows remains valid.
    peer->changeServices(table);
    EXPECT_TRUE(peer->notify(rxUuid, Bytes{1}));
    // The peer has already accepted the notification, but nothing reaches the central before time
    // passes.
    EXPECT_TRUE(recorder->events.empty());
    loop.advance(100ms);
    // The change is announced ahead of the notification sent after it, and the 0 says that no
    // discovered service was lost. The added service is not listed until a discovery asks for it.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"modified 0", "value 70FF ok"}));
    EXPECT_EQ(p->services().size(), 1u);

    // One in front moves every handle: the service found is gone at once, with its subscription.
    table.insert(table.begin(), SimService{uuid("0000180A-0000-1000-8000-00805f9b34fb"), {}});
    peer->changeServices(table);
    // Holds without moving the loop: the discovered service is dropped within changeServices, and
    // the callback about it comes later.
    EXPECT_TRUE(p->services().empty());
    EXPECT_FALSE(rx->isNotifying());
    EXPECT_FALSE(peer->isSubscribed(rxUuid));
    EXPECT_FALSE(peer->notify(rxUuid, Bytes{2}));
    // rx belongs to the service that is gone, so this ends in the invalid handle error, number 2,
    // as for objects of an earlier link.
    p->setNotifyValue(true, rx);
    loop.advance(100ms);
    EXPECT_TRUE(recorder->saw("modified 1"));
    EXPECT_TRUE(recorder->saw("notify 70FF off CBErrorDomain/2"));

    // Found again, it notifies again.
    p->discoverServices({serviceUuid});
    loop.advance(100ms);
    ASSERT_EQ(p->services().size(), 1u);
    p->discoverCharacteristics({}, p->services().front());
    loop.advance(100ms);
    auto again = characteristic(p, rxUuid);
    ASSERT_TRUE(again);
    // The UUID is the same but the object is new, so whoever keeps characteristics across a change
    // has to look them up again.
    EXPECT_NE(again, rx);
    p->setNotifyValue(true, again);
    loop.advance(100ms);
    EXPECT_TRUE(peer->notify(rxUuid, Bytes{3}));
    loop.advance(100ms);
    EXPECT_EQ(recorder->values.back(), Bytes{3});
}

TEST_F(SimPeripheralTest, AWriteNeverAnsweredGetsNoCompletionButLaterTrafficFlows)
{
    auto peer = addGlasses();
    peer->setWriteNeverAnswered(txUuid);
    auto p = connectGlasses(peer);
    ASSERT_TRUE(p);
    auto rx = characteristic(p, rxUuid);
    p->setNotifyValue(true, rx);
    loop.advance(100ms);
    p->writeValue(Bytes{1, 2, 3}, characteristic(p, txUuid), WriteType::withResponse);
    // The simulated link sets no time limit of its own on an unanswered write, so even a minute
    // brings no completion.
    loop.advance(60s);
    // The write did reach the peer; just its answer is missing.
    EXPECT_EQ(peer->writes().size(), 1u);
    EXPECT_FALSE(recorder->saw("write 71FF ok"));
    // Notifications still pass while the write remains open.
    EXPECT_TRUE(peer->notify(rxUuid, Bytes{7}));
    loop.advance(100ms);
    EXPECT_TRUE(recorder->saw("value 70FF ok"));
}

TEST_F(SimPeripheralTest, AConnectionThatNeverCompletesCanBeCancelled)
{
    auto peer = addGlasses("Far");
    peer->setConnectionNeverCompletes(true);
    auto p = retrieve(peer);
    central->connect(p, {});
    // A waiting connect has no time limit either: after 100 virtual seconds it is still connecting
    // and has reported nothing.
    loop.advance(100s);
    EXPECT_EQ(p->state(), PeripheralState::connecting);
    EXPECT_FALSE(recorder->saw("connect Far"));

    central->cancelPeripheralConnection(p);
    // Cancelling needs no answer from the peer, so a poll is enough for the disconnect to be
    // reported.
    loop.poll();
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    EXPECT_TRUE(recorder->saw("disconnect Far ok"));
    // The cancelled attempt stays cancelled when the peer comes into range.
    peer->setConnectionNeverCompletes(false);
    loop.advance(10s);
    EXPECT_FALSE(recorder->saw("connect Far"));
    EXPECT_FALSE(peer->isConnected());

    // A waiting connect goes through when the peer comes into range.
    peer->setConnectionNeverCompletes(true);
    // This attempt is not cancelled, so it waits for ten seconds and completes by itself once the
    // peer can be reached, with no second call to connect.
    central->connect(p, {});
    loop.advance(10s);
    peer->setConnectionNeverCompletes(false);
    loop.advance(1s);
    EXPECT_TRUE(recorder->saw("connect Far"));
    EXPECT_TRUE(peer->isConnected());
}

TEST_F(SimPeripheralTest, PeerSideDisconnectAndConnectFailuresCarryThePlatformErrors)
{
    auto peer = addGlasses("Edge");
    auto p = connectGlasses(peer);
    ASSERT_TRUE(p);
    auto rx = characteristic(p, rxUuid);
    p->setNotifyValue(true, rx);
    loop.advance(100ms);
    std::vector<std::string> subscriptions;
    // Set after the subscription was made, so the list holds nothing but the change that the lost
    // link causes.
    peer->onSubscriptionChanged(
        [&](const BleUuid& u, bool on) { subscriptions.push_back(u.toString() + (on ? "+" : "-")); });

    peer->disconnect(BleError::platform(BleErrorCode::connectionTimeout));
    loop.poll();
    // The peer chooses the error, and the central reports it unchanged: 6 is connectionTimeout.
    EXPECT_TRUE(recorder->saw("disconnect Edge CBErrorDomain/6"));
    EXPECT_FALSE(rx->isNotifying());
    EXPECT_EQ(subscriptions, std::vector<std::string>{"70FF-"});

    peer->setConnectFailure(BleError::platform(BleErrorCode::encryptionTimedOut));
    central->connect(p, {});
    loop.advance(1s);
    // 15 here is encryptionTimedOut from the platform's domain, not the insufficientEncryption
    // that has the same number in the ATT domain.
    EXPECT_TRUE(recorder->saw("fail Edge CBErrorDomain/15"));
}

TEST_F(SimPeripheralTest, AncsAuthorisationChangesAreReported)
{
    auto peer = addGlasses();
    auto p = connectGlasses(peer);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->ancsAuthorized());
    peer->setAncsAuthorized(true);
    loop.poll();
    // The recorder reads the flag from the peripheral during the callback, so "on" shows that it
    // was already set by then.
    EXPECT_TRUE(recorder->saw("ancs on"));
    EXPECT_TRUE(p->ancsAuthorized());
}

TEST_F(SimPeripheralTest, APeripheralOutlivingItsCentralAnswersWithErrors)
{
    auto peer = addGlasses();
    auto p = connectGlasses(peer);
    ASSERT_TRUE(p);
    // Destroying the central ends its links at once, without the loop having to run.
    central.reset();
    EXPECT_FALSE(peer->isConnected());
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    recorder->events.clear();
    p->discoverServices({});
    // The services went with the link, so the lookup finds nothing and the write is made with a
    // null characteristic; the expected line reads "write null" for that reason.
    p->writeValue(Bytes{1}, characteristic(p, txUuid), WriteType::withResponse);
    // The errors still arrive through the loop, although the central that made the peripheral is
    // gone.
    loop.poll();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"services CBErrorDomain/3", "write null CBErrorDomain/3"}));
}
