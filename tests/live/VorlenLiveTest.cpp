/*
 * Follows a driver through the life of its link with simulated glasses: scanning, connecting,
 * subscribing, audio, periodic messages, back-off, pairing pauses, forgetting and teardown. A
 * typical test builds the driver, calls connectById, waits in linkUp, acts, advances the loop, and
 * then reads what the peer received, the connect requests in env.world(), the host events and the
 * log. Much state lives outside the driver: the saved name in Defaults, published values in
 * DeviceStore, the current driver in DeviceManager and some flags on the driver class itself.
 * Stored state that a driver should restore, such as a pairing pause, has to be written before it
 * is built.
 */
#include "vorlen/live/VorlenLive.hpp"

#include "live/support/CameraGlassesLink.hpp"
#include "support/RecordingDriverHost.hpp"
#include "vorlen/audio/PcmConverter.hpp"
#include "vorlen/live/pairing/VorlenLivePairingStateStore.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/live/LiveGlassesPeer.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using peers::LiveGlassesPeer;
using ::testing::ElementsAre;

// Encodes a 440 Hz tone as LC3. Each frame is 160 samples, 10 ms at 16 kHz, or 320 bytes of PCM,
// and is encoded to 40 bytes: two frames turn 640 bytes into 80.
Bytes lc3Frames(std::size_t frames)
{
    Bytes pcm;
    for (std::size_t i = 0; i < frames * 160; ++i) {
        const auto s = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000));
        // Low byte first, as 16-bit little-endian PCM. A sample of -2 becomes FE FF.
        pcm.push_back(static_cast<std::uint8_t>(s & 0xFF));
        pcm.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    // A new converter for each call, so no encoder state carries over from earlier audio.
    PcmConverter codec;
    return codec.encode(pcm, 40);
}

class VorlenLiveTest : public CameraGlassesLink<LiveGlassesPeer> {
protected:
    // A pause of the saved glasses' window 3, stored as the kit keeps it, ending at `endsAtMs` on the wall clock.
    void storePause(std::int64_t endsAtMs)
    {
        // The saved name and the record's device id are both the peer's name, so the pause belongs
        // to the saved glasses.
        Defaults::standard().setString(std::string(LivePairing::prefsDeviceName), peer->name());
        // The end time decides how much of the pause is left, not the full length of 150000 ms:
        // with an end 40 s ahead, the tests expect it to finish after 40 s.
        Defaults::standard().setDictionary(std::string(VorlenLivePairingStateStore::defaultsKey),
                                           {{"pairing_v4_device_id", peer->name()},
                                            {"pairing_v4_state", "pairing_mode"},
                                            {"pairing_v4_window_id", 3},
                                            {"pairing_v4_ends_at_ms", endsAtMs},
                                            {"pairing_v4_pause_ms", 150000}});
    }
    // Linked with the microphone's characteristic subscribed too.
    bool linkUp()
    {
        return loop.advanceUntil(
            [&] {
                // Being connected comes before being subscribed, so the connection alone would let
                // a test act before the glasses can notify the driver. The wait gives up after 10
                // s and returns false, which callers assert on.
                return peer->isConnected() && peer->peripheral().isSubscribed(VorlenLive::LC3_READ_UUID()) &&
                       peer->peripheral().isSubscribed(VorlenLive::RX_CHAR_UUID());
            },
            10s);
    }

    std::size_t count(std::string_view name) const { return bridge.count(name); }
};

