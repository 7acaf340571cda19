/*
 * Runs the driver against simulated glasses in loop time and follows a link from the choice of a
 * route through set-up, loss, reconnect and teardown. Most tests work the same way: stored names,
 * identifiers and pairing records are put in place, the driver is made and asked to connect, and
 * loop time is advanced. What happened is then read from the log, the device store and the
 * simulated world's lists of scans and connect requests. The pairing record can hold back
 * automatic connects, so it decides whether a request is made, delayed or refused.
 */
#include "LiveLinkFixture.hpp"

#include "vorlen/live/VorlenLivePendingPairingTarget.hpp"
#include "vorlen/platform/Clock.hpp"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include <limits>

namespace vorlen::live::testing {
namespace {

TEST(VorlenLivePendingPairingTarget, MatchesByIdentifierElseByExactName)
{
    struct Case {
        const char *connectedName, *connectedId, *pendingName, *pendingId;
        bool match;
    };
    // With a pending identifier, only identifiers are compared, so equal names do not help in the
    // second row. Without one the names must match exactly, and two empty names are not a match.
    const Case cases[] = {
        {"A", "abcd-01", "B", "ABCD-01", true}, // identifiers ignore case, names do not count then
        {"A", "abcd-01", "A", "abcd-02", false}, {"Glasses", "x", "Glasses", "", true},
        {"glasses", "x", "Glasses", "", false},  {"", "x", "", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VorlenLivePendingPairingTarget::matches(c.connectedName, c.connectedId, c.pendingName, c.pendingId),
                  c.match)
            << c.connectedName << "/" << c.pendingName;
        // The first argument is a gate: with true the answer is that of matches(), with false it
        // is no even for matching glasses.
        EXPECT_EQ(VorlenLivePendingPairingTarget::shouldRecover(true, c.connectedName, c.connectedId, c.pendingName,
                                                                c.pendingId),
                  c.match);
        EXPECT_FALSE(VorlenLivePendingPairingTarget::shouldRecover(false, c.connectedName, c.connectedId, c.pendingName,
                                                                   c.pendingId));
    }
}

// What is stored under the glasses' name before the connect: nothing, their real identifier, or
// one that belongs to no simulated glasses.
enum class SavedId { none, known, unknown };

// The decision is the route tried first, as logged, and scans tells whether a scan was requested
// at all. Both are needed because a route can fail: an unknown saved identifier logs
// savedIdentifier and then scans. The label becomes part of the test name, so it may hold only
// letters, digits and underscores.
struct RouteCase {
    const char* label;
    SavedId savedId;
    bool heldBySystem;
    bool requestOtherCase;
    const char* decision;
    bool scans;
};

class LiveConnectRoutes : public LiveLinkTest, public ::testing::WithParamInterface<RouteCase> {};

// A connect by name uses what it knows before it scans: the remembered identifier, then glasses the system holds.
TEST_P(LiveConnectRoutes, PicksTheRouteAndConnects)
{
    const auto& c = GetParam();
    const auto id = peer->identifier().canonical();
    const std::string unknownId = "0000AAAA-0000-1000-8000-00805F9B34FB";
    // Stored identifiers and the system's hold on the glasses are set up before the driver exists,
    // so it finds them as if left from an earlier run.
    if (c.savedId != SavedId::none)
        Defaults::standard().setDictionary(std::string(VorlenLive::prefsPeripheralIds),
                                           {{peer->name(), c.savedId == SavedId::known ? id : unknownId}});
    peer->peripheral().setConnectedToSystem(c.heldBySystem);
    // Names are compared with their case. In capitals the request does not match the glasses the
    // system holds, so the driver falls back to a scan.
    std::string name = peer->name();
    if (c.requestOtherCase)
        name = "VORLEN_LIVE_A1B2";
    driver = makeDriver();
    driver->connectById(name);
    loop.advance(2s);
    EXPECT_TRUE(log.contains(std::string("PAIRFLOW: attach decision=") + c.decision + " name=" + name)) << trace();
    EXPECT_EQ(!env.world().scanRequests().empty(), c.scans);
    if (c.savedId == SavedId::unknown) {
        EXPECT_TRUE(
            log.contains("PAIRFLOW: attach decision=saved_identifier_missing id=" + unknownId + " fallback=scan"));
    }
    if (c.requestOtherCase)
        return; // the scan finds glasses of another name
    EXPECT_TRUE(linkUp());
    // Whatever the route, the glasses' identifier is remembered under the name.
    EXPECT_EQ(Defaults::standard().dictionary(std::string(VorlenLive::prefsPeripheralIds)).value()[peer->name()], id);
    // The identifier is also published as the device address. In the unknownIdentifier case this
    // shows that the real one has replaced the stale entry.
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "device_address"), id);
}

