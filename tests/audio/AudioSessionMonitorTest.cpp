/*
 * Checks how the session monitor decides that a named Bluetooth device is paired, routed or lost,
 * on a simulated audio backend and virtual time. A test sets the category, route and inputs,
 * queries the monitor or posts a change, then reads the answers, the captured log lines and the
 * category switches. Under a playback category hands-free inputs are hidden, so a query may switch
 * to a recording category, read the inputs and switch back. That reading is kept for one second,
 * so a test that changes the inputs has to let it expire before probing again.
 */
#include "vorlen/audio/AudioSessionMonitor.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/audio/sim/SimAudioBackend.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace vorlen;
using namespace std::chrono_literals;

namespace {

const AudioPort speaker{"Speaker", "Speaker", "spk"};
// Both glasses ports carry one name, so a search by name can find either profile. The tests search
// for "vorlen" in lower case, which works because matching ignores case.
const AudioPort glassesOut{"BluetoothA2DPOutput", "Vorlen Glasses", "g-a2dp"};
const AudioPort glassesHfp{"BluetoothHFP", "Vorlen Glasses", "g-hfp"};
const AudioPort otherHfp{"BluetoothHFP", "Other Headset", "o-hfp"};
const AudioPort builtIn{"MicrophoneBuiltIn", "iPhone Microphone", "mic"};

struct SessionMonitorTest : ::testing::Test {
    vorlen::testing::KitTestEnvironment env;
    // A reference into env, as session is into backend, so each must be declared after its owner.
    TestLoop& loop = env.loop();
    LogCapture logs;
    std::shared_ptr<SimAudioBackend> backend = SimAudioBackend::installNew();
    SimAudioSession& session = backend->sim();
    std::vector<std::pair<bool, std::optional<std::string>>> reports;

    // Starts in a category that hides hands-free inputs, so a test gets the probing path unless it
    // sets a recording category. setCategoryDirectly leaves no entry in categoryHistory, which
    // therefore shows just the monitor's own switches.
    SessionMonitorTest()
    {
        session.setCategoryDirectly(AudioCategory::playback);
        session.setRoute({{}, {speaker}});
        session.setInputs({builtIn});
    }
    void watch()
    {
        AudioSessionMonitor::startMonitoring(
            "vorlen", [this](bool c, std::optional<std::string> n) { reports.emplace_back(c, n); });
    }
    std::size_t count(const std::string& s) const { return logs.count(s); }
};

} // namespace

TEST_F(SessionMonitorTest, ProbeSwitchesToARecordingCategoryAndBackAndIsCachedForASecond)
{
    session.setInputs({builtIn, glassesHfp});
    EXPECT_TRUE(AudioSessionMonitor::isDevicePaired("vorlen"));
    EXPECT_EQ(session.categoryHistory(),
              (std::vector<AudioCategory>{AudioCategory::playAndRecord, AudioCategory::playback}));
    EXPECT_EQ(session.calls().at(0), "setCategory PlayAndRecord 0 36");
    EXPECT_EQ(count("AudioMonitor: ✅ Found paired device 'Vorlen Glasses' (not activating to preserve A2DP)"), 1u);
    EXPECT_EQ(count("PAIRFLOW: pair_audio decision=advance_hfp_input pattern=vorlen category=probed:PlayAndRecord "
                    "inputsNil=false outputs=[Speaker:Speaker] inputs=[MicrophoneBuiltIn:iPhone Microphone,"
                    "BluetoothHFP:Vorlen Glasses] profilesConnected=true audioRouted=false"),
              1u);
    EXPECT_EQ(count("Pair audio: iosOnMac=false targetPresent=true category=probed:PlayAndRecord outputs=1 "
                    "bluetoothOutputs=0 targetNameOutputs=0 inputs=2 activeTarget=false hfpTarget=true"),
              1u);
    session.clearCalls();
    // At 999 ms the first reading is still reused and the cleared history stays empty. One more
    // millisecond makes it 1000, and the next query probes again, adding two switches: there and
    // back.
    loop.advance(999ms);
    EXPECT_EQ(AudioSessionMonitor::observeProfiles("vorlen"), (BluetoothAudioRoute::ProfileObservation{true, false}));
    EXPECT_TRUE(session.categoryHistory().empty());
    EXPECT_EQ(count("PAIRFLOW"), 1u); // same state: logged once
    loop.advance(1ms);
    AudioSessionMonitor::observeProfiles("vorlen");
    EXPECT_EQ(session.categoryHistory().size(), 2u);
}