TEST_F(VorlenLiveTest, InstallsItsCreatorAndThePairingHooksOnce)
{
    EXPECT_TRUE(DriverFactory::isInstalled(DeviceTypes::LIVE));
    // The fixture has already installed the creator, as the check above shows; a second
    // installation must still leave a working one.
    installDriver();
    driver = makeDriver();
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->type(), DeviceTypes::LIVE);
    EXPECT_TRUE(driver->hasMic());

    // The hooks are fetched once and kept. They must follow later changes in the pairing record,
    // which the driver's store makes below.
    const auto hooks = DriverFactory::hooks(DeviceTypes::LIVE);
    EXPECT_FALSE(hooks.pairing.isRejected());
    driver->pairingStore().update("test", [](VorlenLivePairingStateMachine& m) {
        return m.onEnteringPairingMode(std::nullopt, 2, true, false, "VorlenLive_A1B2", 0);
    });
    EXPECT_TRUE(hooks.pairing.isPaused());
    // Forgetting goes through a detached host, so it has to work on the shared record without the
    // help of a driver's own host.
    hooks.pairing.forgetPairing(*DriverHost::detached());
    EXPECT_FALSE(hooks.pairing.isPaused());

    Defaults::standard().setString(std::string(LivePairing::prefsDeviceName), "VorlenLive_A1B2");
    VorlenLive::secureTrailerMemory().recordSecureTrailer(peer->identifier(), 1);
    // Clearing the saved glasses must drop the name and the secure trailer memory together, so
    // both are filled first.
    hooks.pairing.clearSavedPeripheral(*DriverHost::detached());
    EXPECT_FALSE(Defaults::standard().contains(std::string(LivePairing::prefsDeviceName)));
    EXPECT_TRUE(VorlenLive::secureTrailerMemory().seenAtMs.empty());

    ConnectOptions options;
    options.enableTransportBridging = false;
    hooks.applyConnectOptions(options);
    EXPECT_FALSE(VorlenLive::enableTransportBridging());
    // The flag belongs to the class and not to one driver, so the test ends with it on, as the
    // tests of the connect options expect.
    options.enableTransportBridging = true;
    hooks.applyConnectOptions(options);
    EXPECT_TRUE(VorlenLive::enableTransportBridging());
    EXPECT_TRUE(hooks.reusesDriverAcrossConnects);
}

TEST_F(VorlenLiveTest, ConnectsByScanningSetsUpGattAndSubscribes)
{
    driver = makeDriver();
    driver->connectById(peer->name());
    ASSERT_TRUE(linkUp());

    // Read from the options of the first central manager created.
    EXPECT_EQ(env.world().centralOptions().at(0).showPowerAlert, false);
    ASSERT_EQ(env.world().connectRequests().size(), 1u);
    EXPECT_TRUE(env.world().connectRequests()[0].options.requiresAncs);
    EXPECT_TRUE(env.world().connectRequests()[0].options.enableTransportBridging);
    EXPECT_TRUE(peer->peripheral().isSubscribed(VorlenLive::FILE_READ_UUID()));
    // Subscribed characteristics do not yet make the driver connected: it goes on reporting
    // CONNECTING at this stage.
    EXPECT_EQ(driver->connectionState(), "CONNECTING");
    // 23 bytes is the default ATT MTU of Bluetooth LE, so a larger value shows that a bigger one
    // was negotiated.
    EXPECT_GT(driver->currentMtu(), 23);
    EXPECT_EQ(driver->getConnectedBluetoothName(), peer->name());
    // The name is saved on connecting; later reconnects scan for it.
    EXPECT_EQ(Defaults::standard().string(std::string(LivePairing::prefsDeviceName)), peer->name());
    // No cached, saved or system-known peripheral was at hand, which is why the driver chose to
    // scan.
    EXPECT_TRUE(log.contains("PAIRFLOW: attach decision=scan name=Vorlen_Live_A1B2 cached=false savedId=- system=- "
                             "central=5"));
    EXPECT_EQ(driver->pairingStore().machine().deviceId, peer->name());
}

TEST_F(VorlenLiveTest, ConnectOptionsAreEmptyWhenBothFlagsAreOff)
{
    VorlenLive::setEnableTransportBridging(false);
    driver = makeDriver();
    // Both flags have to be off before connectById, because the options go out with the connect
    // request.
    driver->setRequiresAncs(false);
    driver->connectById(peer->name());
    ASSERT_TRUE(linkUp());
    // Turned back on once the request has been recorded, since the flag is shared by the whole
    // class.
    VorlenLive::setEnableTransportBridging(true);
    // Switched-off options are left out of the request altogether.
    EXPECT_TRUE(env.world().connectRequests().at(0).options.empty());
}

TEST_F(VorlenLiveTest, SavedGlassesInTheirPairingWindowAreNotConnected)
{
    LiveGlassesPeer::PairingBlock window;
    // The advertisement announces pairing mode, and no pending device name marks this as an
    // explicit pairing. The driver therefore passes the glasses over and goes on scanning.
    window.pairingMode = true;
    peer->advertisePairing(window);
    driver = makeDriver();
    driver->connectById(peer->name());
    loop.advance(3s);
    EXPECT_TRUE(env.world().connectRequests().empty());
    EXPECT_TRUE(driver->isScanning());
}