// The second row offers both a saved identifier and glasses held by the system, and the saved
// identifier wins. The fourth differs from the third only in the case of the name, which is enough
// to turn alreadyConnected into a scan.
INSTANTIATE_TEST_SUITE_P(
    Routes, LiveConnectRoutes,
    ::testing::Values(RouteCase{"savedIdentifier", SavedId::known, false, false, "savedIdentifier", false},
                      RouteCase{"savedIdentifierBeforeSystem", SavedId::known, true, false, "savedIdentifier", false},
                      RouteCase{"systemConnected", SavedId::none, true, false, "alreadyConnected", false},
                      RouteCase{"systemNameOtherCase", SavedId::none, true, true, "scan", true},
                      RouteCase{"unknownIdentifier", SavedId::unknown, false, false, "savedIdentifier", true},
                      RouteCase{"scan", SavedId::none, false, false, "scan", true}),
    [](const auto& info) { return std::string(info.param.label); });

// Dropped saved glasses get a connect that stays open without a time-out; after 181 s the kit hears
// "disconnected", and glasses that return later still complete that same request.
TEST_F(LiveLinkTest, TheDirectReconnectSettlesAfter181SecondsAndStaysOpen)
{
    connect();
    // Counted after the first link is up, so that the later checks see only requests made by the
    // reconnect.
    const auto requests = env.world().connectRequests().size();
    // The glasses go out of reach before the link drops; otherwise the direct reconnect could
    // complete at once and there would be nothing left to wait for.
    peer->setUnreachable(true);
    peer->dropLink();
    loop.advance(100ms);
    EXPECT_TRUE(log.contains("LIVE: Pending direct reconnect to " + peer->identifier().canonical() +
                             " (no timeout, completes in background)"));
    EXPECT_TRUE(driver->hasPendingDirectReconnect());
    EXPECT_EQ(glasses("connectionState"), "CONNECTING");
    EXPECT_EQ(env.world().connectRequests().size(), requests + 1);

    // 180.1 s after the drop the state is still CONNECTING; the next second crosses the 181 s
    // limit. Only the reported state changes then, as the request itself stays open.
    loop.advance(180s);
    EXPECT_EQ(glasses("connectionState"), "CONNECTING");
    EXPECT_FALSE(log.contains("LIVE: Connection timeout"));
    loop.advance(1s);
    EXPECT_TRUE(log.contains("LIVE: Glasses still unreachable; reporting disconnected, pending reconnect stays armed"));
    EXPECT_EQ(glasses("connectionState"), "DISCONNECTED");
    EXPECT_FALSE(driver->isConnecting());

    // About 200 s after the drop the glasses return. The request count must not have grown, which
    // proves that the old request made the link and not a new one.
    loop.advance(19s);
    peer->setUnreachable(false);
    ASSERT_TRUE(linkUp());
    EXPECT_EQ(env.world().connectRequests().size(), requests + 1);
    EXPECT_FALSE(driver->hasPendingDirectReconnect());
    // The direct reconnect takes the place of the backoff attempts, so none may be scheduled
    // beside it.
    EXPECT_FALSE(log.contains("LIVE: Scheduling reconnection attempt"));
}

TEST_F(LiveLinkTest, TeardownCancelsAnOpenDirectReconnect)
{
    connect();
    peer->setUnreachable(true);
    peer->dropLink();
    loop.advance(100ms);
    ASSERT_TRUE(driver->hasPendingDirectReconnect());
    // The open request has no time-out, so teardown must cancel it; left alone it would link the
    // glasses after the driver was told to disconnect.
    driver->disconnect();
    loop.advance(100ms);
    EXPECT_TRUE(log.contains("LIVE: Cancelling pending reconnect to " + peer->identifier().canonical() + " (destroy)"));
    // The glasses come back and get 5 s to connect, which shows that the request is really gone
    // and not just logged as cancelled.
    peer->setUnreachable(false);
    loop.advance(5s);
    EXPECT_FALSE(peer->isConnected());
    EXPECT_EQ(glasses("connectionState"), "DISCONNECTED");
}

