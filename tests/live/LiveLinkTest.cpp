#include "LiveLinkFixture.hpp"

#include "vorlen/platform/Clock.hpp"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace vorlen::live::testing {
namespace {

enum class SavedId { none, known, unknown };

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
    if (c.savedId != SavedId::none)
        Defaults::standard().setDictionary(std::string(LiveLink::prefsPeripheralIds),
                                           {{peer->name(), c.savedId == SavedId::known ? id : unknownId}});
    peer->peripheral().setConnectedToSystem(c.heldBySystem);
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
    EXPECT_EQ(Defaults::standard().dictionary(std::string(LiveLink::prefsPeripheralIds)).value()[peer->name()], id);
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "device_address"), id);
}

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
    const auto requests = env.world().connectRequests().size();
    peer->setUnreachable(true);
    peer->dropLink();
    loop.advance(100ms);
    EXPECT_TRUE(log.contains("LIVE: Pending direct reconnect to " + peer->identifier().canonical() +
                             " (no timeout, completes in background)"));
    EXPECT_TRUE(driver->hasPendingDirectReconnect());
    EXPECT_EQ(glasses("connectionState"), "CONNECTING");
    EXPECT_EQ(env.world().connectRequests().size(), requests + 1);

    loop.advance(180s);
    EXPECT_EQ(glasses("connectionState"), "CONNECTING");
    EXPECT_FALSE(log.contains("LIVE: Connection timeout"));
    loop.advance(1s);
    EXPECT_TRUE(log.contains("LIVE: Glasses still unreachable; reporting disconnected, pending reconnect stays armed"));
    EXPECT_EQ(glasses("connectionState"), "DISCONNECTED");
    EXPECT_FALSE(driver->isConnecting());

    loop.advance(19s);
    peer->setUnreachable(false);
    ASSERT_TRUE(linkUp());
    EXPECT_EQ(env.world().connectRequests().size(), requests + 1);
    EXPECT_FALSE(driver->hasPendingDirectReconnect());
    EXPECT_FALSE(log.contains("LIVE: Scheduling reconnection attempt"));
}

TEST_F(LiveLinkTest, TeardownCancelsAnOpenDirectReconnect)
{
    connect();
    peer->setUnreachable(true);
    peer->dropLink();
    loop.advance(100ms);
    ASSERT_TRUE(driver->hasPendingDirectReconnect());
    driver->disconnect();
    loop.advance(100ms);
    EXPECT_TRUE(log.contains("LIVE: Cancelling pending reconnect to " + peer->identifier().canonical() + " (destroy)"));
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
    peer->setUnreachable(false);
    loop.advance(2s);
    EXPECT_FALSE(peer->isConnected());
}

// Glasses whose table lacks the write characteristic can never become ready: the set-up gives the link up.
TEST_F(LiveLinkTest, ALinkWithoutTheWriteCharacteristicIsGivenUp)
{
    peer.reset();
    sim::SimPeripheralConfig config;
    config.name = "Vorlen_Live_0000";
    config.advertisement.localName = config.name;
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
    log.clear();
    env.world().setPoweredOn(true);
    ASSERT_TRUE(linkUp());
    EXPECT_TRUE(log.contains("PAIRFLOW: central state=powered_on"));
    EXPECT_TRUE(log.contains("PAIRFLOW: attach decision=cachedPeripheral name=Vorlen_Live_A1B2")) << trace();
}

// A stored record with a pause end at the far end of the range keeps the pause; its timer saturates.
TEST_F(LiveLinkTest, AStoredPauseEndAtTheEndOfTheRangeDoesNotOverflowTheTimer)
{
    Defaults::standard().setString(std::string(LivePairing::prefsDeviceName), peer->name());
    Defaults::standard().setDictionary(std::string(VorlenLivePairingStateStore::defaultsKey),
                                       {{"pairing_v4_device_id", peer->name()},
                                        {"pairing_v4_state", "pairing_mode"},
                                        {"pairing_v4_window_id", 3},
                                        {"pairing_v4_ends_at_ms", std::numeric_limits<std::int64_t>::max()},
                                        {"pairing_v4_pause_ms", std::numeric_limits<std::int64_t>::max()}});
    driver = makeDriver();
    loop.advance(1h);
    EXPECT_TRUE(driver->pairingStore().isPaused());
}