TEST_F(VorlenLiveTest, Lc3PacketsReachTheDeviceManagerWithTheirSequence)
{
    // Makes the device manager hand decoded audio to the host; the mic_pcm events counted below
    // depend on it.
    DeviceStore::shared().set("bluetooth", "should_send_pcm", true);
    driver = makeDriver();
    driver->connectById(peer->name());
    ASSERT_TRUE(linkUp());

    const Bytes frames = lc3Frames(2);
    ASSERT_EQ(frames.size(), 80u);
    ASSERT_TRUE(peer->sendLc3(7, frames));
    ASSERT_TRUE(peer->sendLc3(8, frames));
    ASSERT_TRUE(peer->sendLc3(10, frames)); // one packet lost on the way
    loop.advance(1s);
    // One event for each packet that arrived. The lost packet 9 is not filled in with an event of
    // its own.
    EXPECT_EQ(count("mic_pcm"), 3u);
    // Two 40-byte frames give two 10 ms blocks of PCM.
    for (const auto& [name, body] : events)
        if (name == "mic_pcm") {
            // 2 frames of 160 samples at 2 bytes each are 640 bytes.
            EXPECT_EQ(body.at("pcm").get_binary().size(), 640u);
        }
    // The step from 8 to 10 is one gap; the step from 7 to 8 is none.
    EXPECT_EQ(DeviceManager::shared()->micHealth().sequenceGapEvents, 1);
}

TEST_F(VorlenLiveTest, MalformedLc3PacketsAreLoggedAndDropped)
{
    driver = makeDriver();
    // Handed straight to the parser, so no link is needed. A single byte is refused for its
    // length.
    driver->processLc3AudioPacket(Bytes{0xF1});
    // Three bytes pass the length check, so this packet is refused for its first byte.
    driver->processLc3AudioPacket(Bytes{0x0A, 1, 2});
    EXPECT_TRUE(log.contains("LIVE: Invalid LC3 audio packet: too short (1 bytes)"));
    EXPECT_TRUE(log.contains("LIVE: Invalid LC3 packet header: 0x0A"));
    // A dropped packet must not count as received audio, or the microphone would look healthy
    // while sending rubbish.
    EXPECT_EQ(DeviceManager::shared()->micHealth().lastLc3ReceivedAt, std::nullopt);
}

// Glasses whose name differs from the saved one, even only in letter case, get no direct reconnect.
TEST_F(VorlenLiveTest, ALostLinkReportsDisconnectedAndReconnectsAfterOneSecond)
{
    driver = makeDriver();
    driver->connectById(peer->name());
    ASSERT_TRUE(linkUp());
    // Gives the first signal strength reading time to arrive, so that its reset after the loss can
    // be seen.
    loop.advance(1s);
    EXPECT_EQ(DeviceStore::shared().get("glasses", "signalStrength"), -55);
    // Differs from the peer's name only in case, which is enough to rule out the direct reconnect
    // and force the timed back-off.
    Defaults::standard().setString(std::string(LivePairing::prefsDeviceName), "VORLEN_LIVE_A1B2");
    peer->dropLink();
    loop.advance(100ms);
    EXPECT_TRUE(log.contains("PAIRFLOW: conn_state state=DISCONNECTED"));
    // -1 stands for no reading, so a lost link does not keep showing its last strength.
    EXPECT_EQ(DeviceStore::shared().get("glasses", "signalStrength"), -1);
    EXPECT_TRUE(log.contains("LIVE: Scheduling reconnection attempt 1 in 1.0s (max 10)"));
    // While a retry is pending the state is CONNECTING; DISCONNECTED is reported only after the
    // driver gives up or is torn down.
    EXPECT_EQ(driver->connectionState(), "CONNECTING");
    EXPECT_FALSE(driver->hasPendingDirectReconnect());
    // The attempt scans for the saved name.
    Defaults::standard().setString(std::string(LivePairing::prefsDeviceName), peer->name());
    // 900 ms after the loss the one-second delay is still running, so the first connect request is
    // still the only one.
    loop.advance(800ms);
    EXPECT_EQ(env.world().connectRequests().size(), 1u);
    ASSERT_TRUE(linkUp());
    EXPECT_EQ(env.world().connectRequests().size(), 2u);
}

TEST_F(VorlenLiveTest, SwitchingTheMicrophoneOffTellsTheGlasses)
{
    driver = makeDriver();
    driver->connectById(peer->name());
    ASSERT_TRUE(linkUp());
    driver->setMicEnabled(true);
    loop.advance(1s);
    driver->setMicEnabled(false);
    loop.advance(1s);
    const auto messages = sentNamed("enable_custom_audio_tx");
    // Switching off must send a message of its own; merely ceasing to listen would leave the
    // glasses transmitting.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].name, "enable_custom_audio_tx");
    EXPECT_EQ(messages[0].body["B"], "{\"enable\":true}");
    EXPECT_EQ(messages[1].body["B"], "{\"enable\":false}");
    EXPECT_EQ(DeviceStore::shared().get("glasses", "micEnabled"), false);
}

