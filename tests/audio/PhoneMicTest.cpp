/*
 * Tests phone microphone capture on a simulated audio session and input engine. A start checks
 * permission and the inputs, sets up the session for the chosen mode and taps the input; each
 * captured block is converted to 16-bit, 16 kHz mono and passed to the device manager link. The
 * session calls and log lines are compared exactly, so their order is part of what is tested. The
 * later cases cover interruptions, input selection and a stop on the main loop while a capture
 * thread is waiting for that loop.
 */
#include "vorlen/audio/PhoneMic.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/audio/DeviceManagerLink.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/audio/sim/SimAudioBackend.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

using namespace vorlen;
using namespace std::chrono_literals;

namespace {

// Stands in for the receiver of audio and interruptions. The hooks let a test run code inside a
// callback, as the real device manager does when it picks a microphone or forwards audio.
struct FakeDeviceManager : DeviceManagerLink {
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<bool> interruptions;
    std::function<void(bool)> onInterruptionHook;
    std::function<void()> onPcmHook;
    void handlePcm(std::span<const std::uint8_t> pcm) override
    {
        {
            // Blocks can arrive on a capture thread. The lock ends before the hook runs, because a
            // hook may wait for the main loop and would otherwise block everyone who asks for the
            // block count.
            std::lock_guard lock(mutex);
            blocks.emplace_back(pcm.begin(), pcm.end());
        }
        if (onPcmHook)
            onPcmHook();
    }
    void onInterruption(bool began) override
    {
        interruptions.push_back(began);
        if (onInterruptionHook)
            onInterruptionHook(began);
    }
    std::size_t blockCount()
    {
        std::lock_guard lock(mutex);
        return blocks.size();
    }
};

const AudioPort builtIn{"MicrophoneBuiltIn", "iPhone Microphone", "mic-1"};
// Both Bluetooth ports have the same name, so only the uid or the port type tells them apart.
const AudioPort a2dp{"BluetoothA2DPOutput", "Vorlen Glasses", "bt-a2dp"};
const AudioPort hfp{"BluetoothHFP", "Vorlen Glasses", "bt-hfp"};

struct MicTest : ::testing::Test {
    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture logs;
    std::shared_ptr<SimAudioBackend> backend = SimAudioBackend::installNew();
    std::shared_ptr<FakeDeviceManager> dm = std::make_shared<FakeDeviceManager>();
    std::shared_ptr<PhoneMic> mic;

    MicTest()
    {
        // The link is in place before the microphone is created, and the phone's own microphone is
        // the only input unless a test adds more.
        DeviceManagerLink::install(dm);
        backend->sim().setInputs({builtIn});
        mic = PhoneMic::create(backend);
    }
    // Removes the fake so that it does not stay installed for later tests.
    ~MicTest() override { DeviceManagerLink::install(nullptr); }
    std::vector<std::string> micLines() const
    {
        std::vector<std::string> out;
        // Leaves out lines that start with PCM_, so that the exact comparisons see only the
        // microphone's own messages.
        for (auto& m : logs.messages())
            if (m.rfind("PCM_", 0) != 0)
                out.push_back(m);
        return out;
    }
};

} // namespace

