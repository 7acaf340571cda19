/*
 * Runs the R1 ring driver against simulated rings and checks it through what it leaves behind: log
 * lines, store and defaults keys, bytes written to the ring, and events or reports reaching its
 * host. A typical test adds rings first, then starts a search, then advances the event loop, since
 * scan results, links, notifications and timers make progress only while the loop runs. Assertions
 * placed before an advance therefore pin down what a call does at once, and those after it what
 * arrives later. Counts taken before a step serve as baselines, so a test measures only what that
 * step added. Parameterised suites repeat one scenario over several searches, glasses addresses,
 * discovery faults or ways of losing the ring.
 */
#include "R1DriverFixture.hpp"
#include "support/RecordingDriverHost.hpp"
#include <nlohmann/json.hpp>

namespace vorlen::r1::testing {
namespace {

using ::testing::ElementsAre;

// The two one-byte writes of the init sequence: fc goes to every write characteristic first, x11
// follows after a pause.
const Bytes fc{0xFC}, x11{0x11};

TEST_F(R1DriverTest, NewDriverWaitsForBluetoothThenDiscoversWithoutConnecting)
{
    addRing();
    ring->findCompatibleDevices();
    // The loop has not run yet, so these lines come from the call itself: the scan starts, finds
    // Bluetooth off and stops. At least three lines must exist for the iterator range to be valid.
    EXPECT_THAT(std::vector(logs.begin(), logs.begin() + 3),
                ElementsAre("R1: findCompatibleDevices()", "R1: startScan()", "R1: Bluetooth not powered on"));
    // The power state arrives during this advance and makes the driver start its scan a second
    // time, which is where the count of two comes from.
    env.loop().advance(1s);
    EXPECT_TRUE(logged("R1: Bluetooth state: 5"));
    EXPECT_EQ(logCount("R1: startScan()"), 2u);
    // The first startScan() stopped before the stored identity, Bluetooth being off.
    EXPECT_EQ(logCount("R1: 🔵 No DEVICE_SEARCH_ID set, skipping connect by UUID"), 1u);
    EXPECT_TRUE(logged("R1: Discovered: EVEN R1_7F3A (RSSI: -55) mfgData: 01 02 03 04 05 06 07 08 09"));
    EXPECT_TRUE(logged("R1: mfgData: 01 02 03 04 05 06 07 08 09"));
    // With nothing searched for by name, a discovered ring is listed but no connection is
    // requested.
    EXPECT_TRUE(env.world().connectRequests().empty());
    ASSERT_FALSE(env.world().centralOptions().empty());
    EXPECT_FALSE(env.world().centralOptions().back().showPowerAlert);

    const auto results = store().get("bluetooth", "searchResults");
    // An assertion rather than an expectation, because the lines below index element 0; on failure
    // the stored JSON is printed.
    ASSERT_TRUE(results && results->is_array() && results->size() == 1u) << (results ? results->dump() : "none");
    EXPECT_EQ((*results)[0]["model"], "Even Realities R1");
    EXPECT_EQ((*results)[0]["name"], "7F3A");
    // The id joins model and name with a colon, and the name is the platform name without its
    // "EVEN R1_" prefix.
    EXPECT_EQ((*results)[0]["id"], "Even Realities R1:7F3A");
    // The address is recorded on discovery, before any connection, under the full platform name.
    // Of the nine bytes 01 to 09 it is the last six, 04 to 09.
    EXPECT_EQ(ring->identity().macFor("EVEN R1_7F3A"), (MacBytes{4, 5, 6, 7, 8, 9}));
}

TEST_F(R1DriverTest, NameFiltersDecideWhatIsLoggedAndReported)
{
    // The prefix alone passes the log filter but leaves no identifier after the underscore, so the
    // ring is logged and still kept out of the results.
    addRing({.platformName = "EVEN R1_", .manufacturerData = std::nullopt});
    // The prefix match is case sensitive and must start the name: this ring and the next are
    // dropped before the discovery line is logged.
    addRing({.platformName = "even r1_0001"});
    addRing({.platformName = "R1_0002"});
    ring->findCompatibleDevices();
    env.loop().advance(1s);
    EXPECT_TRUE(logged("R1: Discovered: EVEN R1_ (RSSI: -55) mfgData: none"));
    EXPECT_FALSE(loggedStarting("R1: Discovered: even"));
    EXPECT_FALSE(loggedStarting("R1: Discovered: R1_"));
    const auto results = store().get("bluetooth", "searchResults");
    // Both an absent key and an empty list count as nothing reported.
    EXPECT_TRUE(!results || results->empty());
}

// One search text and the ring it must lead to, with both rings of the test advertising at the
// same time.
struct SearchCase {
    const char* search;
    const char* connected; // platform name of the ring connected, or nullptr
};

class R1DriverSearchTest : public R1DriverTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(R1DriverSearchTest, ConnectsOnlyTheRingSearchedFor)
{
    // Both rings carry enough manufacturer data for an address, so neither can be turned away for
    // lacking one and the search text alone decides.
    addRing({.platformName = "EVEN R1_0001", .manufacturerData = Bytes{0, 0, 1, 1, 1, 1, 1, 1}});
    addRing({.platformName = "EVEN R1_7F3A"});
    ring->connectById(GetParam().search);
    env.loop().advance(2s);
    if (GetParam().connected)
        EXPECT_EQ(ring->getConnectedBluetoothName(), GetParam().connected);
    else
        EXPECT_EQ(ring->getConnectedBluetoothName(), std::nullopt);
}

// A search matches either the part after the prefix or the whole platform name.
INSTANTIATE_TEST_SUITE_P(Searches, R1DriverSearchTest,
                         ::testing::Values(SearchCase{"7F3A", "EVEN R1_7F3A"}, SearchCase{"0001", "EVEN R1_0001"},
                                           SearchCase{"EVEN R1_7F3A", "EVEN R1_7F3A"},
                                           // Parts of an identifier name no ring.
                                           SearchCase{"7F3", nullptr}, SearchCase{"1", nullptr}));

TEST_F(R1DriverTest, RingWithoutAnIdentifierIsTakenWhateverTheSearch)
{
    // The name has no "EVEN R1_" prefix and so no identifier to compare, which makes any search
    // accept it. The address is still recorded under this name, or the connection would be
    // rejected.
    addRing({.platformName = "BCL60 ring"});
    connect("anything");
    EXPECT_EQ(ring->getConnectedBluetoothName(), "BCL60 ring");
    EXPECT_EQ(glasses("controllerConnected"), true);
}

TEST_F(R1DriverTest, EmptySearchScansWithoutTheStoredIdentity)
{
    addRing();
    ring->connectById("");
    env.loop().advance(1s);
    EXPECT_EQ(logCount("R1: 🔵 No DEVICE_SEARCH_ID set, skipping connect by UUID"), 1u);
    // A scan request must be open at the host: the driver looks for rings on the air instead of
    // going to a stored peripheral.
    EXPECT_FALSE(env.world().scanRequests().empty());
}

TEST_F(R1DriverTest, RingWithoutRecordedMacIsRejectedAndSearchedAgain)
{
    // Five bytes are too few to hold a six-byte address, so nothing is recorded under this ring's
    // name and the check made after connecting fails.
    auto& peer = addRing({.manufacturerData = Bytes{1, 2, 3, 4, 5}});
    ring->connectById("7F3A");
    // Stops the loop at the moment of rejection, so that the delay measured below starts from
    // there and not from some later point.
    env.loop().advanceUntil([&] { return logged("R1: No MAC stored in map found for EVEN R1_7F3A"); }, 5s);
    ASSERT_TRUE(logged("R1: No MAC stored in map found for EVEN R1_7F3A"));
    EXPECT_TRUE(logged("R1: mfgData: 01 02 03 04 05"));
    // A rejected ring must not leave its identity behind, or a later search could go straight back
    // to it.
    EXPECT_FALSE(defaults().contains("r1_ringUUID"));
    EXPECT_EQ(glasses("controllerSearching"), true);
    EXPECT_EQ(glasses("controllerConnected"), false);
    // Brackets the one-second delay before the next scan: no new scan after 900 ms, exactly one
    // more after 1100 ms.
    const auto scans = logCount("R1: startScan()");
    env.loop().advance(900ms);
    EXPECT_EQ(logCount("R1: startScan()"), scans);
    env.loop().advance(200ms);
    EXPECT_EQ(logCount("R1: startScan()"), scans + 1);
    // The link itself may be up at this point; what is ruled out is a live link published as a
    // connected controller.
    EXPECT_FALSE(peer.isConnected() && glasses("controllerConnected") == true);
}

// The address is filed under the advertised name but looked up under the name the peripheral has
// once connected, so a change between the two makes the lookup miss.
TEST_F(R1DriverTest, PlatformNameDifferentFromTheAdvertisedOneIsRejected)
{
    addRing({.platformName = "EVEN R1_7F3A", .advertisedName = "EVEN R1_7F3A"});
    // The platform reports another name once connected; the MAC was stored under the advertised one.
    auto& peer = *rings.back();
    ring->connectById("7F3A");
    // The rename has to fall between the connection request and its completion; any earlier and
    // the ring would be discovered under the new name.
    env.loop().advanceUntil([&] { return logged("R1: Connecting to EVEN R1_7F3A"); }, 5s);
    peer.peripheral().setName("R1 renamed");
    env.loop().advance(500ms);
    EXPECT_TRUE(logged("R1: No MAC stored in map found for R1 renamed"));
}

TEST_F(R1DriverTest, ConnectionStoresTheIdentityAndPublishesTheRing)
{
    auto& peer = addRing();
    // Must be in the store before connecting, because marking the ring connected binds it to the
    // glasses and copies their address into the defaults checked below.
    store().apply("glasses", "bluetoothMacAddress", "AA:BB:CC:DD:EE:FF");
    connect();
    ASSERT_TRUE(logged("R1: Ring connected"));
    EXPECT_EQ(defaults().string("r1_ringUUID"), peer.identifier().canonical());
    // The bytes 4 to 9 of the recorded address appear as two-digit hexadecimal pairs joined by
    // colons, in the defaults and the store alike.
    EXPECT_EQ(defaults().string("r1_ringMacAddress"), "04:05:06:07:08:09");
    EXPECT_EQ(glasses("controllerMacAddress"), "04:05:06:07:08:09");
    EXPECT_EQ(glasses("controllerConnected"), true);
    EXPECT_EQ(store().get("bluetooth", "controller_device_name"), "7F3A");
    EXPECT_EQ(defaults().string("glasses_btMacAddress"), "AA:BB:CC:DD:EE:FF");
    // The ring's MAC went to the store, never "controllerFullyBooted": the G2 glasses alone report that.
    EXPECT_NE(glasses("controllerFullyBooted"), true);
}

TEST_F(R1DriverTest, InitSequenceWritesBothCharacteristicsThenBindsTheGlasses)
{
    auto& peer = addRing();
    store().apply("glasses", "bluetoothMacAddress", "AA:BB:CC:DD:EE:FF");
    connect();
    // Keeps characteristic and value together in arrival order, so the comparison covers the
    // interleaving between the two characteristics and not just the order on each.
    std::vector<std::pair<BleUuid, Bytes>> writes;
    for (const auto& w : peer.writes()) {
        EXPECT_EQ(w.type, WriteType::withoutResponse);
        writes.emplace_back(w.characteristic, w.value);
    }
    // Three fixed bytes, 00 00 09, followed by the six bytes of the glasses' address in the order
    // they are written: AA:BB:CC:DD:EE:FF gives AA first and FF last.
    const Bytes advStart{0x00, 0x00, 0x09, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    // Each init byte goes to both characteristics before the next byte starts, and the glasses'
    // address goes last, to the second characteristic only.
    EXPECT_THAT(writes, ElementsAre(std::pair{R1BLE::WRITE_CHAR_1(), fc}, std::pair{R1BLE::WRITE_CHAR_2(), fc},
                                    std::pair{R1BLE::WRITE_CHAR_1(), x11}, std::pair{R1BLE::WRITE_CHAR_2(), x11},
                                    std::pair{R1BLE::WRITE_CHAR_2(), advStart}));
    // Three notify characteristics confirm: the init sequence was scheduled twice but ran once.
    EXPECT_EQ(logCount("R1: Running init sequence"), 1u);
    EXPECT_TRUE(logged("R1: advStart sent"));
}

// The pause is pinned from both sides: 150 ms after the start only the first byte has arrived, and
// by 250 ms the sequence has finished and the ring is marked connected.
TEST_F(R1DriverTest, InitBytesComeTwoTenthsOfASecondApart)
{
    auto& peer = addRing();
    ring->connectById("7F3A");
    env.loop().advanceUntil([&] { return logged("R1: Running init sequence"); }, 5s);
    ASSERT_EQ(peer.writesWithoutResponseTo(R1BLE::WRITE_CHAR_1()).size(), 0u); // still on the air
    env.loop().advance(150ms);
    EXPECT_THAT(peer.writesWithoutResponseTo(R1BLE::WRITE_CHAR_1()), ElementsAre(fc));
    env.loop().advance(100ms);
    EXPECT_TRUE(logged("R1: Ring connected"));
}

// The init sequence does not stop at its pause when the link drops. It still reaches the step that
// marks the ring connected, and the address check there, failing because the drop cleared the
// ring's state, keeps anything from being published.
TEST_F(R1DriverTest, LinkLostDuringTheInitWaitStopsAtTheMacTest)
{
    auto& peer = addRing();
    ring->connectById("7F3A");
    env.loop().advanceUntil([&] { return logged("R1: Running init sequence"); }, 5s);
    peer.dropLink();
    env.loop().advance(500ms);
    // The second init byte would be sent after the pause, when there is no link left to carry it.
    EXPECT_THAT(peer.writesWithoutResponseTo(R1BLE::WRITE_CHAR_1()), ::testing::Not(::testing::Contains(x11)));
    // The position is needed and not just the presence: the line right after "Ring connected" must
    // be the failed address check, with nothing done in between.
    const auto connected = std::find(logs.begin(), logs.end(), "R1: Ring connected");
    ASSERT_NE(connected, logs.end());
    // Guards the dereference below, in case the line found is the last one logged.
    ASSERT_NE(connected + 1, logs.end());
    EXPECT_EQ(*(connected + 1), "R1: No ring MAC address found");
    EXPECT_EQ(glasses("controllerConnected"), false);
    EXPECT_FALSE(ring->heartbeatRunning());
}

// With no second characteristic, each init byte is sent once and the glasses' address falls back
// to the first characteristic.
TEST_F(R1DriverTest, OneWriteCharacteristicTakesEverything)
{
    auto& peer = addRing({.secondWriteCharacteristic = false});
    store().apply("glasses", "bluetoothMacAddress", "AA:BB:CC:DD:EE:FF");
    connect();
    // The last write is still on its way when connect() returns, so the loop needs a little longer
    // for it to arrive.
    env.loop().advance(100ms);
    EXPECT_THAT(peer.writesWithoutResponseTo(R1BLE::WRITE_CHAR_1()),
                ElementsAre(fc, x11, Bytes{0x00, 0x00, 0x09, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
}

// Two of three notify characteristics refuse, leaving only the battery's confirmation. One
// confirmation is not enough to start the init sequence, however long the link stays up.
TEST_F(R1DriverTest, TooFewConfirmedSubscriptionsNeverInitialise)
{
    auto& peer = addRing();
    peer.refuseSubscription(R1BLE::NOTIFY_CHAR_1());
    peer.refuseSubscription(R1BLE::NOTIFY_CHAR_2());
    ring->connectById("7F3A");
    env.loop().advance(3s);
    EXPECT_TRUE(loggedStarting("R1: Notify error on BAE80011-4F05-4503-8E65-3AF1F7329D1F: "));
    EXPECT_TRUE(logged("R1: Notify enabled on 2A19"));
    EXPECT_FALSE(logged("R1: Running init sequence"));
    // Compared against true instead of false, because the key may never have been written at all.
    EXPECT_NE(glasses("controllerConnected"), true);
    EXPECT_FALSE(ring->heartbeatRunning());
}

TEST_F(R1DriverTest, GlassesDriverIsAskedTwiceToTakeUpTheRing)
{
    addRing();
    // Installed before connecting, so that requests made at any point of the connection are
    // counted.
    auto glassesDriver = holdGlassesDriver();
    connect();
    // Nothing is asked immediately: the request waits a second after the ring is bound, and 1100
    // ms covers that with a margin.
    EXPECT_EQ(glassesDriver->count("connectController"), 0u);
    env.loop().advance(1100ms);
    EXPECT_EQ(glassesDriver->count("connectController"), 2u);
    // The store's own side effect needs a change: no G2 glasses said the ring is booted, so nothing else ran.
    EXPECT_FALSE(loggedStarting("MAN: handleControllerReady"));
}

// Without the device manager: the ring asks its host, once, a second after it found its glasses.
TEST_F(R1DriverTest, TheRingAsksItsHostToConnectTheGlasses)
{
    addRing();
    auto host = std::make_shared<vorlen::testing::RecordingDriverHost>();
    // Replaces the fixture's ring, so its requests are recorded by this host directly and do not
    // pass through the device manager.
    ring = std::make_shared<R1>(host);
    connect();
    EXPECT_TRUE(host->reports.empty());
    env.loop().advance(1100ms);
    EXPECT_THAT(host->reports, ::testing::ElementsAre("connectGlasses"));
}

// What a ring schedules for a second later never runs once the ring is disconnected or let go (true).
class R1LetGoTest : public R1DriverTest, public ::testing::WithParamInterface<bool> {
protected:
    // Lets go of the ring in the way the parameter selects. The weak pointer is taken before the
    // reset so a test can tell afterwards whether a pending timer or task still owns the driver;
    // after a mere disconnect the fixture keeps it alive.
    std::weak_ptr<R1> letGo()
    {
        std::weak_ptr<R1> weak = ring;
        if (GetParam())
            ring.reset();
        else
            ring->disconnect();
        return weak;
    }
};

TEST_P(R1LetGoTest, NoScanAgainAfterARejectedRing)
{
    addRing({.manufacturerData = Bytes{1, 2, 3, 4, 5}});
    ring->connectById("7F3A");
    env.loop().advanceUntil([&] { return logged("R1: No MAC stored in map found for EVEN R1_7F3A"); }, 5s);
    // Counted at the moment of rejection, while the rescan is already scheduled but not yet due;
    // two seconds then pass the time it would have run.
    const auto scans = logCount("R1: startScan()");
    const auto weak = letGo();
    env.loop().advance(2s);
    EXPECT_EQ(logCount("R1: startScan()"), scans);
    // Expiry can be expected only in the release case, since a disconnected ring is still held by
    // the fixture.
    if (GetParam()) {
        EXPECT_TRUE(weak.expired()) << "nothing pending keeps a released ring";
    }
}

TEST_P(R1LetGoTest, NoGlassesAskedToTakeUpAGoneRing)
{
    addRing();
    auto host = std::make_shared<vorlen::testing::RecordingDriverHost>();
    ring = std::make_shared<R1>(host);
    connect();
    // Comes straight after connecting, inside the second during which the request to the glasses
    // is pending.
    letGo();
    env.loop().advance(2s);
    // Other reports to the host are allowed here; only the request to connect the glasses must be
    // missing.
    EXPECT_THAT(host->reports, ::testing::Not(::testing::Contains("connectGlasses")));
}

INSTANTIATE_TEST_SUITE_P(DisconnectedOrReleased, R1LetGoTest, ::testing::Bool());

// A ring lost and connected again within the second asks for its glasses once, a second after it is connected anew:
// the first binding ends with the first link, by this side's disconnect or the ring's own drop (true).
class R1ReconnectedTest : public R1DriverTest, public ::testing::WithParamInterface<bool> {};

TEST_P(R1ReconnectedTest, TheGlassesAreAskedOnceForTheNewLink)
{
    auto& peer = addRing();
    auto host = std::make_shared<vorlen::testing::RecordingDriverHost>();
    ring = std::make_shared<R1>(host);
    // Schedules the first request to the glasses, which the loss of the link just below has to
    // cancel.
    connect();
    if (GetParam())
        peer.dropLink();
    else
        ring->disconnect();
    // Long enough for the loss to be handled, yet short enough that the first request would still
    // be pending if nothing had cancelled it.
    env.loop().advance(100ms);
    // Without this, the "Ring connected" line of the first link would satisfy the assertion made
    // for the second.
    logs.clear();
    const auto lostAt = Clock::now();
    connect();
    ASSERT_TRUE(logged("R1: Ring connected"));
    // Guards the premise of the test: only if the second link is up before the first timer would
    // fire does the empty report list show that the timer was cancelled.
    ASSERT_LT(Clock::now() - lostAt, 1s) << "connected again within the second";
    EXPECT_TRUE(host->reports.empty()) << "the first link's binding is gone";
    // Runs past both the old due time and the new one. A surviving first timer would show up as a
    // second "connectGlasses".
    env.loop().advance(1100ms);
    EXPECT_THAT(host->reports, ::testing::ElementsAre("connectGlasses"));
}

// A rejected ring that is connected again within the second does not scan again when the second is up.
TEST_F(R1DriverTest, NoScanAgainForARejectedRingConnectedAgain)
{
    addRing({.manufacturerData = Bytes{1, 2, 3, 4, 5}});
    ring->connectById("7F3A");
    env.loop().advanceUntil([&] { return logged("R1: No MAC stored in map found for EVEN R1_7F3A"); }, 5s);
    const auto rejectedAt = Clock::now();
    // A second ring under the same name, now with data long enough for an address. Its discovery
    // fills the missing record, so the connection that was rejected before succeeds.
    addRing();
    connect();
    ASSERT_TRUE(logged("R1: Ring connected"));
    ASSERT_LT(Clock::now() - rejectedAt, 1s) << "connected again within the second";
    // Taken after the second connection, whose own scan must not count; the two seconds that
    // follow include the time at which the rejected ring's rescan would have run.
    const auto scans = logCount("R1: startScan()");
    env.loop().advance(2s);
    EXPECT_EQ(logCount("R1: startScan()"), scans);
}

INSTANTIATE_TEST_SUITE_P(ThisSideOrTheRing, R1ReconnectedTest, ::testing::Bool());

// One combination of address sources and its outcome. An empty "stored" removes the key from the
// store, an empty "saved" leaves the defaults untouched, and an empty "sent" means no address
// packet goes out; "line" is the log line that must appear.
struct BindingCase {
    std::optional<nlohmann::json> stored; // "glasses" "bluetoothMacAddress"
    std::optional<std::string> saved;     // "glasses_btMacAddress"
    std::optional<Bytes> sent;
    const char* line;
};

class R1DriverBindingTest : public R1DriverTest, public ::testing::WithParamInterface<BindingCase> {};

TEST_P(R1DriverBindingTest, GlassesAddressFromStoreOrDefaults)
{
    const auto& c = GetParam();
    // Both sources are set up before connecting, because the address is read while the ring is
    // being marked connected.
    if (c.stored)
        store().apply("glasses", "bluetoothMacAddress", *c.stored);
    else
        store().store().remove("glasses", "bluetoothMacAddress");
    if (c.saved)
        defaults().setString("glasses_btMacAddress", *c.saved);
    auto& peer = addRing();
    connect();
    const auto writes = peer.writesWithoutResponseTo(R1BLE::WRITE_CHAR_2());
    // The second characteristic gets the two init bytes in any case, so three writes mean the
    // address packet was sent and two mean it was not.
    if (c.sent) {
        ASSERT_EQ(writes.size(), 3u);
        EXPECT_EQ(writes.back(), *c.sent);
    } else {
        EXPECT_EQ(writes.size(), 2u);
    }
    EXPECT_TRUE(logged(c.line));
}

const Bytes aabb{0x00, 0x00, 0x09, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
// Colons, dashes or no separators are accepted, in either letter case. The saved address is used
// when the store has no value or one that is not text, as with 42. Text that is present but
// unusable, such as five pairs or a pair with the letter G, does not fall back and is reported as
// unparsable.
INSTANTIATE_TEST_SUITE_P(
    Addresses, R1DriverBindingTest,
    ::testing::Values(
        BindingCase{"AA:BB:CC:DD:EE:FF", std::nullopt, aabb, "R1: advStart sent"},
        BindingCase{"AA-BB-CC-DD-EE-FF", std::nullopt, aabb, "R1: advStart sent"},
        BindingCase{"aa:bb:cc:dd:ee:ff", std::nullopt, aabb, "R1: advStart sent"},
        BindingCase{"AABBCCDDEEFF", std::nullopt, aabb, "R1: advStart sent"},
        BindingCase{std::nullopt, "AA:BB:CC:DD:EE:FF", aabb, "R1: advStart sent"},
        BindingCase{42, "AA:BB:CC:DD:EE:FF", aabb, "R1: advStart sent"},
        // Glasses that never report their address leave the store's empty text there.
        BindingCase{"", "AA:BB:CC:DD:EE:FF", std::nullopt, "R1: connectToGlasses: no glasses MAC"},
        BindingCase{"AA:BB:CC:DD:EE", std::nullopt, std::nullopt, "R1: connectToGlasses: could not parse glasses MAC"},
        BindingCase{"AA:BB:CC:DD:EE:GG", std::nullopt, std::nullopt,
                    "R1: connectToGlasses: could not parse glasses MAC"},
        BindingCase{std::nullopt, std::nullopt, std::nullopt, "R1: connectToGlasses: no glasses MAC"}));

TEST_F(R1DriverTest, GlassesThatNeverReportTheirAddressLeaveTheSeededEmptyText)
{
    // A perfectly usable address, so that falling back to it would show as an "advStart sent"
    // line.
    defaults().setString("glasses_btMacAddress", "AA:BB:CC:DD:EE:FF");
    addRing();
    connect();
    EXPECT_EQ(glasses("bluetoothMacAddress"), "");
    // An empty text is no address, and the last glasses' saved one is not theirs.
    EXPECT_TRUE(logged("R1: connectToGlasses: no glasses MAC"));
    EXPECT_FALSE(logged("R1: connectToGlasses: could not parse glasses MAC"));
    EXPECT_FALSE(logged("R1: advStart sent"));
    // The rest of marking connected goes on.
    EXPECT_TRUE(ring->heartbeatRunning());
}

TEST_F(R1DriverTest, HeartbeatReadsTheBatteryEvery30SecondsWhileConnected)
{
    auto& peer = addRing();
    connect();
    // Counts battery values received, whether read or notified, by the line logged for each.
    const auto reads = [&] { return logCount("R1: didUpdateValueFor1: 2A19"); };
    const auto initial = reads(); // the read at discovery
    EXPECT_EQ(glasses("controllerBatteryLevel"), 87);
    // Changes the level without a notification, so the driver can learn of it only by reading; the
    // unchanged count after 29 seconds depends on that.
    peer.setBatteryLevel(60);
    env.loop().advance(29s);
    EXPECT_EQ(reads(), initial);
    // Brings the total to 30.1 seconds, just past the first beat.
    env.loop().advance(1s + 100ms);
    EXPECT_EQ(reads(), initial + 1);
    EXPECT_EQ(glasses("controllerBatteryLevel"), 60);
    // Only a boolean true counts as connected. With this text in its place, the two beats of the
    // next 60 seconds pass without a read.
    store().apply("glasses", "controllerConnected", "yes");
    env.loop().advance(60s);
    EXPECT_EQ(reads(), initial + 1);
    // The heartbeat kept ticking while it was skipping reads, so restoring the value is enough and
    // the next beat reads again.
    store().apply("glasses", "controllerConnected", true);
    env.loop().advance(30s);
    EXPECT_EQ(reads(), initial + 2);
}

TEST_F(R1DriverTest, BatteryLevelIsWrittenOncePerChange)
{
    std::vector<nlohmann::json> written;
    // Listens to the store itself, which shows each write that takes effect and not just the final
    // value.
    store().store().addListener([&](const std::string& category, const nlohmann::json& payload) {
        if (category == "glasses" && payload.contains("controllerBatteryLevel"))
            written.push_back(payload["controllerBatteryLevel"]);
    });
    // Of the four calls two get through: 80 is written, the repeated 80 is no change, -1 is
    // refused as out of range, and 0 is a valid level despite being the lowest.
    ring->setBatteryLevel(80);
    ring->setBatteryLevel(80);
    ring->setBatteryLevel(-1);
    ring->setBatteryLevel(0);
    EXPECT_THAT(written, ElementsAre(80, 0));
}

TEST_F(R1DriverTest, StandardBatteryLevelAboveAHundredIsNotTaken)
{
    auto& peer = addRing({.batteryLevel = 150});
    connect();
    // The raw value is logged before the range check, so the line appears although the level stays
    // at -1, the value before any reading was accepted.
    EXPECT_TRUE(logged("R1: Battery (std): 150%"));
    EXPECT_EQ(ring->ringBatteryLevel(), -1);
    EXPECT_NE(glasses("controllerBatteryLevel"), 150);
    // The second argument makes the ring notify the new value, so no heartbeat has to pass; 100 is
    // the highest level accepted.
    peer.setBatteryLevel(100, true);
    env.loop().advance(100ms);
    EXPECT_EQ(glasses("controllerBatteryLevel"), 100);
}

TEST_F(R1DriverTest, NotificationsReachTheHostAsTouchEvents)
{
    auto& peer = addRing();
    connect();
    // Fixes the wall clock so the event's timestamp can be checked against known bounds.
    Clock::setWallMillis(1'700'000'000'123);
    peer.sendGesture(0x04, 0x01);
    peer.sendPacket({0xFF, 0x05, 0x80}, R1BLE::NOTIFY_CHAR_2());
    // The gesture bytes FF 04 02 start at the third position, so the driver has to look for them
    // inside the packet; this yields a double tap through the "Embedded gesture" path.
    peer.sendPacket({0x00, 0x11, 0xFF, 0x04, 0x02});
    peer.sendGesture(0x04, 0x03);
    peer.sendBatteryPacket(100);
    peer.sendPacket({0x65, 0x00});
    peer.sendState(7);
    env.loop().advance(200ms);
    const auto touches = touchEvents();
    // Four gesture packets give three events: type 04 with parameter 03 is logged as unknown and
    // not passed on. The battery, state and 65 00 packets give none.
    ASSERT_EQ(touches.size(), 3u);
    const auto at = touches[0]["timestamp"].get<std::int64_t>();
    // The window is the 200 ms the loop was advanced by, from ...123 up to but not including
    // ...323.
    EXPECT_TRUE(at >= 1'700'000'000'123 && at < 1'700'000'000'323) << at; // when handled, after the air time
    // Compares the whole object, so an extra or missing key fails as well as a wrong value.
    EXPECT_EQ(touches[0], (nlohmann::json{{"type", "touch_event"},
                                          {"deviceModel", "Even Realities R1"},
                                          {"gestureName", "single_tap"},
                                          {"timestamp", at}}));
    EXPECT_EQ(touches[1]["gestureName"], "swipe_down");
    EXPECT_EQ(touches[2]["gestureName"], "double_tap");
    EXPECT_TRUE(logged("R1: 9D1F -> FF 04 01"));
    EXPECT_TRUE(logged("R1: Gesture: single_tap"));
    EXPECT_TRUE(logged("R1: Embedded gesture: double_tap"));
    EXPECT_TRUE(logged("R1: Unknown gesture type=0x04 param=0x03"));
    EXPECT_TRUE(logged("R1: Battery: 100%"));
    EXPECT_TRUE(logged("R1: 9D1F -> 65 00"));
    EXPECT_TRUE(logged("R1: State: unknown(7)"));
    EXPECT_TRUE(logged("R1: didUpdateValueFor: BAE80011-4F05-4503-8E65-3AF1F7329D1F data: ff 04 01"));
    EXPECT_EQ(ring->ringBatteryLevel(), 100);
}

// A ring made with a host of its own tells that host of its gestures, and the bridge hears nothing of them; the
// ring it found is kept in the host's store.
TEST_F(R1DriverTest, GesturesGoToTheRingsOwnHostOnly)
{
    auto& peer = addRing();
    auto host = std::make_shared<vorlen::testing::RecordingDriverHost>();
    // The ring now belongs to a host with its own store and its own record of sent events, both
    // separate from the fixture's.
    ring = std::make_shared<R1>(host);
    connect();
    Clock::setWallMillis(1'700'000'000'123);
    peer.sendGesture(0x04, 0x01);
    env.loop().advance(200ms);
    EXPECT_TRUE(touchEvents().empty());
    const auto touches = host->sent->all("touch_event");
    ASSERT_EQ(touches.size(), 1u);
    const auto at = touches[0]["timestamp"].get<std::int64_t>();
    EXPECT_EQ(touches[0], (nlohmann::json{{"type", "touch_event"},
                                          {"deviceModel", "Even Realities R1"},
                                          {"gestureName", "single_tap"},
                                          {"timestamp", at}}));
    // A touch event is the only thing sent, although the connection also changed battery and
    // connection state.
    EXPECT_THAT(host->sent->names(), ::testing::ElementsAre("touch_event"));
    const auto found = host->store().get("bluetooth", "searchResults");
    ASSERT_TRUE(found && found->is_array() && !found->empty());
    EXPECT_EQ(found->front()["name"], "7F3A");
}

TEST_F(R1DriverTest, PacketsOfEveryLengthFromEveryCharacteristicAreClassified)
{
    // Packets go straight into the handler, without a link, from characteristics that notify, that
    // only take writes, and one outside the ring's own set.
    for (const auto& uuid : {R1BLE::NOTIFY_CHAR_1(), R1BLE::WRITE_CHAR_2(), BleUuid::fromShort(0x1234)})
        for (std::size_t length = 0; length < 40; ++length) {
            // Lengths from 0 to 39 include the empty packet and those too short for a gesture.
            Bytes packet(length);
            // Byte 0 is FF, so each packet that is not empty looks like the start of a gesture.
            // The rest fall by 37 and wrap within a byte: FF, DA, B5 and so on, with the eighth
            // being FC.
            for (std::size_t i = 0; i < length; ++i)
                packet[i] = static_cast<std::uint8_t>(0xFF - i * 37);
            ring->handleNotification(uuid, packet);
        }
    EXPECT_LE(ring->ringBatteryLevel(), 100);
}

// The ring changes its table while connected (a service-changed indication): the driver finds it again and goes on.
TEST_F(R1DriverTest, ServiceChangeIsDiscoveredAgainWithoutASecondSetUp)
{
    // The two steps run on the same link and build on each other: the second starts from a table
    // that already has the service added by the first.
    auto& peer = addRing();
    connect();
    ASSERT_EQ(glasses("controllerConnected"), true);
    const std::string notify1 = "R1: Notify enabled on " + R1BLE::NOTIFY_CHAR_1().toString();
    const std::string notify2 = "R1: Notify enabled on " + R1BLE::NOTIFY_CHAR_2().toString();
    const std::string battery = "R1: Notify enabled on 2A19";
    struct Step {
        const char* what;
        bool inFront;
        std::size_t subscriptions; // of each notify characteristic
    };
    for (const auto& step : {Step{"a service added behind keeps what was found", false, 0},
                             Step{"one in front moves every handle", true, 1}}) {
        SCOPED_TRACE(step.what);
        // Cleared for each step, so the counts of subscriptions and touch events belong to this
        // change alone.
        logs.clear();
        events.clear();
        // A copy of the ring's current table, edited and then handed back as a whole; the handing
        // back is what triggers the indication.
        auto table = peer.peripheral().services();
        sim::SimService added{step.inFront ? BleUuid::fromShort(0x180A) : BleUuid::fromShort(0x1811), {}};
        table.insert(step.inFront ? table.begin() : table.end(), added);
        peer.peripheral().changeServices(table);
        env.loop().advance(1s);
        // Discovery runs again in both steps, whether or not the characteristics moved.
        EXPECT_TRUE(logged("R1: char discovered: " + R1BLE::NOTIFY_CHAR_1().toString()));
        // Appending a service leaves the earlier handles alone, so the subscriptions stay valid
        // and none is renewed. Inserting one in front shifts them all, and each characteristic
        // must be subscribed exactly once more.
        EXPECT_EQ(logCount(notify1), step.subscriptions);
        EXPECT_EQ(logCount(notify2), step.subscriptions);
        EXPECT_EQ(logCount(battery), step.subscriptions);
        EXPECT_TRUE(peer.peripheral().isSubscribed(R1BLE::NOTIFY_CHAR_1()));
        // The renewed confirmations could look like those of a fresh connection; they must not
        // start the init sequence a second time.
        EXPECT_FALSE(logged("R1: Running init sequence"));
        EXPECT_EQ(glasses("controllerConnected"), true);
        EXPECT_TRUE(ring->heartbeatRunning());

        // Shows that notifications still arrive after the change. Exactly one event also means
        // that no handler was left registered twice.
        peer.sendGesture(0x04, 0x01);
        env.loop().advance(200ms);
        const auto touches = touchEvents();
        ASSERT_EQ(touches.size(), 1u);
        EXPECT_EQ(touches[0]["gestureName"], "single_tap");
    }
}

TEST_F(R1DriverTest, DisconnectEndsTheLinkAndResetsOnce)
{
    auto& peer = addRing();
    connect();
    ASSERT_TRUE(ring->heartbeatRunning());
    ring->disconnect();
    // Checked before the loop runs: the state is reset inside disconnect() and does not wait for
    // the link to end.
    EXPECT_FALSE(ring->heartbeatRunning());
    EXPECT_EQ(glasses("controllerConnected"), false);
    // The address is erased while the UUID stays. Both are needed to reconnect by stored identity,
    // so the next search scans.
    EXPECT_FALSE(defaults().contains("r1_ringMacAddress"));
    EXPECT_TRUE(defaults().contains("r1_ringUUID"));
    // The link itself ends later, and only then does the disconnect report arrive and get logged
    // as clean.
    env.loop().advance(500ms);
    EXPECT_TRUE(logged("R1: Disconnected: clean"));
    EXPECT_FALSE(peer.isConnected());
    EXPECT_EQ(ring->getConnectedBluetoothName(), std::nullopt);
}

TEST_F(R1DriverTest, DroppedLinkResetsWithoutReconnecting)
{
    auto& peer = addRing();
    connect();
    peer.dropLink();
    env.loop().advance(1s);
    EXPECT_TRUE(loggedStarting("R1: Disconnected: "));
    // A drop carries an error, which is how its log line differs from that of a disconnect asked
    // for by this side.
    EXPECT_FALSE(logged("R1: Disconnected: clean"));
    EXPECT_EQ(glasses("controllerConnected"), false);
    EXPECT_FALSE(ring->heartbeatRunning());
    const auto scans = logCount("R1: startScan()");
    // Two minutes cover several reconnection intervals, so a loop started by the drop would show
    // up as further scans.
    env.loop().advance(120s);
    EXPECT_EQ(logCount("R1: startScan()"), scans);
}

TEST_F(R1DriverTest, FailedConnectionIsLoggedAndReset)
{
    auto& peer = addRing();
    peer.peripheral().setConnectFailure(BleError::platform(BleErrorCode::connectionFailed));
    ring->connectById("7F3A");
    env.loop().advance(2s);
    EXPECT_TRUE(loggedStarting("R1: Failed to connect: "));
    EXPECT_EQ(ring->getConnectedBluetoothName(), std::nullopt);
}

// A refused discovery step, and how a test sets or lifts it on the ring.
struct DiscoveryFault {
    // The beginning of the log line only, since the error text that follows is not part of the
    // check.
    const char* logPrefix;
    // Passing an error refuses the step from then on, passing nullopt lifts the refusal. A plain
    // function pointer is enough because the lambdas capture nothing.
    void (*refuse)(sim::SimPeripheralPeer& ring, std::optional<AttErrorCode> error);
};

class R1DiscoveryFaultTest : public R1DriverTest, public ::testing::WithParamInterface<DiscoveryFault> {};

// A ring whose services or characteristics cannot be discovered is never set up: the link ends and the driver is
// reset as after a failed connect, and the next connect, with the fault gone, succeeds.
TEST_P(R1DiscoveryFaultTest, AFailedDiscoveryEndsTheLinkAttempt)
{
    auto& peer = addRing();
    GetParam().refuse(peer.peripheral(), AttErrorCode::unlikelyError);
    ring->connectById("7F3A");
    env.loop().advance(3s);
    EXPECT_TRUE(loggedStarting(GetParam().logPrefix));
    // The driver ends the link itself after the failure; the ring would otherwise stay connected
    // without being set up.
    EXPECT_TRUE(loggedStarting("R1: Disconnected: "));
    EXPECT_FALSE(peer.isConnected());
    EXPECT_FALSE(logged("R1: Running init sequence"));
    EXPECT_TRUE(peer.writesWithoutResponseTo(R1BLE::WRITE_CHAR_1()).empty());
    EXPECT_EQ(glasses("controllerConnected"), false);
    EXPECT_FALSE(ring->heartbeatRunning());
    EXPECT_EQ(ring->getConnectedBluetoothName(), std::nullopt);

    // The same ring and the same driver are used again, so success here shows that the failed
    // attempt left no state in the way.
    GetParam().refuse(peer.peripheral(), std::nullopt);
    connect();
    EXPECT_TRUE(logged("R1: Ring connected"));
    EXPECT_EQ(glasses("controllerConnected"), true);
    // A report without its service (or peripheral) is no ring of this link and changes nothing.
    ring->didDiscoverCharacteristics(nullptr, nullptr, std::nullopt);
    ring->didDiscoverCharacteristics(nullptr, nullptr, BleError::platform(BleErrorCode::invalidHandle));
    // Gives a wrongly started disconnect time to take effect before the link is checked.
    env.loop().advance(1s);
    EXPECT_TRUE(peer.isConnected());
    EXPECT_EQ(glasses("controllerConnected"), true);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, R1DiscoveryFaultTest,
    ::testing::Values(DiscoveryFault{"R1: Service discovery failed: ",
                                     [](sim::SimPeripheralPeer& ring, std::optional<AttErrorCode> error) {
                                         ring.refuseServiceDiscovery(error);
                                     }},
                      DiscoveryFault{"R1: Characteristic discovery failed: ",
                                     [](sim::SimPeripheralPeer& ring, std::optional<AttErrorCode> error) {
                                         // Only the ring's own service refuses, which is enough to
                                         // end the attempt although its services were discovered.
                                         ring.refuseCharacteristicDiscovery(R1BLE::SERVICE_UUID(), error);
                                     }}));

TEST_F(R1DriverTest, StoredIdentityReconnectsOnlyTheSameRing)
{
    auto& first = addRing();
    addRing({.platformName = "EVEN R1_0001", .manufacturerData = Bytes{0, 0, 1, 1, 1, 1, 1, 1}});
    connect();
    // As when the app ended while the ring was connected: the identity stays.
    const auto uuid = defaults().string("r1_ringUUID");
    // Kept aside because the teardown below may erase the stored identity; it is written back once
    // the link has ended.
    const auto mac = defaults().string("r1_ringMacAddress");
    ring.reset();
    env.loop().advance(1s);
    // Ended from the ring's side, so that it is free to advertise and be connected again by the
    // new driver.
    first.peripheral().disconnect();
    env.loop().advance(1s);
    defaults().setString("r1_ringUUID", *uuid);
    defaults().setString("r1_ringMacAddress", *mac);

    ring = std::make_shared<R1>();
    logs.clear();
    // The stored identity belongs to 7F3A while the search asks for 0001, so it must be passed
    // over and the other ring found by scanning.
    ring->connectById("0001");
    env.loop().advance(2s);
    EXPECT_FALSE(loggedStarting("R1: Reconnecting by UUID"));
    EXPECT_EQ(ring->getConnectedBluetoothName(), "EVEN R1_0001");
    ring->disconnect();
    env.loop().advance(1s);

    // Connecting to the other ring replaced the stored identity, so the first ring's is restored
    // before searching for it.
    defaults().setString("r1_ringUUID", *uuid);
    defaults().setString("r1_ringMacAddress", *mac);
    logs.clear();
    ring->connectById("7F3A");
    env.loop().advance(2s);
    EXPECT_TRUE(logged("R1: Reconnecting by UUID to EVEN R1_7F3A"));
    EXPECT_EQ(ring->getConnectedBluetoothName(), "EVEN R1_7F3A");
}

TEST_F(R1DriverTest, StoredIdentityNeedsBothUuidAndMac)
{
    auto& peer = addRing();
    // The UUID alone is not used, and the ring is found by an ordinary scan instead: the log says
    // "Connecting to" and not "Reconnecting by UUID".
    defaults().setString("r1_ringUUID", peer.identifier().canonical());
    ring->connectById("7F3A");
    env.loop().advance(2s);
    EXPECT_FALSE(loggedStarting("R1: Reconnecting by UUID"));
    EXPECT_TRUE(logged("R1: Connecting to EVEN R1_7F3A"));
}

TEST_F(R1DriverTest, SecondMatchingRingWhileConnectingIsOnlyReported)
{
    addRing({.platformName = "BCL60 one"});
    addRing({.platformName = "BCL60 two", .manufacturerData = Bytes{0, 0, 1, 1, 1, 1, 1, 1}});
    addRing({.platformName = "EVEN R1_0002", .manufacturerData = Bytes{0, 0, 2, 2, 2, 2, 2, 2}});
    ring->connectById("0002");
    env.loop().advance(3s);
    // All three rings are acceptable, two for having no identifier and one for matching the
    // search. Which is heard first does not matter, so the counts are added up and exactly one
    // attempt may have been made.
    EXPECT_EQ(logCount("R1: Connecting to BCL60 one") + logCount("R1: Connecting to BCL60 two") +
                  logCount("R1: Connecting to EVEN R1_0002"),
              1u);
    EXPECT_EQ(env.world().connectRequests().size(), 1u);
}

TEST_F(R1DriverTest, ForgetErasesTheIdentityButKeepsTheMap)
{
    addRing();
    connect();
    ring->forget();
    EXPECT_FALSE(defaults().contains("r1_ringUUID"));
    EXPECT_FALSE(defaults().contains("r1_ringMacAddress"));
    // The name-to-address map outlives the identity: it describes rings that were seen, not the
    // ring that was chosen.
    EXPECT_TRUE(ring->identity().macFor("EVEN R1_7F3A"));
    EXPECT_EQ(ring->searchId(), "NOT_SET");
}

TEST_F(R1DriverTest, AfterAResetTheNextSearchScans)
{
    addRing();
    connect();
    ring->disconnect();
    env.loop().advance(1s);
    logs.clear();
    ring->connectById("7F3A");
    // Bluetooth is already known to be on, so the choice between stored identity and scan is made
    // within connectById() and can be checked before the loop runs.
    EXPECT_FALSE(loggedStarting("R1: Reconnecting by UUID"));
    EXPECT_FALSE(env.world().scanRequests().empty());
    env.loop().advanceUntil([&] { return logged("R1: Ring connected"); }, 5s);
    EXPECT_TRUE(logged("R1: Connecting to EVEN R1_7F3A"));
}

// A listing scan asked for while the ring being connected by name has not answered yet keeps looking for it: the ring
// connects when it answers, and the listing goes on for the others. A ring let go is not taken up by a later listing.
TEST_F(R1DriverTest, AListingScanBeforeTheSoughtRingAnswersStillConnectsIt)
{
    auto& sought = addRing();
    auto& other = addRing({.platformName = "EVEN R1_0001", .manufacturerData = Bytes{0, 0, 1, 1, 1, 1, 1, 1}});
    ring->connectById("7F3A");
    ring->findCompatibleDevices(); // Bluetooth still reports its state: nothing has answered yet
    // The outcome may not depend on which ring answers first: the sought one connects, and the
    // other is listed but left alone.
    env.loop().advanceUntil([&] { return logged("R1: Ring connected"); }, 10s);
    EXPECT_EQ(ring->getConnectedBluetoothName(), "EVEN R1_7F3A");
    EXPECT_TRUE(sought.isConnected());
    EXPECT_FALSE(other.isConnected());
    const auto results = store().get("bluetooth", "searchResults");
    ASSERT_TRUE(results && results->is_array()) << (results ? results->dump() : "none");
    // The other ring's entry shows that the listing went on beside the connection.
    EXPECT_TRUE(std::any_of(results->begin(), results->end(), [](const auto& r) { return r["name"] == "0001"; }))
        << results->dump();

    // Disconnecting also ends the search for 7F3A. If it were kept, the listing scan below would
    // connect the ring again as soon as it answered.
    ring->disconnect();
    env.loop().advance(1s);
    ring->findCompatibleDevices();
    env.loop().advance(2s);
    EXPECT_EQ(ring->getConnectedBluetoothName(), std::nullopt);
    EXPECT_FALSE(sought.isConnected());
}

TEST_F(R1DriverTest, TheRingsLevelIsItsOwnKeyNotTheGlasses)
{
    store().apply("glasses", "batteryLevel", 55);
    ring->setBatteryLevel(80);
    EXPECT_EQ(ring->ringBatteryLevel(), 80);
    EXPECT_EQ(glasses("controllerBatteryLevel"), 80);
    EXPECT_EQ(glasses("batteryLevel"), 55);
}

TEST_F(R1DriverTest, CommandSurface)
{
    EXPECT_EQ(ring->type(), "Even Realities R1");
    EXPECT_FALSE(ring->hasMic());
    EXPECT_TRUE(ring->sortMicRanking({}).empty());
    // The order comes back as given, not sorted.
    EXPECT_THAT(ring->sortMicRanking({"b", "a", "c"}), ElementsAre("b", "a", "c"));
    // Stays empty until the coroutine has finished, so the check below tells a result of false
    // from no result at all.
    std::optional<bool> shown;
    asio::co_spawn(env.loop().io(), ring->displayBitmap("not base64!", 0, 0, 10, 10),
                   [&](std::exception_ptr, bool r) { shown = r; });
    // Runs what is ready without advancing time; the call must therefore complete without waiting
    // for anything.
    env.loop().poll();
    EXPECT_EQ(shown, false);

    // ping before a connection does nothing.
    ring->ping();
    // Shutting down amounts to a disconnect, and is allowed while no ring is connected.
    ring->sendShutdown();
    EXPECT_TRUE(logged("R1: disconnect()"));

    auto& peer = addRing();
    connect();
    const auto reads = logCount("R1: didUpdateValueFor1: 2A19");
    peer.setBatteryLevel(42);
    ring->ping();
    ring->getBatteryStatus();
    env.loop().advance(100ms);
    // One read from ping() and one from getBatteryStatus(); no heartbeat falls into these 100 ms.
    EXPECT_EQ(logCount("R1: didUpdateValueFor1: 2A19"), reads + 2);
    EXPECT_EQ(glasses("controllerBatteryLevel"), 42);
    const auto writes = peer.writes().size();
    ring->sendShutdown();
    env.loop().advance(500ms);
    // Nothing is written to the ring on shutdown; only the link is ended.
    EXPECT_EQ(peer.writes().size(), writes);
    EXPECT_FALSE(peer.isConnected());
    EXPECT_EQ(glasses("controllerConnected"), false);
}

TEST_F(R1DriverTest, ReconnectionLoopWithAnInjectedAttempt)
{
    int attempts = 0;
    // Succeeds when the count reaches 2: the first attempt returns false and the loop goes on, the
    // second returns true and ends it. Attempts are about 30 seconds apart, so 65 seconds hold
    // both and would show no third before that.
    ring->setReconnectionAttemptForTesting([&]() -> awaitable<bool> { co_return ++attempts == 2; });
    ring->startReconnectionTimer();
    env.loop().advance(65s);
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(ring->reconnectionManager().running());

    // Puts the count far below 2 so that no attempt succeeds, which leaves disconnect() as the
    // only thing that can stop the loop.
    attempts = -100;
    ring->startReconnectionTimer();
    env.loop().advance(31s);
    EXPECT_EQ(attempts, -99);
    // Disconnecting stops the loop from a task of its own.
    ring->disconnect();
    env.loop().advance(120s);
    EXPECT_EQ(attempts, -99);
    // Checks that the task is gone too, and not merely marked as no longer running.
    EXPECT_FALSE(ring->reconnectionManager().hasTask());
}

TEST_F(R1DriverTest, DriverOwnAttemptScansUntilTheRingIsConnected)
{
    auto& peer = addRing();
    // With the ring silent, the search records what to look for but finds nothing.
    peer.stopAdvertising();
    ring->connectById("7F3A");
    env.loop().advance(1s);
    // Ends that search's scan before the ring advertises again, so that only the reconnection
    // attempt can find it.
    ring->stopScan();
    peer.advertise();
    ring->startReconnectionTimer();
    env.loop().advance(31s);
    EXPECT_TRUE(logged("R1: Attempting reconnection..."));
    env.loop().advanceUntil([&] { return logged("R1: Ring connected"); }, 5s);
    // Time for the stopped loop to finish before its task is looked for.
    env.loop().advance(100ms);
    // Marking the ring connected stopped the loop.
    EXPECT_FALSE(ring->reconnectionManager().hasTask());
}

} // namespace
} // namespace vorlen::r1::testing