// A new connect by name replaces the open direct reconnect of other glasses.
TEST_F(LiveLinkTest, ConnectingOtherGlassesSupersedesTheDirectReconnect)
{
    connect();
    LiveGlassesPeer other(env.world(), "Vorlen_Live_C3D4");
    peer->setUnreachable(true);
    peer->dropLink();
    loop.advance(100ms);
    ASSERT_TRUE(driver->hasPendingDirectReconnect());
    DeviceStore::shared().set("bluetooth", "pending_device_name", other.name());
    driver->connectById(other.name());
    ASSERT_TRUE(linkUp(other));
    EXPECT_TRUE(
        log.contains("LIVE: Cancelling pending reconnect to " + peer->identifier().canonical() + " (connect_by_id)"));
    // The first glasses return while the others are linked. A request left open would now connect
    // them as well.
    peer->setUnreachable(false);
    loop.advance(2s);
    EXPECT_FALSE(peer->isConnected());
}

// Glasses whose table lacks the write characteristic can never become ready: the set-up gives the link up.
TEST_F(LiveLinkTest, ALinkWithoutTheWriteCharacteristicIsGivenUp)
{
    // The fixture's own glasses are removed so that only the incomplete ones can be found.
    peer.reset();
    sim::SimPeripheralConfig config;
    config.name = "Vorlen_Live_0000";
    config.advertisement.localName = config.name;
    // The service is present but offers only the RX characteristic. Discovery therefore gets past
    // the service step and fails on the missing TX, which is why the log must name TX and not RX.
    config.services = {sim::SimService{
        VorlenLive::SERVICE_UUID(), {{VorlenLive::RX_CHAR_UUID(), CharacteristicProperties::notify, {}, false, {}}}}};
    peers::PeerBase halfTable(env.world(), config);
    driver = makeDriver();
    driver->connectById(*config.name);
    loop.advance(2s);
    EXPECT_TRUE(log.contains("LIVE: Found UART service, discovering characteristics..."));
    EXPECT_TRUE(log.contains("LIVE: Required BLE characteristics not found"));
    EXPECT_TRUE(log.contains("LIVE: TX characteristic not found"));
    EXPECT_FALSE(log.contains("LIVE: RX characteristic not found"));
    // The link must end without having been reported as ready.
    EXPECT_FALSE(log.contains("PAIRFLOW: gatt_ready"));
    EXPECT_TRUE(log.contains("LIVE: Disconnected from GATT server"));
}

// Bluetooth going off ends the link; coming back on reattaches the saved glasses by the cached peripheral.
TEST_F(LiveLinkTest, BluetoothBackOnReattachesTheSavedGlasses)
{
    connect();
    env.world().setPoweredOn(false);
    loop.advance(500ms);
    EXPECT_TRUE(log.contains("PAIRFLOW: central state=powered_off"));
    EXPECT_TRUE(log.contains("PAIRFLOW: conn_state state=DISCONNECTED"));
    EXPECT_FALSE(peer->isConnected());
    // Cleared so that the checks below cannot be met by lines from the first connect.
    log.clear();
    env.world().setPoweredOn(true);
    // No connect is requested here; the return of power alone must bring the link back.
    ASSERT_TRUE(linkUp());
    EXPECT_TRUE(log.contains("PAIRFLOW: central state=powered_on"));
    EXPECT_TRUE(log.contains("PAIRFLOW: attach decision=cachedPeripheral name=Vorlen_Live_A1B2")) << trace();
}

// A stored record with a pause end at the far end of the range keeps the pause; its timer saturates.
TEST_F(LiveLinkTest, AStoredPauseEndAtTheEndOfTheRangeDoesNotOverflowTheTimer)
{
    // The saved name and the record's device id are the same, so the record applies to the saved
    // glasses. Both times are the largest 64-bit value, so adding any positive number to them, or
    // converting them to a finer unit, would overflow.
    Defaults::standard().setString(std::string(VorlenLive::prefsDeviceName), peer->name());
    Defaults::standard().setDictionary(std::string(VorlenLivePairingStateStore::defaultsKey),
                                       {{"pairing_v4_device_id", peer->name()},
                                        {"pairing_v4_state", "pairing_mode"},
                                        {"pairing_v4_window_id", 3},
                                        {"pairing_v4_ends_at_ms", std::numeric_limits<std::int64_t>::max()},
                                        {"pairing_v4_pause_ms", std::numeric_limits<std::int64_t>::max()}});
    driver = makeDriver();
    // A delay that wrapped to a negative number would fire at once and end the pause, so an hour
    // is allowed to pass before the check.
    loop.advance(1h);
    EXPECT_TRUE(VorlenLivePairingStateStore::shared().isPaused());
}

