/*
 * Holds every harness in Backends to one set of link expectations, so that scanning, connecting,
 * losing a link and switching the radio off look the same to a delegate. Each test drives the
 * central, moves time on through the harness with advance or waitFor, and reads the text lines the
 * delegate left in events. The peer stands for the far end, where refusals, delays and dropped
 * links are set up. A line that must come is waited for; a line that must not come is checked
 * after time has passed, because its absence means little before a late one has had its chance.
 */
#include "ContractFixture.hpp"

// Scans, links and the adapter's power, alike on every backend of the central role.
namespace vorlen::testing::contract {
namespace {

using namespace std::chrono_literals;

template <class Harness> class LinkContract : public ContractTest<Harness> {
};
TYPED_TEST_SUITE(LinkContract, Backends, BackendNames);

TYPED_TEST(LinkContract, AScanReportsWhatAdvertisesTheServiceUntilItIsStopped)
{
    // It advertises another service, so the scan for the glasses has something to pass over; the
    // count of 0 further down holds it to that.
    this->world()->addPeripheral([] {
        auto config = glasses("Heart Strap");
        config.advertisement.serviceUuids = {otherServiceUuid};
        return config;
    }());
    auto p = this->discover(this->peer);
    ASSERT_TRUE(p);
    auto& ad = this->events->advertisements.back();
    EXPECT_EQ(ad.localName, "Vorlen Cam");
    EXPECT_EQ(ad.manufacturerData, (Bytes{0x34, 0x12, 0x01, 0x02}));
    // The company identifier is the first two bytes, low byte first: 0x34, 0x12 gives 0x1234, and
    // 0x01, 0x02 are left as payload.
    EXPECT_EQ(ad.companyId(), 0x1234);
    EXPECT_EQ(this->events->rssis.back(), -48);
    EXPECT_EQ(p->name(), "Vorlen Cam");
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    EXPECT_FALSE(this->central->isScanning());

    // Taken once the scan has ended, so any growth during the next second is a report that came
    // too late.
    auto seen = this->events->lines.size();
    this->h.advance(1s);
    EXPECT_EQ(this->events->lines.size(), seen) << "reports after the scan stopped";
    EXPECT_EQ(this->events->count("discover Heart Strap"), 0u);

    // An empty list reports every advertiser.
    this->central->scanForPeripherals({});
    EXPECT_TRUE(this->central->isScanning());
    EXPECT_TRUE(this->h.waitFor([&] { return this->events->count("discover Heart Strap") > 0; }));
    this->central->stopScan();
}

TYPED_TEST(LinkContract, DuplicatesAreReportedOnlyWhenAskedFor)
{
    for (bool duplicates : {false, true}) {
        SCOPED_TRACE(duplicates ? "with duplicates" : "without duplicates");
        // The recorder is not cleared between the two passes, so each pass measures from the count
        // it starts with.
        auto from = this->events->count("discover Vorlen Cam");
        this->central->scanForPeripherals({serviceUuid}, ScanOptions{duplicates});
        ASSERT_TRUE(this->h.waitFor([&] { return this->events->count("discover Vorlen Cam") > from; }));
        // Ten advertising intervals.
        this->h.advance(1s);
        this->central->stopScan();
        // The wait ended with the first report, and ten more intervals have gone by since. Without
        // duplicates the difference has to stay at 1; with them it has to exceed 1.
        auto reports = this->events->count("discover Vorlen Cam") - from;
        if (duplicates)
            EXPECT_GT(reports, 1u);
        else
            EXPECT_EQ(reports, 1u);
    }
}

TYPED_TEST(LinkContract, AConnectIsReportedOnceAndACancelEndsTheLinkWithoutError)
{
    auto p = this->discover(this->peer);
    ASSERT_TRUE(p);
    this->central->connect(p);
    // The state changes within the call itself, before any callback has run.
    EXPECT_EQ(p->state(), PeripheralState::connecting);
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->count("connect") == 1; }));
    EXPECT_EQ(p->state(), PeripheralState::connected);
    EXPECT_TRUE(this->peer->isConnected());

    this->central->cancelPeripheralConnection(p);
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->count("disconnect ok") == 1; }));
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    EXPECT_TRUE(this->h.waitFor([&] { return !this->peer->isConnected(); }));
    // Half a second more gives a repeated connect, a second disconnect or a stray failure time to
    // show up before the counts are checked.
    this->h.advance(500ms);
    EXPECT_EQ(this->events->count("connect"), 1u);
    EXPECT_EQ(this->events->countStarting("disconnect"), 1u);
    EXPECT_EQ(this->events->countStarting("fail"), 0u);
}

TYPED_TEST(LinkContract, ARefusedConnectFailsOnceWithTheConnectionError)
{
    auto p = this->discover(this->peer);
    ASSERT_TRUE(p);
    this->peer->setConnectFailure(BleError::platform(BleErrorCode::connectionFailed));
    this->central->connect(p);
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->countStarting("fail") == 1; }));
    // The wait above takes a failure of any kind; this pins down which error it carried.
    EXPECT_EQ(this->events->count("fail " + platformText(BleErrorCode::connectionFailed)), 1u);
    EXPECT_EQ(p->state(), PeripheralState::disconnected);

    // The next attempt is a fresh one.
    this->peer->setConnectFailure(std::nullopt);
    this->central->connect(p);
    EXPECT_TRUE(this->h.waitFor([&] { return this->events->count("connect") == 1; }));
}