TEST_F(MicTest, PhoneModeConfiguresTheSessionAndStartsCapture)
{
    EXPECT_TRUE(mic->startMode("phone"));
    // The category, the output and the preferred input are set before the session is activated.
    EXPECT_EQ(backend->sim().calls(),
              (std::vector<std::string>{"setCategory PlayAndRecord 0 41", "overrideOutput none",
                                        "setPreferredInput iPhone Microphone", "setActive 1 1"}));
    EXPECT_EQ(micLines(), (std::vector<std::string>{"MIC: Starting phone internal mic",
                                                    "MIC: Input format: <1 ch, 48000 Hz, Float32, deinterleaved>",
                                                    "MIC: Started recording from: Unknown device"}));
    EXPECT_TRUE(mic->isRecordingWithMode("phone"));
    logs.clear();
    // Starting the mode that is already running succeeds without doing anything, as the empty log
    // shows.
    EXPECT_TRUE(mic->startMode("phone"));
    EXPECT_TRUE(micLines().empty());
    // Stopping by mode only works for the mode that is running, so one user cannot end another's
    // capture.
    EXPECT_FALSE(mic->stopMode("bluetooth"));
    EXPECT_TRUE(mic->isRecording());
    backend->sim().clearCalls();
    EXPECT_TRUE(mic->stopMode("phone"));
    EXPECT_EQ(micLines().back(), "MIC: Stopped recording");
    EXPECT_TRUE(backend->sim().calls().empty()); // a named mode leaves the session active
    logs.clear();
    // Stopping an idle microphone is harmless and logs nothing.
    mic->stopRecording();
    EXPECT_TRUE(micLines().empty());
}

TEST_F(MicTest, SwitchingToBluetoothStopsThePhoneCaptureFirst)
{
    backend->sim().setInputs({builtIn, a2dp});
    ASSERT_TRUE(mic->startMode("phone"));
    logs.clear();
    backend->sim().clearCalls();
    EXPECT_TRUE(mic->startMode("bluetooth"));
    auto lines = micLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "MIC: Already recording with different mode (phone), stopping first");
    EXPECT_EQ(lines[1], "MIC: Stopped recording");
    EXPECT_EQ(lines[2], "MIC: Starting high-quality Bluetooth mic");
    // The first session call after the switch already sets the new category: the old capture ends,
    // but the session is not deactivated in between.
    EXPECT_EQ(backend->sim().calls().at(0), "setCategory PlayAndRecord 0 37");
    EXPECT_EQ(backend->sim().calls().at(1), "setPreferredInput Vorlen Glasses");
    EXPECT_EQ(mic->currentMicMode(), "bluetooth");
}

TEST_F(MicTest, RefusedStartsSayWhy)
{
    // Only the built-in microphone is listed, so the mode is refused before the session is
    // touched.
    EXPECT_FALSE(mic->startMode("bluetooth"));
    EXPECT_EQ(micLines(), (std::vector<std::string>{"MIC: Starting high-quality Bluetooth mic",
                                                    "MIC: High-quality Bluetooth not available"}));
    EXPECT_TRUE(backend->sim().calls().empty());
    logs.clear();
    EXPECT_FALSE(mic->startMode("glasses"));
    EXPECT_EQ(micLines(), std::vector<std::string>{"MIC: Unknown mic type: glasses"});
    logs.clear();
    EXPECT_FALSE(mic->startMode("bluetoothClassic"));
    backend->sim().setRecordPermission(false);
    logs.clear();
    EXPECT_FALSE(mic->startMode("phone"));
    EXPECT_FALSE(mic->startRecording());
    // One line for each call: permission is checked before the line that announces a start.
    EXPECT_EQ(micLines(), (std::vector<std::string>{"MIC: Microphone permissions not granted",
                                                    "MIC: Microphone permissions not granted"}));
    backend->sim().setRecordPermission(true);
    // An error thrown by the session ends the start with false and its text in the log.
    backend->sim().fail(SimAudioSession::Op::setActive, "session busy");
    logs.clear();
    EXPECT_FALSE(mic->startMode("phone"));
    EXPECT_EQ(micLines().back(), "MIC: Phone internal recording failed: session busy");
}

