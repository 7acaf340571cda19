/*
 * Runs the whole driver, obtained from the device manager, against simulated glasses on a
 * simulated Bluetooth world and clock. A test sets how the peer answers, makes a request through
 * the driver, the manager or the device store, and advances the loop. It then compares what the
 * peer received with the state in the store and with the recorded events and log lines. Most tests
 * start by connecting, which counts as done when the store's fullyBooted flag turns true.
 */
#include "vorlen/nimo/Nimo.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/OpusFixtures.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/nimo/NimoPeer.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <limits>

namespace vorlen::nimo {
namespace {

using namespace std::chrono_literals;
using peers::NimoPeer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The driver as the device manager holds it, against one simulated pair of glasses.
class NimoTest : public ::testing::Test {
protected:
    NimoTest()
    {
        installDriver();
        peer->advertiseName();
        DeviceManager::shared()->initSGC("NIMO");
        // The test and the manager share one driver object. The cast gives null if the manager
        // holds no driver of this type, which the first test checks.
        driver = std::dynamic_pointer_cast<Nimo>(DeviceManager::shared()->sgc());
    }
    ~NimoTest() override
    {
        env.retireDeviceManager();
        // The zone is static and outlives the fixture, so a zone set by one test would otherwise
        // carry over into the next.
        Nimo::setTimeZoneId("");
    }

    std::optional<nlohmann::json> glasses(const char* key) { return DeviceStore::shared().get("glasses", key); }
    bool booted()
    {
        const auto value = glasses("fullyBooted");
        // A missing value or one of another type counts as not booted; get<bool> would throw on a
        // value that is not a boolean.
        return value && value->is_boolean() && value->get<bool>();
    }
    std::size_t count(const std::string& name) const { return bridge.count(name); }
    bool connect()
    {
        driver->connectById("NIMO_A1B2");
        // The 20 s are simulated. The wait ends as soon as the flag is set, and the result is
        // false if that never happens.
        return env.loop().advanceUntil([&] { return booted(); }, 20s);
    }
    // The host's microphone on over linked glasses, which then restart: the link is down.
    void restartWithTheMicrophoneOn()
    {
        DeviceStore::shared().apply("bluetooth", "micRanking", nlohmann::json::array({"glasses"}));
        // A failed ASSERT leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop their own test too.
        ASSERT_TRUE(connect());
        env.loop().advance(4s);
        DeviceStore::shared().apply("bluetooth", "should_send_pcm", true);
        env.loop().advance(1s);
        ASSERT_TRUE(peer->micStarted());

        peer->restart();
        // One second is well short of the thirty-second retry, so callers can still act while the
        // link is down.
        env.loop().advance(1s);
        ASSERT_FALSE(booted());
    }
    std::vector<std::pair<int, int>> commandKeys() const
    {
        std::vector<std::pair<int, int>> keys;
        for (const auto& c : peer->commands())
            keys.emplace_back(c.cmd, c.key);
        return keys;
    }

