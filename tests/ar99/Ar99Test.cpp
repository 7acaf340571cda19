/*
 * Runs the AR99 driver against simulated glasses, with time moved on by advancing the test loop. A
 * typical test puts an Ar99Peer into the world, connects, advances the loop and compares the
 * commands the glasses received with the shared DeviceStore, the log lines and the host's events.
 * Readiness is read from fullyBooted in the store, and tests of later commands first run past the
 * start-up sequence and clear what the glasses received. The fixture's driver shares the device
 * manager's host, and some tests replace it with one that has a host of its own. The tests at the
 * end go through DeviceManager to check that text is cleared before a link ends.
 */
#include "vorlen/ar99/Ar99.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/ClearHoldCases.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/OpusFixtures.hpp"
#include "support/RecordingDriverHost.hpp"
#include "support/SteppedWorkQueue.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/ar99/Ar99Peer.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vorlen::ar99 {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The glasses are locals of each test body, not members, because their options differ; they are
// therefore destroyed before the world they were put into.
class Ar99Test : public ::testing::Test {
protected:
    std::shared_ptr<Ar99> makeDriver()
    {
        // The zone is fixed so that the offset sent with the system time does not depend on the
        // machine: Asia/Kolkata is 5 h 30 min ahead of UTC, with no daylight saving. The host is
        // the device manager's, through which events reach the bridge recorder.
        Ar99::Options options;
        options.zoneSource = icuZoneSource("Asia/Kolkata", "de_DE");
        options.host = DeviceManager::shared()->driverHost();
        return Ar99::create(options);
    }

    nlohmann::json stored(std::string_view key, std::string_view category = "glasses")
    {
        // A missing key becomes JSON null, so comparing it with an expected value fails the test
        // instead of throwing.
        return DeviceStore::shared().get(category, key).value_or(nlohmann::json());
    }

    // Connects and runs until the glasses are ready; the time of readiness is kept.
    bool connect(peers::Ar99Peer& glasses, const std::string& target = "")
    {
        driver->connectById(target);
        // On a second connection the earlier drop must already have been processed. A fullyBooted
        // left true by the old link would satisfy this wait before the new link is up.
        if (!env.loop().advanceUntil([&] { return stored("fullyBooted") == true; }, 5s))
            return false;
        // Set only on success, so after a failed connect the value still belongs to the connection
        // before.
        readyAt = Clock::now();
        (void)glasses;
        return true;
    }

    std::vector<Clock::duration> sinceReady(const peers::Ar99Peer& glasses, std::int64_t cmd)
    {
        // Times are taken where the glasses receive a command, so they include any wait in the
        // driver's write queue. They count from the latest successful connect.
        std::vector<Clock::duration> out;
        for (const auto& r : glasses.received())
            if (r.header.cmd == cmd)
                out.push_back(r.at - readyAt);
        return out;
    }

    // Declared first, so that it exists before makeDriver asks the shared device manager for its
    // host, and is destroyed after the driver.
    testing::KitTestEnvironment env;
    std::shared_ptr<Ar99> driver = makeDriver();
    Clock::time_point readyAt;
    testing::BridgeRecorder bridge{testing::BridgeRecorder::Logs::alsoAsEvents};
    // Both references point into bridge, which must stay declared before them.
    std::vector<testing::BridgeRecorder::Event>& events = bridge.events();
    std::vector<std::string>& logs = bridge.logs();
};

TEST_F(Ar99Test, ConnectsAndRunsTheReadySequence)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect(glasses));
    EXPECT_EQ(stored("connectionState"), "CONNECTED");
    EXPECT_EQ(stored("connected"), true);
    EXPECT_EQ(stored("project_name", "bluetooth"), "AR99");
    EXPECT_EQ(stored("device_name", "bluetooth"), "SN: 123456789012");

    // Runs past the last delay of 420 ms and leaves time for the answers that are checked below.
    env.loop().advance(500ms);
    // Each command goes out at its own delay from ready; the writes are 10 ms apart at most.
    const auto near = [](Clock::duration at, Clock::duration expected) {
        // A command sent early fails at once. The window closes after 30 ms, before the next
        // command is due, as the closest delays are 50 ms apart.
        return at >= expected && at < expected + 30ms;
    };
    ASSERT_EQ(sinceReady(glasses, 164).size(), 1u);
    EXPECT_TRUE(near(sinceReady(glasses, 164)[0], 40ms));
    EXPECT_TRUE(near(sinceReady(glasses, 131)[0], 90ms));
    EXPECT_TRUE(near(sinceReady(glasses, 100)[0], 140ms));
    EXPECT_TRUE(near(sinceReady(glasses, 102)[0], 280ms));
    EXPECT_TRUE(near(sinceReady(glasses, 104)[0], 420ms));

    // The answers reach the store and the host.
    EXPECT_EQ(stored("batteryLevel"), 80);
    EXPECT_EQ(stored("charging"), true);
    EXPECT_EQ(stored("brightness"), 50);
    EXPECT_EQ(stored("firmwareVersion"), "1.2.3");
    EXPECT_EQ(stored("deviceModel"), "AR99");
    // The advertised address wins over the one the glasses report.
    EXPECT_EQ(stored("bluetoothMacAddress"), "AA:BB:CC:DD:EE:01");
    EXPECT_EQ(stored("serialNumber"), "123456789012");
    bool battery = false;
    for (const auto& e : events)
        battery = battery || e.name == "battery_status";
    EXPECT_TRUE(battery);

    // A battery answer ends the start-up retries; the next query is the 60 s poll.
    glasses.clearReceived();
    // Some 0.5 s have already passed since ready, so the two steps end at about 59.5 s and 60.5 s,
    // on either side of the poll.
    env.loop().advance(59s);
    EXPECT_THAT(glasses.commands(), IsEmpty());
    env.loop().advance(1s);
    EXPECT_THAT(glasses.commands(), ElementsAre(104));
}