// A connection that completes after the pairing record began to forbid automatic connects is cancelled at once and
// leaves nothing saved.
TEST_F(LiveLinkTest, ALateConnectionDuringAPairingYieldIsRefused)
{
    peer->setUnreachable(true);
    driver = makeDriver();
    driver->connectById(peer->name());
    loop.advance(1s);
    ASSERT_TRUE(driver->isConnecting());
    driver->pairingStore().update("test", [&](VorlenLivePairingStateMachine& m) {
        return m.onEnteringPairingMode(std::nullopt, 2, true, false, peer->name(),
                                       VorlenLivePairingStateStore::nowMs());
    });
    ASSERT_FALSE(driver->pairingStore().allowsAutomaticReconnect());
    peer->setUnreachable(false);
    loop.advance(1s);
    EXPECT_TRUE(log.contains("LIVE: Rejecting stale connection callback during pairing yield or after attempt "
                             "replacement: " +
                             peer->identifier().canonical()));
    EXPECT_FALSE(peer->isConnected());
    EXPECT_FALSE(driver->isConnecting());
    EXPECT_NE(glasses("bluetoothName"), peer->name());
    EXPECT_FALSE(log.contains("PAIRFLOW: gatt_connect id="));
}

// A backoff attempt without a saved name has nothing to look for: it reports disconnected and scans nothing.
TEST_F(LiveLinkTest, ABackoffAttemptWithoutASavedNameReportsDisconnected)
{
    connect();
    Defaults::standard().setString(std::string(LivePairing::prefsDeviceName), ""); // no direct reconnect either
    const auto scans = env.world().scanRequests().size();
    peer->dropLink();
    loop.advance(1100ms);
    EXPECT_TRUE(log.contains("LIVE: Reconnection attempt 1 - no last device name available"));
    EXPECT_EQ(glasses("connectionState"), "DISCONNECTED");
    EXPECT_EQ(env.world().scanRequests().size(), scans);
}

// While the saved glasses hold a pairing window, a connect by name waits and watches their advertisements; an
// advertisement that shows the window closed ends the pause and the driver reconnects.
TEST_F(LiveLinkTest, APausedRecordDefersTheConnectAndWatchesUntilTheWindowCloses)
{
    Defaults::standard().setString(std::string(LivePairing::prefsDeviceName), peer->name());
    Defaults::standard().setDictionary(std::string(VorlenLivePairingStateStore::defaultsKey),
                                       {{"pairing_v4_device_id", peer->name()},
                                        {"pairing_v4_state", "pairing_mode"},
                                        {"pairing_v4_window_id", 3},
                                        {"pairing_v4_ends_at_ms", Clock::wallMillis() + 100000},
                                        {"pairing_v4_pause_ms", 150000}});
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
    EXPECT_TRUE(env.world().connectRequests().empty());

    peer->advertisePairing(LiveGlassesPeer::PairingBlock{}); // the window closed
    ASSERT_TRUE(linkUp());
    EXPECT_TRUE(log.contains("LIVE: Pairing pause ended — resuming reconnect to saved glasses"));
    EXPECT_TRUE(driver->pairingStore().allowsAutomaticReconnect());
}

// Glasses whose every connect fails at once, so the back-off alone decides when the next attempt comes. The
// reconnection's lines and those of the failures that drive it are collected with the virtual time they were
// written at.
class LiveBackoffTest : public LiveLinkTest {
protected:
    struct Line {
        Clock::duration at;
        std::string text;
    };

    void SetUp() override
    {
        peer->peripheral().setConnectFailure(BleError::platform(BleErrorCode::connectionFailed));
        driver = makeDriver();
    }

    // Advances `d`, collecting as it goes.
    void run(Clock::duration d)
    {
        const auto end = Clock::now() + d;
        loop.advanceUntil(
            [&] {
                collect();
                return Clock::now() >= end;
            },
            d);
        collect();
    }

    // Advances until a line equal to `text` has been collected.
    bool runUntilLine(const std::string& text, Clock::duration within = 600s)
    {
        return loop.advanceUntil(
            [&] {
                collect();
                return std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.text == text; });
            },
            within);
    }

    std::vector<std::string> texts(std::size_t from = 0) const
    {
        std::vector<std::string> out;
        for (auto i = from; i < lines.size(); ++i)
            out.push_back(lines[i].text);
        return out;
    }

    std::vector<Line> lines;