    // Declared first, so that it is built before the peer, which needs its world, and destroyed
    // after it.
    testing::KitTestEnvironment env;
    std::unique_ptr<NimoPeer> peer = std::make_unique<NimoPeer>(env.world(), "NIMO_A1B2");
    std::shared_ptr<Nimo> driver;
    // Members are built before the constructor's body runs, so the recorder already listens while
    // the manager sets up the driver.
    testing::BridgeRecorder bridge{testing::BridgeRecorder::Logs::alsoAsEvents};
    std::vector<testing::BridgeRecorder::Event>& events = bridge.events();
    std::vector<std::string>& logs = bridge.logs();
};

TEST_F(NimoTest, FreshDriverWaitsForARequest)
{
    ASSERT_TRUE(driver);
    EXPECT_FALSE(driver->hasCentralManager());
    EXPECT_EQ(driver->deviceSearchId(), "NOT_SET");
    EXPECT_EQ(driver->lastBatteryLevel(), -1);
}

TEST_F(NimoTest, ConnectingByNameRunsTheHandshakeAndReportsTheGlasses)
{
    // The two sides report 80 and 40, and only the first one is charging. The store ends up with
    // the lower level, 40, and with charging true because one side is enough.
    peer->setBattery(80, 40, true, false);
    // The trailing space and zero bytes are padding that must not reach the stored version, which
    // reads V1.2.
    peer->setDetailVersion({'V', '1', '.', '2', ' ', 0, 0});
    // Holding back the clock's acknowledgement for a second keeps the handshake open, so the state
    // in between can be checked: the link is up, but the store must not say connected yet.
    peer->answer(3, 1, {.status = 0, .delay = 1s});
    driver->connectById("NIMO_A1B2");
    ASSERT_TRUE(env.loop().advanceUntil([&] { return !peer->commandsFor(3, 1).empty(); }, 20s));
    EXPECT_NE(glasses("connected"), nlohmann::json(true));
    EXPECT_EQ(glasses("connectionState"), "CONNECTING");
    ASSERT_TRUE(env.loop().advanceUntil([&] { return booted(); }, 5s));
    env.loop().advance(4s);

    EXPECT_EQ(glasses("connected"), true);
    EXPECT_EQ(glasses("connectionState"), "CONNECTED");
    // The device manager pushes its display settings once the glasses are connected; the handshake's come first.
    auto keys = commandKeys();
    ASSERT_GE(keys.size(), 7u);
    keys.resize(7);
    // The order matters. The TWS state (2, 22) comes first and the clock (3, 1) follows once that
    // is known. Other tests here withhold each of these two answers and see the link dropped.
    EXPECT_THAT(keys, ElementsAre(std::pair{2, 22}, std::pair{3, 1}, std::pair{3, 20}, std::pair{3, 36},
                                  std::pair{2, 6}, std::pair{2, 10}, std::pair{2, 11}));
    EXPECT_FALSE(peer->commandsFor(3, 20)[0].needsAck);
    EXPECT_EQ(peer->badFrames(), 0);
    EXPECT_EQ(glasses("batteryLevel"), 40);
    EXPECT_EQ(glasses("charging"), true);
    EXPECT_EQ(glasses("firmwareVersion"), "V1.2");
    EXPECT_EQ(count("version_info"), 2u);
    EXPECT_EQ(driver->handshakeState(), NimoHandshake::State::ready);
    EXPECT_EQ(driver->firmwareState(), Nimo::FirmwareState::current);
    EXPECT_EQ(driver->lastDeviceName(), "NIMO_A1B2");
    EXPECT_EQ(driver->lastDeviceUUID(), peer->identifier().canonical());
    EXPECT_THAT(logs, Contains("NIMO: English menu setting acknowledged=true status=0"));
    EXPECT_EQ(count("pair_failure"), 0u);
}

// The phone's clock or zone changes while connected: the host's setSystemTime reaches the glasses in the frame of the
// handshake. 1 700 000 000 000 ms is 2023-11-14 22:13:20 UTC, a Tuesday; in India (UTC+5:30, 22 quarter hours) it is
// Wednesday 2023-11-15 03:43:20.
TEST_F(NimoTest, TheHostsClockChangeReachesTheGlassesInTheHandshakesFrame)
{
    // A fixed zone keeps the result independent of the machine. It is set before connecting
    // because the handshake already sends the clock.
    Nimo::setTimeZoneId("UTC");
    ASSERT_TRUE(connect());
    env.loop().advance(4s);
    ASSERT_EQ(peer->commandsFor(3, 1).size(), 1u) << "the handshake sets the clock once, and nothing else does";
    ASSERT_TRUE(peer->clock());
    EXPECT_EQ(peer->clock()->quarterHours, 0);

    Nimo::setTimeZoneId("Asia/Kolkata");
    DeviceManager::shared()->setSystemTime(1'700'000'000'000);
    env.loop().advance(1s);
    const auto frames = peer->commandsFor(3, 1);
    ASSERT_EQ(frames.size(), 2u);
    // The year goes low byte first, 0x07E7 = 2023, followed by month, day, hour, minute and
    // second. Then come the weekday, 3 for Wednesday, and the zone in quarter hours, 22 for 5.5
    // hours.
    EXPECT_EQ(frames[1].payload, (Bytes{0xE7, 0x07, 11, 15, 3, 43, 20, 3, 22}));
    EXPECT_TRUE(frames[1].needsAck);
    EXPECT_EQ(peer->clock(), (NimoPeer::DeviceTime{2023, 11, 15, 3, 43, 20, 3, 22}));
    EXPECT_THAT(logs, Not(Contains("SGC: sendSetSystemTime not supported")));

    // West of Greenwich the zone byte is negative: UTC-3:30 in Newfoundland's standard time is -14 (0xF2).
    Nimo::setTimeZoneId("America/St_Johns");
    DeviceManager::shared()->setSystemTime(1'700'000'000'000);
    env.loop().advance(1s);
    // 22:13:20 less 3:30 is 18:43:20, still Tuesday the 14th, so the weekday byte is 2. As an
    // unsigned byte -14 is 256 - 14 = 242, or 0xF2.
    EXPECT_EQ(peer->commandsFor(3, 1).back().payload, (Bytes{0xE7, 0x07, 11, 14, 18, 43, 20, 2, 0xF2}));

    // A time no calendar date of the frame can hold is not sent as another one.
    DeviceManager::shared()->setSystemTime(-5);
    DeviceManager::shared()->setSystemTime(std::numeric_limits<std::int64_t>::max());
    env.loop().advance(1s);
    // The three are the handshake's frame and one for each of the two zones; the two impossible
    // times add none.
    EXPECT_EQ(peer->commandsFor(3, 1).size(), 3u);
    EXPECT_EQ(peer->badFrames(), 0);
}

TEST_F(NimoTest, AScanReportsGlassesPassingTheFilterWithoutConnecting)
{
    // This name has the same beginning as the other, so a filter that looked at the prefix alone
    // would report it as well.
    NimoPeer other(env.world(), "NIMO_xx_BLE");
    other.advertiseName();
    driver->findCompatibleDevices();
    env.loop().advance(2s);
    EXPECT_EQ(glasses("connectionState"), "SCANNING");
    EXPECT_THAT(logs, Contains("NIMO: found Companion device: NIMO_A1B2"));
    EXPECT_THAT(logs, Not(Contains("NIMO: found Companion device: NIMO_xx_BLE")));
    EXPECT_FALSE(peer->isConnected());
}

TEST_F(NimoTest, NoTwsStateDropsTheLinkAfterTenSeconds)
{
    // With no status the peer takes the command but never answers it, so the handshake cannot get
    // past its first step.
    peer->answer(2, 22, {.status = std::nullopt});
    driver->connectById("NIMO_A1B2");
    ASSERT_TRUE(env.loop().advanceUntil([&] { return !peer->commandsFor(2, 22).empty(); }, 5s));
    env.loop().advance(10s + 500ms);
    EXPECT_THAT(logs, Contains("NIMO: TWS state timeout — handshake failed, will reconnect"));
    EXPECT_FALSE(peer->isConnected());
    // The next reconnection attempt is not due yet, so the state stays at disconnected.
    EXPECT_EQ(glasses("connectionState"), "DISCONNECTED");
    EXPECT_TRUE(peer->commandsFor(3, 1).empty());
}

TEST_F(NimoTest, SetTimeNeverAcknowledgedDropsTheLinkAndReportsOnePairFailure)
{
    peer->answer(3, 1, {.status = std::nullopt});
    driver->connectById("NIMO_A1B2");
    ASSERT_TRUE(env.loop().advanceUntil([&] { return !peer->commandsFor(3, 1).empty(); }, 5s));
    // Two limits run side by side. The pairing time-out, counted from the request, reports the
    // failure but leaves the link up. The link goes only after the clock has been sent three times
    // without an acknowledgement, and that must not report a second failure.
    env.loop().advance(15s);
    EXPECT_EQ(count("pair_failure"), 1u);
    EXPECT_THAT(logs, Contains("NIMO: pairing timeout — handshake never completed"));
    EXPECT_TRUE(peer->isConnected());
    env.loop().advance(2s);
    EXPECT_EQ(peer->commandsFor(3, 1).size(), 3u);
    EXPECT_FALSE(peer->isConnected());
    EXPECT_FALSE(booted());
    EXPECT_EQ(count("pair_failure"), 1u);
}

// Glasses asked for that are not around: no pairing was tried, so none failed; the search goes on and finds them once
// they come.
TEST_F(NimoTest, GlassesNotFoundInTheTimeOutAreNoPairingFailureAndAreStillLookedFor)
{
    peer->stopAdvertising();
    NimoPeer other(env.world(), "NIMO_C3D4");
    // Other glasses are in range under another name. A search for one name must not settle for
    // them, even after the time-out.
    other.advertiseName();
    driver->connectById("NIMO_A1B2");
    env.loop().advance(16s);
    EXPECT_EQ(count("pair_failure"), 0u);
    EXPECT_THAT(logs, Not(Contains("NIMO: pairing timeout — handshake never completed")));
    EXPECT_THAT(logs, Contains("NIMO: pairing timeout — no glasses named NIMO_A1B2 found yet, still looking"));
    EXPECT_FALSE(other.isConnected());
    // The time-out is only logged here. The search stays open, which is why the glasses that
    // appear later are connected without a new request.
    EXPECT_EQ(glasses("connectionState"), "CONNECTING");

    peer->advertiseName();
    EXPECT_TRUE(env.loop().advanceUntil([&] { return booted(); }, 20s));
    EXPECT_EQ(count("pair_failure"), 0u);
}

TEST_F(NimoTest, BatteryReportsAreAnnouncedOnChangeOnly)
{
    peer->setBattery(50, 60, false, false);
    ASSERT_TRUE(connect());
    env.loop().advance(1s);
    const auto before = count("battery_status");
    // The sides swap levels, but the lower one is still 50 and nothing is charging, so there is
    // nothing new to announce. The next report differs in one charging flag, and that is enough
    // for an event.
    peer->sendBatteryReport(60, 50, false, false);
    env.loop().advance(100ms);
    EXPECT_EQ(count("battery_status"), before);
    peer->sendBatteryReport(60, 50, false, true);
    env.loop().advance(100ms);
    EXPECT_EQ(count("battery_status"), before + 1);
    EXPECT_EQ(glasses("charging"), true);
}

// A microphone the host left on is on again once the glasses that restarted are back, sent once.
TEST_F(NimoTest, AMicrophoneLeftOnIsSwitchedOnAgainOnceTheLinkIsBack)
{
    ASSERT_NO_FATAL_FAILURE(restartWithTheMicrophoneOn());
    // Clearing the record while the link is down leaves only what is written after the return, so
    // the count of 1 rules out a second start command.
    peer->clearWrites();
    // 40 s cover the thirty-second wait before the first attempt and the handshake after it.
    ASSERT_TRUE(env.loop().advanceUntil([&] { return booted(); }, 40s));
    env.loop().advance(4s);
    EXPECT_TRUE(peer->micStarted());
    EXPECT_EQ(peer->writesTo(NimoPeer::micUuid()).size(), 1u);
}

// The host switches the microphone off while the glasses are away: glasses that come back keep it off, told so once
// (the stop command, 0x52 0x00) and never told to start.
TEST_F(NimoTest, AMicrophoneSwitchedOffWhileTheLinkIsDownStaysOff)
{
    ASSERT_NO_FATAL_FAILURE(restartWithTheMicrophoneOn());
    DeviceStore::shared().apply("bluetooth", "should_send_pcm", false);
    env.loop().advance(100ms);
    peer->clearWrites();
    ASSERT_TRUE(env.loop().advanceUntil([&] { return booted(); }, 40s));
    // The long wait gives a late start command time to show itself.
    env.loop().advance(15s);
    EXPECT_FALSE(peer->micStarted());
    EXPECT_THAT(peer->writesTo(NimoPeer::micUuid()), ElementsAre(Bytes{0x52, 0x00, 0x00, 0x00}));
    EXPECT_EQ(glasses("micEnabled"), false);
}

// The host switches the microphone 1 ms before the link drops, too late for the glasses to hear it: once back they
// are told again, off as well as on, and hold what the kit reports.
TEST_F(NimoTest, AMicrophoneSwitchedJustBeforeTheLinkDropsIsSentAgainOnceBack)
{
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "switched on" : "switched off");
        DeviceStore::shared().apply("bluetooth", "micRanking", nlohmann::json::array({"glasses"}));
        DeviceStore::shared().apply("bluetooth", "should_send_pcm", !on);
        // The second round goes on with the link that the first one brought back, so it connects
        // only if needed.
        ASSERT_TRUE(booted() || connect());
        env.loop().advance(4s);
        ASSERT_EQ(peer->micStarted(), !on);