TEST_F(SessionMonitorTest, RecordingCategoryAndPassiveModeNeverTouchTheCategory)
{
    session.setCategoryDirectly(AudioCategory::playAndRecord);
    session.setInputs({glassesHfp});
    EXPECT_TRUE(AudioSessionMonitor::isDevicePaired("vorlen"));
    // Two, because a query writes the category on both its PAIRFLOW line and its "Pair audio"
    // line. The value is bare here; probing and passive mode put "probed:" or "passive:" before
    // it.
    EXPECT_EQ(count("category=PlayAndRecord"), 2u);
    session.setCategoryDirectly(AudioCategory::playback);
    AudioSessionMonitor::setGlassesReportClassicLink(true);
    EXPECT_FALSE(AudioSessionMonitor::isDevicePaired("vorlen")); // hands-free input hidden, not probed
    EXPECT_EQ(count("category=passive:Playback"), 2u);
    EXPECT_TRUE(session.categoryHistory().empty());
    EXPECT_EQ(count("AudioMonitor: ❌ Bluetooth HFP device 'vorlen' not found in availableInputs"), 1u);
}

TEST_F(SessionMonitorTest, DecisionsAndTheirLines)
{
    EXPECT_FALSE(AudioSessionMonitor::isAudioSessionConfigured());
    EXPECT_EQ(count("AudioMonitor: Audio session category: Playback, supports BT: false"), 1u);
    EXPECT_TRUE(session.categoryHistory().empty());
    session.setRoute({{}, {glassesOut}});
    EXPECT_TRUE(AudioSessionMonitor::isDevicePaired("vorlen"));
    EXPECT_EQ(count("AudioMonitor: Device 'vorlen' already active"), 1u);
    EXPECT_EQ(count("decision=advance_active_output"), 1u);
    EXPECT_TRUE(AudioSessionMonitor::isAudioDeviceConnected("vorlen"));
    EXPECT_EQ(count("AudioMonitor: ✅ Found active audio device: Vorlen Glasses"), 1u);
    EXPECT_FALSE(AudioSessionMonitor::isOtherAudioDeviceConnected("vorlen"));

    session.setRoute({{}, {speaker}});
    session.setInputs({otherHfp});
    loop.advance(2s);
    EXPECT_FALSE(AudioSessionMonitor::isDevicePaired("vorlen"));
    EXPECT_EQ(count("AudioMonitor: ❌ Bluetooth HFP device 'vorlen' not found in availableInputs"), 1u);
    // The other headset is just an available input, not part of the route, so it does not count;
    // the wired headphones below do, as a route output.
    EXPECT_FALSE(AudioSessionMonitor::isOtherAudioDeviceConnected("vorlen"));
    session.setRoute({{}, {speaker, {"Headphones", "Wired", "w"}}});
    EXPECT_TRUE(AudioSessionMonitor::isOtherAudioDeviceConnected("vorlen"));

    loop.advance(2s);
    EXPECT_FALSE(AudioSessionMonitor::isDevicePaired(""));
    // targetPresent tells whether a name was given, not whether a device was found: the failed
    // search for "vorlen" above added no such line.
    EXPECT_EQ(count("targetPresent=false"), 1u);
    EXPECT_EQ(count("decision=wait_no_route pattern= "), 1u);
    EXPECT_FALSE(AudioSessionMonitor::isAudioDeviceConnected(""));

    // A missing list is told apart from a list without a match: it has its own log line and an
    // input count of -1.
    session.setInputsListMissing(true);
    loop.advance(2s);
    EXPECT_FALSE(AudioSessionMonitor::isDevicePaired("vorlen"));
    EXPECT_EQ(count("AudioMonitor: ❌ availableInputs is nil"), 1u);
    EXPECT_EQ(count("inputs=-1"), 1u);
}

TEST_F(SessionMonitorTest, SnapshotFromAnotherThreadIsTakenOnTheMainLoop)
{
    session.setInputs({glassesHfp});
    std::atomic<bool> done{false};
    bool paired = false;
    std::thread t([&] {
        paired = AudioSessionMonitor::isDevicePaired("vorlen");
        done = true;
    });
    // The worker's query waits for the main loop, so the loop must turn before the join; joining
    // first would block both threads for good. The join then orders the write to paired before the
    // read below.
    EXPECT_TRUE(loop.runUntil([&] { return done.load(); }));
    t.join();
    EXPECT_TRUE(paired);
    EXPECT_EQ(session.categoryHistory().size(), 2u);
}

