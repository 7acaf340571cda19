/*
 * Holds every backend to the same observable behaviour on a connected link, from discovery through
 * reads, writes and notifications to requests that the peer leaves unanswered. A case scripts the
 * simulated peer, asks through the central's peripheral object, serves the harness until the
 * expected line appears, and then compares the recorded callbacks with what the peer itself saw.
 * Where a case must show that nothing more comes, it lets some virtual time pass and counts again.
 * The few differences allowed between backends hang on whether the harness reports a time limit
 * for requests.
 */
#include "ContractFixture.hpp"

// Discovery, reads, writes and subscriptions on a link, alike on every backend of the central role.
namespace vorlen::testing::contract {
namespace {

using namespace std::chrono_literals;

// Adds nothing of its own, but gives the suite its name. The base depends on the template
// parameter, so the cases have to reach its members through `this->`.
template <class Harness> class GattContract : public ContractTest<Harness> {
};
TYPED_TEST_SUITE(GattContract, Backends, BackendNames);

TYPED_TEST(GattContract, DiscoveryFindsTheTableInItsOrderAndHonoursTheFilter)
{
    auto p = this->discover(this->peer);
    ASSERT_TRUE(p);
    // Connects by hand, because `connected` would discover the whole table before the filter could
    // be tried.
    this->central->connect(p);
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->count("connect") == 1; }));
    // The glasses do not have this service. A filter that matches nothing is answered with "ok"
    // and an empty list, not with an error.
    p->discoverServices({otherServiceUuid});
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->count("services ok") == 1; }));
    EXPECT_TRUE(p->services().empty());

    ASSERT_TRUE(this->discoverTable(p));
    ASSERT_EQ(p->services().size(), 1u);
    auto service = p->services()[0];
    EXPECT_EQ(service->uuid(), serviceUuid);
    EXPECT_TRUE(service->isPrimary());
    std::vector<std::string> names;
    for (auto& c : service->characteristics()) {
        names.push_back(characteristicName(c));
        EXPECT_EQ(c->service(), service);
    }
    // The order in which the peer's configuration lists them, which discovery must not change.
    EXPECT_EQ(names, (std::vector<std::string>{"rx", "tx", "status", "battery"}));
    using P = CharacteristicProperties;
    EXPECT_EQ(this->characteristic(p, rxUuid)->properties(), P(P::write | P::writeWithoutResponse));
    EXPECT_EQ(this->characteristic(p, statusUuid)->properties(), P(P::read | P::notify));

    // A notifying characteristic has its client configuration.
    auto tx = this->characteristic(p, txUuid);
    p->discoverDescriptors(tx);
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->count("descriptors tx ok") == 1; }));
    // The configuration of the peer names no descriptors. This one comes with the notify property.
    ASSERT_EQ(tx->descriptors().size(), 1u);
    EXPECT_EQ(tx->descriptors()[0]->uuid(), BleUuid::fromShort(0x2902));
}

TYPED_TEST(GattContract, ReadsAreAnsweredOnceEachAlsoWhenAskedTogether)
{
    auto p = this->connected();
    ASSERT_TRUE(p);
    auto battery = this->characteristic(p, batteryUuid);
    // The second read is asked while the first is still open. They must not be merged into one
    // answer, and each must bring the bytes.
    p->readValue(battery);
    p->readValue(battery);
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->count("value battery ok") == 2; }));
    EXPECT_EQ(this->events->values["battery"], (std::vector<Bytes>{{0x55}, {0x55}}));
    EXPECT_EQ(battery->value(), Bytes{0x55});
    // Time for a surplus answer to show. The count below takes in failed ones too, since it
    // matches any line that starts with "value".
    this->h.advance(500ms);
    EXPECT_EQ(this->events->countStarting("value"), 2u);
}

struct Refusal {
    AttErrorCode code;
};

// What the glasses refuse a read, a write and a subscription with reaches the app as the same ATT error on every
// backend (BlueZ names each in its D-Bus error, the rest as "Operation failed with ATT error: 0x..").
const Refusal refusals[] = {
    {AttErrorCode::readNotPermitted},           {AttErrorCode::insufficientAuthorization},
    {AttErrorCode::insufficientAuthentication}, {AttErrorCode::invalidAttributeValueLength},
    {AttErrorCode::requestNotSupported},        {AttErrorCode::unlikelyError},
    {AttErrorCode::insufficientResources},      {static_cast<AttErrorCode>(0x80)}, // an application error
};