TEST_F(Ar99Test, WithoutBatteryAnswersTheGlassesAreAskedFiveTimesMore)
{
    peers::Ar99Peer glasses(env.world());
    glasses.answerBattery = false;
    ASSERT_TRUE(connect(glasses));
    env.loop().advance(59s);
    const auto asked = sinceReady(glasses, 104);
    // One query belongs to the ready sequence and five are retries. Retry i must fall within 100
    // ms after second i, so asked[3] lies between 3.0 s and 3.1 s.
    ASSERT_EQ(asked.size(), 6u);
    EXPECT_LT(asked[0], 500ms);
    for (std::size_t i = 1; i < asked.size(); ++i) {
        EXPECT_GE(asked[i], std::chrono::seconds(i)) << i;
        EXPECT_LT(asked[i], std::chrono::seconds(i) + 100ms) << i;
    }
    // Brings the time since ready to 60.1 s, where the regular poll adds the seventh query
    // although no earlier one was answered.
    env.loop().advance(1100ms);
    EXPECT_EQ(sinceReady(glasses, 104).size(), 7u);
}

TEST_F(Ar99Test, ADisconnectionAfterReadyCancelsTheRestAndDoesNotReconnect)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect(glasses));
    // At 200 ms the commands due at 40, 90 and 140 ms have gone out, while those due at 280 and
    // 420 ms are still pending. The drop has to cancel these two.
    env.loop().advance(200ms);
    glasses.dropLink();
    env.loop().advance(100ms);
    EXPECT_EQ(stored("connectionState"), "DISCONNECTED");
    EXPECT_EQ(stored("connected"), false);
    EXPECT_EQ(stored("fullyBooted"), false);
    // The level is reset to -1, the value the battery parser also gives a reply that carries no
    // level.
    EXPECT_EQ(stored("batteryLevel"), -1);
    EXPECT_EQ(stored("charging"), false);
    EXPECT_EQ(stored("micEnabled"), false);
    EXPECT_THAT(logs, Contains(::testing::StartsWith("AR99: disconnected AR99 Glasses: ")));
    glasses.clearReceived();
    // Long enough for two 60 s polls, so a timer that outlived the link would show up here as well
    // as a reconnection.
    env.loop().advance(120s);
    EXPECT_THAT(glasses.commands(), IsEmpty());
    EXPECT_FALSE(glasses.isConnected());
}

// The kit reports the microphone off on a new link: glasses that kept recording over the drop, a stop cut short
// 1 ms before it included, are told to stop once the link is back, so both sides say off.
TEST_F(Ar99Test, GlassesStillRecordingFromTheLastLinkAreStoppedOnceBack)
{
    peers::Ar99Peer glasses(env.world());
    // Both rounds use the same driver and glasses, so the second also shows that the first left
    // nothing behind that upsets a later link.
    for (const bool stopCutShort : {false, true}) {
        SCOPED_TRACE(stopCutShort ? "stop cut short by the drop" : "recording when the link dropped");
        ASSERT_TRUE(connect(glasses));
        env.loop().advance(1s);
        driver->setMicEnabled(true);
        env.loop().advance(100ms);
        ASSERT_TRUE(glasses.recording());
        if (stopCutShort) {
            driver->setMicEnabled(false);
            // Time enough for the driver to take up the stop, but not for the glasses to act on
            // it; the ASSERT after the drop confirms that they are still recording.
            env.loop().advance(1ms);
        }
        glasses.dropLink();
        env.loop().advance(100ms);
        // This is the disagreement the test needs: the glasses record on while the store already
        // says off. Without it, the checks after the reconnection would prove nothing.
        ASSERT_TRUE(glasses.recording());
        ASSERT_EQ(stored("micEnabled"), false);

        ASSERT_TRUE(connect(glasses));
        env.loop().advance(1s);
        EXPECT_FALSE(glasses.recording());
        EXPECT_EQ(stored("micEnabled"), false);
        // Ends the link so that the next round's connect starts from a store that no longer says
        // fullyBooted.
        glasses.dropLink();
        env.loop().advance(100ms);
    }
}