        DeviceStore::shared().apply("bluetooth", "should_send_pcm", on);
        // One millisecond lets the driver act on the change but is too short for the write to
        // arrive. The check below that the peer still has the old state confirms this.
        env.loop().advance(1ms);
        peer->dropLink();
        env.loop().advance(1s);
        ASSERT_FALSE(booted());
        ASSERT_EQ(peer->micStarted(), !on) << "the switch never reached the glasses";
        ASSERT_TRUE(env.loop().advanceUntil([&] { return booted(); }, 40s));
        env.loop().advance(4s);
        EXPECT_EQ(peer->micStarted(), on);
        EXPECT_EQ(glasses("micEnabled"), on);
    }
}

// The host toggles the microphone several times while the glasses are away: once back they hold the last choice.
TEST_F(NimoTest, AMicrophoneToggledWhileTheLinkIsDownEndsAtTheLastChoice)
{
    // Each case pairs the state before the drop with the switches made during it. The first two
    // end where they began and the last two end at the opposite, so both a needless and a needed
    // change are covered.
    const std::vector<std::pair<bool, std::vector<bool>>> cases = {
        {true, {false, true}},
        {false, {true, false}},
        {false, {true, false, true}},
        {true, {false, true, false}},
    };
    for (const auto& [before, toggles] : cases) {
        SCOPED_TRACE(::testing::PrintToString(toggles));
        DeviceStore::shared().apply("bluetooth", "micRanking", nlohmann::json::array({"glasses"}));
        DeviceStore::shared().apply("bluetooth", "should_send_pcm", before);
        ASSERT_TRUE(booted() || connect());
        env.loop().advance(4s);
        ASSERT_EQ(peer->micStarted(), before);

        peer->dropLink();
        env.loop().advance(1s);
        ASSERT_FALSE(booted());
        for (const bool on : toggles) {
            DeviceStore::shared().apply("bluetooth", "should_send_pcm", on);
            // The pause lets the driver handle each switch by itself. All of them together take at
            // most 15 ms, far less than the wait for the next attempt.
            env.loop().advance(5ms);
        }
        ASSERT_TRUE(env.loop().advanceUntil([&] { return booted(); }, 40s));
        env.loop().advance(4s);
        EXPECT_EQ(peer->micStarted(), toggles.back());
        EXPECT_EQ(glasses("micEnabled"), toggles.back());
    }
}