// Uses one link for all the codes, so it also shows that a refusal leaves the link usable for the
// next requests. The properties allow all three requests, so the refusals come from the peer and
// not from a check on this side.
TYPED_TEST(GattContract, TheGlassesRefusalsReachTheAppAsTheirAttErrors)
{
    auto p = this->connected();
    ASSERT_TRUE(p);
    auto status = this->characteristic(p, statusUuid);
    auto rx = this->characteristic(p, rxUuid);
    for (auto& r : refusals) {
        SCOPED_TRACE(attText(r.code));
        // The handlers stay with the peer after this round, so they keep their own copy of the
        // code.
        this->peer->onRead(statusUuid, [code = r.code] { return sim::SimReadResult(code); });
        this->peer->onWrite(rxUuid, [code = r.code](const sim::SimWrite&) { return std::optional(code); });
        this->peer->refuseSubscription(statusUuid, r.code);
        // The lines of connecting and of earlier rounds lie before this position and are left out
        // of the comparison.
        auto from = this->events->lines.size();
        p->readValue(status);
        p->writeValue(Bytes{1}, rx, WriteType::withResponse);
        p->setNotifyValue(true, status);
        ASSERT_TRUE(this->h.waitFor([&] { return this->events->lines.size() >= from + 3; }));
        this->h.advance(100ms);
        std::vector<std::string> seen(this->events->lines.begin() + from, this->events->lines.end());
        // The order among a read, a write and a subscription is not part of the contract, so the
        // lines are sorted before they are compared. Comparing the full list also catches a
        // doubled answer.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<std::string>{"notify status off " + attText(r.code),
                                                  "value status " + attText(r.code), "write rx " + attText(r.code)}));
        EXPECT_FALSE(status->isNotifying());
    }
}

TYPED_TEST(GattContract, RequestsTheCharacteristicDoesNotTakeAreRefusedBeforeTheyLeave)
{
    auto p = this->connected();
    ASSERT_TRUE(p);
    auto tx = this->characteristic(p, txUuid);
    auto battery = this->characteristic(p, batteryUuid);
    // `tx` only notifies and `battery` can only be read, so every request here asks for something
    // its characteristic does not offer.
    p->readValue(tx);
    p->writeValue(Bytes{1}, battery, WriteType::withResponse);
    p->setNotifyValue(true, battery);
    // This one brings no callback, whether sent or not. That it stayed here shows in the peer's
    // empty list of writes.
    p->writeValue(Bytes{1}, battery, WriteType::withoutResponse);
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->lines.size() >= 3; }));
    this->h.advance(100ms);
    EXPECT_EQ(this->events->count("value tx " + attText(AttErrorCode::readNotPermitted)), 1u);
    EXPECT_EQ(this->events->count("write battery " + attText(AttErrorCode::writeNotPermitted)), 1u);
    EXPECT_EQ(this->events->count("notify battery off " + attText(AttErrorCode::requestNotSupported)), 1u);
    EXPECT_TRUE(this->peer->writes().empty());
}

struct Sizes {
    int mtu;
};

// A write without response spends three bytes of the MTU on its opcode and handle, so these leave
// 20, 182 and 244 bytes for the value.
const Sizes sizes[] = {{23}, {185}, {247}};