TEST_F(VorlenLiveTest, TheMicBeatRepeatsEveryThirtyMinutes)
{
    driver = makeDriver();
    driver->connectById(peer->name());
    ASSERT_TRUE(linkUp());
    driver->setMicEnabled(true);
    loop.advance(1s);
    // Removes the message that switched the microphone on, leaving only the repeats to be counted.
    peer->clearWrites();
    const auto beats = [&] { return sentNamed("enable_custom_audio_tx"); };
    // With the second already spent this reaches 1799 s after switching on, just short of the
    // first beat. The next 2 s cross 1800 s, and another 1800 s cross 3600 s.
    loop.advance(1798s);
    EXPECT_TRUE(beats().empty());
    loop.advance(2s);
    EXPECT_EQ(beats().size(), 1u);
    loop.advance(1800s);
    ASSERT_EQ(beats().size(), 2u);
    // A beat repeats the enable command in full instead of using a message of its own.
    EXPECT_EQ(beats()[1].body["B"], "{\"enable\":true}");
}

TEST_F(VorlenLiveTest, TheReadinessLoopSendsPhoneReadyEveryTwoAndAHalfSecondsWithOneId)
{
    driver = makeDriver();
    driver->connectById(peer->name());
    ASSERT_TRUE(linkUp());
    const auto start = Clock::now();
    std::vector<Clock::duration> at;
    std::size_t seen = 0;
    // The condition is evaluated as the loop advances, and it notes the time whenever new messages
    // appear. The inner loop copes with more than one arriving between two evaluations.
    loop.advanceUntil(
        [&] {
            const auto n = sentNamed("phone_ready").size();
            for (; seen < n; ++seen)
                at.push_back(Clock::now() - start);
            return n >= 3;
        },
        10s);
    const auto ready = sentNamed("phone_ready");
    ASSERT_EQ(ready.size(), 3u);
    // The interval is checked within 100 ms either side of 2.5 s, because the times are those at
    // which the messages were noticed.
    EXPECT_LT(at[1] - at[0], 2600ms);
    EXPECT_GT(at[1] - at[0], 2400ms);
    EXPECT_GT(at[2] - at[1], 2400ms);
    const auto id = ready[0].body["readyId"];
    ASSERT_TRUE(id.is_string());
    for (const auto& m : ready) {
        // One id ties all the repeats of an exchange together; a new id per message would make
        // each look like a fresh start.
        EXPECT_EQ(m.body["readyId"], id);
        EXPECT_TRUE(m.body["timestamp"].is_number_integer());
    }

    // The exchange ends with the link; the next link starts a new one.
    peer->dropLink();
    // The loss is processed first and the writes are cleared after it, so that the first
    // phone_ready found below comes from the new link.
    loop.advance(10ms);
    peer->clearWrites();
    ASSERT_TRUE(linkUp());
    loop.advance(1s);
    const auto next = sentNamed("phone_ready");
    ASSERT_FALSE(next.empty());
    EXPECT_NE(next[0].body["readyId"], id);
}

TEST_F(VorlenLiveTest, SignalStrengthIsReadEveryTenSeconds)
{
    driver = makeDriver();
    driver->connectById(peer->name());
    ASSERT_TRUE(linkUp());
    loop.advance(1s);
    // Readings fall at about 0, 10, 20 and 30 s after linking: one by the first second, two by 10
    // s and four by 30 s.
    EXPECT_EQ(log.count("LIVE: 📶 RSSI: -55 dBm"), 1u);
    loop.advance(9s);
    EXPECT_EQ(log.count("LIVE: 📶 RSSI: -55 dBm"), 2u);
    loop.advance(20s);
    EXPECT_EQ(log.count("LIVE: 📶 RSSI: -55 dBm"), 4u);
    const auto updatedAt = DeviceStore::shared().get("glasses", "signalStrengthUpdatedAt");
    ASSERT_TRUE(updatedAt && updatedAt->is_number_integer());
    // The last reading coincides with the end of the wait, so its stamp must be less than a second
    // old. An older one would mean that the time is not renewed with each reading.
    EXPECT_GT(updatedAt->get<std::int64_t>(), Clock::wallMillis() - 1000);
}

