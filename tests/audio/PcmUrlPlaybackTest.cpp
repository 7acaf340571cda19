/*
 * Exercises the buffer between a download and a PCM sink without any network: the tests play the
 * part of the transfer by calling receive(), complete() and cancel(). Received bytes are cut into
 * whole samples and handed to the sink one write at a time, and the sink is closed after the last
 * one. A fake task counts the suspend and resume requests, while the fake sink can hold its writes
 * so that data builds up. wait() settles with the sink's close value or the first error that
 * counts.
 */
#include "vorlen/audio/PcmUrlPlayback.hpp"
#include "audio/AudioTestSupport.hpp"
#include "audio/FakePcmSink.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::testing;
using Bytes = PcmStreamSink::Bytes;

namespace {

// It only counts the requests. Suspending does not hold back any data, so a test decides by itself
// what arrives and when.
struct FakeTask : PcmUrlTask {
    int suspends = 0, resumes = 0, cancels = 0;
    bool done = false;
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }
    void cancel() override { ++cancels; }
    bool completed() const override { return done; }
};

struct PlaybackTest : ::testing::Test {
    TestLoop loop;
    Runtime::Strand queue = loop.runtime().makeStrand();
    std::shared_ptr<FakePcmSink> sink = std::make_shared<FakePcmSink>();
    std::shared_ptr<FakeTask> task = std::make_shared<FakeTask>();
    // Has to stay last: make() uses the sink, the queue and the task, and members are initialised
    // in the order they are declared.
    std::shared_ptr<PcmUrlPlayback> playback = make(65536);

    std::shared_ptr<PcmUrlPlayback> make(std::int64_t maxWrite)
    {
        auto p = PcmUrlPlayback::create(sink, queue, maxWrite);
        p->setTask(task);
        return p;
    }
    void receive(std::size_t n, std::uint8_t fill = 7) { playback->receive(Bytes(n, fill), 65536); }
    ~PlaybackTest() override
    {
        // Held writes are released one by one, as finishing one can start the next. The cancel
        // afterwards settles a playback that was never completed.
        while (sink->releaseOne())
            loop.poll();
        playback->cancel();
        loop.poll();
    }
};

} // namespace

TEST_F(PlaybackTest, WriteLimitIsEvenAndAtLeastTwo)
{
    struct Case {
        std::int64_t given, kept;
    };
    // The limit is rounded down to an even number so that no write splits a sample, with 2 as the
    // floor even for zero and negative values.
    for (auto c : {Case{65536, 65536}, Case{65537, 65536}, Case{3, 2}, Case{2, 2}, Case{1, 2}, Case{0, 2}, Case{-7, 2}})
        EXPECT_EQ(make(c.given)->maxWriteBytes(), c.kept) << c.given;
}

TEST_F(PlaybackTest, EmptyBodyClosesOnceAndGivesTheCloseValue)
{
    auto w = start(playback->wait());
    playback->complete(std::nullopt);
    loop.poll();
    EXPECT_TRUE(sink->writes.empty());
    EXPECT_EQ(sink->closes, 1);
    EXPECT_EQ(w->value, 1234);
}

