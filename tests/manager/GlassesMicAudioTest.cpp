/*
 * Follows microphone audio from the glasses or the phone to the events the app receives. LC3
 * packets are checked for gaps in their numbers, decoded to PCM and sent on as PCM, as newly
 * encoded LC3, or both, depending on settings in the shared store; PCM from a driver or the phone
 * joins after the decoder. The later tests cover the watchdog, a repeating timer that enables a
 * silent glasses microphone again. A fixed wall clock and a loop with virtual time make time
 * stamps exact and let a minute pass without waiting.
 */
#include "vorlen/manager/microphone/GlassesMicAudio.hpp"

#include "MicTestDoubles.hpp"
#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <thread>

namespace vorlen {
namespace {

using mictest::RecordingMicDriver;
using Bytes = std::vector<std::uint8_t>;

// 10 ms at 16 kHz are 160 samples of two bytes each.
constexpr std::size_t pcmFrameBytes = 320;
// Wall time in milliseconds, held still so that time stamps can be compared for equality.
constexpr std::int64_t wallNow = 1'700'000'000'000;

// A 440 Hz tone, `frames` frames of 10 ms at 16 kHz.
Bytes tone(std::size_t frames)
{
    Bytes pcm;
    for (std::size_t i = 0; i < frames * 160; ++i) {
        // The amplitude of 8000 stays well within the 16-bit range, so the cast cannot overflow.
        const auto s = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000));
        // Low byte first, as the announced encoding pcm_s16le requires: a sample of -2 is 0xFFFE
        // and is stored as FE, FF.
        pcm.push_back(static_cast<std::uint8_t>(s & 0xFF));
        pcm.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    return pcm;
}

// Encodes with a codec of its own, so the packets do not touch the encoder state of the path under
// test. The result holds frames times frameSize bytes: lc3Frames(5, 40) gives 200.
Bytes lc3Frames(std::size_t frames, std::int64_t frameSize)
{
    PcmConverter codec;
    return codec.encode(tone(frames), frameSize);
}

// Throws when the key is missing or its value is not binary, so a malformed event fails the test
// and is not mistaken for empty audio.
Bytes binaryOf(const nlohmann::json& body, const char* key)
{
    return Bytes(body.at(key).get_binary());
}

// The order of the members matters: `loop` is taken from `env` and `events` from `bridge`, so each
// has to be declared after its source. With no driver set, the path sees a null one.
class GlassesMicAudioTest : public ::testing::Test {
protected:
    GlassesMicAudioTest()
    {
        Clock::setWallMillis(wallNow);
        // Both callbacks read the fixture's fields at each call, so a test can replace the driver
        // or set the flag after the path has been built.
        audio = std::make_unique<GlassesMicAudio>([this] { return driver; }, [this] { return ownAudioPlaying; });
    }
    // The path is destroyed first, while the loop and the fields its callbacks read still exist.
    ~GlassesMicAudioTest() override { audio.reset(); }

    static void setting(const char* key, nlohmann::json value) { DeviceStore::shared().set("bluetooth", key, value); }

    // Lists event names in order of arrival, with repeats. Without an argument it covers all
    // events, which lets a test prove that nothing else was sent.
    std::vector<std::string> names(std::string_view only = {}) const
    {
        std::vector<std::string> out;
        for (const auto& [name, body] : events)
            if (only.empty() || name == only)
                out.push_back(name);
        return out;
    }
    std::vector<nlohmann::json> bodies(std::string_view name) const { return bridge.all(name); }

    testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture logs;
    std::shared_ptr<RecordingMicDriver> driver;
    bool ownAudioPlaying = false;
    testing::BridgeRecorder bridge;
    std::vector<testing::BridgeRecorder::Event>& events = bridge.events();
    std::unique_ptr<GlassesMicAudio> audio;
};

TEST_F(GlassesMicAudioTest, DecodesGlassesLc3AndSendsPcmTaggedWithTheCurrentSource)
{
    setting("should_send_pcm", true);
    setting("currentMic", "glasses");
    const Bytes lc3 = lc3Frames(5, 40);
    ASSERT_EQ(lc3.size(), 5u * 40);

    audio->handleGlassesMicData(lc3, 40, 7);

    const auto pcm = bodies("mic_pcm");
    ASSERT_EQ(pcm.size(), 1u);
    // The five frames of one packet arrive as a single event of 5 * 320 = 1600 bytes.
    EXPECT_EQ(binaryOf(pcm[0], "pcm").size(), 5 * pcmFrameBytes);
    EXPECT_EQ(pcm[0]["source"], "glasses");
    EXPECT_EQ(pcm[0]["sampleRate"], 16000);
    EXPECT_EQ(pcm[0]["encoding"], "pcm_s16le");
    const auto health = audio->micHealth();
    // The first number seen has nothing to be compared with, so starting at 7 is no gap.
    EXPECT_EQ(health.sequenceGapEvents, 0);
    EXPECT_EQ(health.decodeFailures, 0);
    EXPECT_EQ(health.lastLc3ReceivedAt, wallNow);
    EXPECT_EQ(health.lastPcmProducedAt, wallNow);
    EXPECT_EQ(audio->lastLc3Sequence(), 7);
}

// `baseline` is the number remembered after the last packet, and `mismatchLines` holds one full
// log line for each expected gap.
struct SequenceCase {
    const char* name;
    std::vector<std::int64_t> sequence;
    std::int64_t gaps;
    std::optional<std::int64_t> baseline;
    std::vector<std::string> mismatchLines;
};

class SequenceGapTest : public GlassesMicAudioTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(SequenceGapTest, ReportsEachGapOnceWithTheExpectedNumber)
{
    setting("should_send_pcm", true);
    const Bytes lc3 = lc3Frames(1, 40);
    for (auto n : GetParam().sequence)
        audio->handleGlassesMicData(lc3, 40, n);