TEST_F(Ar99Test, WritesWithResponseOnlyAndTheTargetRules)
{
    peers::Ar99Peer::Options options;
    options.writeWithoutResponse = false;
    peers::Ar99Peer glasses(env.world(), options);
    // The prefix is given in lower case although the display name has "SN: ", so case must not
    // matter. Other tests connect with the bare serial number, and with an empty target that
    // accepts the glasses found.
    ASSERT_TRUE(connect(glasses, "sn: 123456789012"));
    env.loop().advance(1s);
    EXPECT_THAT(glasses.commands(), ElementsAre(164, 131, 100, 102, 104));
    // Every write to the control characteristic has to ask for a response, since these glasses
    // offer no other kind there.
    for (const auto& write : glasses.writes()) {
        if (write.characteristic == Ar99BLE::ctrlHostToSlave()) {
            EXPECT_EQ(write.type, WriteType::withResponse);
        }
    }
}

TEST_F(Ar99Test, AnotherTargetConnectsNothing)
{
    peers::Ar99Peer glasses(env.world());
    driver->connectById("SN: 999");
    // After 16 s without a match the driver is still scanning: it neither settles for other
    // glasses nor reports a disconnection.
    env.loop().advance(16s);
    EXPECT_FALSE(glasses.isConnected());
    EXPECT_EQ(stored("connectionState"), "SCANNING");
}

TEST_F(Ar99Test, DisplayTextWaitsForTheMinimalMode)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect(glasses));
    env.loop().advance(10ms);
    // The minimal mode is asked for at 40 ms; a text before its answer waits.
    auto run = [&](awaitable<void> task) {
        env.loop().runtime().spawn(std::move(task));
        env.loop().poll();
    };
    // Both texts are handed over before the mode is confirmed, and the later one replaces the
    // earlier instead of queueing behind it. A single 182 therefore goes out, and it carries "Hi".
    run(driver->sendTextWall("first"));
    run(driver->sendTextWall("Hi"));
    env.loop().advance(1s);
    std::vector<std::int64_t> display;
    std::vector<Bytes> sets;
    // The ready sequence runs during the same second, so its commands are filtered out and only
    // 181 to 184 are compared.
    for (const auto& r : glasses.received())
        if (r.header.cmd >= 181 && r.header.cmd <= 184) {
            display.push_back(r.header.cmd);
            if (r.header.cmd == 182)
                sets.push_back(r.header.payload);
        }
    EXPECT_THAT(display, ElementsAre(181, 182));
    // The payload is a string in field 1: key 0A, length 2, then the text.
    EXPECT_THAT(sets, ElementsAre(Bytes{0x0A, 0x02, 'H', 'i'}));
}

TEST_F(Ar99Test, MicrophoneAndGlassesMessages)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect(glasses));
    env.loop().advance(1s);
    glasses.clearReceived();
    driver->setMicEnabled(true);
    // Checked before the loop advances: the store changes with the call itself, not with the
    // answer from the glasses.
    EXPECT_EQ(stored("micEnabled"), true);
    env.loop().advance(100ms);
    ASSERT_EQ(glasses.received().size(), 1u);
    // The value is inverted: 0 starts the recording and 1 stops it. Sending the plain boolean
    // would do the opposite of what was asked.
    EXPECT_EQ(glasses.received()[0].header.payload, (Bytes{0x08, 0x00}));
    EXPECT_EQ(glasses.received()[0].header.ctrl, 0x04);

    driver->setMicEnabled(false);
    env.loop().advance(100ms);
    EXPECT_EQ(glasses.received()[1].header.payload, (Bytes{0x08, 0x01}));
    EXPECT_EQ(stored("micEnabled"), false);

    // The glasses stop the translation display on their own: the microphone goes off.
    glasses.clearReceived();
    // The store already says off at this point and the switch-off is still expected, so the driver
    // must not skip it on the strength of the stored state.
    glasses.sendControl(3, 101, {}, false);
    env.loop().advance(100ms);
    ASSERT_EQ(glasses.received().size(), 1u);
    EXPECT_EQ(glasses.received()[0].header.cmd, 161);
}

TEST_F(Ar99Test, CommandsAndBadNotifications)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect(glasses));
    env.loop().advance(1s);
    glasses.clearReceived();

    // One brightness call makes two messages, 08 01 and then the level, which is why three calls
    // give four. The level 150 is limited to 100 = 0x64, and the limited value is also what the
    // store keeps.
    driver->setBrightness(150, true);
    driver->sendFactoryReset();
    driver->sendSetSystemTime(0);
    env.loop().advance(200ms);
    ASSERT_EQ(glasses.received().size(), 4u);
    EXPECT_EQ(glasses.received()[0].header.payload, (Bytes{0x08, 0x01}));
    EXPECT_EQ(glasses.received()[1].header.payload, (Bytes{0x08, 0x64}));
    EXPECT_EQ(stored("brightness"), 100);
    // The code 170 is above 127 and so takes two varint bytes: 0x2A with the continuation bit is
    // AA, then 01 for the remaining 128.
    EXPECT_EQ(glasses.received()[2].header.payload, (Bytes{0x08, 0xAA, 0x01}));
    EXPECT_THAT(logs, Contains("AR99: factory reset response success=true confirmCode=170"));
    EXPECT_EQ(glasses.received()[3].header.function, 1);
    EXPECT_EQ(glasses.received()[3].header.payload[6], 0x20); // field 4: the offset
    // 330 = 2 * 128 + 74, so the first byte is 74 with the continuation bit, 0x4A + 0x80 = 0xCA.
    EXPECT_EQ(glasses.received()[3].header.payload[7], 0xCA); // 330 minutes

    // Noise, a wrong magic and a truncated message do not disturb the next good one.
    glasses.sendControlBytes({0x01, 0x02, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x10});
    // The magic is right here, but 42 7F announces 127 bytes for field 8 and a single one follows.
    glasses.sendControlBytes({0x0D, 0x4D, 0x3C, 0x2B, 0x1A, 0x42, 0x7F, 0x01});
    Bytes level{0x08, 0x01, 0x10, 0x21};
    glasses.sendControl(7, 104, level, true);
    env.loop().advance(100ms);
    EXPECT_EQ(stored("batteryLevel"), 33);
    // A bare level in field 1.
    glasses.sendControl(7, 104, {0x08, 0x50}, true);
    env.loop().advance(100ms);
    EXPECT_EQ(stored("batteryLevel"), 80);
}

