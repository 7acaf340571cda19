/*
 * Checks the simulated audio backend: playback paced by the loop's clock, scripted failures, route
 * changes, a lost server, session categories and input fed by hand. The output fixture makes
 * backend, engine and player in that order, and its tests schedule buffers and move the clock with
 * advance(). No sound device is involved, so completion times can be checked to the millisecond.
 * The input test uses a real second thread instead, because it is about blocking.
 */
#include "vorlen/platform/audio/sim/SimAudioBackend.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vorlen;
using namespace std::chrono_literals;

namespace {

// Fills a mono buffer with i / frames, so the samples rise from 0 and stay below 1: four frames
// give 0, 0.25, 0.5 and 0.75. The frame length is set apart from the capacity given to create().
std::shared_ptr<AudioPcmBuffer> ramp(std::uint32_t frames, double rate = 16000)
{
    auto b = AudioPcmBuffer::create({AudioSampleFormat::float32, rate, 1, false}, frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        b->floatChannel(0)[i] = static_cast<float>(i) / static_cast<float>(frames);
    b->setFrameLength(frames);
    return b;
}

// The members depend on each other in the order they are declared: the engine comes from the
// backend and the node from the engine. sim() is the simulator's view of that same node, the first
// one attached.
struct SimOutput : ::testing::Test {
    TestLoop loop;
    std::shared_ptr<SimAudioBackend> backend = SimAudioBackend::installNew();
    std::unique_ptr<AudioOutputEngine> engine = backend->makeOutputEngine();
    std::shared_ptr<AudioPlayerNode> node = engine->attachPlayer({AudioSampleFormat::float32, 16000, 1, false});
    SimPlayerNode& sim() { return *backend->playerNodes().at(0); }
};

} // namespace

TEST_F(SimOutput, PlaysBuffersAtTheSampleRatesPaceAndRecordsThem)
{
    std::vector<int> done;
    node->schedule(ramp(1600), [&] { done.push_back(1); }); // 100 ms
    node->schedule(ramp(800), [&] { done.push_back(2); });  // 50 ms
    engine->start();
    node->play();
    // The first buffer ends at 1600 / 16000 s = 100 ms, so 99 ms must not complete it and one more
    // must. The second ends at 150 ms, which makes 1600 + 800 = 2400 samples recorded.
    loop.advance(99ms);
    EXPECT_TRUE(done.empty());
    loop.advance(1ms);
    EXPECT_EQ(done, std::vector<int>{1});
    loop.advance(50ms);
    EXPECT_EQ(done, (std::vector<int>{1, 2}));
    EXPECT_EQ(sim().playedSamples().size(), 2400u);
}

TEST_F(SimOutput, NothingPlaysUntilEngineRunsAndNodePlaysAndPauseKeepsProgress)
{
    int done = 0;
    node->schedule(ramp(1600), [&] { ++done; });
    node->play();
    loop.advance(1s);
    EXPECT_EQ(done, 0); // engine not started
    engine->start();
    // Of the buffer's 100 ms, 60 play here and 40 after the pause. The two whole seconds, before
    // the engine started and during the pause, count for nothing.
    loop.advance(60ms);
    node->pause();
    loop.advance(1s);
    EXPECT_EQ(done, 0);
    node->play();
    loop.advance(39ms);
    EXPECT_EQ(done, 0);
    loop.advance(1ms);
    EXPECT_EQ(done, 1);
}

TEST_F(SimOutput, StartFailureIsScriptedAndEnginesStopOnARouteChangeThatSaysSo)
{
    // One scripted failure is used up by one start, so the second start below succeeds.
    backend->failNextOutputStart("device busy");
    EXPECT_THROW(
        {
            try {
                engine->start();
            } catch (const AudioError& e) {
                EXPECT_EQ(e.description(), "device busy");
                // Thrown again so that EXPECT_THROW sees the exception after its text was checked.
                throw;
            }
        },
        AudioError);
    engine->start();
    EXPECT_EQ(backend->runningOutputEngines(), 1u);
    // The engine is stopped by the route change itself; the test makes no stop() call.
    backend->changeRoute({{}, {{"Headphones", "Wired", "wired-1"}}}, 1, true, true);
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(backend->sim().currentRoute().outputs.at(0).uid, "wired-1");
}

// A lost server is known lost before its loss is told, and starts nothing from then on, as a real one that went away.
TEST_F(SimOutput, ALostServerStartsNothingMore)
{
    bool knewWhenTold = false;
    auto sub =
        backend->notifications().subscribe(AudioNotification::Kind::mediaServicesLost, [&](const AudioNotification&) {
            knewWhenTold = backend->mediaServicesLost();
        });
    EXPECT_FALSE(backend->mediaServicesLost());
    backend->loseMediaServices();
    // Read without running the loop, so the loss must be told before loseMediaServices() returns.
    EXPECT_TRUE(knewWhenTold);
    EXPECT_THROW(engine->start(), AudioError);
    // Unlike a scripted start failure, the loss is not used up by the first attempt.
    EXPECT_THROW(engine->start(), AudioError);
    EXPECT_EQ(backend->runningOutputEngines(), 0u);
}

TEST(SimAudioSession, HandsFreeInputsShowOnlyUnderARecordingCategory)
{
    SimAudioSession s;
    s.setInputs({{"MicrophoneBuiltIn", "iPhone Microphone", "mic"}, {"BluetoothHFP", "Vorlen Glasses", "hfp"}});
    s.setCategoryDirectly(AudioCategory::playback);
    // Two inputs are set, but the BluetoothHFP one is left out until the category is playAndRecord
    // with allowBluetooth.
    EXPECT_EQ(s.availableInputs()->size(), 1u);
    s.setCategory(AudioCategory::playAndRecord, AudioMode::standard, AudioCategoryOption::allowBluetooth);
    EXPECT_EQ(s.availableInputs()->size(), 2u);
    s.fail(SimAudioSession::Op::setCategory, "refused");
    EXPECT_THROW(s.setCategory(AudioCategory::playback, AudioMode::standard, 0), AudioError);
    // A refused change must leave the earlier category in place.
    EXPECT_EQ(s.category(), AudioCategory::playAndRecord);
    s.setInputsListMissing(true);
    // A missing list is an empty optional, which differs from a list with no inputs.
    EXPECT_FALSE(s.availableInputs().has_value());
}

TEST(SimInput, FeedsTheTapOnTheCallersThreadAndRemovingTheTapNeverWaitsForIt)
{
    TestLoop loop;
    auto backend = SimAudioBackend::installNew();
    auto engine = backend->makeInputEngine();
    std::atomic<bool> inTap{false}, release{false};
    engine->installTap(1024, [&](const AudioPcmBuffer& b) {
        EXPECT_EQ(b.frameLength(), 1024u);
        inTap = true;
        // Holds the tap call open until release is set. Were removeTap() or stop() to wait for the
        // tap, the test would hang here, since release is set after both.
        while (!release)
            std::this_thread::yield();
    });
    engine->start();
    auto block = backend->makeInputBlock(1024, 0.25f);
    std::thread tapThread([&] { backend->feedInput(*block); });
    while (!inTap)
        std::this_thread::yield();
    engine->removeTap(); // must return while the tap call is under way
    engine->stop();
    release = true;
    // The tap uses this test's locals by reference, so its thread must end before they do.
    tapThread.join();
    // With the tap removed and the engine stopped, a fed block reaches nobody and the count is 0.
    EXPECT_EQ(backend->feedInput(*block), 0u);
}
