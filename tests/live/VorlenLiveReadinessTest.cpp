#include "LiveLinkFixture.hpp"
#include "LivePairingFixture.hpp"

#include "vorlen/audio/AudioSessionMonitor.hpp"
#include "vorlen/platform/Clock.hpp"

#include <gmock/gmock.h>

namespace vorlen::live::testing {
namespace {

using Readiness = VorlenLiveConnectionAttemptPolicy::Readiness;

TEST_F(LiveLinkTest, MarkingFullyBootedConnectsTheSessionAndLaterRemembersLegacyFirmware)
{
    connect();
    EXPECT_EQ(glasses("fullyBooted"), false);
    driver->markFullyBooted();
    EXPECT_EQ(driver->connectionState(), "CONNECTED");
    EXPECT_EQ(glasses("connectionState"), "CONNECTED");
    EXPECT_EQ(glasses("fullyBooted"), true);
    EXPECT_EQ(glasses("connected"), true);
    EXPECT_TRUE(log.contains("PAIRFLOW: audio_setup state="));
    EXPECT_TRUE(log.contains("trigger=session_ready glassesReport=none phoneAudio=false"));

    // No "pairing_info" within 15 s: the saved glasses do not run secure-pairing firmware.
    loop.advance(14900ms);
    EXPECT_FALSE(DeviceStore::shared().get("bluetooth", "vorlen_live_secure_firmware").has_value());
    loop.advance(200ms);
    EXPECT_TRUE(log.contains("PAIRFLOW: secure_firmware pairing_info=none afterMs=15000 secure=false"));
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "vorlen_live_secure_firmware"), false);
}

struct WaitCase {
    const char* label;
    bool explicitPairing;
    std::optional<bool> capability;
    Readiness readiness;
    bool readyAt5s;
    bool failsAt40s;
};

class LiveReadinessWaits : public LiveLinkTest, public ::testing::WithParamInterface<WaitCase> {};