// Glasses that never answer a connect: each attempt times out after 100 s and the next waits 1, 2, 4, 8, 16, then
// 30 s; after ten the driver gives up and reports disconnected.
TEST_F(VorlenLiveTest, ReconnectionBacksOffAndGivesUp)
{
    // The glasses can still be found by scanning, but the connect request gets no answer. It is
    // therefore the connection timeout that ends each attempt.
    peer->setUnreachable(true);
    Defaults::standard().setString(std::string(LivePairing::prefsDeviceName), peer->name()); // linked before
    driver = makeDriver();
    driver->connectById(peer->name());
    loop.advance(1s);
    ASSERT_EQ(env.world().connectRequests().size(), 1u);
    loop.advance(98s); // the connect went out after the scan found the glasses, within the first second
    EXPECT_FALSE(log.contains("LIVE: Connection timeout"));
    // 102 s have now passed since connectById, beyond the 100 s timeout even when the time spent
    // scanning is added.
    loop.advance(3s);
    EXPECT_TRUE(log.contains("LIVE: Connection timeout - closing GATT connection"));
    const char* delays[] = {"1.0", "2.0", "4.0", "8.0", "16.0", "30.0", "30.0", "30.0", "30.0", "30.0"};
    // Eleven timeouts of 100 s and delays adding up to 181 s come to about 1281 s, so 3000 s
    // leaves ample room for the scans between them.
    ASSERT_TRUE(
        loop.advanceUntil([&] { return log.contains("LIVE: Maximum reconnection attempts reached (10)"); }, 3000s));
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(log.contains("LIVE: Scheduling reconnection attempt " + std::to_string(i + 1) + " in " + delays[i] +
                                 "s (max 10)"))
            << i;
    // The first attempt plus ten retries.
    EXPECT_EQ(env.world().connectRequests().size(), 11u);
    EXPECT_EQ(driver->connectionState(), "DISCONNECTED");
}

TEST_F(VorlenLiveTest, PhoneHelloGoesOncePerLinkToSecurePairingGlasses)
{
    driver = makeDriver();
    driver->connectById(peer->name());
    ASSERT_TRUE(linkUp());
    loop.advance(1s);
    const auto hello = sentNamed("phone_hello");
    // Exactly one, although the link has several setup steps that could each trigger it.
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0].body["pairing_protocol"], 4);
    EXPECT_TRUE(sentNamed("pair_select").empty()); // not an explicit pairing
    EXPECT_TRUE(log.contains("PAIRFLOW: phone_hello protocol=4 trigger=gatt_ready"));
}

TEST_F(VorlenLiveTest, LegacyGlassesGetNoPairingMessages)
{
    // Removes the pairing block from the advertisement, which is how the driver tells legacy
    // glasses. It must be gone before the scan sees them.
    peer->advertisePairing(std::nullopt);
    driver = makeDriver();
    driver->connectById(peer->name());
    ASSERT_TRUE(linkUp());
    loop.advance(1s);
    EXPECT_TRUE(sentNamed("phone_hello").empty());
}

TEST_F(VorlenLiveTest, ADriverThatWasReplacedLeavesTheSharedStateAlone)
{
    driver = makeDriver();
    driver->connectById(peer->name());
    ASSERT_TRUE(linkUp());
    // Written by hand so that any change made by the replaced driver would show.
    DeviceStore::shared().apply("glasses", "connectionState", "CONNECTED");
    DeviceManager::shared()->setSgc(std::make_shared<VorlenLive>()); // "Pair Again" made a new driver
    driver->disconnect();
    loop.advance(1s);
    // The old driver still ends its own link and is finished; only the shared state is no longer
    // its to write.
    EXPECT_TRUE(driver->isManagerKilled());
    EXPECT_FALSE(peer->isConnected());
    EXPECT_EQ(DeviceStore::shared().get("glasses", "connectionState"), "CONNECTED");

    // The current driver's own teardown does report it.
    std::dynamic_pointer_cast<VorlenLive>(DeviceManager::shared()->sgc())->disconnect();
    // Checked without advancing the loop: the state is written during the disconnect call itself.
    EXPECT_EQ(DeviceStore::shared().get("glasses", "connectionState"), "DISCONNECTED");
}