TYPED_TEST(GattContract, WritesCarryUpToTheirLimitAndALongerOneIsNotSent)
{
    for (auto& s : sizes) {
        SCOPED_TRACE("MTU " + std::to_string(s.mtu));
        // The expectations below are absolute counts, so each round starts with no lines. The peer
        // is the same one throughout, and its writes are cleared for the same reason.
        this->events->lines.clear();
        this->peer->setMtu(s.mtu);
        auto p = this->connected();
        ASSERT_TRUE(p);
        this->peer->clearWrites();
        auto rx = this->characteristic(p, rxUuid);
        const std::size_t most = s.mtu - 3;
        EXPECT_EQ(p->maximumWriteValueLength(WriteType::withoutResponse), most);
        // A write with response may be as long as an attribute can be, whatever the MTU.
        EXPECT_EQ(p->maximumWriteValueLength(WriteType::withResponse), 512u);

        // With an MTU of 23 these are 20, 21, 512 and 513 bytes: the first and third must arrive,
        // the second and fourth must not.
        Bytes fits(most, 0xA5), over(most + 1, 0x5A), longest(512, 0x11), tooLong(513, 0x22);
        p->writeValue(fits, rx, WriteType::withoutResponse);
        p->writeValue(over, rx, WriteType::withoutResponse);
        p->writeValue(longest, rx, WriteType::withResponse);
        p->writeValue(tooLong, rx, WriteType::withResponse);
        // Two answers for four writes, because only those with response are answered: "ok" for 512
        // bytes and a length error for 513.
        ASSERT_TRUE(this->h.waitFor([&] { return this->events->countStarting("write rx") == 2; }));
        this->h.advance(200ms);
        EXPECT_EQ(this->events->count("write rx ok"), 1u);
        EXPECT_EQ(this->events->count("write rx " + attText(AttErrorCode::invalidAttributeValueLength)), 1u);
        // Never cut to size: what does not fit is not sent at all.
        ASSERT_EQ(this->peer->writes().size(), 2u);
        EXPECT_EQ(this->peer->writes()[0].value, fits);
        EXPECT_EQ(this->peer->writes()[0].type, WriteType::withoutResponse);
        EXPECT_EQ(this->peer->writes()[1].value, longest);

        // Ends the link before the next round sets another MTU and connects afresh.
        this->central->cancelPeripheralConnection(p);
        ASSERT_TRUE(this->h.waitFor([&] { return !this->peer->isConnected(); }));
    }
}

// Fills the window while the peer takes nothing, then lets it drain. It checks that the central
// says once that there is room again and that no write is lost or overtaken.
TYPED_TEST(GattContract, AFullWindowOfWritesWithoutResponseSaysWhenItHasRoomAndKeepsTheOrder)
{
    this->peer->setWriteWithoutResponseCapacity(2);
    auto p = this->connected();
    ASSERT_TRUE(p);
    auto rx = this->characteristic(p, rxUuid);
    this->peer->setWriteWithoutResponseStalled(true);
    std::vector<Bytes> sent;
    // Each write carries its own number, so both a gap and a swap would show at the end. The limit
    // of 20 keeps the loop finite should the window never fill. How many fit is left open, as it
    // may differ between backends.
    for (std::uint8_t i = 0; i < 20 && p->canSendWriteWithoutResponse(); ++i) {
        sent.push_back(Bytes{i});
        p->writeValue(sent.back(), rx, WriteType::withoutResponse);
    }
    EXPECT_FALSE(p->canSendWriteWithoutResponse()) << "the window never filled";
    EXPECT_LT(sent.size(), 20u);
    this->h.advance(200ms);

    this->peer->setWriteWithoutResponseStalled(false);
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->count("ready") == 1 && p->canSendWriteWithoutResponse(); }));
    // A write with response goes behind them.
    p->writeValue(Bytes{0xFF}, rx, WriteType::withResponse);
    // The answer also tells that the earlier writes have arrived, since this one was queued behind
    // them. The peer's list can be compared in full from here.
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->count("write rx ok") == 1; }));
    std::vector<Bytes> arrived;
    for (auto& w : this->peer->writes())
        arrived.push_back(w.value);
    sent.push_back(Bytes{0xFF});
    EXPECT_EQ(arrived, sent);
}

TYPED_TEST(GattContract, NotificationsFlowOnlyWhileSubscribedAndInTheirOrder)
{
    auto p = this->connected();
    ASSERT_TRUE(p);
    auto tx = this->characteristic(p, txUuid);
    // Not subscribed yet, so the peer has nobody to notify and says so with false.
    EXPECT_FALSE(this->peer->notify(txUuid, Bytes{0}));
    ASSERT_TRUE(this->subscribe(p, txUuid));
    EXPECT_TRUE(tx->isNotifying());
    EXPECT_TRUE(this->peer->isSubscribed(txUuid));
    for (std::uint8_t i = 1; i <= 3; ++i)
        EXPECT_TRUE(this->peer->notify(txUuid, Bytes{i, i}));
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->values["tx"].size() == 3; }));
    EXPECT_EQ(this->events->values["tx"], (std::vector<Bytes>{{1, 1}, {2, 2}, {3, 3}}));
    // The characteristic keeps the latest value, while the events keep all of them.
    EXPECT_EQ(tx->value(), (Bytes{3, 3}));

    p->setNotifyValue(false, tx);
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->count("notify tx off ok") == 1; }));
    EXPECT_FALSE(tx->isNotifying());
    // The app's answer and the peer's own state may change at different moments, so the peer is
    // waited for separately before it tries to notify again.
    EXPECT_TRUE(this->h.waitFor([&] { return !this->peer->isSubscribed(txUuid); }));
    this->peer->notify(txUuid, Bytes{4});
    this->h.advance(200ms);
    EXPECT_EQ(this->events->values["tx"].size(), 3u);
}