// What "glasses_ready" leads to: ready at once, ready 5 s later as legacy firmware, or a 40 s wait for the
// owner's commit that ends in a pairing failure.
TEST_P(LiveReadinessWaits, DecideWhenTheSessionIsReady)
{
    const auto& c = GetParam();
    connect();
    if (c.explicitPairing)
        DeviceStore::shared().set("bluetooth", "pending_device_name", peer->name());
    if (c.capability)
        DeviceStore::shared().set("bluetooth", "pending_device_secure_pairing_capable", *c.capability);
    EXPECT_EQ(driver->applyReadinessAtGlassesReady(), c.readiness);
    const bool readyNow = c.readiness == Readiness::ready;
    EXPECT_EQ(driver->connectionState() == "CONNECTED", readyNow);
    loop.advance(4900ms);
    EXPECT_EQ(driver->connectionState() == "CONNECTED", readyNow);
    loop.advance(200ms);
    EXPECT_EQ(driver->connectionState() == "CONNECTED", c.readyAt5s);
    loop.advance(35s);
    EXPECT_EQ(eventsNamed("pair_failure").size(), c.failsAt40s ? 1u : 0u);
    if (c.failsAt40s) {
        EXPECT_EQ(eventsNamed("pair_failure")[0]["error"], "errors:pairingCouldNotStart");
        EXPECT_TRUE(log.contains("LIVE: secure pairing bond wait expired"));
        EXPECT_FALSE(driver->awaitingSecurePairingConfirmation());
    }
    if (c.readiness == Readiness::awaitPairingInfo) {
        EXPECT_TRUE(log.contains("PAIRFLOW: readiness capability=unknown pairing_info=none action=ready_legacy"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveReadinessWaits,
    ::testing::Values(WaitCase{"reconnect", false, std::nullopt, Readiness::ready, true, false},
                      WaitCase{"explicitLegacy", true, false, Readiness::ready, true, false},
                      WaitCase{"explicitUnknown", true, std::nullopt, Readiness::awaitPairingInfo, true, false},
                      WaitCase{"explicitSecure", true, true, Readiness::awaitOwnerCommit, false, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(LiveLinkTest, ASecurePairingWaitReportsNothingOnceTheAttemptIsNoLongerExplicit)
{
    connect();
    DeviceStore::shared().set("bluetooth", "pending_device_name", peer->name());
    DeviceStore::shared().set("bluetooth", "pending_device_secure_pairing_capable", true);
    ASSERT_EQ(driver->applyReadinessAtGlassesReady(), Readiness::awaitOwnerCommit);
    loop.advance(20s);
    driver->armSecurePairingWait(); // armed again: one wait, timed from here
    loop.advance(30s);
    EXPECT_TRUE(eventsNamed("pair_failure").empty());
    DeviceStore::shared().remove("bluetooth", "pending_device_name");
    loop.advance(20s);
    EXPECT_TRUE(eventsNamed("pair_failure").empty());
    EXPECT_TRUE(driver->awaitingSecurePairingConfirmation());
}

// A secure pairing whose link drops before the owner committed ends in a pairing failure, not a reconnection.
TEST_F(LiveLinkTest, ASecurePairingLinkThatDropsBeforeTheOwnerCommitFails)
{
    connect();
    DeviceStore::shared().set("bluetooth", "pending_device_name", peer->name());
    DeviceStore::shared().set("bluetooth", "pending_device_secure_pairing_capable", true);
    ASSERT_EQ(driver->applyReadinessAtGlassesReady(), Readiness::awaitOwnerCommit);
    const auto requests = env.world().connectRequests().size();
    peer->dropLink();
    loop.advance(5s);
    EXPECT_TRUE(log.contains("LIVE: secure pairing link dropped before owner commit"));
    ASSERT_EQ(eventsNamed("pair_failure").size(), 1u);
    EXPECT_EQ(eventsNamed("pair_failure")[0]["error"], "errors:pairingCouldNotStart");
    EXPECT_FALSE(driver->awaitingSecurePairingConfirmation());
    EXPECT_EQ(env.world().connectRequests().size(), requests);
    EXPECT_FALSE(log.contains("LIVE: Scheduling reconnection attempt"));
    loop.advance(40s); // the wait ended with the link
    EXPECT_EQ(eventsNamed("pair_failure").size(), 1u);
}

// A booted link beats every 30 s; beat 1 carries counter 0 and the tenth asks for the battery.
TEST_F(LiveLinkTest, TheHeartbeatBeatsEveryThirtySecondsAndAsksForTheBatteryEveryTenth)
{
    connect();
    driver->markFullyBooted();
    driver->startHeartbeat();
    peer->clearWrites();
    loop.advance(29s);
    EXPECT_TRUE(sentNamed("service_heartbeat").empty());
    loop.advance(2s);
    ASSERT_EQ(sentNamed("ping").size(), 1u);
    const auto first = sentNamed("service_heartbeat");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].body["heartbeat_counter"], 0);
    EXPECT_TRUE(first[0].body["timestamp"].is_number_integer());
    EXPECT_TRUE(log.contains("LIVE: 💓 Heartbeat #1 sent (BLE ping + service heartbeat)"));

    loop.advance(240s); // beat 9 at 270 s
    EXPECT_TRUE(sentNamed("cs_batv").empty());
    loop.advance(30s);
    EXPECT_EQ(sentNamed("service_heartbeat").size(), 10u);
    ASSERT_EQ(sentNamed("cs_batv").size(), 1u);
    EXPECT_EQ(sentNamed("cs_batv")[0].body["V"], 1);
    EXPECT_TRUE(log.contains("LIVE: 🔋 Requesting battery status (heartbeat #10)"));
    loop.advance(30s);
    EXPECT_EQ(sentNamed("cs_batv").size(), 1u);
}

// A firmware install of the BES chip owns the serial line: its progress report silences beats for 120 s.
TEST_F(LiveLinkTest, ABesFirmwareInstallSilencesTheHeartbeatForItsLease)
{
    connect();
    driver->markFullyBooted();
    driver->startHeartbeat();
    loop.advance(1s);
    driver->leaseHeartbeatToBesOta(true);
    peer->clearWrites();
    loop.advance(118s); // beats at 30, 60, 90 s fall in the lease
    EXPECT_TRUE(sentNamed("service_heartbeat").empty());
    EXPECT_EQ(log.count("LIVE: Skipping heartbeat while BES OTA owns the UART"), 3u);
    loop.advance(2s); // the beat at 120 s is still within the lease, the one at 150 s is not
    loop.advance(30s);
    ASSERT_EQ(sentNamed("service_heartbeat").size(), 1u);
    EXPECT_EQ(sentNamed("service_heartbeat")[0].body["heartbeat_counter"], 0);

    driver->leaseHeartbeatToBesOta(true);
    driver->leaseHeartbeatToBesOta(false); // a final state ends the lease
    loop.advance(30s);
    EXPECT_EQ(sentNamed("service_heartbeat").size(), 2u);
}

TEST_F(LiveLinkTest, HeartbeatsNeedABootedConnectedLinkAndStopWithIt)
{
    connect();
    driver->startHeartbeat();
    loop.advance(31s);
    EXPECT_TRUE(sentNamed("service_heartbeat").empty());
    EXPECT_TRUE(log.contains("LIVE: Skipping heartbeat - glasses not fully booted or not connected"));
    driver->markFullyBooted();
    peer->dropLink();
    loop.advance(100ms);
    EXPECT_TRUE(log.contains("LIVE: 💓 Stopping heartbeat mechanism"));
    EXPECT_EQ(driver->heartbeatCounter(), 0);
}

// What the readiness loop leaves behind, from the moment the glasses are gone for good (the scan ended, the link
// dropped, the connect was given up) over a minute and a half: no probe, no line of the loop, nothing dropped.
enum class Gone { discoveryFindsNothing, linkLostGlassesGone, connectGivenUp };

class LiveReadinessWithoutGlasses : public LiveLinkTest, public ::testing::WithParamInterface<Gone> {
protected:
    void leave(Gone how)
    {
        switch (how) {
        case Gone::discoveryFindsNothing: // ended as the kit ends a scan after its seconds
            peer->stopAdvertising();
            driver = makeDriver();
            driver->findCompatibleDevices();
            loop.advance(10s);
            driver->stopScan();
            return;
        case Gone::linkLostGlassesGone: // the direct reconnect and the backoff's scans look for them
            connect();
            driver->markFullyBooted();
            peer->stopAdvertising();
            peer->setUnreachable(true);
            peer->dropLink();
            loop.advance(100ms);
            return;
        case Gone::connectGivenUp: // a scan meanwhile probes the glasses being connected, until the connect ends
            peer->setUnreachable(true);
            driver = makeDriver();
            driver->connectById(peer->name());
            ASSERT_TRUE(loop.advanceUntil([&] { return driver->connectedPeripheral() != nullptr; }, 10s));
            driver->findCompatibleDevices();
            loop.advance(1s);
            ASSERT_TRUE(log.contains("Sending phone_ready"));
            peer->stopAdvertising();
            ASSERT_TRUE(loop.advanceUntil(
                [&] { return log.contains("LIVE: Connection timeout - closing GATT connection"); }, 110s));
            loop.advance(3s); // the loop's next tick finds no glasses
            return;
        }
    }
};

TEST_P(LiveReadinessWithoutGlasses, NoProbeOutlivesTheGlasses)
{
    ASSERT_NO_FATAL_FAILURE(leave(GetParam()));
    log.clear();
    peer->clearWrites();
    loop.advance(90s);
    EXPECT_FALSE(log.contains("Readiness check #")) << trace();
    EXPECT_FALSE(log.contains("Sending phone_ready"));
    EXPECT_FALSE(log.contains("write_dropped"));
    EXPECT_FALSE(log.contains("Starting glasses SOC readiness check loop"));
    EXPECT_TRUE(sentNamed("phone_ready").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveReadinessWithoutGlasses,
                         ::testing::Values(Gone::discoveryFindsNothing, Gone::linkLostGlassesGone,
                                           Gone::connectGivenUp),
                         [](const auto& info) {
                             switch (info.param) {
                             case Gone::discoveryFindsNothing:
                                 return "discoveryFindsNothing";
                             case Gone::linkLostGlassesGone:
                                 return "linkLostGlassesGone";
                             case Gone::connectGivenUp:
                                 return "connectGivenUp";
                             }
                             return "";
                         });

// With the glasses on the line a scan restarts their exchange, and their link's end ends it.
TEST_F(LiveLinkTest, AScanWithTheGlassesConnectedProbesThemUntilTheLinkEnds)
{
    connect();
    driver->markFullyBooted();
    loop.advance(1s);
    peer->clearWrites();
    log.clear();
    driver->findCompatibleDevices();
    loop.advance(6s); // at once, then 2.5 and 5 s after
    EXPECT_TRUE(log.contains("LIVE: 🔄 Starting glasses SOC readiness check loop"));
    EXPECT_EQ(sentNamed("phone_ready").size(), 3u);
    EXPECT_FALSE(log.contains("write_dropped"));
    peer->stopAdvertising();
    driver->stopScan();
    peer->dropLink();
    loop.advance(100ms);
    EXPECT_TRUE(log.contains("LIVE: 🔄 Stopped glasses SOC readiness check loop"));
    log.clear();
    loop.advance(60s);
    EXPECT_FALSE(log.contains("Readiness check #"));
    EXPECT_FALSE(log.contains("Sending phone_ready"));
}

// The classic-audio setup follows the store keys that feed it; other keys and categories leave it alone.
TEST_F(LiveLinkTest, TheAudioSetupFollowsItsInputKeys)
{
    connect();
    driver->markFullyBooted();
    const auto before = log.count("trigger=status");
    const auto refreshes = [&] { return log.count("trigger=status") - before; };
    DeviceStore::shared().apply("glasses", "batteryLevel", 50);
    DeviceStore::shared().set("bluetooth", "bluetoothAudioRouted", true);
    EXPECT_EQ(refreshes(), 0u);
    DeviceStore::shared().apply("glasses", "bluetoothAudioRouted", true);
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_TRUE(log.contains("PAIRFLOW: audio_setup state=connected phase=reconnect"));
    EXPECT_TRUE(log.contains("phoneAudio=true"));
}

// A driver the device manager no longer holds publishes nothing and leaves the process-wide classic-link flag.
TEST_F(LiveLinkTest, AReplacedDriverLeavesTheAudioSetupToTheCurrentOne)
{
    connect();
    driver->markFullyBooted();
    AudioSessionMonitor::setGlassesReportClassicLink(true);
    DeviceManager::shared()->setSgc(std::make_shared<VorlenLive>()); // "Pair Again" made a new driver
    log.clear();
    driver->refreshAudioSetup("status");
    driver->disconnect();
    loop.advance(1s);
    EXPECT_FALSE(log.contains("PAIRFLOW: audio_setup"));
    EXPECT_TRUE(AudioSessionMonitor::glassesReportClassicLink());
    EXPECT_EQ(glasses("connectionState"), "CONNECTED");
}

// "classic_link": the tracker and the audio setup hear every report; the audio route is re-read once.
TEST_F(PairingMessagesTest, ClassicLinkFeedsTheAudioSetup)
{
    ASSERT_TRUE(answerReadiness());
    loop.advance(500ms);
    ASSERT_TRUE(connected());
    send({{"type", "classic_link"}, {"a2dp", true}});
    EXPECT_TRUE(log.contains("PAIRFLOW: classic_link a2dp=true hfp=false"));
    EXPECT_TRUE(driver->audioSetup().glassesReportsClassicLink);
    EXPECT_TRUE(AudioSessionMonitor::glassesReportClassicLink());
    send({{"type", "classic_link"}, {"a2dp", true}, {"hfp", true}});
    EXPECT_TRUE(log.contains("PAIRFLOW: classic_link a2dp=true hfp=true"));
    EXPECT_TRUE(driver->audioSetup().glassesA2dp);
    EXPECT_TRUE(driver->audioSetup().glassesHfp);
    EXPECT_FALSE(log.contains("Unhandled message type: classic_link"));
}

} // namespace
} // namespace vorlen::live::testing