TEST_F(NimoTest, InputCodesBecomeTouchEvents)
{
    ASSERT_TRUE(connect());
    // Six codes yield two events, both single taps. The others must be passed over in silence,
    // without an event under some other name.
    for (const int code : {3, 19, 6, 7, 22, 23})
        peer->sendInput(code);
    env.loop().advance(200ms);
    std::vector<std::string> gestures;
    for (const auto& [name, body] : events)
        if (name == "touch_event") {
            gestures.push_back(body.value("gestureName", ""));
            EXPECT_EQ(body.value("deviceModel", ""), "NIMO");
        }
    EXPECT_THAT(gestures, ElementsAre("single_tap", "single_tap"));
}

// A frame damaged on the link (its checksum, a body byte under it, or its declared length) reaches no handler.
TEST_F(NimoTest, ADamagedFrameIsRefusedBeforeDispatch)
{
    ASSERT_TRUE(connect());
    // Each function alters the raw notification in one place: byte 4 lies in the checksum, the
    // last byte in the body, and byte 2 in the declared length.
    const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> damages = {
        {"checksum", [](Bytes& n) { n[4] ^= 0x01; }},
        {"body byte", [](Bytes& n) { n.back() ^= 0x10; }},
        {"declared length", [](Bytes& n) { n[2] = static_cast<std::uint8_t>(n[2] - 1); }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(peer->sendDamagedMessage(6, 1, 0, {3}, damage));
        env.loop().advance(100ms);
        EXPECT_EQ(count("touch_event"), 0u);
    }
    // An undamaged input now counts once. So touches do get through on this link, and refusing the
    // three frames has not upset it.
    peer->sendInput(3);
    env.loop().advance(100ms);
    EXPECT_EQ(count("touch_event"), 1u);
}

TEST_F(NimoTest, MicrophonePcmMatchesTheReferenceDecoding)
{
    DeviceStore::shared().set("bluetooth", "should_send_pcm", true);
    ASSERT_TRUE(connect());
    driver->setMicEnabled(true);
    env.loop().advance(200ms);
    ASSERT_TRUE(peer->micStarted());
    const auto tone = testing::opusTone(6);
    // Packets go out in pairs and i + 1 is read without a check, so the tone must have an even
    // number of them.
    for (std::size_t i = 0; i < tone.packets.size(); i += 2) {
        ASSERT_TRUE(peer->sendOpus(true, {tone.packets[i], tone.packets[i + 1]}));
        env.loop().advance(40ms);
    }
    // The left arm is ignored while the right one streams.
    peer->sendOpus(false, {tone.packets[0]});
    env.loop().advance(100ms);

    // Only the joined bytes are compared, so it does not matter how the driver divides the sound
    // into events. Any sound taken from the left arm would make the result longer than the
    // reference.
    Bytes expected;
    for (const auto& pcm : tone.referencePcm)
        expected.insert(expected.end(), pcm.begin(), pcm.end());
    Bytes got;
    for (const auto& [name, body] : events)
        if (name == "mic_pcm") {
            const auto& pcm = body["pcm"].get_binary();
            got.insert(got.end(), pcm.begin(), pcm.end());
        }
    EXPECT_EQ(got, expected);
}

TEST_F(NimoTest, UnpairResetsTheGlassesOnlyOverAReadyLink)
{
    std::vector<bool> results;
    driver->resetForUnpair([&](bool ok) { results.push_back(ok); });
    // The loop has not run since the call, so without a link the answer is given before
    // resetForUnpair returns.
    EXPECT_THAT(results, ElementsAre(false));
    EXPECT_THAT(logs, Contains("NIMO: unpair while offline; remote reset unavailable"));

    ASSERT_TRUE(connect());
    driver->resetForUnpair([&](bool ok) { results.push_back(ok); });
    env.loop().advance(1s);
    EXPECT_THAT(results, ElementsAre(false, true));
    EXPECT_EQ(peer->commandsFor(8, 3).size(), 1u);

    peer->answer(8, 3, {.status = std::nullopt});
    driver->resetForUnpair([&](bool ok) { results.push_back(ok); });
    // The peer now ignores the reset command, and the callback gets false once the five-second
    // wait for an acknowledgement is over.
    env.loop().advance(5s);
    EXPECT_THAT(results, ElementsAre(false, true, false));
}

TEST_F(NimoTest, DisconnectWithoutALinkStillReportsDisconnected)
{
    // No link exists that could report its own end, so the driver has to write these values
    // itself.
    driver->disconnect();
    EXPECT_EQ(glasses("connected"), false);
    EXPECT_EQ(glasses("fullyBooted"), false);
    EXPECT_EQ(glasses("connectionState"), "DISCONNECTED");
}

TEST_F(NimoTest, ALostLinkIsRetriedEveryThirtySeconds)
{
    ASSERT_TRUE(connect());
    peer->dropLink();
    env.loop().advance(1s);
    EXPECT_EQ(glasses("connectionState"), "DISCONNECTED");
    EXPECT_THAT(logs, Not(Contains("NIMO: Reconnection attempt 1")));
    ASSERT_TRUE(env.loop().advanceUntil([&] { return booted(); }, 40s));
    EXPECT_THAT(logs, Contains("NIMO: Reconnection attempt 1"));
    // The remembered identifier is used for the retry, although the line logs the name.
    EXPECT_THAT(logs, Contains("NIMO: connectByUUID - NIMO_A1B2"));
}

TEST_F(NimoTest, AHeartbeatCarriesTheTwsStateOnlyWhenItIsLongEnough)
{
    peer->answer(2, 22, {.status = std::nullopt});
    driver->connectById("NIMO_A1B2");
    ASSERT_TRUE(env.loop().advanceUntil([&] { return !peer->commandsFor(2, 22).empty(); }, 5s));
    // The last argument is the length. Nine bytes are too short to carry the state, so the flags
    // in them are ignored and the handshake keeps waiting.
    peer->sendHeartbeat(true, true, 9);
    env.loop().advance(500ms);
    EXPECT_TRUE(peer->commandsFor(3, 1).empty());
    EXPECT_FALSE(driver->twsConnected());
    // Ten bytes are enough. The heartbeat takes the place of the missing (2, 22) answer and the
    // handshake runs to its end.
    peer->sendHeartbeat(true, false, 10);
    EXPECT_TRUE(env.loop().advanceUntil([&] { return booted(); }, 5s));
    EXPECT_EQ(driver->peerCompanionReady(), false);
}

TEST_F(NimoTest, TheMenuLanguageAnswerIsLoggedWhateverItsStatus)
{
    peer->answer(3, 36, {.status = 5});
    ASSERT_TRUE(connect());
    env.loop().advance(1s);
    // Status 5 is a refusal, but the menu language is not essential: the link still becomes ready
    // and the refusal is only logged.
    EXPECT_THAT(logs, Contains("NIMO: English menu setting acknowledged=false status=5"));
}

TEST_F(NimoTest, LedRequestsFailAndNotificationsReachTheGlasses)
{
    driver->sendRgbLedControl("", std::nullopt, "on", std::nullopt, 1, 1, 1);
    driver->sendRgbLedControl("led-1", std::nullopt, "on", std::nullopt, 1, 1, 1);
    // Two requests lead to a single response event. Both are made before connecting, so the
    // failure is reported without a link.
    EXPECT_EQ(count("rgb_led_control_response"), 1u);

    ASSERT_TRUE(connect());
    driver->sendNotification(3, "Title", "Hello");
    env.loop().advance(500ms);
    const auto sent = peer->commandsFor(9, 1);
    ASSERT_EQ(sent.size(), 1u);
    // Byte 0 repeats the 3 from the call. Both texts are five bytes long, which is the value found
    // at byte 61.
    ASSERT_EQ(sent[0].payload.size(), 319u);
    EXPECT_EQ(sent[0].payload[0], 3);
    EXPECT_EQ(sent[0].payload[61], 5);
}

TEST_F(NimoTest, ARefusedSubscriptionRetiresTheLink)
{
    peer->peripheral().refuseSubscription(NimoPeer::micUuid(), AttErrorCode::writeNotPermitted);
    driver->connectById("NIMO_A1B2");
    env.loop().advance(3s);
    EXPECT_THAT(logs, Contains("NIMO: retiring transport: Notification subscription failed"));
    // Only the start of the line is compared, because the error text after it depends on the
    // Bluetooth layer.
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(),
                            [](const std::string& line) { return line.starts_with("NIMO: notify enable failed: "); }));
    EXPECT_FALSE(booted());
}