// The glasses change their table while connected (a service-changed indication): the driver finds it again and
// subscribes to what moved; commands go out through the new characteristic and the answers come back.
TEST_F(Ar99Test, ATableChangedWhileConnectedIsDiscoveredAgainAndCommandsGoOn)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect(glasses));
    env.loop().advance(1s);
    std::uint8_t level = 40;
    // The battery level is 50 in the first round and 60 in the second, so the value checked at the
    // end can only come from that round's own answer.
    for (const bool inFront : {false, true}) {
        SCOPED_TRACE(inFront ? "a service in front moves every handle" : "a service behind keeps what was found");
        auto table = glasses.peripheral().services();
        table.insert(inFront ? table.begin() : table.end(),
                     sim::SimService{BleUuid::fromShort(inFront ? 0x180A : 0x1811), {}});
        glasses.peripheral().changeServices(table);
        // Checked before the loop advances, so it shows the state the change itself leaves. Only
        // moved handles cost the subscription; in the other round it has been there throughout.
        EXPECT_EQ(glasses.peripheral().isSubscribed(Ar99BLE::ctrlSlaveToHost()), !inFront);
        env.loop().advance(1s);
        EXPECT_TRUE(glasses.peripheral().isSubscribed(Ar99BLE::ctrlSlaveToHost()));
        EXPECT_TRUE(glasses.peripheral().isSubscribed(Ar99BLE::opusSlaveToHost()));
        // Finding the services again is not a disconnection, so the driver must still count as
        // ready.
        EXPECT_EQ(stored("fullyBooted"), true);

        glasses.clearReceived();
        driver->setBrightness(150, true);
        env.loop().advance(200ms);
        ASSERT_EQ(glasses.received().size(), 2u);
        EXPECT_EQ(glasses.received()[0].header.payload, (Bytes{0x08, 0x01}));
        EXPECT_EQ(glasses.received()[1].header.payload, (Bytes{0x08, 0x64}));
        level = static_cast<std::uint8_t>(level + 10);
        glasses.sendControl(7, 104, {0x08, level}, true);
        env.loop().advance(100ms);
        EXPECT_EQ(stored("batteryLevel"), level);
    }
}

TEST_F(Ar99Test, DiscoveryReportsEachDisplayNameOnce)
{
    peers::Ar99Peer::Options zero;
    // These glasses have no serial, so the display name is built from the local name: AR99_7788
    // becomes "SN: 7788".
    zero.base = 0;
    zero.localName = "AR99_7788";
    zero.serial = {};
    peers::Ar99Peer first(env.world());
    peers::Ar99Peer second(env.world(), zero);
    peers::Ar99Peer::Options other;
    // Another project name is the only thing that sets this peer apart, and it has to keep it out
    // of the results.
    other.projectName = "NIMO";
    peers::Ar99Peer stranger(env.world(), other);

    driver->findCompatibleDevices();
    env.loop().advance(3s);
    const auto results = stored("searchResults", "bluetooth");
    // Kept as a list rather than a set, so glasses reported twice would show as an extra entry.
    std::vector<std::string> names;
    if (results.is_array())
        for (const auto& r : results)
            names.push_back(r.value("name", ""));
    // Sorted because the order in which the glasses are found is not part of what is tested.
    std::sort(names.begin(), names.end());
    EXPECT_THAT(names, ElementsAre("SN: 123456789012", "SN: 7788"));
    EXPECT_EQ(stored("connectionState"), "SCANNING");
    EXPECT_FALSE(first.isConnected());
}

TEST_F(Ar99Test, TheScanTimeOutCountsOnlyOncePoweredOn)
{
    env.world().setPoweredOn(false);
    // Lets the power change take effect before glasses are added and a connection is asked for.
    env.loop().poll();
    peers::Ar99Peer glasses(env.world());
    driver->connectById("123456789012");
    // This time without power must not use up the scan. Once power is back the driver connects by
    // itself, with no second connectById.
    env.loop().advance(30s);
    EXPECT_EQ(stored("connectionState"), "SCANNING");
    EXPECT_THAT(logs, Contains(::testing::StartsWith("AR99: Bluetooth unavailable state=")));
    env.world().setPoweredOn(true);
    EXPECT_TRUE(env.loop().advanceUntil([&] { return stored("fullyBooted") == true; }, 5s));
}