    EXPECT_EQ(audio->micHealth().sequenceGapEvents, GetParam().gaps);
    EXPECT_EQ(audio->lastLc3Sequence(), GetParam().baseline);
    const auto health = bodies("mic_health");
    ASSERT_EQ(static_cast<std::int64_t>(health.size()), GetParam().gaps);
    for (std::size_t i = 0; i < health.size(); ++i) {
        EXPECT_EQ(health[i]["reason"], "sequence_gap");
        // Each event carries the count as it stood at that gap, 1 in the first and 2 in the
        // second, so the counter is raised before the event is sent.
        EXPECT_EQ(health[i]["sequenceGapEvents"], static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(health[i]["decodeFailures"], 0);
        EXPECT_EQ(health[i]["timestamp"], wallNow);
    }
    EXPECT_EQ(logs.count("MAN: LC3 packet sequence mismatch."), GetParam().mismatchLines.size());
    for (const auto& line : GetParam().mismatchLines)
        EXPECT_TRUE(logs.contains(line)) << line;
    // A gap still lets the packet through.
    EXPECT_EQ(bodies("mic_pcm").size(), GetParam().sequence.size());
}

// The expected number is the last one plus 1, modulo 256, so 0 follows 255. 300 counts as 44,
// which makes 45 the right successor. In {5, 5, 4} the repeated 5 is a gap, as 6 was expected; the
// baseline becomes 5 again, so the 4 is also measured against 6. A packet thus moves the baseline
// even when it does not fit.
INSTANTIATE_TEST_SUITE_P(
    Sequences, SequenceGapTest,
    ::testing::Values(SequenceCase{"inOrder", {10, 11, 12}, 0, 12, {}},
                      SequenceCase{
                          "oneMissing", {10, 12}, 1, 12, {"MAN: LC3 packet sequence mismatch. Expected: 11, Got: 12"}},
                      SequenceCase{"wrapsAround", {254, 255, 0, 1}, 0, 1, {}},
                      SequenceCase{"takenModulo256", {300, 45}, 0, 45, {}},
                      SequenceCase{"repeatAndBackwards",
                                   {5, 5, 4},
                                   2,
                                   4,
                                   {"MAN: LC3 packet sequence mismatch. Expected: 6, Got: 5",
                                    "MAN: LC3 packet sequence mismatch. Expected: 6, Got: 4"}},
                      SequenceCase{"nothingReceived", {}, 0, std::nullopt, {}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

TEST_F(GlassesMicAudioTest, BaselineResetAcceptsAnyNextNumberAndUnsequencedPacketsKeepIt)
{
    const Bytes lc3 = lc3Frames(1, 40);
    audio->handleGlassesMicData(lc3, 40, 10);
    // A packet without a number is not compared and leaves the baseline at 10.
    audio->handleGlassesMicData(lc3, 40, std::nullopt);
    EXPECT_EQ(audio->lastLc3Sequence(), 10);
    audio->resetMicSequenceBaseline();
    EXPECT_FALSE(audio->lastLc3Sequence());
    // After 10 this would be a gap. With the baseline cleared, 200 is accepted and becomes the new
    // start.
    audio->handleGlassesMicData(lc3, 40, 200);
    audio->handleGlassesMicData(lc3, 40, 201);
    EXPECT_EQ(audio->micHealth().sequenceGapEvents, 0);
    EXPECT_TRUE(bodies("mic_health").empty());
}

// `line` is the log text expected for the failure. `dropCodec` takes the codec away before the
// packet arrives, so that even a good packet fails.
struct FailureCase {
    const char* name;
    Bytes packet;
    std::int64_t frameSize;
    bool dropCodec;
    std::string line;
};

class DecodeFailureTest : public GlassesMicAudioTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DecodeFailureTest, CountsTheFailureSendsOneHealthEventAndForwardsNothing)
{
    setting("should_send_pcm", true);
    setting("should_send_lc3", true);
    if (GetParam().dropCodec)
        audio->dropCodec();

    audio->handleGlassesMicData(GetParam().packet, GetParam().frameSize, 3);

    EXPECT_TRUE(logs.contains(GetParam().line)) << GetParam().line;
    // Both formats are switched on above, so a lone mic_health shows that neither was forwarded.
    EXPECT_EQ(names(), std::vector<std::string>{"mic_health"});
    const auto health = bodies("mic_health");
    EXPECT_EQ(health[0]["reason"], "decode_failure");
    EXPECT_EQ(health[0]["decodeFailures"], 1);
    EXPECT_EQ(health[0]["lastLc3ReceivedAt"], wallNow);
    EXPECT_FALSE(health[0].contains("lastPcmProducedAt"));
    // The packet still counts for arrival and the sequence check.
    EXPECT_EQ(audio->micHealth().lastLc3ReceivedAt, wallNow);
    EXPECT_EQ(audio->lastLc3Sequence(), 3);
}

// The packets of two bytes and of none are turned away for their size. The 30 bytes get further,
// as three frames of 10, but fail in the decoder because an LC3 frame needs at least 20 bytes. The
// last packet is valid and fails only for want of a codec.
INSTANTIATE_TEST_SUITE_P(
    Failures, DecodeFailureTest,
    ::testing::Values(FailureCase{"twoBytes", Bytes{1, 2}, 20, false, "MAN: Received invalid LC3 data size: 2"},
                      FailureCase{"emptyPacket", Bytes{}, 20, false, "MAN: Received invalid LC3 data size: 0"},
                      FailureCase{"framesTooShortForLc3", Bytes(30, 0x55), 10, false,
                                  "MAN: Failed to decode glasses LC3 audio"},
                      FailureCase{"noCodec", lc3Frames(1, 40), 40, true, "MAN: LC3 converter not initialized"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(GlassesMicAudioTest, PartlyUndecodablePacketIsForwardedButCountedAsAFailure)
{
    setting("should_send_pcm", true);
    Bytes packet = lc3Frames(2, 40);
    packet.resize(packet.size() + 10, 0x11); // a trailing piece too short for any LC3 frame

    audio->handleGlassesMicData(packet, 40);

    // The health event comes first: the failure is reported before the audio that could be decoded
    // is passed on.
    EXPECT_EQ(names(), (std::vector<std::string>{"mic_health", "mic_pcm"}));
    // The two whole frames give 640 bytes; the 10 trailing bytes add nothing.
    EXPECT_EQ(binaryOf(bodies("mic_pcm")[0], "pcm").size(), 2 * pcmFrameBytes);
    EXPECT_EQ(audio->micHealth().decodeFailures, 1);
}

struct FlagsCase {
    const char* name;
    bool pcm;
    bool lc3;
    std::vector<std::string> events;
};

class SendFlagsTest : public GlassesMicAudioTest, public ::testing::WithParamInterface<FlagsCase> {};

// The whole list of names is compared, so this settles the order, PCM before LC3, as well as the
// absence of other events.
TEST_P(SendFlagsTest, SendsWhatTheStoreAsksPcmFirst)
{
    setting("should_send_pcm", GetParam().pcm);
    setting("should_send_lc3", GetParam().lc3);
    audio->handleGlassesMicData(lc3Frames(3, 40), 40, 1);
    EXPECT_EQ(names(), GetParam().events);
    // Health updates whatever is sent.
    EXPECT_EQ(audio->micHealth().lastPcmProducedAt, wallNow);
}

INSTANTIATE_TEST_SUITE_P(Flags, SendFlagsTest,
                         ::testing::Values(FlagsCase{"pcmOnly", true, false, {"mic_pcm"}},
                                           FlagsCase{"lc3Only", false, true, {"mic_lc3"}},
                                           FlagsCase{"both", true, true, {"mic_pcm", "mic_lc3"}},
                                           FlagsCase{"neither", false, false, {}}),
                         [](const ::testing::TestParamInfo<FlagsCase>& info) { return std::string(info.param.name); });

// `stored` without a value stands for a key that is absent from the store; `frameSize` is the size
// the host should then receive.
struct FrameSizeCase {
    const char* name;
    std::optional<nlohmann::json> stored;
    std::int64_t frameSize;
};

class HostFrameSizeTest : public GlassesMicAudioTest, public ::testing::WithParamInterface<FrameSizeCase> {};

TEST_P(HostFrameSizeTest, HostLc3IsReencodedAtTheStoredFrameSize)
{
    setting("should_send_lc3", true);
    // The key is removed in the unset case, so an absent value is tested whatever the store begins
    // with.
    if (GetParam().stored)
        setting("lc3_frame_size", *GetParam().stored);
    else
        DeviceStore::shared().remove("bluetooth", "lc3_frame_size");
    const std::int64_t size = GetParam().frameSize;

    audio->handleGlassesMicData(lc3Frames(4, 40), 40); // glasses frames of 40 bytes

    const auto lc3 = bodies("mic_lc3");
    ASSERT_EQ(lc3.size(), 1u);
    const Bytes frames = binaryOf(lc3[0], "lc3");
    // Four frames go in at 40 bytes and four come out at the stored size, for example 240 bytes at
    // 60.
    EXPECT_EQ(frames.size(), static_cast<std::size_t>(4 * size));
    EXPECT_EQ(lc3[0]["frameSizeBytes"], size);
    // Bytes per frame times 8 bits times 100 frames a second: 40 bytes make 32000 bits a second.
    EXPECT_EQ(lc3[0]["bitrate"], size * 800);
    EXPECT_EQ(lc3[0]["frameDurationMs"], 10);
    // Holds for the 40-byte case too: the audio is encoded again even when the glasses already use
    // the size the host wants.
    EXPECT_EQ(lc3[0]["packetizedFromGlasses"], false);
    // The host can cut and decode what it received at the announced size.
    PcmConverter host;
    EXPECT_EQ(host.decode(frames, size).size(), 4 * pcmFrameBytes);
    EXPECT_FALSE(host.lastDecodeFailed());
}

// A missing value and the text "40" both fall back to 60, as text is not parsed into a number. The
// fraction in 40.7 is cut off, not rounded up.
INSTANTIATE_TEST_SUITE_P(Sizes, HostFrameSizeTest,
                         ::testing::Values(FrameSizeCase{"unset", std::nullopt, 60},
                                           FrameSizeCase{"forty", nlohmann::json(40), 40},
                                           FrameSizeCase{"twenty", nlohmann::json(20), 20},
                                           FrameSizeCase{"fractional", nlohmann::json(40.7), 40},
                                           FrameSizeCase{"text", nlohmann::json("40"), 60}),
                         [](const ::testing::TestParamInfo<FrameSizeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(GlassesMicAudioTest, PcmShortOfAFrameWaitsInTheEncoderForTheNextBlock)
{
    setting("should_send_lc3", true);
    setting("lc3_frame_size", 40);
    const Bytes pcm = tone(3);

    // 200 bytes are less than one frame of 320, so the encoder produces nothing yet but keeps
    // them.
    audio->handlePcm(Bytes(pcm.begin(), pcm.begin() + 200));
    EXPECT_TRUE(names().empty());
    EXPECT_TRUE(logs.contains("MAN: ERROR - LC3 encoding returned empty data"));

    audio->handlePcm(Bytes(pcm.begin() + 200, pcm.end())); // 200 + 760 bytes: three whole frames
    const auto lc3 = bodies("mic_lc3");
    ASSERT_EQ(lc3.size(), 1u);
    // 200 + 760 = 960 bytes, exactly three frames. Had the first block been lost, the 760 bytes
    // alone would have filled only two.
    EXPECT_EQ(binaryOf(lc3[0], "lc3").size(), 3u * 40);
}

TEST_F(GlassesMicAudioTest, HostLc3WithoutCodecIsLoggedAndPcmStillSent)
{
    setting("should_send_pcm", true);
    setting("should_send_lc3", true);
    audio->dropCodec();
    // PCM enters behind the decoder, so the missing codec matters only for the LC3 output.
    audio->handlePcm(tone(1));
    EXPECT_EQ(names(), std::vector<std::string>{"mic_pcm"});
    EXPECT_TRUE(logs.contains("MAN: ERROR - LC3 converter not initialized but format is LC3"));
}

TEST_F(GlassesMicAudioTest, PhoneCapturePcmHopsToTheMainLoopBeforeReadingTheStore)
{
    setting("should_send_pcm", true);
    std::thread capture([&] { audio->handlePcm(tone(1)); });
    capture.join();
    // The capture thread must not have read the settings: the block is judged on the loop.
    EXPECT_TRUE(events.empty());
    setting("should_send_pcm", false);
    setting("should_send_lc3", true);
    loop.poll();
    // The two settings were swapped after the capture thread had ended; mic_pcm here would mean
    // that they had been read too early.
    EXPECT_EQ(names(), std::vector<std::string>{"mic_lc3"});
}

TEST_F(GlassesMicAudioTest, PcmQueuedByTheCaptureThreadIsDroppedWhenThePathIsGone)
{
    setting("should_send_pcm", true);
    std::thread capture([&] { audio->handlePcm(tone(1)); });
    capture.join();
    // The block is still queued on the loop when the path is destroyed. Running it must then have
    // no effect, where a plain pointer to the path would be left dangling.
    audio.reset();
    loop.poll();
    EXPECT_TRUE(events.empty());
}

TEST_F(GlassesMicAudioTest, DriverDecodedPcmUpdatesActivityButNoLc3Health)
{
    setting("should_send_pcm", true);
    audio->micWatchdog().expectAudio(true, 1.0);

    // An empty block sends no event and leaves the PCM time unset.
    audio->handleGlassesPcm({});
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(audio->micHealth().lastPcmProducedAt);

    audio->handleGlassesPcm(tone(2));
    EXPECT_EQ(names(), std::vector<std::string>{"mic_pcm"});
    const auto health = audio->micHealth();
    EXPECT_EQ(health.lastPcmProducedAt, wallNow);
    // The driver has done the decoding, so no LC3 arrival is noted and no sequence is checked;
    // only the PCM time and the watchdog's activity move.
    EXPECT_FALSE(health.lastLc3ReceivedAt);
    EXPECT_EQ(health.sequenceGapEvents, 0);
    EXPECT_EQ(health.decodeFailures, 0);
    EXPECT_TRUE(audio->micWatchdog().lastActivity);
}

TEST_F(GlassesMicAudioTest, ResetClearsCountersTimesBaselineAndWatchdogWithoutAnEvent)
{
    // These calls fill the state that the reset has to clear: 5 after 1 is a gap, as 2 was
    // expected, and the single byte is a decode failure.
    audio->handleGlassesMicData(lc3Frames(1, 40), 40, 1);
    audio->handleGlassesMicData(lc3Frames(1, 40), 40, 5);
    audio->handleGlassesMicData(Bytes{1}, 40);
    audio->micWatchdog().expectAudio(true, 3.0);
    // Removes the events of the preparation, so that the empty list at the end speaks for the
    // reset alone.
    events.clear();

    audio->resetMicHealth();

    const auto health = audio->micHealth();
    EXPECT_EQ(health.sequenceGapEvents, 0);
    EXPECT_EQ(health.decodeFailures, 0);
    EXPECT_FALSE(health.lastLc3ReceivedAt);
    EXPECT_FALSE(health.lastPcmProducedAt);
    EXPECT_FALSE(audio->lastLc3Sequence());
    EXPECT_FALSE(audio->micWatchdog().expectedSince);
    EXPECT_TRUE(events.empty());
}

// ---- watchdog on the 10-second tick, virtual time

class MicWatchdogTickTest : public GlassesMicAudioTest {
protected:
    // Sets up the conditions under which glasses audio is expected: a driver with a microphone,
    // booted glasses, a wanted microphone and the glasses as its source. Tests that expect no
    // retry take one of them away.
    MicWatchdogTickTest()
    {
        driver = std::make_shared<RecordingMicDriver>();
        DeviceStore::shared().set("glasses", "fullyBooted", true);
        setting("micEnabled", true);
        setting("currentMic", "glasses");
    }
    // Counts retries by their log line, independently of the calls the driver has recorded.
    std::size_t retries() const { return logs.count("MAN: Expected glasses audio missing for 5 seconds"); }
};

TEST_F(MicWatchdogTickTest, SilentGlassesAreReArmedAtTheTickAfterFiveSecondsAndAtEveryTickAfter)
{
    audio->startReinitTimer();
    EXPECT_FALSE(audio->reinitTimerRunning()); // scheduled from a block on the loop
    loop.poll();
    EXPECT_TRUE(audio->reinitTimerRunning());

    // Stops just short of the 10-second tick. The first tick only starts the wait, so the earliest
    // retry comes at the second, 20 seconds after the timer started.
    loop.advance(seconds(9.9));
    EXPECT_TRUE(driver->micEnabledCalls.empty());
    loop.advance(seconds(0.1)); // tick 1: expectation starts now
    EXPECT_TRUE(driver->micEnabledCalls.empty());
    loop.advance(seconds(10)); // tick 2: 10 s of silence
    EXPECT_EQ(driver->micEnabledCalls, std::vector<bool>{true});
    EXPECT_EQ(retries(), 1u);
    loop.advance(seconds(10)); // tick 3: still silent
    EXPECT_EQ(driver->micEnabledCalls, (std::vector<bool>{true, true}));
}

TEST_F(MicWatchdogTickTest, AudioArrivingKeepsTheWatchdogQuiet)
{
    audio->startReinitTimer();
    loop.poll();
    const Bytes lc3 = lc3Frames(1, 40);
    // Sixty seconds take in six ticks. At the tick at 10 s the newest packet is from 9 s, so the
    // silence is one second, well below the limit of five.
    for (int i = 0; i < 60; ++i) {
        loop.advance(seconds(1));
        audio->handleGlassesMicData(lc3, 40);
    }
    EXPECT_TRUE(driver->micEnabledCalls.empty());

    // Audio stops: the next tick at least 5 s later re-arms once.
    loop.advance(seconds(10));
    // The last packet came at 60 s, so the tick at 70 s finds ten seconds of silence.
    EXPECT_EQ(driver->micEnabledCalls, std::vector<bool>{true});
}

TEST_F(MicWatchdogTickTest, ReplacedClockDrivesTheWatchdog)
{
    double now = 100.0;
    // The clock counts in seconds. The check is called directly here, so neither the timer nor the
    // loop takes part.
    audio->micWatchdogNow = [&] { return now; };
    audio->checkAndReinitGlassesMic(); // expectation from 100
    now = 104.9;
    audio->checkAndReinitGlassesMic();
    EXPECT_TRUE(driver->micEnabledCalls.empty());
    // Exactly five seconds after the start at 100: the limit itself already counts as missing
    // audio, while 4.9 seconds did not.
    now = 105.0;
    audio->checkAndReinitGlassesMic();
    EXPECT_EQ(driver->micEnabledCalls, std::vector<bool>{true});
}

struct NotExpectedCase {
    const char* name;
    // Changes the one condition that the case is about, before the timer starts.
    std::function<void(MicWatchdogTickTest&, RecordingMicDriver&)> arrange;
};

// The accessors are public because the arranging lambdas stand outside the class and cannot reach
// the protected fields.
class NotExpectedTest : public MicWatchdogTickTest, public ::testing::WithParamInterface<NotExpectedCase> {
public:
    std::shared_ptr<RecordingMicDriver>& theDriver() { return driver; }
    bool& ownAudio() { return ownAudioPlaying; }
};

TEST_P(NotExpectedTest, NoRetryWhileGlassesAudioIsNotExpected)
{
    GetParam().arrange(*this, *driver);
    // Dropped only after arrange() has returned, since that call takes a reference to the driver
    // and needs it to exist.
    if (GetParam().name == std::string("noDriver"))
        driver.reset();
    audio->startReinitTimer();
    loop.poll();
    loop.advance(seconds(60));
    EXPECT_EQ(retries(), 0u);
    // The wait must not even begin, or its time would build up while no audio is due.
    EXPECT_FALSE(audio->micWatchdog().expectedSince);
}

// The lambda for ownAudioPlaying receives the base fixture and casts it down. That holds because
// the only caller, the test above, passes a NotExpectedTest.
INSTANTIATE_TEST_SUITE_P(
    Conditions, NotExpectedTest,
    ::testing::Values(
        NotExpectedCase{"micNotWanted",
                        [](auto&, auto&) { DeviceStore::shared().set("bluetooth", "micEnabled", false); }},
        NotExpectedCase{"phoneSelected",
                        [](auto&, auto&) { DeviceStore::shared().set("bluetooth", "currentMic", "phone"); }},
        NotExpectedCase{"notBooted", [](auto&, auto&) { DeviceStore::shared().set("glasses", "fullyBooted", false); }},
        NotExpectedCase{"suspendedForAudio", [](auto&, RecordingMicDriver& d) { d.suspendedForAudio = true; }},
        NotExpectedCase{"ownAudioPlaying",
                        [](MicWatchdogTickTest& t, auto&) { static_cast<NotExpectedTest&>(t).ownAudio() = true; }},
        NotExpectedCase{"noDriver", [](auto&, auto&) {}}),
    [](const ::testing::TestParamInfo<NotExpectedCase>& info) { return std::string(info.param.name); });

TEST_F(MicWatchdogTickTest, GlassesWithoutMicrophoneAreNeverExpected)
{
    // The argument makes a driver without a microphone; the other conditions for expecting audio
    // stay met.
    driver = std::make_shared<RecordingMicDriver>(false);
    audio->updateGlassesMicExpectation();
    EXPECT_FALSE(audio->micWatchdog().expectedSince);
}

TEST_F(MicWatchdogTickTest, StoppedTimerTicksNoMore)
{
    audio->startReinitTimer();
    loop.poll();
    // Stopped after the poll, when the timer is really running. Left alone, it would retry from
    // the second tick on, well within the 60 seconds.
    audio->stopReinitTimer();
    loop.advance(seconds(60));
    EXPECT_EQ(retries(), 0u);
}

// A capture thread may still deliver a block after the main loop is gone (a reset, or exit): the block is dropped,
// and no new loop is made that would count the capture thread as its main thread.
TEST(GlassesMicAudioLoop, CaptureAfterTheLoopIsGoneNeitherReachesItNorMakesANewOne)
{
    // The shared fixture is not used, because this test has to destroy the loop itself. The store
    // and the bridge are therefore reset by hand at both ends.
    auto loop = std::make_unique<TestLoop>();
    DeviceStore::resetShared();
    Bridge::resetForTesting();
    // Log lines are recorded as events too, so the empty list at the end also rules out logging by
    // the dropped block.
    testing::BridgeRecorder bridge{testing::BridgeRecorder::Logs::alsoAsEvents};
    auto& events = bridge.events();
    DeviceStore::shared().set("bluetooth", "should_send_pcm", true);
    GlassesMicAudio audio([] { return nullptr; }, [] { return false; });
    loop.reset();
    std::thread capture([&] { audio.handlePcm(tone(1)); });
    capture.join();
    // Had the capture thread created a loop, that thread would count as the main one and this
    // check would fail here.
    EXPECT_TRUE(Runtime::onSharedMainThread());
    TestLoop next;
    // Polls a fresh loop to show that the block was dropped and not kept for whichever loop comes
    // next.
    next.poll();
    EXPECT_TRUE(events.empty());
    Bridge::resetForTesting();
    DeviceStore::resetShared();
}

} // namespace
} // namespace vorlen