TEST_F(NimoTest, AWriteNeverAnsweredRetiresTheLinkAfterThreeSeconds)
{
    ASSERT_TRUE(connect());
    // The peer takes writes to this characteristic but never confirms them. The driver gives up on
    // the whole link then, not just on the one write.
    peer->peripheral().setWriteNeverAnswered(NimoPeer::txUuid());
    driver->getBatteryStatus();
    env.loop().advance(3s - 10ms);
    EXPECT_THAT(logs, Not(Contains("NIMO: retiring transport: GATT write timed out")));
    env.loop().advance(1s);
    EXPECT_THAT(logs, Contains("NIMO: retiring transport: GATT write timed out"));
    EXPECT_FALSE(peer->isConnected());
}

TEST_F(NimoTest, TheBatteryIsPolledEveryThirtySeconds)
{
    ASSERT_TRUE(connect());
    const auto asked = peer->commandsFor(2, 6).size();
    env.loop().advance(30s);
    EXPECT_EQ(peer->commandsFor(2, 6).size(), asked + 1);
    driver->disconnect();
    env.loop().advance(60s);
    // Sixty seconds would hold two more polls. A reconnection would show here too, since the
    // handshake itself sends (2, 6), so a requested disconnect starts no retries.
    EXPECT_EQ(peer->commandsFor(2, 6).size(), asked + 1);
}