TEST_F(Ar99Test, AFailedWriteIsLoggedAndTheQueueGoesOn)
{
    peers::Ar99Peer::Options options;
    // Only a write with response can be answered with an error, so the refusal below needs glasses
    // that take no other kind.
    options.writeWithoutResponse = false;
    peers::Ar99Peer glasses(env.world(), options);
    ASSERT_TRUE(connect(glasses));
    env.loop().advance(1s);
    glasses.clearReceived();
    glasses.refuseWrites(Ar99BLE::ctrlHostToSlave());
    driver->getBatteryStatus();
    env.loop().advance(200ms);
    // Passing std::nullopt lifts the refusal, so the version request that follows can get through.
    glasses.refuseWrites(Ar99BLE::ctrlHostToSlave(), std::nullopt);
    driver->requestVersionInfo();
    env.loop().advance(200ms);
    EXPECT_THAT(logs, Contains(::testing::StartsWith("AR99: write failed A72EC9A9-CF72-8544-AD96-D1481A02CE98: ")));
    // The refused battery query is not among the received commands; the 100 sent after it shows
    // that the failure did not block the queue.
    EXPECT_THAT(glasses.commands(), ElementsAre(100));
}

TEST_F(Ar99Test, WithoutTheMicrophoneServiceTheGlassesStillBecomeReady)
{
    peers::Ar99Peer::Options options;
    // The microphone's characteristics are missing here, so readiness must not wait for a
    // subscription to them.
    options.withOpus = false;
    peers::Ar99Peer glasses(env.world(), options);
    ASSERT_TRUE(connect(glasses));
    EXPECT_EQ(stored("connectionState"), "CONNECTED");
}

TEST_F(Ar99Test, NothingOfAnOldConnectionRunsOnTheNext)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect(glasses));
    // The commands due at 140, 280 and 420 ms are still pending when the driver disconnects. If
    // they survived, they could go out over the next link.
    env.loop().advance(100ms);
    driver->disconnect();
    env.loop().advance(100ms);
    EXPECT_EQ(stored("connectionState"), "DISCONNECTED");
    ASSERT_TRUE(connect(glasses));
    glasses.clearReceived();
    env.loop().advance(1s);
    // One ready sequence for the new link, none left over from the old one.
    EXPECT_THAT(glasses.commands(), ElementsAre(164, 131, 100, 102, 104));
}

TEST_F(Ar99Test, AFailedSubscriptionStillReachesReady)
{
    peers::Ar99Peer glasses(env.world());
    // Unlike glasses without the microphone service, these have the characteristic but reject the
    // subscription. The driver logs this and carries on to ready.
    glasses.peripheral().refuseSubscription(Ar99BLE::opusSlaveToHost(), AttErrorCode::writeNotPermitted);
    ASSERT_TRUE(connect(glasses));
    EXPECT_THAT(logs,
                Contains(::testing::StartsWith("AR99: notify enable failed F6B26AAF-41A5-93F5-F640-AC3BA3C73597: ")));
}

TEST_F(Ar99Test, AConfirmationThatNeverComesDoesNotStallLaterCommands)
{
    peers::Ar99Peer::Options options;
    options.writeWithoutResponse = false;
    peers::Ar99Peer glasses(env.world(), options);
    ASSERT_TRUE(connect(glasses));
    env.loop().advance(1s);
    glasses.clearReceived();
    // The glasses still receive the write, so 104 appears below, but its confirmation is withheld
    // and the next command has to wait.
    glasses.peripheral().setWriteNeverAnswered(Ar99BLE::ctrlHostToSlave());
    driver->getBatteryStatus();
    driver->requestVersionInfo();
    // Stops just short of the time-out: 100 must still be held back at 2.9 s and be out by 3.2 s.
    env.loop().advance(2900ms);
    EXPECT_THAT(glasses.commands(), ElementsAre(104));
    // Restored before the time-out, so that the version request sent after it is confirmed
    // normally.
    glasses.peripheral().setWriteNeverAnswered(Ar99BLE::ctrlHostToSlave(), false);
    env.loop().advance(300ms);
    EXPECT_THAT(logs, Contains("AR99: write timed out A72EC9A9-CF72-8544-AD96-D1481A02CE98"));
    EXPECT_THAT(glasses.commands(), ElementsAre(104, 100));
}

TEST_F(Ar99Test, AFailedConnectionIsReportedDisconnected)
{
    peers::Ar99Peer glasses(env.world());
    glasses.peripheral().setConnectFailure(BleError::platform(BleErrorCode::connectionFailed));
    driver->connectById("");
    env.loop().advance(5s);
    // The driver must neither stay in a connecting state nor report that it is scanning again.
    EXPECT_EQ(stored("connectionState"), "DISCONNECTED");
    EXPECT_THAT(logs, Contains(::testing::StartsWith("AR99: failed to connect AR99 Glasses: ")));
}