TEST_F(VorlenLiveTest, TheNotificationRelayIsAskedForOncePerLink)
{
    driver = makeDriver();
    driver->connectById(peer->name());
    ASSERT_TRUE(linkUp());
    loop.advance(1s);
    EXPECT_TRUE(sentNamed("cs_ancs").empty()); // not authorised yet
    // The permission arrives after the link is up, so the driver has to react to the change and
    // not only look once while connecting.
    peer->peripheral().setAncsAuthorized(true);
    loop.advance(1s);
    ASSERT_EQ(sentNamed("cs_ancs").size(), 1u);
    // B is a JSON object here, whereas the microphone command carries its B as text.
    EXPECT_EQ(sentNamed("cs_ancs")[0].body["B"], (nlohmann::json{{"enabled", 1}}));
    // Withdrawing and granting the permission again on the same link must not repeat the request.
    peer->peripheral().setAncsAuthorized(false);
    peer->peripheral().setAncsAuthorized(true);
    loop.advance(1s);
    EXPECT_EQ(sentNamed("cs_ancs").size(), 1u);

    peer->dropLink();
    // The total is two because the first request was never cleared. The permission is still
    // granted, so the new link asks without another change.
    ASSERT_TRUE(loop.advanceUntil([&] { return sentNamed("cs_ancs").size() == 2; }, 10s));
}

TEST_F(VorlenLiveTest, AStaleBondInAnExplicitAttemptPromptsAtMostOncePerThirtySeconds)
{
    // A pending device name makes this an explicit attempt by the user, and it has to be set
    // before connectById.
    DeviceStore::shared().set("bluetooth", "pending_device_name", peer->name());
    peer->peripheral().setConnectFailure(BleError::platform(BleErrorCode::peerRemovedPairingInformation));
    driver = makeDriver();
    driver->connectById(peer->name());
    loop.advance(1s);
    // The prompt is counted through the bridge and the counts add up: one now, still one after the
    // second attempt, two after the third.
    ASSERT_EQ(count("pair_failure"), 1u);
    for (const auto& [name, body] : events)
        if (name == "pair_failure") {
            EXPECT_EQ(body["error"], "errors:pairingCouldNotStart");
            EXPECT_EQ(body["code"], "ios_forget_pairing");
        }
    // The attempt ends with the prompt, and no automatic retry follows.
    EXPECT_FALSE(log.contains("LIVE: Scheduling reconnection attempt"));

    driver->connectById(peer->name());
    loop.advance(1s);
    EXPECT_EQ(count("pair_failure"), 1u);
    EXPECT_TRUE(log.contains("PAIRFLOW: stale_ios_bond prompt=suppressed"));
    // Together with the seconds around it, this puts the third attempt more than 30 s after the
    // first prompt, so a new prompt is allowed.
    loop.advance(30s);
    driver->connectById(peer->name());
    loop.advance(1s);
    EXPECT_EQ(count("pair_failure"), 2u);
}

TEST_F(VorlenLiveTest, AuthenticationFailuresFeedThePairingRecord)
{
    // Marks the glasses as having secure firmware before the driver is built, so that the
    // rejection is counted as one against secure pairing.
    DeviceStore::shared().set("bluetooth", "vorlen_live_secure_firmware", true);
    peer->peripheral().setConnectFailure(BleError::att(AttErrorCode::insufficientAuthentication));
    driver = makeDriver();
    driver->connectById(peer->name());
    loop.advance(1s);
    EXPECT_TRUE(log.contains("LIVE: Auth rejection (ios_auth_5) — counted toward the rejection streak"));
    // Unlike a stale bond, a single rejection still leads to a retry; it only adds one to the
    // streak.
    EXPECT_TRUE(log.contains("LIVE: Scheduling reconnection attempt 1 in 1.0s (max 10)"));
    EXPECT_EQ(driver->pairingStore().machine().streak.count, 1);
}

TEST_F(VorlenLiveTest, ARestoredPauseArmsItsTimerForTheRemainingTime)
{
    storePause(Clock::wallMillis() + 40000);
    driver = makeDriver();
    // Already true before the loop runs: the pause is restored while the driver is being built.
    EXPECT_TRUE(driver->pairingStore().isPaused());
    EXPECT_TRUE(DriverFactory::hooks(DeviceTypes::LIVE).pairing.isPaused());
    // 39 s leaves one second of the 40 s pause; the next 2 s pass its end.
    loop.advance(39s);
    EXPECT_FALSE(log.contains("LIVE: Pairing pause ended — resuming reconnect to saved glasses"));
    loop.advance(2s);
    EXPECT_TRUE(log.contains("LIVE: Pairing pause ended — resuming reconnect to saved glasses"));
    EXPECT_TRUE(driver->pairingStore().allowsAutomaticReconnect());
    // The end of the pause goes through the ordinary back-off, starting at attempt 1, instead of
    // connecting at once.
    EXPECT_TRUE(log.contains("LIVE: Scheduling reconnection attempt 1 in 1.0s (max 10)"));
}