TEST_F(MicTest, CaptureCoreRefusals)
{
    // keepsEngine tells whether a failed start leaves its engine object behind. The checks on the
    // engine and its input node let it go, while a missing converter or a failed engine start
    // keeps it.
    struct Case {
        std::function<void()> script;
        std::string line;
        bool keepsEngine;
    };
    std::vector<Case> cases{
        {[&] { backend->sim().setApplicationState(ApplicationState::background); },
         "MIC: App is in background, cannot start recording", false},
        {[&] { backend->sim().setInputsListMissing(true); }, "MIC: No audio inputs available, cannot start recording",
         false},
        {[&] {
             // Changes a copy of the current script, so the other settings stay as they were and
             // only one thing fails.
             auto s = backend->inputScript();
             s.engineCreatable = false;
             backend->setInputScript(s);
         },
         "MIC: Failed to create audio engine", false},
        {[&] {
             auto s = backend->inputScript();
             s.nodeAttached = false;
             backend->setInputScript(s);
         },
         "MIC: Input node is not properly attached to engine", false},
        {[&] {
             auto s = backend->inputScript();
             s.inputCount = 0;
             backend->setInputScript(s);
         },
         "MIC: Input node has no available inputs", false},
        {[&] {
             auto s = backend->inputScript();
             s.converterCreatable = false;
             backend->setInputScript(s);
         },
         "MIC: converter is nil", true},
        {[&] {
             auto s = backend->inputScript();
             s.startFailure = "input busy";
             backend->setInputScript(s);
         },
         "MIC: Failed to start audio engine: input busy", true},
    };
    for (auto& c : cases) {
        // Each case gets a new backend, so one failure does not affect the next. The scripts reach
        // it through the fixture and therefore change the new one.
        backend = SimAudioBackend::installNew();
        backend->sim().setInputs({builtIn});
        mic = PhoneMic::create(backend);
        logs.clear();
        c.script();
        EXPECT_FALSE(mic->startMode("phone")) << c.line;
        EXPECT_EQ(micLines().back(), c.line);
        EXPECT_EQ(mic->holdsEngine(), c.keepsEngine) << c.line;
        EXPECT_FALSE(mic->isRecording());
    }
    // A background refusal keeps the mode name of a start that had set it.
    EXPECT_EQ(backend->tappedInputEngines(), 1u); // the failed start left its tap
}

TEST_F(MicTest, UnmodedStartOwnsTheSessionAndDeactivatesItOnStop)
{
    backend->sim().setInputs({builtIn, hfp});
    // With no mode given, the hands-free port is preferred over the built-in microphone, and the
    // mode is recorded as an empty string.
    EXPECT_TRUE(mic->startRecording());
    EXPECT_EQ(backend->sim().calls().at(0), "setCategory PlayAndRecord 0 13");
    EXPECT_EQ(backend->sim().calls().at(1), "setPreferredInput Vorlen Glasses");
    EXPECT_TRUE(mic->isRecordingWithMode(""));
    EXPECT_FALSE(mic->isRecordingWithMode("phone"));
    EXPECT_TRUE(mic->startRecording());
    backend->sim().clearCalls();
    mic->stopRecording();
    // This start owns the session, so its stop also deactivates it. A stop by named mode does not.
    EXPECT_EQ(backend->sim().calls(), std::vector<std::string>{"setActive 0 0"});
}

