/*
 * Drives a PCM stream player against a simulated audio backend and a hand-driven loop, so that
 * playback timing can be checked to the millisecond. Writes and closes are started as coroutines
 * that fill an Outcome; poll() runs what is ready and advance() moves the simulated time in which
 * queued buffers play. The cases take a stream through the jitter gate, back-pressure, closing and
 * aborting, then through interruptions, route changes and a media services reset. Expected
 * durations are frames * 1000 / 16000 with the fraction dropped, so 16 frames make one
 * millisecond.
 */
#include "vorlen/audio/PcmStreamPlayer.hpp"
#include "audio/AudioTestSupport.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/audio/sim/SimAudioBackend.hpp"

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using Bytes = PcmStreamSink::Bytes;

namespace {

// A mono 16-bit frame takes two bytes, so frames(1600) is 3200 bytes, or 100 ms at 16 kHz. The
// non-zero fill keeps the chunk from being silence.
Bytes frames(std::size_t n)
{
    return Bytes(n * 2, 0x10);
}

struct PlayerTest : ::testing::Test {
    TestLoop loop;
    LogCapture logs;
    // Declaration order matters: the backend must be installed before the player is created, and
    // this first player then owns index 0 in playerNodes().
    std::shared_ptr<SimAudioBackend> backend = SimAudioBackend::installNew();
    std::shared_ptr<PcmStreamPlayer> player = PcmStreamPlayer::create("s1", 16000, 1, 1.0f, std::nullopt);

    // A test may have reset the player itself, hence the null check.
    ~PlayerTest() override
    {
        // Every waiter must end, or its coroutine would outlive the test.
        if (player)
            start(player->abort());
        // The abort is only started above; this poll lets it and the writers it releases finish
        // while the loop still exists.
        loop.poll();
    }
    // The write goes on even when the caller drops the returned outcome, so tests can queue filler
    // chunks without keeping the result.
    std::shared_ptr<Outcome<std::int64_t>> write(std::size_t n) { return start(player->write(frames(n))); }
    std::size_t count(const std::string& s) const { return logs.count(s); }
};

} // namespace

TEST(PcmJitterGate, AllowanceIsClampedAndStartFramesFollowTheRate)
{
    struct Case {
        std::optional<std::int64_t> ms;
        std::int64_t rate, jitter, start;
    };
    // The allowance is held between 80 and 500 ms, and a missing one counts as 500. The start
    // threshold is rate * jitter / 1000, for example 24000 * 100 / 1000 = 2400 frames.
    for (auto c : {Case{std::nullopt, 16000, 500, 8000}, Case{0, 16000, 80, 1280}, Case{10000, 16000, 500, 8000},
                   Case{100, 24000, 100, 2400}, Case{80, 48000, 80, 3840}, Case{20, 16000, 80, 1280},
                   Case{2000, 16000, 500, 8000}}) {
        PcmJitterGate g(c.ms, c.rate);
        EXPECT_EQ(g.jitterMs, c.jitter);
        EXPECT_EQ(g.startFrames, c.start);
    }
    PcmJitterGate g(std::nullopt, 16000);
    // The second argument tells the gate that the stream is closing. One queued frame is then
    // enough, as no later chunk will fill the gate, but an empty queue still does not start
    // playback.
    EXPECT_FALSE(g.shouldStart(0, true));
    EXPECT_TRUE(g.shouldStart(1, true));
    EXPECT_FALSE(g.shouldStart(7999, false));
    EXPECT_TRUE(g.shouldStart(8000, false));
}