TYPED_TEST(LinkContract, APendingConnectEndsWithItsCancelAndNeverCompletesLater)
{
    auto p = this->discover(this->peer);
    ASSERT_TRUE(p);
    this->peer->setConnectionNeverCompletes(true);
    this->central->connect(p);
    this->h.advance(2s);
    EXPECT_EQ(p->state(), PeripheralState::connecting);
    this->central->cancelPeripheralConnection(p);
    // Giving up an attempt is reported as a disconnect without error, even though no link ever
    // came up, and not as a failed connect.
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->count("disconnect ok") == 1; }));
    EXPECT_EQ(p->state(), PeripheralState::disconnected);

    // The glasses come into reach: the attempt given up stays given up.
    this->peer->setConnectionNeverCompletes(false);
    this->h.advance(2s);
    EXPECT_TRUE(this->h.waitFor([&] { return !this->peer->isConnected(); }));
    EXPECT_EQ(this->events->count("connect"), 0u);
    EXPECT_EQ(this->events->countStarting("fail"), 0u);
}

TYPED_TEST(LinkContract, AConnectThatNeverCompletesWaitsForTheBackendsLimitAndNoLonger)
{
    auto p = this->discover(this->peer);
    ASSERT_TRUE(p);
    this->peer->setConnectionNeverCompletes(true);
    this->central->connect(p);
    auto limit = this->h.connectTimeout();
    // With a limit of, say, 30 s the test lets 31 s pass, just beyond it. Without one it lets 61 s
    // pass and the attempt must still be waiting.
    this->h.advance(limit.value_or(60s) + 1s);
    if (limit) {
        EXPECT_TRUE(this->h.waitFor([&] { return this->events->countStarting("fail") == 1; }));
        EXPECT_EQ(this->events->count("fail " + platformText(BleErrorCode::connectionTimeout)), 1u);
        EXPECT_EQ(p->state(), PeripheralState::disconnected);
    } else {
        EXPECT_EQ(this->events->countStarting("fail"), 0u);
        EXPECT_EQ(p->state(), PeripheralState::connecting);
        // Ends the endless attempt by hand, so that both branches reach the common part below with
        // the attempt given up.
        this->central->cancelPeripheralConnection(p);
    }
    // Whoever gave up, the link the glasses then offer is not kept, and no late connect is reported.
    this->peer->setConnectionNeverCompletes(false);
    this->h.advance(2s);
    EXPECT_TRUE(this->h.waitFor([&] { return !this->peer->isConnected(); }));
    EXPECT_EQ(this->events->count("connect"), 0u);
}

TYPED_TEST(LinkContract, ALostLinkAnswersWhatWaitedThenReportsTheLossAndForgetsTheTable)
{
    auto p = this->connected();
    ASSERT_TRUE(p);
    ASSERT_TRUE(this->subscribe(p, txUuid));
    auto battery = this->characteristic(p, batteryUuid);
    // Five seconds is far more than the 100 ms that pass before the link drops, so the read is
    // still unanswered at that moment.
    this->peer->delays().read = 5s;
    p->readValue(battery);
    this->h.advance(100ms);
    this->peer->disconnect();
    const auto lost = platformText(BleErrorCode::peripheralDisconnected);
    ASSERT_TRUE(this->h.waitFor([&] { return this->events->count("disconnect " + lost) == 1; }));
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    EXPECT_TRUE(p->services().empty());
    // One request, one verdict: the read fails, before the loss itself is reported.
    auto read = std::find_if(this->events->lines.begin(), this->events->lines.end(),
                             [](const auto& l) { return l.starts_with("value battery"); });
    ASSERT_NE(read, this->events->lines.end());
    EXPECT_NE(*read, "value battery ok");
    // Both sides are positions in the same list of lines, so the smaller one was reported first.
    EXPECT_LT(read - this->events->lines.begin(), this->events->indexOf("disconnect " + lost));
    // Goes past the moment when the delayed answer would have been due. A second line for the
    // battery would mean that the read had been answered twice.
    this->h.advance(6s);
    EXPECT_EQ(this->events->countStarting("value battery"), 1u);

    // A characteristic of the ended link is nobody's now.
    p->readValue(battery);
    // Without a link the read is still answered, with notConnected, so a caller that waits for its
    // completion does not hang.
    EXPECT_TRUE(this->h.waitFor(
        [&] { return this->events->count("value battery " + platformText(BleErrorCode::notConnected)) == 1; }));
}

TYPED_TEST(LinkContract, PowerOffEndsTheScanAndTheLinksAndPowerOnLetsThemStartAgain)
{
    auto p = this->connected();
    ASSERT_TRUE(p);
    this->central->scanForPeripherals({serviceUuid});
    ASSERT_TRUE(this->central->isScanning());
    this->h.setPowered(false);
    ASSERT_TRUE(this->h.waitFor([&] { return this->central->state() == ManagerState::poweredOff; }));
    EXPECT_EQ(this->events->count("state " + std::to_string(rawValue(ManagerState::poweredOff))), 1u);
    // Losing the radio is reported for the open link with the same error as a peripheral that
    // drops the link itself.
    EXPECT_TRUE(this->h.waitFor(
        [&] { return this->events->count("disconnect " + platformText(BleErrorCode::peripheralDisconnected)) == 1; }));
    EXPECT_FALSE(this->central->isScanning());
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    EXPECT_TRUE(p->services().empty());

    // A connect while off fails at once.
    this->central->connect(p);
    EXPECT_TRUE(this->h.waitFor([&] { return this->events->countStarting("fail") == 1; }));

    this->h.setPowered(true);
    ASSERT_TRUE(this->h.waitFor([&] { return this->central->state() == ManagerState::poweredOn; }));
    // Power coming back does not resume the scan that was running before; discover has to start a
    // new one.
    EXPECT_FALSE(this->central->isScanning());
    auto again = this->discover(this->peer);
    ASSERT_TRUE(again);
    EXPECT_TRUE(this->connectAndDiscover(again));
}

} // namespace
} // namespace vorlen::testing::contract