TEST_F(MicTest, EveryBlockIsConvertedOnceAndHandedOnWhole)
{
    ASSERT_TRUE(mic->startMode("phone"));
    auto block = backend->makeInputBlock(1024, 0.25f);
    backend->feedInput(*block);
    ASSERT_EQ(dm->blocks.size(), 1u);
    // 1024 frames at 48 kHz make 341.33 at 16 kHz; 341 whole frames of two bytes are 682 bytes.
    EXPECT_EQ(dm->blocks[0].size(), 682u); // 341 frames from 48 kHz

    // 44.1 kHz sine over 60 blocks comes out as one continuous 16 kHz sine,
    // with no block handed to the converter twice.
    mic->stopRecording();
    auto script = backend->inputScript();
    script.format = {AudioSampleFormat::float32, 44100, 1, false};
    backend->setInputScript(script);
    dm->blocks.clear();
    ASSERT_TRUE(mic->startMode("phone"));
    // The phase is taken from the frame's position in the whole signal, k * 1024 + i, so the input
    // has no jump where two blocks meet.
    for (int k = 0; k < 60; ++k) {
        auto b = AudioPcmBuffer::create(script.format, 1024);
        for (int i = 0; i < 1024; ++i)
            b->floatChannel(0)[i] =
                static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * (k * 1024 + i) / 44100.0));
        b->setFrameLength(1024);
        backend->feedInput(*b);
    }
    std::vector<double> out;
    for (auto& blk : dm->blocks) {
        // 1024 * 16000 / 44100 is 371.5, so no block may carry more than 371 frames. A block
        // converted twice would break this limit.
        EXPECT_LE(blk.size(), 371u * 2);
        // Samples arrive low byte first; the cast to 16 bits brings back the sign.
        for (std::size_t i = 0; i + 1 < blk.size(); i += 2)
            out.push_back(static_cast<std::int16_t>(blk[i] | (blk[i + 1] << 8)));
    }
    // The exact length would be about 22291 samples. The margin of 60 allows for one frame of
    // rounding in each of the 60 blocks.
    EXPECT_NEAR(static_cast<double>(out.size()), 60 * 1024 * 16000.0 / 44100.0, 60);
    // At this rate a 1000 Hz sine of amplitude 16384 changes by up to about 6400 from one sample
    // to the next. A tolerance of 2500 therefore accepts conversion error but not a stream shifted
    // by a single sample, as a gap or a repeat would cause.
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], 0.5 * 32768 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / 16000.0),
                    2500)
            << i;
}

TEST_F(MicTest, SixteenKilohertzInputPassesThroughAsWholeBlocks)
{
    auto script = backend->inputScript();
    script.format = {AudioSampleFormat::float32, 16000, 1, false};
    backend->setInputScript(script);
    ASSERT_TRUE(mic->startMode("phone"));
    backend->feedInput(*backend->makeInputBlock(1024, 0.5f));
    ASSERT_EQ(dm->blocks.size(), 1u);
    // The rates are equal, so all 1024 frames come out, two bytes each, and 0.5 becomes 0.5 *
    // 32768 = 16384.
    EXPECT_EQ(dm->blocks[0].size(), 2048u);
    EXPECT_EQ(dm->blocks[0][0] | (dm->blocks[0][1] << 8), 16384);
}

TEST_F(MicTest, InterruptionLeavesTheEngineBehindAndTheDeviceManagerRestartsTheMode)
{
    ASSERT_TRUE(mic->startMode("phone"));
    // The mode must be cleared before the link is called. Otherwise the restart in this hook would
    // find the mode still running and do nothing.
    dm->onInterruptionHook = [&](bool began) {
        // The device manager's microphone choice runs inside the handler.
        EXPECT_FALSE(mic->isRecordingWithMode("phone"));
        if (!began)
            mic->startMode("phone");
    };
    backend->interrupt(true);
    EXPECT_FALSE(mic->isRecording());
    EXPECT_EQ(mic->currentMicMode(), "");
    // The interrupted engine is still held with its tap; the next start has to clear it away.
    EXPECT_TRUE(mic->holdsEngine());
    EXPECT_EQ(dm->interruptions, std::vector<bool>{true});
    backend->interrupt(false); // no should-resume bit: only the line
    EXPECT_EQ(dm->interruptions.size(), 1u);
    // Only an end that carries the resume bit reaches the device manager, and the hook then starts
    // the phone mode from inside the handler.
    backend->interrupt(false, AudioNotification::shouldResume);
    EXPECT_EQ(dm->interruptions, (std::vector<bool>{true, false}));
    EXPECT_TRUE(mic->isRecordingWithMode("phone"));
    EXPECT_EQ(backend->tappedInputEngines(), 1u); // the left-behind engine's tap was removed
    EXPECT_EQ(logs.count("Audio session interrupted - another app took control"), 1u);
    EXPECT_EQ(logs.count("Audio session interruption ended"), 2u);

    mic->stopRecording();
    dm->interruptions.clear();
    // With no capture running, an interruption is not passed on.
    backend->interrupt(true);
    EXPECT_TRUE(dm->interruptions.empty());
}