// The glasses change their table while connected (a service-changed indication): the driver finds it again and
// subscribes to what moved; touches still arrive and the battery is still asked for.
TEST_F(NimoTest, ATableChangedWhileConnectedIsDiscoveredAgainAndTheLinkGoesOn)
{
    ASSERT_TRUE(connect());
    int touches = 0;
    for (const bool inFront : {false, true}) {
        SCOPED_TRACE(inFront ? "a service in front moves every handle" : "a service behind keeps what was found");
        // This is a copy of the table; the peer sees the change only when it is handed back
        // through changeServices.
        auto table = peer->peripheral().services();
        table.insert(inFront ? table.begin() : table.end(),
                     sim::SimService{BleUuid::fromShort(inFront ? 0x180A : 0x1811), {}});
        peer->peripheral().changeServices(table);
        // A service put in front shifts the handles, so the subscription is lost at once and has
        // to be made again. One added at the end leaves the handles alone and the subscription
        // stands.
        EXPECT_EQ(peer->peripheral().isSubscribed(NimoBLE::CHAR_RX()), !inFront);
        env.loop().advance(1s);
        EXPECT_TRUE(peer->peripheral().isSubscribed(NimoBLE::CHAR_RX()));
        EXPECT_TRUE(peer->peripheral().isSubscribed(NimoBLE::CHAR_MIC()));
        EXPECT_TRUE(booted());

        peer->sendInput(3);
        env.loop().advance(200ms);
        // Each round must add exactly one touch. None would mean a lost subscription, and two
        // would mean that an input is handled twice.
        EXPECT_EQ(count("touch_event"), static_cast<std::size_t>(++touches));
        const auto asked = peer->commandsFor(2, 6).size();
        env.loop().advance(30s);
        EXPECT_EQ(peer->commandsFor(2, 6).size(), asked + 1);
    }
}