// A brightness answer (payload 08 01 10 1E: success, level 30) whose declared length or checksum16 does not match its
// payload is dropped before any handler; the fields may be left out. Bytes worked out by hand from the message layout.
TEST_F(Ar99Test, AMessageWhoseLengthOrChecksumDoesNotMatchIsDropped)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect(glasses));
    env.loop().advance(1s);
    ASSERT_EQ(stored("brightness"), 50);
    // Fields 1 to 3 of the message: the magic, function 7 and command 132, where 84 01 is 4 + 128.
    // All cases share them, so only the later fields can decide whether a message is dropped.
    const Bytes head{0x0D, 0x4D, 0x3C, 0x2B, 0x1A, 0x10, 0x07, 0x18, 0x84, 0x01};
    const auto message = [&](const Bytes& fields) {
        Bytes m = head;
        m.insert(m.end(), fields.begin(), fields.end());
        return m;
    };
    struct Case {
        const char* name;
        Bytes fields; // from field 4 on
    };
    // Field 4 (20) is the payload length and field 7 (38) the checksum. The good payload adds up
    // to 0x08 + 0x01 + 0x10 + 0x1E = 0x37. The first case declares 0x38, the second gives a length
    // of 5 for four bytes, and the third changes the last byte so that the sum is 0x38 against a
    // declared 0x37.
    const std::vector<Case> damaged = {
        {"checksum off by one", {0x20, 0x04, 0x28, 0x40, 0x30, 0x05, 0x38, 0x38, 0x42, 0x04, 0x08, 0x01, 0x10, 0x1E}},
        {"length too long", {0x20, 0x05, 0x28, 0x40, 0x30, 0x05, 0x38, 0x37, 0x42, 0x04, 0x08, 0x01, 0x10, 0x1E}},
        {"payload byte damaged", {0x20, 0x04, 0x28, 0x40, 0x30, 0x05, 0x38, 0x37, 0x42, 0x04, 0x08, 0x01, 0x10, 0x1F}},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(glasses.sendControlBytes(message(c.fields)));
        env.loop().advance(100ms);
        // 50 is the level from the ready sequence. A damaged message that got through would change
        // it to 30, or to 31 in the last case.
        EXPECT_EQ(stored("brightness"), 50);
    }
    EXPECT_THAT(logs, Contains("AR99: dropped damaged message function=7 cmd=132: payload length or checksum does not "
                               "match"));

    // The same message undamaged is accepted, which shows that the damage caused the drops and not
    // the hand-made layout.
    ASSERT_TRUE(glasses.sendControlBytes(
        message({0x20, 0x04, 0x28, 0x40, 0x30, 0x05, 0x38, 0x37, 0x42, 0x04, 0x08, 0x01, 0x10, 0x1E})));
    env.loop().advance(100ms);
    EXPECT_EQ(stored("brightness"), 30);
    // Without the length and checksum fields the payload is taken as it is.
    ASSERT_TRUE(glasses.sendControlBytes(message({0x28, 0x40, 0x30, 0x06, 0x42, 0x04, 0x08, 0x01, 0x10, 0x28})));
    env.loop().advance(100ms);
    EXPECT_EQ(stored("brightness"), 40);
}

// Without the device manager: the decoded blocks go to the driver's host.
TEST_F(Ar99Test, MicrophoneFramesReachTheHostAsTheReferencePcm)
{
    // Decoding waits on this queue until the test steps it, so the test decides when the packets
    // are decoded.
    auto worker = std::make_shared<testing::SteppedWorkQueue>();
    auto host = std::make_shared<testing::RecordingDriverHost>();
    Ar99::Options options;
    options.decodeWorker = worker;
    options.host = host;
    // Replaces the fixture's driver before there are glasses to connect to, so the old one never
    // has a link in this test.
    driver = Ar99::create(options);
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect(glasses));
    env.loop().advance(1s);

    // What a fresh libopus decoder makes of the packets, worked out apart from the kit.
    const auto tone = testing::opusTone(4);
    Bytes stream;
    for (const auto& packet : tone.packets) {
        // The prefix below is fixed and its first four bytes hold 0x28 = 40, so a packet of
        // another size would make the stream invalid.
        ASSERT_EQ(packet.size(), 40u);
        const Bytes prefix{0x00, 0x00, 0x00, 0x28, 0x01, 0x02, 0x03, 0x04};
        stream.insert(stream.end(), prefix.begin(), prefix.end());
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    const std::vector<Bytes> expected(tone.referencePcm.begin(), tone.referencePcm.end());
    // The tone is not silence, so a decoder that hands on zeros cannot pass.
    ASSERT_NE(expected[1], Bytes(640, 0));

    // Split and merged notifications, with noise in front.
    glasses.sendOpus(Bytes{0x55, 0x66});
    // The cut falls inside the first block, after its 8-byte prefix and 22 of the 40 packet bytes.
    // The driver has to keep these until the next notification brings the other 18, followed by
    // three whole blocks of 48.
    glasses.sendOpus(Bytes(stream.begin(), stream.begin() + 30));
    glasses.sendOpus(Bytes(stream.begin() + 30, stream.end()));
    env.loop().advance(100ms);
    // The order matters: the notifications must have arrived before the queue is stepped, and the
    // loop has to run again for the decoded PCM to reach the host.
    worker->step();
    env.loop().advance(100ms);
    Bytes whole;
    for (const auto& pcm : expected)
        whole.insert(whole.end(), pcm.begin(), pcm.end());
    EXPECT_EQ(host->pcm, whole);
    // One report of 640 bytes for each packet, so the blocks are handed over singly and not as one
    // merged piece.
    EXPECT_EQ(host->reports, std::vector<std::string>(expected.size(), "pcm 640"));
    EXPECT_THAT(logs, Contains("AR99: first Opus notify len=2"));
    EXPECT_THAT(logs, Contains(::testing::StartsWith("AR99 Opus resync")));
}