TEST(PcmByteCarry, KeepsAnOddByteForTheNextBlock)
{
    PcmByteCarry c;
    // Byte 3 is half a sample, so it is kept back and put in front of the next block: 3 followed
    // by 4, 5, 6 makes two whole samples and leaves nothing over.
    EXPECT_EQ(c.align(Bytes{1, 2, 3}), (Bytes{1, 2}));
    EXPECT_TRUE(c.hasPendingByte());
    EXPECT_EQ(c.align(Bytes{4, 5, 6}), (Bytes{3, 4, 5, 6}));
    EXPECT_FALSE(c.hasPendingByte());
    EXPECT_EQ(c.align(Bytes{7}), Bytes{});
    // An empty block must not lose the byte that is still waiting; 7 comes out later in front of
    // 8.
    EXPECT_EQ(c.align(Bytes{}), Bytes{});
    EXPECT_TRUE(c.hasPendingByte());
    EXPECT_EQ(c.align(Bytes{8, 9}), (Bytes{7, 8}));
}

TEST_F(PlayerTest, ConstructionChecksItsArgumentsInOrder)
{
    auto error = [](auto f) {
        try {
            f();
        } catch (const PcmStreamError& e) {
            return e.description();
        }
        return std::string("no error");
    };
    // Rate and channel count are wrong here too, so the message shows that the stream id is
    // checked first.
    EXPECT_EQ(error([] { PcmStreamPlayer::create("", 8000, 2, 1, {}); }), "streamId is required");
    for (auto rate : {8000, 22050, 44100})
        EXPECT_EQ(error([&] { PcmStreamPlayer::create("x", rate, 1, 1, {}); }),
                  "unsupported PCM sample rate " + std::to_string(rate));
    // 48000 passes the rate check, which leaves the channel count as the first thing to fail.
    EXPECT_EQ(error([] { PcmStreamPlayer::create("x", 48000, 2, 1, {}); }), "only mono PCM is supported");
    backend->failFormats(true);
    EXPECT_EQ(error([] { PcmStreamPlayer::create("x", 24000, 1, 1, {}); }), "failed to create PCM playback format");
    backend->failFormats(false);
    auto quiet = PcmStreamPlayer::create("q", 16000, 1, -1.0f, {});
    auto loud = PcmStreamPlayer::create("l", 16000, 1, 3.0f, {});
    // Index 0 is the fixture's player. The refused creations above added no node, so the quiet and
    // loud players are 1 and 2, with their volumes clamped to the range 0 to 1.
    auto nodes = backend->playerNodes();
    EXPECT_EQ(nodes.at(1)->volume(), 0.0f);
    EXPECT_EQ(nodes.at(2)->volume(), 1.0f);
    // Creating a player does not start an engine; that waits for the jitter gate.
    EXPECT_EQ(backend->runningOutputEngines(), 0u);
}

TEST_F(PlayerTest, ChunkArgumentsAreCheckedBeforeAnythingIsQueued)
{
    auto empty = start(player->write(Bytes{}));
    auto odd = start(player->write(Bytes{1}));
    // A line break inside the text makes it invalid; it is not skipped as some Base64 decoders do.
    auto lineBreak = start(player->writeBase64("AAAA\nAAAA"));
    auto noBytes = start(player->writeBase64(""));
    auto good = start(player->writeBase64("AAAAAA=="));
    loop.poll();
    EXPECT_EQ(empty->error, "PCM chunk is empty");
    EXPECT_EQ(odd->error, "PCM chunk length 1 is not aligned to a 2-byte frame");
    EXPECT_EQ(lineBreak->error, "PCM chunk is empty or invalid base64");
    EXPECT_EQ(noBytes->error, "PCM chunk is empty or invalid base64");
    EXPECT_EQ(good->value, 0); // 2 frames: 0 ms by truncation
    EXPECT_EQ(PcmStreamPlayer::decodeBase64("AQID"), (Bytes{1, 2, 3}));
    // Padding in the middle and missing padding at the end both give no value instead of a partial
    // result.
    EXPECT_FALSE(PcmStreamPlayer::decodeBase64("AQ=D").has_value());
    EXPECT_FALSE(PcmStreamPlayer::decodeBase64("AQI").has_value());
}