TEST_F(PlaybackTest, BytesAreRealignedAndAnOddLastByteIsNeverWritten)
{
    // A single byte is not a sample yet, so nothing is written until 2, 3 and 4 complete two of
    // them. In the last block 9 is left over, and the end of the body drops it.
    playback->receive(Bytes{1}, 65536);
    loop.poll();
    EXPECT_TRUE(sink->writes.empty());
    playback->receive(Bytes{2, 3, 4}, 65536);
    loop.poll();
    playback->receive(Bytes{5, 6, 7, 8, 9}, 65536);
    loop.poll();
    ASSERT_EQ(sink->writes.size(), 2u);
    EXPECT_EQ(sink->writes[0], (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(sink->writes[1], (Bytes{5, 6, 7, 8}));
    auto w = start(playback->wait());
    playback->complete(std::nullopt);
    loop.poll();
    EXPECT_EQ(w->value, 1234);
    EXPECT_EQ(sink->bytesWritten(), 8u);
}

TEST_F(PlaybackTest, HighWaterMarkPausesAndTheFirstTakeThatLeavesRoomResumes)
{
    // Everything checked here happens inside receive(), before the loop runs: 70000 bytes pass the
    // mark and suspend the task, then the first write takes 65536, and the 4464 left are few
    // enough to resume it.
    receive(70000);
    EXPECT_EQ(playback->suspensions(), 1);
    EXPECT_EQ(task->suspends, 1);
    EXPECT_EQ(task->resumes, 1);
    EXPECT_EQ(playback->pendingBytes(), 4464u);
    loop.poll();
}

TEST_F(PlaybackTest, PausedTransferResumesOnlyWhenAtMostOneWriteIsLeft)
{
    sink->holdWrites = true;
    receive(10); // a write of 10 is in flight
    loop.poll();
    receive(200000);
    EXPECT_EQ(task->suspends, 1);
    EXPECT_EQ(playback->pendingBytes(), 200000u);
    std::vector<std::size_t> left;
    // Each release ends one write and lets the next take 65536 bytes. 68928 is still more than one
    // full write, so the task stays suspended until 3392 are left.
    for (int i = 0; i < 3; ++i) {
        sink->releaseOne();
        loop.poll();
        left.push_back(playback->pendingBytes());
        if (i < 2) {
            EXPECT_EQ(task->resumes, 0);
        }
    }
    EXPECT_EQ(left, (std::vector<std::size_t>{134464, 68928, 3392}));
    EXPECT_EQ(task->resumes, 1);
}

TEST_F(PlaybackTest, CancelDuringAWriteSettlesAtOnceAndStopsTheSink)
{
    sink->holdWrites = true;
    auto w = start(playback->wait());
    receive(100);
    loop.poll();
    playback->cancel();
    loop.poll();
    // The waiter is settled while the write is still held in the sink; it does not depend on the
    // sink ever answering.
    EXPECT_EQ(w->error, "aborted");
    EXPECT_EQ(task->cancels, 1);
    // Bytes that arrive after the cancel are ignored, and finishing the old write leads neither to
    // another write nor to a close.
    receive(100);
    EXPECT_EQ(playback->suspensions(), 0);
    sink->releaseOne();
    loop.poll();
    EXPECT_EQ(sink->writes.size(), 1u);
    EXPECT_EQ(sink->closes, 0);
    auto late = start(playback->wait());
    auto late2 = start(playback->wait());
    loop.poll();
    EXPECT_EQ(late->error, "aborted");
    EXPECT_EQ(late2->error, "aborted");
}

TEST_F(PlaybackTest, FailedWriteSettlesWithItsErrorAndNeverCloses)
{
    sink->writeError = PcmStreamError::closed();
    auto w = start(playback->wait());
    receive(100);
    // These bytes are waiting when the first write fails, and they are dropped with it.
    receive(100);
    playback->complete(std::nullopt);
    loop.poll();
    EXPECT_EQ(w->error, "PCM stream is closed");
    EXPECT_EQ(sink->closes, 0);
    EXPECT_EQ(sink->writes.size(), 1u);
}

TEST_F(PlaybackTest, NetworkErrorWinsAfterEveryBufferedByteWasWrittenAndTheSinkClosed)
{
    sink->holdWrites = true;
    auto w = start(playback->wait());
    receive(100);
    loop.poll();
    receive(50);
    playback->complete(PcmStreamError::native("network_error: PCM stream download failed: lost"));
    loop.poll();
    // The download has already failed, but the error is held back until the 100 bytes in flight
    // and the 50 buffered ones are written and the sink is closed. It then takes the place of the
    // close value.
    EXPECT_FALSE(w->done);
    sink->releaseOne();
    loop.poll();
    sink->releaseOne();
    loop.poll();
    EXPECT_EQ(sink->bytesWritten(), 150u);
    EXPECT_EQ(sink->closes, 1);
    EXPECT_EQ(w->error, "network_error: PCM stream download failed: lost");
}

TEST_F(PlaybackTest, CloseErrorIsTheOutcomeWhenTheBodyEndedCleanly)
{
    sink->closeError = PcmStreamError::native("boom");
    auto w = start(playback->wait());
    receive(4);
    playback->complete(std::nullopt);
    loop.poll();
    EXPECT_EQ(w->error, "boom");
}