// Subscriptions are not counted: two requests give two answers but one subscription. If they were
// counted, a single "off" would leave one in place and the notification at the end would still
// arrive.
TYPED_TEST(GattContract, ASubscriptionAskedTwiceIsAnsweredTwiceAndOneOffEndsIt)
{
    auto p = this->connected();
    ASSERT_TRUE(p);
    auto tx = this->characteristic(p, txUuid);
    p->setNotifyValue(true, tx);
    p->setNotifyValue(true, tx);
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->countStarting("notify tx") == 2; }));
    EXPECT_EQ(this->events->count("notify tx on ok"), 2u);
    EXPECT_TRUE(this->peer->isSubscribed(txUuid));
    p->setNotifyValue(false, tx);
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->count("notify tx off ok") == 1; }));
    EXPECT_TRUE(this->h.waitFor([&] { return !this->peer->isSubscribed(txUuid); }));
    this->peer->notify(txUuid, Bytes{1});
    this->h.advance(200ms);
    EXPECT_TRUE(this->events->values["tx"].empty());
}

// Off is off: asking for it again, or before any subscription, is no error to the app.
TYPED_TEST(GattContract, NotificationsSwitchedOffWhenAlreadyOffAreAnsweredWithoutError)
{
    auto p = this->connected();
    ASSERT_TRUE(p);
    auto tx = this->characteristic(p, txUuid);
    p->setNotifyValue(false, tx);
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->countStarting("notify tx") == 1; }));
    EXPECT_EQ(this->events->count("notify tx off ok"), 1u);
    ASSERT_TRUE(this->subscribe(p, txUuid));
    p->setNotifyValue(false, tx);
    p->setNotifyValue(false, tx);
    // Four lines in all: the first "off", the subscription's "on", and the two "off" just asked
    // for. Three of them are "off".
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->countStarting("notify tx") == 4; }));
    EXPECT_EQ(this->events->count("notify tx off ok"), 3u);
    EXPECT_FALSE(tx->isNotifying());
}

// The app may also switch notifications by writing the descriptor itself. The value is two bytes,
// low byte first, with the lowest bit for notifications, so {0x01, 0x00} turns them on.
TYPED_TEST(GattContract, WritingTheClientConfigurationSwitchesNotifications)
{
    auto p = this->connected();
    ASSERT_TRUE(p);
    auto tx = this->characteristic(p, txUuid);
    p->discoverDescriptors(tx);
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->count("descriptors tx ok") == 1; }));
    ASSERT_EQ(tx->descriptors().size(), 1u);
    auto ccc = tx->descriptors()[0];
    struct Step {
        Bytes value;
        bool subscribed;
    };
    // Notifications on, then off.
    for (auto& step : {Step{{0x01, 0x00}, true}, Step{{0x00, 0x00}, false}}) {
        auto before = this->events->lines.size();
        p->writeValue(step.value, ccc);
        // Waits for any new line instead of the expected one, so a refusal fails on the comparison
        // below with its text and does not run into the time limit.
        ASSERT_TRUE(this->h.waitFor([&] { return this->events->lines.size() > before; }));
        EXPECT_EQ(this->events->lines.back(), "descriptor write ok");
        EXPECT_EQ(ccc->value(), step.value);
        EXPECT_TRUE(this->h.waitFor([&] { return this->peer->isSubscribed(txUuid) == step.subscribed; }));
    }
}

