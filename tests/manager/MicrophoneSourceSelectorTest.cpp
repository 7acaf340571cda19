/*
 * Drives a MicrophoneSourceSelector whose ports are recording fakes and checks which source wins,
 * what is started and stopped, and what lands in the DeviceStore. Tests write the wish and the
 * ranking to the "bluetooth" category, trigger a selection directly or through an interruption,
 * route change or wish change, then read currentMic and the fakes' call lists. Work handed to the
 * main loop shows up only after loop.poll() or loop.advance(), so several tests compare the state
 * before and after that call. Later tests cover the name pattern of the glasses' audio device, the
 * onboard microphone switch and the speech-to-text placeholders.
 */
#include "vorlen/manager/microphone/MicrophoneSourceSelector.hpp"

#include "MicTestDoubles.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

namespace vorlen {
namespace {

using mictest::FakeAudioDevices;
using mictest::RecordingMicDriver;
using mictest::RecordingPhoneMic;
using Strings = std::vector<std::string>;

// Besides being a ranking to ask for, this order is what an unreadable stored ranking turns into,
// and its phone entries are what a stop goes through.
const Strings autoRow{"glasses", "phone", "bluetooth", "bluetoothClassic"};

class MicrophoneSourceSelectorTest : public ::testing::Test {
protected:
    // The callbacks capture this and read the fields when called, so a test can swap or drop the
    // driver and flip background after construction. The phone and device fakes are handed over as
    // pointers once, so tests change their fields instead of replacing them.
    MicrophoneSourceSelectorTest()
    {
        driver = std::make_shared<RecordingMicDriver>();
        selector = std::make_unique<MicrophoneSourceSelector>(MicrophoneSourceSelector::Ports{
            [this] { return driver; }, phone, devices, [this] { return background; }, [this] { ++selectionsStored; }});
    }
    // The selector's callbacks point into this fixture, so it is dropped while the fields they
    // read still exist.
    ~MicrophoneSourceSelectorTest() override { selector.reset(); }

    // A key that is not stored reads as JSON null, so a comparison with an expected value fails in
    // the normal way instead of dereferencing an empty optional.
    static nlohmann::json bt(const char* key) { return DeviceStore::shared().get("bluetooth", key).value_or(nullptr); }
    static nlohmann::json glasses(const char* key)
    {
        return DeviceStore::shared().get("glasses", key).value_or(nullptr);
    }
    static void set(const char* key, nlohmann::json value) { DeviceStore::shared().set("bluetooth", key, value); }
    // Just writes the store; the selection comes with the updateMicState() or onInterruption()
    // call that follows, which lets a test prepare more state in between.
    void wantMic(Strings ranking)
    {
        set("micEnabled", true);
        set("micRanking", ranking);
    }

    testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture logs;
    std::shared_ptr<RecordingMicDriver> driver;
    std::shared_ptr<RecordingPhoneMic> phone = std::make_shared<RecordingPhoneMic>();
    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>();
    bool background = false;
    int selectionsStored = 0;
    std::unique_ptr<MicrophoneSourceSelector> selector;
};

TEST_F(MicrophoneSourceSelectorTest, AutoPicksGlassesSwitchesTheirMicOnAndStopsEveryPhoneSource)
{
    wantMic(autoRow);
    selector->updateMicState();

    EXPECT_EQ(bt("currentMic"), "glasses");
    EXPECT_EQ(driver->micEnabledCalls, std::vector<bool>{true});
    // The phone's three sources are told to stop although none was recording: the stop list
    // follows the ranking minus the winner, not what is running.
    EXPECT_EQ(phone->calls, (Strings{"stop:phone", "stop:bluetooth", "stop:bluetoothClassic"}));
    EXPECT_EQ(driver->rankingsSeen, std::vector<Strings>{autoRow});
    EXPECT_EQ(selectionsStored, 1);

    // Already on: the glasses are kept without another switch.
    selector->updateMicState();
    EXPECT_EQ(driver->micEnabledCalls, std::vector<bool>{true});
}

TEST_F(MicrophoneSourceSelectorTest, BackgroundAppSkipsThePhoneForTheGlasses)
{
    // The phone ranks first, so glasses as the result means that being in the background overrode
    // the ranking. The count below shows that the phone was passed over without an attempt, not
    // tried and failed.
    wantMic({"phone", "glasses"});
    background = true;
    selector->updateMicState();
    EXPECT_EQ(bt("currentMic"), "glasses");
    EXPECT_EQ(std::count(phone->calls.begin(), phone->calls.end(), "start:phone"), 0);
}

TEST_F(MicrophoneSourceSelectorTest, PhoneAlreadyRecordingIsKeptWithoutANewStart)
{
    wantMic({"phone", "glasses"});
    // Set by hand, so the fake reports a running recording while its call list stays empty; a
    // start or stop found there later can come only from the selector.
    phone->recordingMode = "phone";
    selector->updateMicState();
    EXPECT_EQ(bt("currentMic"), "phone");
    EXPECT_FALSE(logs.contains("MAN: starting mic mode:"));
    EXPECT_EQ(std::count(phone->calls.begin(), phone->calls.end(), "start:phone"), 0);
    EXPECT_EQ(std::count(phone->calls.begin(), phone->calls.end(), "stop:phone"), 0);
    EXPECT_TRUE(driver->micEnabledCalls.empty()); // the glasses' microphone was off
}

TEST_F(MicrophoneSourceSelectorTest, WalksTheBluetoothRankingUntilASourceStarts)
{
    wantMic({"bluetooth", "bluetoothClassic", "phone", "glasses"});
    // Marks the glasses' microphone as on, so that losing the selection has to produce a real
    // switch-off. With the flag off no call would be made, as in the test before.
    DeviceStore::shared().set("glasses", "micEnabled", true);
    selector->updateMicState();

    EXPECT_EQ(bt("currentMic"), "phone");
    EXPECT_TRUE(logs.contains("MAN: starting mic mode: bluetooth -> false"));
    EXPECT_TRUE(logs.contains("MAN: starting mic mode: bluetoothClassic -> false"));
    EXPECT_TRUE(logs.contains("MAN: starting mic mode: phone -> true"));
    // Shows the order: the ranking is tried from the top until phone starts, and the losers are
    // stopped after that, so a source that fails to start costs nothing that was running. The two
    // Bluetooth sources are stopped even though their starts had failed, and the winner is missing
    // from the stops.
    EXPECT_EQ(phone->calls, (Strings{"start:bluetooth", "start:bluetoothClassic", "start:phone", "stop:bluetooth",
                                     "stop:bluetoothClassic"}));
    EXPECT_EQ(phone->recordingMode, "phone");
    EXPECT_EQ(driver->micEnabledCalls, std::vector<bool>{false});
}

TEST_F(MicrophoneSourceSelectorTest, MicNotWantedStopsEverythingAndClearsTheCurrentSource)
{
    set("micEnabled", false);
    set("currentMic", "phone");
    // The recording, the stored source and the glasses' flag all start as on, so each of the
    // checks below needs a real change. No ranking is written here, yet the stops cover the three
    // phone sources.
    phone->recordingMode = "phone";
    DeviceStore::shared().set("glasses", "micEnabled", true);
    selector->updateMicState();

    EXPECT_EQ(bt("currentMic"), "");
    EXPECT_EQ(driver->micEnabledCalls, std::vector<bool>{false});
    EXPECT_EQ(phone->calls, (Strings{"stop:phone", "stop:bluetooth", "stop:bluetoothClassic"}));
    EXPECT_FALSE(phone->recordingMode);
}

TEST_F(MicrophoneSourceSelectorTest, NoSourceCanRunLeavesWhatRanBefore)
{
    wantMic({"bluetoothClassic"});
    set("currentMic", "glasses");
    // The glasses are on but missing from the ranking, so they cannot win. With no winner the stop
    // step is not reached: the glasses get no switch-off and the phone sees just its failed start,
    // while currentMic is still cleared.
    DeviceStore::shared().set("glasses", "micEnabled", true);
    selector->updateMicState();

    EXPECT_TRUE(logs.contains("MAN: starting mic mode: bluetoothClassic -> false"));
    EXPECT_TRUE(logs.contains("MAN: No available mic found!"));
    EXPECT_EQ(bt("currentMic"), "");
    EXPECT_EQ(phone->calls, Strings{"start:bluetoothClassic"});
    EXPECT_TRUE(driver->micEnabledCalls.empty());
}

TEST_F(MicrophoneSourceSelectorTest, StopListAddsTheAutoSourcesTheRankingLacks)
{
    // A ranking with one entry would leave nothing to stop. The three expected stops come from the
    // auto order, so a phone source that runs but is no longer ranked is stopped too.
    wantMic({"glasses"});
    selector->updateMicState();
    EXPECT_EQ(bt("currentMic"), "glasses");
    EXPECT_EQ(phone->calls, (Strings{"stop:phone", "stop:bluetooth", "stop:bluetoothClassic"}));
}

TEST_F(MicrophoneSourceSelectorTest, DriverReordersTheRankingAndTheResultIsStored)
{
    wantMic(autoRow);
    // Moves the first entry to the end: glasses, phone, bluetooth, bluetoothClassic becomes phone,
    // bluetooth, bluetoothClassic, glasses. The selection then walks the reordered list, which is
    // why phone wins although the ranking asked for glasses first.
    driver->reorder = [](Strings list) {
        std::rotate(list.begin(), list.begin() + 1, list.end());
        return list;
    };
    selector->updateMicState();
    EXPECT_EQ(bt("micRanking"), (Strings{"phone", "bluetooth", "bluetoothClassic", "glasses"}));
    EXPECT_EQ(bt("currentMic"), "phone");
}

TEST_F(MicrophoneSourceSelectorTest, WithoutDriverGlassesAreSkippedAndTheRankingStaysUnsorted)
{
    // The driver callback now returns null. The selector has to cope with that both when it sorts
    // the ranking and when it considers the glasses as a source.
    driver.reset();
    wantMic({"glasses", "bluetoothClassic"});
    selector->updateMicState();
    EXPECT_TRUE(logs.contains("MAN: No available mic found!"));
    EXPECT_EQ(bt("micRanking"), (Strings{"glasses", "bluetoothClassic"}));

    set("micEnabled", false);
    selector->updateMicState(); // stopping skips the glasses too
    EXPECT_EQ(bt("currentMic"), "");
}

TEST_F(MicrophoneSourceSelectorTest, GlassesWithoutMicrophoneAreSkipped)
{
    // Replacing the driver after construction works because the callback reads the field on each
    // call. The glasses rank first here, so phone as the result shows that they were passed over,
    // and the empty call list that no switch was sent to them.
    driver = std::make_shared<RecordingMicDriver>(false);
    wantMic({"glasses", "phone"});
    selector->updateMicState();
    EXPECT_EQ(bt("currentMic"), "phone");
    EXPECT_TRUE(driver->micEnabledCalls.empty());
}

TEST_F(MicrophoneSourceSelectorTest, RankingOfAnotherTypeReadsAsTheAutoRow)
{
    set("micEnabled", true);
    set("micRanking", nlohmann::json::array({"glasses", 3}));
    // One number among the strings spoils the whole list: "glasses" is not kept on its own, and
    // the complete auto order is written back to the store.
    selector->updateMicState();
    EXPECT_EQ(bt("micRanking"), autoRow);
}

// One row per wish: the keys in on are set to true, and micEnabled is what has to come out. The
// name becomes part of the test's name, so it has to be unique and may hold only letters, digits
// and underscores.
struct WishCase {
    const char* name;
    std::vector<const char*> on;
    bool micEnabled;
};

class MicWishTest : public MicrophoneSourceSelectorTest, public ::testing::WithParamInterface<WishCase> {};

TEST_P(MicWishTest, SetMicStateFollowsTheHostsWishesAndReselects)
{
    // Clears the four wishes so that the row's own key is the only one that can ask for the
    // microphone. micEnabled then starts as the opposite of the expected value, so a setMicState()
    // that wrote nothing would fail in each row.
    for (const char* key :
         {"should_send_pcm", "should_send_lc3", "should_send_transcript", "local_stt_fallback_active"})
        set(key, false);
    set("micEnabled", !GetParam().micEnabled);
    for (const char* key : GetParam().on)
        set(key, true);
    selector->setMicState();
    EXPECT_EQ(bt("micEnabled"), GetParam().micEnabled);
    // One call makes one selection, also in the row where the microphone ends up off.
    EXPECT_EQ(selectionsStored, 1);
    EXPECT_EQ(bt("currentMic"), GetParam().micEnabled ? "glasses" : "");
}

INSTANTIATE_TEST_SUITE_P(Wishes, MicWishTest,
                         ::testing::Values(WishCase{"none", {}, false}, WishCase{"pcm", {"should_send_pcm"}, true},
                                           WishCase{"lc3", {"should_send_lc3"}, true},
                                           WishCase{"transcript", {"should_send_transcript"}, true},
                                           WishCase{"localSttFallback", {"local_stt_fallback_active"}, true}),
                         [](const ::testing::TestParamInfo<WishCase>& info) { return std::string(info.param.name); });

TEST_F(MicrophoneSourceSelectorTest, InterruptionBlocksPhoneStartsUntilItEnds)
{
    wantMic({"phone", "glasses"});
    // A driver without a microphone keeps the glasses from standing in, so the interruption leaves
    // no source at all and the end of it has to bring the phone back.
    driver = std::make_shared<RecordingMicDriver>(false);

    selector->onInterruption(true);
    EXPECT_TRUE(logs.contains("MAN: Interruption: true"));
    EXPECT_EQ(bt("systemMicUnavailable"), true);
    EXPECT_TRUE(logs.contains("MAN: No available mic found!"));
    EXPECT_EQ(std::count(phone->calls.begin(), phone->calls.end(), "start:phone"), 0);

    selector->onInterruption(false);
    EXPECT_TRUE(logs.contains("MAN: Interruption: false"));
    EXPECT_EQ(bt("systemMicUnavailable"), false);
    EXPECT_EQ(bt("currentMic"), "phone");
    // The start and the end of the interruption each run a selection of their own; no separate
    // updateMicState() call is needed.
    EXPECT_EQ(selectionsStored, 2);
}

TEST_F(MicrophoneSourceSelectorTest, RecordingSourceStaysSelectedDuringAnInterruption)
{
    wantMic({"phone", "glasses"});
    // The phone is recording before the interruption arrives. Unlike in the test before, it stays
    // selected: the block applies to new starts, not to a source that already runs.
    phone->recordingMode = "phone";
    selector->onInterruption(true);
    EXPECT_EQ(bt("currentMic"), "phone");
}

TEST_F(MicrophoneSourceSelectorTest, InterruptionFromAnotherThreadIsHandledOnTheMainLoop)
{
    wantMic({"phone"});
    std::thread session([&] { selector->onInterruption(true); });
    // After the join the call has returned, so the unchanged flag below proves that the work was
    // queued for the loop and not merely late.
    session.join();
    EXPECT_EQ(bt("systemMicUnavailable"), false); // nothing touched the store off the loop
    loop.poll();
    EXPECT_EQ(bt("systemMicUnavailable"), true);
    EXPECT_TRUE(logs.contains("MAN: No available mic found!"));
}

// A stored device name and the part of it that is used to look up the audio device.
struct PatternCase {
    const char* name;
    const char* deviceName;
    const char* pattern;
};

class AudioDevicePatternTest : public MicrophoneSourceSelectorTest,
                               public ::testing::WithParamInterface<PatternCase> {};

TEST_P(AudioDevicePatternTest, TakesTheTextAfterTheMarker)
{
    set("device_name", GetParam().deviceName);
    EXPECT_EQ(selector->getAudioDevicePattern(), GetParam().pattern);
}

// The marker counts, not its position: "a_BT_b_BLE_c" gives "c" because _BLE_ is looked for before
// _BT_. Of two equal markers the first one cuts, so "a_BLE_b_BLE_c" gives "b_BLE_c". A name
// without a marker is used whole, and an empty one stays empty.
INSTANTIATE_TEST_SUITE_P(
    Names, AudioDevicePatternTest,
    ::testing::Values(PatternCase{"ble", "VorlenLive_BLE_A1B2", "A1B2"},
                      PatternCase{"bleLowerCase", "x_ble_Left", "Left"}, PatternCase{"bt", "Glasses_BT_Right", "Right"},
                      PatternCase{"btLowerCase", "g_bt_Ünïcode", "Ünïcode"},
                      PatternCase{"bleBeforeBt", "a_BT_b_BLE_c", "c"},
                      PatternCase{"firstOccurrence", "a_BLE_b_BLE_c", "b_BLE_c"},
                      PatternCase{"noMarker", "Vorlen Live 42", "Vorlen Live 42"}, PatternCase{"empty", "", ""}),
    [](const ::testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.name); });

TEST_F(MicrophoneSourceSelectorTest, EmptyOrSimulatedPatternClearsTheClassicAudioFlags)
{
    // The flags are set to true again for each name, so reading false afterwards shows a real
    // write in both rounds. The empty patternsAsked below shows that the device monitor is not
    // consulted for such names.
    for (const char* name : {"", "Simulated Glasses"}) {
        for (const char* key :
             {"bluetoothClassicConnected", "bluetoothClassicProfilesConnected", "bluetoothAudioRouted"})
            DeviceStore::shared().set("glasses", key, true);
        set("device_name", name);
        selector->refreshAudioDeviceState();
        EXPECT_EQ(glasses("bluetoothClassicConnected"), false) << name;
        EXPECT_EQ(glasses("bluetoothClassicProfilesConnected"), false) << name;
        EXPECT_EQ(glasses("bluetoothAudioRouted"), false) << name;
    }
    EXPECT_EQ(logs.count("MAN: Audio device pattern is empty or simulated, returning"), 2u);
    EXPECT_TRUE(devices->patternsAsked.empty());
}

TEST_F(MicrophoneSourceSelectorTest, RealPatternPublishesWhatTheAudioSessionSays)
{
    set("device_name", "VorlenLive_BLE_Simulated Glasses 2");
    devices->paired = true;
    // Two different values, so that a mix-up would show: the first lands in
    // bluetoothClassicProfilesConnected, the second in bluetoothAudioRouted.
    devices->profiles = {true, false};
    devices->otherConnected = true;
    selector->refreshAudioDeviceState();
    EXPECT_TRUE(logs.contains("MAN: checkCurrentAudioDevice: audioDevicePattern: Simulated Glasses 2"));
    // The text after the marker merely begins with "Simulated Glasses". It is still looked up like
    // a real device, so the exemption needs the exact name and not a prefix.
    EXPECT_EQ(devices->patternsAsked, Strings{"Simulated Glasses 2"});
    EXPECT_EQ(glasses("bluetoothClassicConnected"), true);
    EXPECT_EQ(glasses("bluetoothClassicProfilesConnected"), true);
    EXPECT_EQ(glasses("bluetoothAudioRouted"), false);
    EXPECT_EQ(bt("otherBtConnected"), true);
}

TEST_F(MicrophoneSourceSelectorTest, RouteChangeRechecksAtOnceAndAfterTheSettlingDelays)
{
    AudioNotificationCenter center;
    selector->observeAudioRoutes(center);
    set("device_name", "G_BLE_X");
    // The log line is written once per check and names the pattern, so counting it counts the
    // checks for this device.
    const auto checks = [&] { return logs.count("MAN: checkCurrentAudioDevice: audioDevicePattern: X"); };

    AudioNotification change;
    change.kind = AudioNotification::Kind::routeChange;
    center.post(change);
    loop.poll();
    EXPECT_EQ(checks(), 1u);
    EXPECT_EQ(selectionsStored, 1);
    // The advances add up from the route change: checks at 0, 0.2, 0.5 and 1.0 seconds give counts
    // of 1 to 4. Five more seconds add none, so the series ends by itself.
    loop.advance(seconds(0.2));
    EXPECT_EQ(checks(), 2u);
    loop.advance(seconds(0.3));
    EXPECT_EQ(checks(), 3u);
    loop.advance(seconds(0.5));
    EXPECT_EQ(checks(), 4u);
    loop.advance(seconds(5));
    EXPECT_EQ(checks(), 4u);

    // checkCurrentAudioDevice starts the same series; app activation does too.
    selector->checkCurrentAudioDevice();
    // No poll is needed before this count: the first check of the series runs inside the call,
    // while one caused by a notification waits for the loop. The delayed checks of this series are
    // not due yet, as the clock does not move again.
    EXPECT_EQ(checks(), 5u);
    AudioNotification active;
    active.kind = AudioNotification::Kind::applicationDidBecomeActive;
    center.post(active);
    loop.poll();
    EXPECT_EQ(checks(), 6u);
}

TEST_F(MicrophoneSourceSelectorTest, CheckCurrentAudioDeviceWithoutObservationDoesNothing)
{
    // observeAudioRoutes() has not been called on this selector, and without it not even the
    // immediate check takes place.
    selector->checkCurrentAudioDevice();
    EXPECT_FALSE(logs.contains("MAN: checkCurrentAudioDevice"));
}

TEST_F(MicrophoneSourceSelectorTest, OnboardSwitchStartsThePhoneOrLetsTheGlassesStandIn)
{
    selector->setOnboardMicEnabled(true);
    EXPECT_TRUE(phone->calls.empty()); // runs on the loop
    loop.poll();
    EXPECT_EQ(phone->calls, (Strings{"checkPermissions", "startRecording"}));
    EXPECT_TRUE(driver->micEnabledCalls.empty());

    // The permission is still granted but the recording now fails to start, which is the case
    // where the glasses' microphone is switched on instead.
    phone->recordingStarts = false;
    selector->setOnboardMicEnabled(true);
    loop.poll();
    EXPECT_EQ(driver->micEnabledCalls, std::vector<bool>{true});

    phone->calls.clear();
    phone->permission = false;
    selector->setOnboardMicEnabled(true);
    loop.poll();
    // Without permission the attempt ends after the question: startRecording is not called.
    EXPECT_EQ(phone->calls, Strings{"checkPermissions"});
    EXPECT_TRUE(logs.contains("Microphone permissions not granted. Cannot enable microphone."));

    phone->calls.clear();
    // The permission is still denied here, and the stop goes through without asking for it.
    selector->setOnboardMicEnabled(false);
    loop.poll();
    EXPECT_EQ(phone->calls, Strings{"stopRecording"});
}

TEST_F(MicrophoneSourceSelectorTest, SpeechToTextPlaceholders)
{
    EXPECT_FALSE(selector->isSttModelLoaded("whisper-tiny"));
    std::optional<bool> restarted;
    // Two levels: the outer optional stays empty if the coroutine does not get that far, the inner
    // one is empty when there is no transcript. The test expects the outer one filled and the
    // inner one empty.
    std::optional<std::optional<std::string>> finished;
    // A coroutine lambda's captures live in the lambda object, not in the coroutine's frame, so
    // body is a named variable that outlives the run started by spawn().
    auto body = [&]() -> awaitable<void> {
        restarted = co_await selector->restartTranscriber();
        finished = co_await selector->finishTranscription();
    };
    loop.runtime().spawn(body());
    loop.poll();
    EXPECT_EQ(restarted, true);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(*finished);
    EXPECT_TRUE(logs.contains("MAN: Local speech-to-text is not included in this build"));
}

} // namespace
} // namespace vorlen