TEST_F(SessionMonitorTest, WatcherReportsANewDeviceAfterTwoHundredMilliseconds)
{
    session.setCategoryDirectly(AudioCategory::playAndRecord); // the input's name is read live
    watch();
    EXPECT_EQ(count("AudioMonitor: Started monitoring for 'vorlen'"), 1u);
    session.setInputs({builtIn, glassesHfp});
    backend->changeRoute(session.currentRoute(), 1);
    EXPECT_EQ(count("AudioMonitor: Route change detected: 1"), 1u);
    loop.advance(199ms);
    EXPECT_TRUE(reports.empty());
    loop.advance(1ms);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (std::pair<bool, std::optional<std::string>>{true, "Vorlen Glasses"}));
    EXPECT_EQ(count("AudioMonitor: ✅ Successfully detected newly paired device 'vorlen'"), 1u);

    session.setInputs({builtIn, otherHfp});
    loop.advance(2s);
    backend->changeRoute(session.currentRoute(), 1);
    // 300 ms is past the 200 ms wait, so the check has run and the unmatched headset brought no
    // second report.
    loop.advance(300ms);
    EXPECT_EQ(count("AudioMonitor: New device available but not matching 'vorlen'"), 1u);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(SessionMonitorTest, WatcherReportsALossAtOnceOnThePostingThread)
{
    session.setRoute({{}, {glassesOut}});
    watch();
    // Reason 2 while the glasses are still routed is not a loss; the report comes once the route
    // lacks them.
    backend->changeRoute(session.currentRoute(), 2);
    EXPECT_TRUE(reports.empty());
    // The loop is not advanced before reports is checked, so the report has to be made inside the
    // post, on the worker thread.
    std::thread([&] { backend->changeRoute({{}, {speaker}}, 2); }).join();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (std::pair<bool, std::optional<std::string>>{false, std::nullopt}));
    EXPECT_EQ(count("AudioMonitor: Device 'vorlen' disconnected"), 1u);
    backend->changeRoute(session.currentRoute(), 3);
    EXPECT_EQ(count("AudioMonitor: Route change detected: 3"), 1u);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(SessionMonitorTest, ActivationRetriesThreeTimesWithGrowingPauses)
{
    // The 0.4 s pause is shorter than the second a probe's reading is kept, so under a playback
    // category attempt 2 would reuse the inputs of attempt 1 and miss the glasses added in
    // between.
    session.setCategoryDirectly(AudioCategory::playAndRecord); // no probe cache between attempts
    watch();
    backend->becomeActive();
    loop.advance(100ms);
    EXPECT_EQ(count("AudioMonitor: Attempt 1/3 to detect 'vorlen'..."), 1u);
    EXPECT_EQ(count("AudioMonitor: Attempt 1 failed, retrying in 0.4s..."), 1u);
    session.setInputs({glassesHfp});
    loop.advance(400ms);
    EXPECT_EQ(count("AudioMonitor: ✅ Found paired device on attempt 2"), 1u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].second, "Vorlen Glasses");

    session.setInputs({builtIn});
    logs.clear();
    backend->becomeActive();
    // The first wait and the announced pauses add up to at most 0.1 + 0.4 + 0.5 + 0.5 = 1.5 s, so
    // 2 s covers the whole round. A round that finds nothing is logged but not reported.
    loop.advance(2s);
    EXPECT_EQ(count("AudioMonitor: Attempt 3 failed, retrying in 0.5s..."), 1u);
    EXPECT_EQ(count("AudioMonitor: Attempt 2 failed, retrying in 0.5s..."), 1u);
    EXPECT_EQ(count("AudioMonitor: ❌ Failed to find paired device 'vorlen' after 3 attempts"), 1u);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(SessionMonitorTest, StartTwiceKeepsTheFirstAndStopWhenIdleSaysSo)
{
    watch();
    // This callback fails the test if it ever runs; the report below must come through the first
    // one.
    AudioSessionMonitor::startMonitoring("other", [](bool, std::optional<std::string>) { FAIL(); });
    EXPECT_EQ(count("AudioMonitor: Already monitoring"), 1u);
    session.setRoute({{}, {glassesOut}});
    backend->changeRoute(session.currentRoute(), 1);
    loop.advance(300ms);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].second, std::nullopt); // paired as an output only
    AudioSessionMonitor::stopMonitoring();
    AudioSessionMonitor::stopMonitoring();
    EXPECT_EQ(count("AudioMonitor: Stopped monitoring"), 1u);
    EXPECT_EQ(count("AudioMonitor: Not currently monitoring"), 1u);
    AudioSessionMonitor::getInstance();
    AudioSessionMonitor::getInstance();
    // The line is written when the instance is created, so one count shows that starting, stopping
    // and both getInstance calls shared a single instance.
    EXPECT_EQ(count("AudioMonitor: Initialized"), 1u);
}