TEST_F(PlayerTest, JitterGateHoldsTheFirstChunksThenPlaysThemGapFree)
{
    std::vector<std::shared_ptr<Outcome<std::int64_t>>> w;
    for (int i = 0; i < 4; ++i) {
        w.push_back(write(1600));
        loop.poll();
        // A write resolves with the queued time including its own chunk: 1600 frames add 100 ms
        // each. Four chunks make 400 ms, which is below the 500 ms gate, so no engine runs yet.
        EXPECT_EQ(w.back()->value, 100 * (i + 1));
    }
    EXPECT_EQ(backend->runningOutputEngines(), 0u);
    EXPECT_EQ(count("PCM_PLAYBACK first_write frames=1600 sampleRate=16000 jitterMs=500"), 1u);
    // The fifth chunk brings the queue to 8000 frames, exactly the threshold, and reaching it is
    // enough to start.
    w.push_back(write(1600));
    loop.poll();
    EXPECT_EQ(w.back()->value, 500);
    EXPECT_EQ(count("PCM_PLAYBACK start queuedMs=500 closing=false"), 1u);
    loop.advance(500ms);
    EXPECT_EQ(backend->playerNodes().at(0)->playedSamples().size(), 8000u);
    EXPECT_EQ(count("PCM_PLAYBACK first_played frames=1600 sampleRate=16000"), 1u);
    // After an underrun the next chunk plays at once, with no new jitter wait.
    write(160);
    loop.advance(10ms);
    EXPECT_EQ(backend->playerNodes().at(0)->playedSamples().size(), 8160u);
}

TEST_F(PlayerTest, BacklogLimitAtExactlyTenSecondsAndNotOneFrameMore)
{
    // 160015 / 16 is 10000.94, which truncates to the limit itself. One more frame gives 160016 /
    // 16 = 10001 and is refused.
    auto full = write(160015); // 10000 ms by truncation; held by back-pressure
    loop.poll();
    EXPECT_FALSE(full->done);
    auto over = write(1);
    loop.poll();
    EXPECT_EQ(over->error, "PCM backlog exceeds 10000ms; producer is not throttling");
    loop.advance(9999ms); // one buffer: counted played only once all of it has played
    EXPECT_FALSE(full->done);
    loop.advance(2ms);
    ASSERT_TRUE(full->done);
    // The held write reports what is queued when it is released, and by then the buffer has
    // drained.
    EXPECT_EQ(full->value, 0);
    // The refused chunk did not end the stream: once there is room, writes are accepted again.
    auto ok = write(1);
    loop.poll();
    EXPECT_TRUE(ok->value.has_value());
}

TEST_F(PlayerTest, BackPressureReleasesWritersTogetherInArrivalOrder)
{
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        write(6400); // 400 ms each, 2000 ms in all
    auto a = write(6400);
    auto b = write(6400);
    loop.poll();
    EXPECT_FALSE(a->done);
    EXPECT_FALSE(b->done);
    // The engine started as soon as two chunks passed the gate, so each 400 ms step finishes one
    // buffer. The seven chunks hold 2800 ms: the first step leaves 2400 and the second 2000, which
    // is no longer above the ceiling.
    loop.advance(400ms); // 2400 ms queued: still above the ceiling
    EXPECT_FALSE(a->done);
    loop.advance(400ms);
    ASSERT_TRUE(a->done && b->done);
    // Both writers see the queue as it is at their release, not the 2400 and 2800 ms it held when
    // they arrived.
    EXPECT_EQ(a->value, 2000);
    EXPECT_EQ(b->value, 2000);
}

TEST_F(PlayerTest, CloseReturnsThePlayedDurationOnceEverythingPlayed)
{
    auto none = PcmStreamPlayer::create("empty", 16000, 1, 1, {});
    // Nothing was written, so the close has nothing to wait for and ends with 0 without starting
    // an engine.
    auto zero = start(none->close());
    loop.poll();
    EXPECT_EQ(zero->value, 0);
    EXPECT_EQ(backend->runningOutputEngines(), 0u);

    // 1000 frames last 62.5 ms, far below the gate, so only the close can get them played. The
    // duration truncates to 62, but 63 ms must pass before the buffer is finished.
    write(1000);
    auto closed = start(player->close());
    loop.poll();
    EXPECT_FALSE(closed->done); // the close opened the gate
    EXPECT_EQ(count("PCM_PLAYBACK start queuedMs=62 closing=true"), 1u);
    loop.advance(63ms);
    EXPECT_EQ(closed->value, 62);
    // The final duration is kept, so a second close gives the same answer instead of an error,
    // while a write is refused.
    auto again = start(player->close());
    auto late = write(10);
    loop.poll();
    EXPECT_EQ(again->value, 62);
    EXPECT_EQ(late->error, "PCM stream is closed");
    EXPECT_EQ(backend->runningOutputEngines(), 0u);
}