TEST_F(NimoTest, ARequestWhileBluetoothIsOffConnectsOnceItIsOn)
{
    env.world().setPoweredOn(false);
    env.loop().advance(100ms);
    // The request cannot be carried out yet but is kept, and it runs without another call when
    // Bluetooth comes on.
    driver->connectById("NIMO_A1B2");
    env.loop().advance(1s);
    EXPECT_THAT(logs, Contains("NIMO: Bluetooth not powered on yet"));
    EXPECT_FALSE(peer->isConnected());
    env.world().setPoweredOn(true);
    EXPECT_TRUE(env.loop().advanceUntil([&] { return booted(); }, 20s));
}

TEST_F(NimoTest, TheRememberedGlassesAreReconnectedByIdentifierWithoutAScan)
{
    ASSERT_TRUE(connect());
    driver->disconnect();
    env.loop().advance(1s);
    // Glasses that do not advertise cannot be found by a scan, so only the stored identifier can
    // lead back to them.
    peer->stopAdvertising();
    // The first connection logged a found device, which would fail the last check if it stayed in
    // the list.
    logs.clear();
    ASSERT_TRUE(connect());
    EXPECT_THAT(logs, Contains("NIMO: connectByUUID - NIMO_A1B2"));
    EXPECT_THAT(logs, Not(Contains("NIMO: found Companion device: NIMO_A1B2")));
}