// The peripheral object outlives the link, but what was set up on the link does not. The case
// connects the same object twice and looks at the characteristics of both links.
TYPED_TEST(GattContract, ASubscriptionEndsWithItsLink)
{
    auto p = this->connected();
    ASSERT_TRUE(p);
    ASSERT_TRUE(this->subscribe(p, txUuid));
    auto old = this->characteristic(p, txUuid);
    this->central->cancelPeripheralConnection(p);
    ASSERT_TRUE(this->h.waitFor([&] { return !this->peer->isConnected(); }));
    // Already off without any "off" having been asked for: the end of the link resets it.
    EXPECT_FALSE(old->isNotifying());
    // Discovery makes new characteristic objects for the new link, so the one for `tx` is looked
    // up again, while `old` still refers to the earlier table.
    ASSERT_TRUE(this->connectAndDiscover(p));
    EXPECT_FALSE(this->characteristic(p, txUuid)->isNotifying());
    this->peer->notify(txUuid, Bytes{9});
    this->h.advance(200ms);
    EXPECT_TRUE(this->events->values["tx"].empty());
    // What was found on the earlier link is refused on this one.
    p->readValue(old);
    EXPECT_TRUE(this->h.waitFor(
        [&] { return this->events->count("value tx " + platformText(BleErrorCode::invalidHandle)) == 1; }));
}

TYPED_TEST(GattContract, AWriteNeverAnsweredGetsOneVerdictAtMostAndTheLinkGoesOn)
{
    auto p = this->connected();
    ASSERT_TRUE(p);
    this->peer->setWriteNeverAnswered(rxUuid);
    p->writeValue(Bytes{1}, this->characteristic(p, rxUuid), WriteType::withResponse);
    auto limit = this->h.gattTimeout();
    // One second past the backend's own limit. A backend without one gets 61 seconds, in which no
    // verdict may come, as its request stays open for as long as the link does.
    this->h.advance(limit.value_or(60s) + 1s);
    if (limit) {
        EXPECT_TRUE(this->h.waitFor(
            [&] { return this->events->count("write rx " + platformText(BleErrorCode::connectionTimeout)) == 1; }));
    }
    EXPECT_LE(this->events->countStarting("write rx"), limit ? 1u : 0u);
    // The write that hangs must not block the link: a read asked after it still gets its answer.
    p->readValue(this->characteristic(p, batteryUuid));
    EXPECT_TRUE(this->h.waitFor([&] { return this->events->count("value battery ok") == 1; }));
    this->h.advance(200ms);
    // Counted again after the read, so a second verdict that comes late would be noticed.
    EXPECT_EQ(this->events->countStarting("write rx"), limit ? 1u : 0u);
}

TYPED_TEST(GattContract, AReadAnsweredLateHasOneVerdictAndItsBytesAreNoNotification)
{
    auto p = this->connected();
    ASSERT_TRUE(p);
    // Subscribed on purpose: read answers and notifications share one callback, so bytes that
    // arrive after the read was given up could pass for a notification.
    ASSERT_TRUE(this->subscribe(p, statusUuid));
    auto limit = this->h.gattTimeout();
    // The glasses answer well past any backend's limit.
    this->peer->delays().read = limit.value_or(30s) + 10s;
    this->peer->setValue(statusUuid, Bytes{0x42});
    p->readValue(this->characteristic(p, statusUuid));
    // Five seconds beyond the peer's answer. Without a limit the answer is due after 40 seconds
    // and 45 pass; with one, the read fails first and its bytes arrive ten seconds after that.
    this->h.advance(limit.value_or(30s) + 15s);
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->countStarting("value status") >= 1; }));
    this->h.advance(200ms);
    // With a limit the one line is the timeout, and the late 0x42 must leave no line. Without a
    // limit it is the value itself.
    EXPECT_EQ(this->events->countStarting("value status"), 1u);
    if (limit)
        EXPECT_EQ(this->events->count("value status " + platformText(BleErrorCode::connectionTimeout)), 1u);
    else
        EXPECT_EQ(this->events->values["status"], (std::vector<Bytes>{{0x42}}));

    // Notifications go on as before.
    this->peer->delays().read = 10ms;
    EXPECT_TRUE(this->peer->notify(statusUuid, Bytes{0x43}));
    // The notification is the first "ok" line where the read timed out, and the second where the
    // read was answered late but well.
    EXPECT_TRUE(this->h.waitFor([&] { return this->events->count("value status ok") == (limit ? 1u : 2u); }));
}

} // namespace
} // namespace vorlen::testing::contract