// The phone's clock set back an hour during a pause: the pause still ends when its time has run on the steady
// clock, not an hour later.
TEST_F(VorlenLiveTest, AClockSetBackDuringAPauseDoesNotLengthenIt)
{
    storePause(Clock::wallMillis() + 40000);
    driver = makeDriver();
    ASSERT_TRUE(driver->pairingStore().isPaused());
    loop.advance(10s);
    Clock::setWallMillis(Clock::wallMillis() - 3'600'000);
    // 39 s have run in all, whatever the wall clock says, so the pause must still hold; 2 s later
    // it must be over.
    loop.advance(29s);
    EXPECT_TRUE(driver->pairingStore().isPaused());
    loop.advance(2s);
    EXPECT_TRUE(log.contains("LIVE: Pairing pause ended — resuming reconnect to saved glasses"));
    // A timer armed again from the wall clock would see the remaining 30 s plus the hour, 3630 s,
    // and log a number beginning with 36.
    EXPECT_FALSE(log.contains("LIVE: Pairing pause armed for 36"));
    EXPECT_TRUE(driver->pairingStore().allowsAutomaticReconnect());
}

TEST_F(VorlenLiveTest, ForgetWritesUnpairAndTearsDownAfterTheFlush)
{
    driver = makeDriver();
    driver->connectById(peer->name());
    ASSERT_TRUE(linkUp());
    driver->forget();
    driver->disconnect(); // as the device manager does right after forgetting
    EXPECT_TRUE(log.contains("LIVE: disconnect deferred — waiting for unpair write"));
    EXPECT_FALSE(driver->isManagerKilled());
    // The saved name goes at once, before the flush, so nothing can reconnect to the forgotten
    // glasses in the meantime.
    EXPECT_FALSE(Defaults::standard().contains(std::string(LivePairing::prefsDeviceName)));
    // The flush lasts 400 ms: at 390 ms the message has been sent and the link is still up, at 410
    // ms the deferred disconnect has run.
    loop.advance(390ms);
    ASSERT_EQ(sentNamed("unpair").size(), 1u);
    EXPECT_TRUE(peer->isConnected());
    loop.advance(20ms);
    EXPECT_TRUE(driver->isManagerKilled());
    loop.advance(100ms);
    EXPECT_FALSE(peer->isConnected());
    EXPECT_EQ(DeviceStore::shared().get("glasses", "connectionState"), "DISCONNECTED");
    EXPECT_EQ(DeviceStore::shared().get("glasses", "hotspotFrequency"), 0);
    // No scan was running at teardown, so the host must not be told that one has stopped.
    EXPECT_EQ(count("compatible_glasses_search_stop"), 0u);
}