TEST_F(MicTest, RouteChangesOnlyLogTheirReason)
{
    // A route change without a reason is dropped without a line.
    AudioNotification n;
    n.kind = AudioNotification::Kind::routeChange;
    backend->post(n);
    EXPECT_EQ(logs.count("handleRouteChange"), 0u);
    backend->changeRoute(backend->sim().currentRoute(), 3);
    EXPECT_EQ(logs.count("MIC: handleRouteChange: 3"), 1u);
}

TEST_F(MicTest, InputListingAndPreferredInputByName)
{
    backend->sim().setRoute({{builtIn}, {}});
    backend->sim().setCategoryDirectly(AudioCategory::playAndRecord);
    backend->sim().setInputs({builtIn, hfp});
    // The map is keyed by uid, so two ports with the same name would both stay in it.
    EXPECT_EQ(mic->getAvailableInputDevices(),
              (std::map<std::string, std::string>{{"mic-1", "iPhone Microphone"}, {"bt-hfp", "Vorlen Glasses"}}));
    // The name is matched as a part of the port name and without regard to case: "glasses" finds
    // "Vorlen Glasses".
    EXPECT_TRUE(mic->setPreferredInputDevice("glasses"));
    EXPECT_EQ(logs.count("Successfully set preferred input to: Vorlen Glasses"), 1u);
    EXPECT_FALSE(mic->setPreferredInputDevice("airpods"));
    EXPECT_EQ(logs.count("No input device found containing name: airpods"), 1u);
    EXPECT_EQ(backend->sim().preferredInput()->uid, "bt-hfp");
    backend->sim().setInputsListMissing(true);
    EXPECT_FALSE(mic->setPreferredInputDevice("x"));
    EXPECT_EQ(logs.count("No available inputs found"), 1u);
    // The active device is read from the current route, so it is still known when the list of
    // inputs is missing.
    EXPECT_EQ(mic->getActiveInputDevice(), "iPhone Microphone");
}

TEST_F(MicTest, StopOnTheMainLoopNeverWaitsForACaptureThreadThatWaitsForTheMainLoop)
{
    ASSERT_TRUE(mic->startMode("phone"));
    std::atomic<bool> inHandler{false};
    // Shared: the work posted by the second capture outlives the test body.
    auto ranOnMain = std::make_shared<std::atomic<int>>(0);
    dm->onPcmHook = [&inHandler, ranOnMain] {
        inHandler = true;
        // The device manager's forwarding runs work on the main loop and waits for it.
        Runtime::shared().runSync([ranOnMain] { ++*ranOnMain; });
    };
    auto block = backend->makeInputBlock(1024, 0.1f);
    std::thread capture([&] { backend->feedInput(*block); });
    // Waits without running the loop. The capture thread is then inside the handler and cannot get
    // through its runSync() call, which needs this thread.
    while (!inHandler)
        std::this_thread::yield();
    // If the stop waited for the running callback, both threads would wait for each other and the
    // test would hang here.
    mic->stopRecording(); // on the main loop, while the capture thread waits for it
    EXPECT_FALSE(mic->isRecording());
    EXPECT_TRUE(loop.runUntil([&] { return *ranOnMain == 1; }));
    // The join has to come after the loop has run the posted work; before that the capture thread
    // could not end.
    capture.join();

    // A loop that stops releases a capture thread waiting on it; the block is dropped.
    ASSERT_TRUE(mic->startMode("phone"));
    inHandler = false;
    std::thread second([&] { backend->feedInput(*block); });
    while (!inHandler)
        std::this_thread::yield();
    // The loop is stopped instead of run, so the second piece of work is given up and the counter
    // stays at 1.
    loop.runtime().stop();
    second.join();
    EXPECT_EQ(*ranOnMain, 1);
    // The hook refers to a local of this test, while the fake lives on with the fixture, so it is
    // removed before that local goes away.
    dm->onPcmHook = nullptr;
}