// A connection that completes after the pairing record began to forbid automatic connects is cancelled at once and
// leaves nothing saved.
TEST_F(LiveLinkTest, ALateConnectionDuringAPairingYieldIsRefused)
{
    // Out of reach, the glasses keep the connect request open while the pairing record changes
    // underneath it.
    peer->setUnreachable(true);
    driver = makeDriver();
    driver->connectById(peer->name());
    loop.advance(1s);
    ASSERT_TRUE(driver->isConnecting());
    // The record is changed through the shared store, so the driver meets the new state only when
    // the connection completes.
    VorlenLivePairingStateStore::shared().update("test", [&](VorlenLivePairingStateMachine& m) {
        return m.onEnteringPairingMode(std::nullopt, 2, true, false, peer->name(),
                                       VorlenLivePairingStateStore::nowMs());
    });
    ASSERT_FALSE(VorlenLivePairingStateStore::shared().allowsAutomaticReconnect());
    // The old request can now succeed, although automatic connects have been forbidden since it
    // was made. The driver must check the record again at completion, not only at the start.
    peer->setUnreachable(false);
    loop.advance(1s);
    EXPECT_TRUE(log.contains("LIVE: Rejecting stale connection callback during pairing yield or after attempt "
                             "replacement: " +
                             peer->identifier().canonical()));
    EXPECT_FALSE(peer->isConnected());
    EXPECT_FALSE(driver->isConnecting());
    // Neither the name nor the GATT step may appear: the refusal comes before anything about the
    // glasses is recorded.
    EXPECT_NE(glasses("bluetoothName"), peer->name());
    EXPECT_FALSE(log.contains("PAIRFLOW: gatt_connect id="));
}

// A backoff attempt without a saved name has nothing to look for: it reports disconnected and scans nothing.
TEST_F(LiveLinkTest, ABackoffAttemptWithoutASavedNameReportsDisconnected)
{
    connect();
    Defaults::standard().setString(std::string(VorlenLive::prefsDeviceName), ""); // no direct reconnect either
    // The scan count is compared before and after, since the first connect may have scanned
    // already.
    const auto scans = env.world().scanRequests().size();
    peer->dropLink();
    // Long enough for the first backoff attempt to run and find no name.
    loop.advance(1100ms);
    EXPECT_TRUE(log.contains("LIVE: Reconnection attempt 1 - no last device name available"));
    EXPECT_EQ(glasses("connectionState"), "DISCONNECTED");
    EXPECT_EQ(env.world().scanRequests().size(), scans);
}

// While the saved glasses hold a pairing window, a connect by name waits and watches their advertisements; an
// advertisement that shows the window closed ends the pause and the driver reconnects.
TEST_F(LiveLinkTest, APausedRecordDefersTheConnectAndWatchesUntilTheWindowCloses)
{
    // The pause ends 100 s from now and the loop advances only 2 s before the window closes, so
    // the advertisement ends the pause and not the clock.
    Defaults::standard().setString(std::string(VorlenLive::prefsDeviceName), peer->name());
    Defaults::standard().setDictionary(std::string(VorlenLivePairingStateStore::defaultsKey),
                                       {{"pairing_v4_device_id", peer->name()},
                                        {"pairing_v4_state", "pairing_mode"},
                                        {"pairing_v4_window_id", 3},
                                        {"pairing_v4_ends_at_ms", Clock::wallMillis() + 100000},
                                        {"pairing_v4_pause_ms", 150000}});
    // Generation 3 equals the stored window id, so the glasses advertise the very window the
    // record describes.
    LiveGlassesPeer::PairingBlock open;
    open.pairingMode = true;
    open.generation = 3;
    peer->advertisePairing(open);
    driver = makeDriver();
    driver->connectById(peer->name());
    loop.advance(2s);
    EXPECT_TRUE(log.contains("PAIRFLOW: connect_by_id deferred state=pairing_mode(")) << trace();
    EXPECT_TRUE(log.contains("PAIRFLOW: scan start trigger=pairing_watch reason=powered_on")) << trace();
    EXPECT_TRUE(driver->pairingWatchScanActive());
    // The name was asked for, yet no connect request may exist: the driver only watches while the
    // window is open.
    EXPECT_TRUE(env.world().connectRequests().empty());

    peer->advertisePairing(LiveGlassesPeer::PairingBlock{}); // the window closed
    // connectById is not called again. The driver resumes by itself once the pause is over, and
    // the record allows automatic reconnects again.
    ASSERT_TRUE(linkUp());
    EXPECT_TRUE(log.contains("LIVE: Pairing pause ended — resuming reconnect to saved glasses"));
    EXPECT_TRUE(VorlenLivePairingStateStore::shared().allowsAutomaticReconnect());
}

} // namespace
} // namespace vorlen::live::testing