TEST_F(PlayerTest, AbortFailsHeldWritesAndEndsWaitingCloses)
{
    for (int i = 0; i < 6; ++i)
        write(6400);
    auto held = write(6400);
    // This stops inside the first 400 ms buffer. Only finished buffers count as played, so the
    // abort below reports 0 played frames and 7 * 6400 = 44800 queued ones.
    loop.advance(100ms);
    auto closing = start(player->close());
    loop.poll();
    auto a = start(player->abort());
    loop.poll();
    EXPECT_TRUE(a->done);
    EXPECT_EQ(held->error, "PCM stream is closed");
    // Unlike the held write, a waiting close ends with a value, the duration played so far.
    EXPECT_EQ(closing->value, 0); // nothing had finished playing yet
    EXPECT_EQ(count("PCM_PLAYBACK abort writtenFrames=44800 playedFrames=0 queuedFrames=44800"), 1u);
    // A second abort does nothing; the log count stays at one.
    start(player->abort());
    auto after = start(player->close());
    loop.poll();
    EXPECT_EQ(count("PCM_PLAYBACK abort"), 1u);
    EXPECT_EQ(after->value, 0);
}

TEST_F(PlayerTest, InterruptionBeforeAnyAudioAbandonsTheStreamOnce)
{
    int abandoned = 0;
    player->setAbandonHandler([&] { ++abandoned; });
    backend->interrupt(true);
    loop.poll();
    // The end of the interruption must not abandon the stream a second time.
    backend->interrupt(false);
    loop.poll();
    auto w = write(10);
    auto c = start(player->close());
    loop.poll();
    EXPECT_EQ(abandoned, 1);
    EXPECT_EQ(count("PCM_PLAYBACK abandon_unwritten reason=interruption"), 1u);
    // An abandoned stream answers writes with a different error from a closed one, yet closing it
    // still succeeds with 0.
    EXPECT_EQ(w->error, "pcm stream s1 is not open");
    EXPECT_EQ(c->value, 0);
}

TEST_F(PlayerTest, InterruptionDuringPlaybackPausesAndResumes)
{
    for (int i = 0; i < 6; ++i)
        write(6400);
    auto held = write(6400);
    loop.advance(100ms);
    backend->interrupt(true);
    loop.poll();
    auto node = backend->playerNodes().at(0);
    EXPECT_FALSE(node->isPlaying());
    // Paused time does not count as playback. Only 100 ms of the 2800 queued have played, so the
    // writer stays held however long the pause lasts.
    loop.advance(5s);
    EXPECT_FALSE(held->done);
    backend->interrupt(false); // no should-resume option: resumes anyway
    loop.poll();
    EXPECT_TRUE(node->isPlaying());
    // Playback goes on from 100 ms and passes 800 ms within this second; two buffers are then done
    // and the queue is down to the 2000 ms ceiling.
    loop.advance(1s);
    EXPECT_EQ(held->value, 2000);
}

TEST_F(PlayerTest, InterruptionEndAfterCloseDoesNothing)
{
    write(100);
    auto c = start(player->close());
    loop.advance(10ms);
    ASSERT_TRUE(c->done);
    backend->interrupt(false);
    loop.poll();
    EXPECT_EQ(backend->runningOutputEngines(), 0u);
    EXPECT_EQ(count("abandon_unwritten"), 0u);
}