private:
    void collect()
    {
        const auto messages = log.messages();
        for (; seen_ < messages.size(); ++seen_) {
            const auto& m = messages[seen_];
            if (m.rfind("PAIRFLOW: gatt_connect_fail ", 0) == 0)
                lines.push_back({Clock::now() - start_, "connect failed"});
            else if (const std::string prefix = "PAIRFLOW: conn_state "; m.rfind(prefix, 0) == 0)
                lines.push_back({Clock::now() - start_,
                                 m.substr(prefix.size(), m.find(' ', prefix.size()) - prefix.size())}); // "state=X"
            else if (m.rfind("LIVE: Scheduling reconnection", 0) == 0 || m.rfind("LIVE: Reconnection", 0) == 0 ||
                     m.rfind("LIVE: Maximum reconnection", 0) == 0)
                lines.push_back({Clock::now() - start_, m});
        }
    }

    Clock::time_point start_ = Clock::now();
    std::size_t seen_ = 0;
};

const std::string scheduling = "LIVE: Scheduling reconnection attempt ";
const std::string looking = " - looking for device with name: Vorlen_Live_A1B2";

// Each failure schedules the next attempt after 1, 2, 4, 8, 16, then 30 s; the eleventh failure gives up at once,
// and the next failure after that starts again at 1 s.
TEST_F(LiveBackoffTest, TenAttemptsBackOffAndTheEleventhFailureGivesUp)
{
    driver->connectById(peer->name());
    ASSERT_TRUE(runUntilLine("LIVE: Maximum reconnection attempts reached (10)", 1000s));
    const int delays[] = {1, 2, 4, 8, 16, 30, 30, 30, 30, 30};
    std::vector<std::string> expected;
    for (int attempt = 0; attempt <= 10; ++attempt) {
        if (attempt > 0)
            expected.push_back("LIVE: Reconnection attempt " + std::to_string(attempt) + looking);
        expected.insert(expected.end(), {"state=CONNECTING", "connect failed", "state=DISCONNECTED"});
        if (attempt < 10)
            expected.insert(expected.end(), {"state=CONNECTING", scheduling + std::to_string(attempt + 1) + " in " +
                                                                     std::to_string(delays[attempt]) + ".0s (max 10)"});
    }
    expected.insert(expected.end(), {"LIVE: Maximum reconnection attempts reached (10)", "state=DISCONNECTED"});
    EXPECT_EQ(texts(), expected);

    // Each attempt comes its delay after the line that scheduled it.
    std::vector<Clock::duration> pauses, wanted;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].text.rfind(scheduling, 0) == 0)
            for (auto j = i + 1; j < lines.size(); ++j)
                if (lines[j].text.rfind("LIVE: Reconnection attempt ", 0) == 0) {
                    pauses.push_back(lines[j].at - lines[i].at);
                    break;
                }
    for (const int d : delays)
        wanted.push_back(std::chrono::seconds(d));
    EXPECT_EQ(pauses, wanted);
    EXPECT_EQ(driver->connectionState(), "DISCONNECTED");
    EXPECT_EQ(glasses("connected"), false);

    // Nothing reconnects by itself after giving up; the next failure starts the schedule again.
    const auto requests = env.world().connectRequests().size();
    const auto given = lines.size();
    run(300s);
    EXPECT_EQ(env.world().connectRequests().size(), requests);
    EXPECT_TRUE(texts(given).empty());
    driver->connectById(peer->name());
    run(500ms);
    EXPECT_EQ(texts(given), (std::vector<std::string>{"state=CONNECTING", "connect failed", "state=DISCONNECTED",
                                                      "state=CONNECTING", scheduling + "1 in 1.0s (max 10)"}));
}

// A failure of a connect made while attempt 10 still waits gives up, and the waiting attempt goes with it: nothing
// reconnects after giving up until the next failure or connect.
TEST_F(LiveBackoffTest, GivingUpDropsTheAttemptStillWaiting)
{
    driver->connectById(peer->name());
    ASSERT_TRUE(runUntilLine(scheduling + "10 in 30.0s (max 10)", 200s));
    driver->connectById(peer->name());
    const auto from = lines.size();
    run(100ms);
    ASSERT_EQ(texts(from),
              (std::vector<std::string>{"state=CONNECTING", "connect failed", "state=DISCONNECTED",
                                        "LIVE: Maximum reconnection attempts reached (10)", "state=DISCONNECTED"}));
    const auto requests = env.world().connectRequests().size();
    const auto scans = env.world().scanRequests().size();
    run(60s);
    EXPECT_EQ(texts(from).size(), 5u) << texts(from).back();
    EXPECT_EQ(env.world().connectRequests().size(), requests);
    EXPECT_EQ(env.world().scanRequests().size(), scans);
    EXPECT_EQ(driver->connectionState(), "DISCONNECTED");
}