// Opus nobody on this link asked for (glasses still recording for an earlier one) is answered with one switch-off;
// Opus still on its way after the driver's own switch-off is no such sign and gets none.
std::ptrdiff_t audioRecordsAfterOpus(peers::Ar99Peer& glasses, testing::KitTestEnvironment& env)
{
    // Drops earlier commands from the record, so a switch-off the driver sent before this call is
    // not counted.
    glasses.clearReceived();
    for (int i = 0; i < 3; ++i) {
        // The filler does not begin with the 00 00 00 28 of a real block, so the arrival of audio
        // counts and not its content. Three notifications would give three commands if each were
        // answered.
        glasses.sendOpus(Bytes(48, static_cast<std::uint8_t>(0x20 + i)));
        env.loop().advance(50ms);
    }
    env.loop().advance(200ms);
    const auto commands = glasses.commands();
    return std::count(commands.begin(), commands.end(), ar99::Ar99Protocol::cmdDisplayCtrlAudioRecord);
}

TEST_F(Ar99Test, UnaskedMicrophoneAudioIsSwitchedOffOnce)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect(glasses));
    env.loop().advance(1s);
    EXPECT_EQ(audioRecordsAfterOpus(glasses, env), 1);
}

TEST_F(Ar99Test, AudioAfterTheDriversOwnSwitchOffIsNotTakenForUnasked)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect(glasses));
    env.loop().advance(1s);
    driver->setMicEnabled(true);
    env.loop().advance(200ms);
    driver->setMicEnabled(false);
    // Lets the driver's own switch-off go out first, so the audio that follows counts as late and
    // not as unasked.
    env.loop().advance(200ms);
    EXPECT_EQ(audioRecordsAfterOpus(glasses, env), 0);
}

// A driver made with a host of its own sends its events to that host alone: the bridge hears none of them.
TEST_F(Ar99Test, EventsGoToTheDriversOwnHostOnly)
{
    auto host = std::make_shared<testing::RecordingDriverHost>();
    Ar99::Options options;
    options.host = host;
    driver = Ar99::create(options);
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect(glasses));
    env.loop().advance(500ms);
    // A path of blanks counts as empty: the call fails at once, yet it still sends an event, the
    // third one below.
    EXPECT_FALSE(driver->startOtaFromFile(" "));

    // The device-information reply (firmware 1.2.3) comes before the battery reply (80 %, charging).
    EXPECT_THAT(host->sent->names(), ElementsAre("version_info", "battery_status", "ar99_ota_status"));
    // The object is compared whole: fields the reply did not fill must be present as empty
    // strings, not missing.
    EXPECT_EQ(host->sent->all("version_info").front(), (nlohmann::json{{"type", "version_info"},
                                                                       {"versionInfoType", ""},
                                                                       {"sid", ""},
                                                                       {"androidVersion", ""},
                                                                       {"firmwareVersion", "1.2.3"},
                                                                       {"besFirmwareVersion", ""},
                                                                       {"mtkFirmwareVersion", ""},
                                                                       {"buildNumber", ""},
                                                                       {"otaVersionUrl", ""},
                                                                       {"appVersion", ""},
                                                                       {"_responseChunk", "version_info"}}));
    auto battery = host->sent->all("battery_status").front();
    // The timestamp changes from run to run, so only its type is checked before it is removed for
    // the exact comparison.
    ASSERT_TRUE(battery["timestamp"].is_number_float());
    battery.erase("timestamp");
    EXPECT_EQ(battery, (nlohmann::json{{"type", "battery_status"}, {"level", 80}, {"charging", true}}));
    // The reason appears under both spellings of the key, and the counters are 0 because no
    // transfer began.
    EXPECT_EQ(host->sent->all("ar99_ota_status").front(),
              (nlohmann::json{{"type", "ar99_ota_status"},
                              {"phase", "failed"},
                              {"progress", 0},
                              {"offset", 0},
                              {"total", 0},
                              {"errorMessage", "Firmware path is empty"},
                              {"error_message", "Firmware path is empty"}}));
    for (const auto* name : {"version_info", "battery_status", "ar99_ota_status"})
        EXPECT_EQ(bridge.count(name), 0u) << name;
}