TEST_F(PlayerTest, RouteChangeAbandonsOnlyWhenOutputsReallyChangedBeforeAnyAudio)
{
    int abandoned = 0;
    player->setAbandonHandler([&] { ++abandoned; });
    auto same = backend->sim().currentRoute();
    // The outputs before and after are equal, so the notification alone is no reason to give up
    // the stream. The 200 ms leave time for delayed work to show.
    backend->changeRoute(same, 3);
    loop.advance(200ms);
    EXPECT_EQ(abandoned, 0);
    backend->changeRoute({{}, {{"BluetoothA2DPOutput", "Glasses", "g-1"}}}, 1);
    loop.poll();
    EXPECT_EQ(abandoned, 1);
    EXPECT_EQ(count("PCM_PLAYBACK abandon_unwritten reason=route_change"), 1u);

    auto other = PcmStreamPlayer::create("s2", 16000, 1, 1, {});
    int otherAbandoned = 0;
    other->setAbandonHandler([&] { ++otherAbandoned; });
    // Same reason and same route as the first case, but with no previous route to compare against
    // the outputs count as changed.
    backend->changeRoute(backend->sim().currentRoute(), 3, /*withPrevious=*/false);
    loop.poll();
    EXPECT_EQ(otherAbandoned, 1);
}

TEST_F(PlayerTest, RouteChangeAfterAudioRestartsTheEngineAHundredMillisecondsLater)
{
    for (int i = 0; i < 5; ++i)
        write(1600);
    loop.advance(50ms);
    ASSERT_EQ(backend->runningOutputEngines(), 1u);
    // Once audio has been written the stream is kept. The engine stopped by the route change comes
    // back after exactly 100 ms, which the 99 + 1 ms steps pin down.
    backend->changeRoute({{}, {{"Headphones", "Wired", "w"}}}, 2, true, /*stopsEngines=*/true);
    loop.advance(99ms);
    EXPECT_EQ(backend->runningOutputEngines(), 0u);
    loop.advance(1ms);
    EXPECT_EQ(backend->runningOutputEngines(), 1u);
    EXPECT_EQ(count("abandon_unwritten"), 0u);
}

TEST_F(PlayerTest, MediaServicesResetFailsTheStreamForGood)
{
    for (int i = 0; i < 6; ++i)
        write(6400);
    auto held = write(6400);
    auto closing = start(player->close());
    // Still inside the first buffer, so both the held write and the close are waiting when the
    // reset arrives.
    loop.advance(10ms);
    backend->resetMediaServices();
    loop.poll();
    const std::string reset = "iOS audio services reset; reopen the PCM stream";
    EXPECT_EQ(held->error, reset);
    EXPECT_EQ(closing->error, reset);
    // The failure is kept: later calls get the same message, which tells the caller to open a new
    // stream.
    auto later = write(10);
    auto laterClose = start(player->close());
    loop.poll();
    EXPECT_EQ(later->error, reset);
    EXPECT_EQ(laterClose->error, reset);
}

TEST_F(PlayerTest, EngineThatCannotStartFailsTheTriggeringWrite)
{
    backend->failNextOutputStart("device busy");
    // 8000 frames reach the 500 ms threshold in one chunk, so this write is the one that starts
    // the engine and receives its failure. The close then repeats the stored error.
    auto w = write(8000);
    loop.poll();
    EXPECT_EQ(w->error, "PCM playback start failed: device busy");
    auto c = start(player->close());
    loop.poll();
    EXPECT_EQ(c->error, "PCM playback start failed: device busy");
}

TEST_F(PlayerTest, NotificationsAfterDestructionHaveNoEffect)
{
    write(100);
    loop.poll();
    start(player->abort());
    loop.poll();
    // The backend outlives the player here and still posts its notifications. A handler that kept
    // using the destroyed player would fail during these calls or in the second of delayed work
    // that follows.
    player.reset();
    backend->interrupt(true);
    backend->changeRoute({{}, {}}, 2);
    backend->resetMediaServices();
    loop.advance(1s);
    SUCCEED();
}