TEST_F(NimoTest, TheScanStopsOnceAPeripheralIsChosen)
{
    NimoPeer twin(env.world(), "NIMO_A1B2");
    twin.advertiseName();
    ASSERT_TRUE(connect());
    const auto found = std::count(logs.begin(), logs.end(), "NIMO: found Companion device: NIMO_A1B2");
    // Both peers still advertise under the same name, so a scan left running could add more found
    // lines during these 5 s.
    env.loop().advance(5s);
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "NIMO: found Companion device: NIMO_A1B2"), found);
    // The two values differ only if exactly one of the pair is connected; which one is left open.
    EXPECT_NE(peer->isConnected(), twin.isConnected());
}

TEST_F(NimoTest, ALinkLostWhileAnotherDriverIsCurrentLeavesTheStoreAlone)
{
    ASSERT_TRUE(connect());
    // The manager lets go of the driver, but the fixture's pointer keeps it alive and linked.
    DeviceManager::shared()->setSgc(nullptr);
    peer->dropLink();
    env.loop().advance(1s);
    // The store now belongs to whichever driver is current, so this one must not write its lost
    // link there. Its own reconnection still runs, as the log lines show.
    EXPECT_EQ(glasses("connectionState"), "CONNECTED");
    env.loop().advance(30s);
    EXPECT_THAT(logs, Contains("NIMO: Reconnection attempt 1"));
    EXPECT_THAT(logs, Contains("NIMO: Reconnection successful, stopping"));
}

TEST_F(NimoTest, UnpairingThroughTheDeviceManagerForgetsTheGlasses)
{
    ASSERT_TRUE(connect());
    bool done = false;
    // The flag goes in as an argument: a coroutine lambda's captures die with the lambda.
    const auto unpair = [](bool* finished) -> awaitable<void> {
        co_await DeviceManager::shared()->unpair();
        *finished = true;
    };
    // The unpair waits for the glasses to answer, so it runs as a task of its own while the test
    // advances the clock.
    Runtime::shared().spawn(unpair(&done), "unpair");
    ASSERT_TRUE(env.loop().advanceUntil([&] { return done; }, 10s));
    EXPECT_EQ(peer->commandsFor(8, 3).size(), 1u);
    EXPECT_THAT(logs, Contains("NIMO: factory reset acknowledged=true"));
    EXPECT_FALSE(peer->isConnected());
    EXPECT_FALSE(booted());
}

TEST_F(NimoTest, AnUnpairWhoseLinkDropsEndsAtOnceUnacknowledged)
{
    ASSERT_TRUE(connect());
    // Without an answer only two things can end the wait, the five-second time-out or the loss of
    // the link.
    peer->answer(8, 3, {.status = std::nullopt});
    bool done = false;
    const auto unpair = [](bool* finished) -> awaitable<void> {
        co_await DeviceManager::shared()->unpair();
        *finished = true;
    };
    Runtime::shared().spawn(unpair(&done), "unpair");
    ASSERT_TRUE(env.loop().advanceUntil([&] { return !peer->commandsFor(8, 3).empty(); }, 1s));
    peer->dropLink();
    // 100 ms is far below the five-second limit, so the unpair must have ended because the link
    // dropped. It finishes normally, with the reset logged as not acknowledged.
    env.loop().advance(100ms);
    EXPECT_TRUE(done);
    EXPECT_THAT(logs, Contains("NIMO: factory reset acknowledged=false"));
}

} // namespace
} // namespace vorlen::nimo