// A teardown in a pause drops the attempt that waits there, and nothing connects or scans afterwards; also one made
// late in the pause, when the attempt is due before a forget's unpair write has been flushed.
struct Teardown {
    const char* name;
    void (*call)(VorlenLive&);
    Clock::duration intoPause;
};

class LiveBackoffStopTest : public LiveBackoffTest, public ::testing::WithParamInterface<Teardown> {};

TEST_P(LiveBackoffStopTest, ATeardownInAPauseEndsTheBackoff)
{
    driver->connectById(peer->name());
    ASSERT_TRUE(runUntilLine(scheduling + "2 in 2.0s (max 10)", 10s));
    run(GetParam().intoPause);
    const auto requests = env.world().connectRequests().size();
    const auto scans = env.world().scanRequests().size();
    const auto stoppedAt = lines.size();
    GetParam().call(*driver);
    run(300s);
    EXPECT_TRUE(driver->isManagerKilled());
    EXPECT_EQ(env.world().connectRequests().size(), requests);
    EXPECT_EQ(env.world().scanRequests().size(), scans);
    for (const auto& text : texts(stoppedAt))
        EXPECT_EQ(text.rfind("LIVE: Reconnection attempt", 0), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Teardowns, LiveBackoffStopTest,
                         ::testing::Values(Teardown{"disconnect", +[](VorlenLive& d) { d.disconnect(); }, 0s},
                                           Teardown{"forget", +[](VorlenLive& d) { d.forget(); }, 0s},
                                           Teardown{"disconnectLate", +[](VorlenLive& d) { d.disconnect(); }, 1800ms},
                                           Teardown{"forgetLate", +[](VorlenLive& d) { d.forget(); }, 1800ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// An accepted connection puts the count back: the next loss schedules attempt 1 after 1 s.
TEST_F(LiveBackoffTest, ALinkThatComesUpStartsTheCountAgain)
{
    driver->connectById(peer->name());
    ASSERT_TRUE(runUntilLine(scheduling + "3 in 4.0s (max 10)", 10s));
    peer->peripheral().setConnectFailure(std::nullopt);
    ASSERT_TRUE(linkUp());
    run(0s);
    // A saved name of other letter case: no direct reconnect, the back-off handles the drop.
    Defaults::standard().setString(std::string(LivePairing::prefsDeviceName), "VORLEN_LIVE_A1B2");
    const auto upAt = lines.size();
    peer->dropLink();
    run(100ms);
    EXPECT_EQ(texts(upAt),
              (std::vector<std::string>{"state=DISCONNECTED", "state=CONNECTING", scheduling + "1 in 1.0s (max 10)"}));
}

// The stale-bond prompt drops the attempt waiting in its pause but leaves the count: the next failure goes on
// with attempt 3.
TEST_F(LiveBackoffTest, TheStaleBondPromptDropsTheWaitingAttemptAndKeepsTheCount)
{
    DeviceStore::shared().set("bluetooth", "pending_device_name", peer->name());
    driver->connectById(peer->name());
    ASSERT_TRUE(runUntilLine(scheduling + "2 in 2.0s (max 10)", 10s));
    peer->peripheral().setConnectFailure(BleError::platform(BleErrorCode::peerRemovedPairingInformation));
    driver->connectById(peer->name());
    const auto promptAt = lines.size();
    run(10s);
    EXPECT_EQ(bridge.count("pair_failure"), 1u);
    EXPECT_EQ(texts(promptAt), (std::vector<std::string>{"state=CONNECTING", "connect failed", "state=DISCONNECTED"}));

    peer->peripheral().setConnectFailure(BleError::platform(BleErrorCode::connectionFailed));
    driver->connectById(peer->name());
    const auto failedAt = lines.size();
    run(100ms);
    EXPECT_EQ(texts(failedAt), (std::vector<std::string>{"state=CONNECTING", "connect failed", "state=DISCONNECTED",
                                                         "state=CONNECTING", scheduling + "3 in 4.0s (max 10)"}));
}

} // namespace
} // namespace vorlen::live::testing