// A control chunk that finds the link's buffer full waits for room, and is given up with the reason after 3 s.
TEST_F(Ar99Test, AControlChunkWithoutRoomIsGivenUpAfterThreeSeconds)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect(glasses));
    // Past the ready sequence and well before the 60 s poll, so the two queries below are the only
    // writes that compete for room.
    env.loop().advance(10s);
    glasses.peripheral().setWriteWithoutResponseCapacity(1);
    // With room for one write and nothing draining it, the first query occupies the buffer for
    // good and the second can only wait.
    glasses.peripheral().setWriteWithoutResponseStalled(true);
    driver->getBatteryStatus(); // fills the buffer
    driver->getBatteryStatus(); // waits
    const auto givenUp = "AR99: write failed " + Ar99BLE::ctrlHostToSlave().toString() +
                         ": No room on the link for a write without response within 3000 ms";
    // The two steps end at 2.9 s and 3.1 s, on either side of the limit. The count of exactly one
    // at the end also shows that only the waiting chunk is given up, and only once.
    env.loop().advance(2900ms);
    EXPECT_EQ(std::count(logs.begin(), logs.end(), givenUp), 0);
    env.loop().advance(200ms);
    EXPECT_EQ(std::count(logs.begin(), logs.end(), givenUp), 1);
}

} // namespace
} // namespace vorlen::ar99

namespace vorlen::ar99 {
namespace {

using namespace std::chrono_literals;

// Logged when the clear did not go out within the hold.
constexpr const char* clearTimedOut = "AR99: clear not confirmed in time, disconnecting anyway";

// The glasses and the device manager with the AR99 model installed, with what the clear's cases ask of them
// (support/ClearHoldCases.hpp).
struct Ar99ThroughManager {
    // The glasses are built from env.world(), so env must stay declared before them.
    explicit Ar99ThroughManager(peers::Ar99Peer::Options options = {}) : glasses(env.world(), options) {}
    testing::KitTestEnvironment env;
    testing::BridgeRecorder bridge;
    peers::Ar99Peer glasses;

    TestLoop& loop() { return env.loop(); }
    // The connection notice and its clear end too.
    bool connect()
    {
        // The driver is installed before initSGC asks for the AR99 model by name.
        installDriver();
        auto manager = DeviceManager::shared();
        manager->initSGC(std::string(DeviceTypes::AR99));
        manager->connectDevice(std::string(DeviceTypes::AR99), "");
        const bool booted =
            env.loop().advanceUntil([] { return DeviceStore::shared().get("glasses", "fullyBooted") == true; }, 5s);
        // Runs on until the connection notice has been shown and cleared again, so that its
        // commands are not counted as those of the case.
        env.loop().advance(10s);
        return booted;
    }
    bool show()
    {
        // Cleared first, so the one 182 expected below can only come from this text.
        glasses.clearReceived();
        Runtime::shared().spawn(DeviceManager::shared()->sgc()->sendText("Hello from Vorlen Bluetooth SDK"), "hello");
        env.loop().advance(2s);
        const auto shown = glasses.commands();
        return std::count(shown.begin(), shown.end(), 182) == 1;
    }
    void forgetReceived() { glasses.clearReceived(); }
    bool linked() const { return glasses.isConnected(); }
    // There is one pair of glasses in this setup, so any link is this link.
    bool anyLinked() const { return linked(); }
    // The glasses still receive writes and only the confirmations stay away, so this has an effect
    // only where the driver writes with response.
    void stopAnswering() { glasses.peripheral().setWriteNeverAnswered(Ar99BLE::ctrlHostToSlave()); }
    void goAway() { glasses.dropLink(); }
    std::size_t logged(const std::string& line)
    {
        // Counts whole lines, so clearTimedOut has to equal the logged text to the letter.
        return static_cast<std::size_t>(std::count(bridge.logs().begin(), bridge.logs().end(), line));
    }
    void clearLog() { bridge.logs().clear(); }
};

// A Disconnect and an Unpair clear the glasses' text before their link goes: the minimal-text clear (command 183)
// reaches them.
TEST(Ar99ManagerEndTest, DisconnectAndUnpairClearTheTextBeforeTheLinkGoes)
{
    // The shared case runs the steps and this check adds the AR99 part: exactly one 183, neither
    // missing nor sent twice. The way the link was ended is ignored, as both ways must clear
    // alike.
    testing::expectDisconnectAndUnpairClearBeforeTheLinkGoes<Ar99ThroughManager>(
        clearTimedOut, [](const testing::HostEnd&, Ar99ThroughManager& run) {
            const auto commands = run.glasses.commands();
            EXPECT_EQ(std::count(commands.begin(), commands.end(), 183), 1);
        });
}

// Glasses that stop confirming writes hold the disconnect no longer than its bound; glasses that go away meanwhile
// end it at once.
TEST(Ar99ManagerEndTest, ADisconnectWaitsForTheClearOnlyWithinItsBound)
{
    // Glasses that take writes with response only, each confirmed.
    peers::Ar99Peer::Options options;
    // Without this the driver could write without response, and there would be no confirmation for
    // stopAnswering to hold back.
    options.writeWithoutResponse = false;
    testing::expectADisconnectWaitsForTheClearOnlyWithinItsBound<Ar99ThroughManager>(clearTimedOut, options);
}

} // namespace
} // namespace vorlen::ar99