// The link's timers and Bluetooth callbacks hold the driver weakly: a driver let go while they are armed is freed at
// once, and none of them runs for it afterwards.
TEST_F(VorlenLiveTest, ADriverLetGoWithItsLinkTimersArmedIsFreedAndTheyNeverRun)
{
    struct Case {
        const char* name;
        bool dropLink; // else let go while linked, with the signal strength polled and the readiness loop running
        // The line that a surviving timer would log; it must stay absent once the driver is gone.
        const char* afterwards;
    };
    const Case cases[] = {{"linked", false, "LIVE: 📶 RSSI: -55 dBm"},
                          {"backing off", true, "LIVE: Reconnection attempt 1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Defaults::standard().setString(std::string(LivePairing::prefsDeviceName), peer->name());
        // Held here and not in the fixture's `driver`, so that resetting this pointer drops the
        // test's only strong reference.
        auto own = std::make_shared<VorlenLive>(std::make_shared<vorlen::testing::RecordingDriverHost>());
        own->connectById(peer->name());
        ASSERT_TRUE(loop.advanceUntil(
            [&] { return peer->isConnected() && peer->peripheral().isSubscribed(VorlenLive::RX_CHAR_UUID()); }, 10s));
        if (c.dropLink) {
            // Another saved name, so the back-off runs instead of the direct reconnect.
            Defaults::standard().setString(std::string(LivePairing::prefsDeviceName), "VORLEN_LIVE_A1B2");
            peer->dropLink();
            loop.advance(100ms);
            ASSERT_TRUE(log.contains("LIVE: Scheduling reconnection attempt 1 in 1.0s (max 10)"));
        }
        const std::weak_ptr<VorlenLive> weak = own;
        // Cleared just before the release, so whatever is found later was logged without an owner.
        log.clear();
        own.reset();
        // Checked before the loop advances: a callback holding a strong reference would keep the
        // driver alive at this point.
        EXPECT_TRUE(weak.expired());
        // Outlasts the 10 s signal polling, the 1 s back-off and the 100 s connection timeout, so
        // any timer left armed would have fired.
        loop.advance(200s);
        EXPECT_FALSE(log.contains(c.afterwards));
        EXPECT_FALSE(log.contains("phone_ready"));
        EXPECT_FALSE(log.contains("LIVE: Connection timeout"));
        // Leaves the peer without a link before the next case connects.
        peer->dropLink();
        loop.advance(1s);
    }
}

// Forgetting holds the driver until the "unpair" write has had its time, however soon the kit lets go of it.
TEST_F(VorlenLiveTest, TheUnpairFlushKeepsAForgottenDriverUntilItEnds)
{
    auto own = std::make_shared<VorlenLive>(std::make_shared<vorlen::testing::RecordingDriverHost>());
    own->connectById(peer->name());
    ASSERT_TRUE(loop.advanceUntil(
        [&] { return peer->isConnected() && peer->peripheral().isSubscribed(VorlenLive::RX_CHAR_UUID()); }, 10s));
    own->forget();
    const std::weak_ptr<VorlenLive> weak = own;
    // From here only the pending flush keeps the driver alive, as the two weak pointer checks on
    // either side of 400 ms show.
    own.reset();
    loop.advance(390ms);
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(sentNamed("unpair").size(), 1u);
    loop.advance(20ms);
    EXPECT_TRUE(weak.expired());
    loop.advance(100ms);
    EXPECT_FALSE(peer->isConnected());
}

// An advertisement of the saved glasses already on its way to the main loop when the driver is torn down finds no
// central manager to stop a scan on: it connects nothing and the driver stays down.
TEST_F(VorlenLiveTest, ADiscoveryQueuedBeforeTheTeardownConnectsNothing)
{
    driver = makeDriver();
    driver->connectById(peer->name());
    ASSERT_TRUE(linkUp());
    const auto glasses = driver->connectedPeripheral();
    // The same object receives both peripheral and central callbacks, so the cast reaches the
    // discovery callback that the Bluetooth stack would call.
    const auto callbacks = std::dynamic_pointer_cast<CentralManagerDelegate>(driver->peripheralDelegate());
    ASSERT_TRUE(glasses && callbacks);
    const auto central = makeCentralManager({}, Runtime::shared().io().get_executor());
    // The link already cost one request, so the check compares with this number and not with zero.
    const auto requests = env.world().connectRequests().size();
    log.clear();
    // The discovery is delivered first and the driver torn down before the loop runs again, so the
    // queued work meets a driver that is already down.
    callbacks->didDiscover(*central, glasses, AdvertisementData{peer->name(), std::nullopt, {}}, -50);
    driver->disconnect();
    loop.advance(1s);
    EXPECT_TRUE(driver->isManagerKilled());
    EXPECT_EQ(env.world().connectRequests().size(), requests);
    EXPECT_EQ(driver->connectionState(), "DISCONNECTED");
    EXPECT_FALSE(log.contains("PAIRFLOW: connect_device"));
}

TEST_F(VorlenLiveTest, TeardownDuringAScanSendsOneStopEvent)
{
    driver = makeDriver();
    driver->findCompatibleDevices();
    loop.advance(1s);
    ASSERT_TRUE(driver->isScanning());
    driver->disconnect();
    // The second disconnect finds the scan already stopped and must not announce it again.
    driver->disconnect();
    loop.advance(1s);
    EXPECT_EQ(count("compatible_glasses_search_stop"), 1u);
    for (const auto& [name, body] : events)
        if (name == "compatible_glasses_search_stop") {
            EXPECT_EQ(body["deviceModel"], "Vorlen Live");
        }
}

TEST_F(VorlenLiveTest, AKilledDriverRefusesToConnect)
{
    driver = makeDriver();
    // Disconnecting is final for this object. A later connectById is refused with a log line, and
    // connecting again takes a new driver.
    driver->disconnect();
    driver->connectById(peer->name());
    loop.advance(2s);
    EXPECT_TRUE(env.world().connectRequests().empty());
    EXPECT_TRUE(log.contains("PAIRFLOW: connect_by_id blocked reason=manager_killed name=Vorlen_Live_A1B2"));
}

} // namespace
} // namespace vorlen::live
