#include "vorlen/ar99/Ar99WriteQueue.hpp"

#include "vorlen/platform/TestLoop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

namespace vorlen::ar99 {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

Bytes message(std::size_t size, std::uint8_t first = 0)
{
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

struct Write {
    std::size_t size;
    bool withResponse;
    Clock::duration at;
};

class Ar99WriteQueueTest : public ::testing::Test {
protected:
    void link(bool withoutResponse)
    {
        queue.setLink(
            [this](const Bytes& chunk, bool withResponse) {
                writes.push_back({chunk.size(), withResponse, Clock::now() - start});
                chunks.push_back(chunk);
            },
            withoutResponse, "A72EC9A9-CF72-8544-AD96-D1481A02CE98");
    }

    std::vector<std::size_t> sizes() const
    {
        std::vector<std::size_t> out;
        for (const auto& w : writes)
            out.push_back(w.size);
        return out;
    }

    TestLoop loop;
    Clock::time_point start = Clock::now();
    std::vector<std::string> logs;
    Ar99WriteQueue queue{loop.runtime(), [this](const std::string& line) { logs.push_back(line); }};
    std::vector<Write> writes;
    std::vector<Bytes> chunks;
};

TEST_F(Ar99WriteQueueTest, MessagesAreCutInto180ByteChunksPaced10msApart)
{
    link(true);
    queue.enqueue(message(13));
    queue.enqueue(message(181));
    queue.enqueue(message(360));
    loop.advance(1s);
    EXPECT_THAT(sizes(), ElementsAre(13, 180, 1, 180, 180));
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_FALSE(writes[i].withResponse);
        EXPECT_EQ(writes[i].at, i * 10ms);
    }
    // Chunks are plain slices of the message.
    EXPECT_EQ(chunks[2], Bytes{180});
    EXPECT_FALSE(queue.writeInFlight());
}

TEST_F(Ar99WriteQueueTest, ReadyToSendDoesNotCutThePauseShort)
{
    link(true);
    queue.enqueue(message(360));
    queue.processNextWrite();
    loop.advance(5ms);
    queue.processNextWrite();
    EXPECT_EQ(writes.size(), 1u);
    loop.advance(5ms);
    EXPECT_EQ(writes.size(), 2u);
}

TEST_F(Ar99WriteQueueTest, WithResponseOneChunkPerConfirmation)
{
    link(false);
    queue.enqueue(message(181));
    queue.enqueue(message(13));
    loop.advance(1s);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].withResponse);
    queue.writeCompleted(std::nullopt);
    EXPECT_EQ(writes.size(), 2u);
    queue.writeCompleted(std::nullopt);
    EXPECT_THAT(sizes(), ElementsAre(180, 1, 13));
}

// A message ends at its first chunk that fails or is given up; its sender is told why on a later turn of the loop,
// and the next message goes out whole.
TEST_F(Ar99WriteQueueTest, AFailedChunkEndsItsMessageAndTellsItsSender)
{
    struct Case {
        const char* what;
        bool timesOut;
        const char* log;
        const char* reason;
    };
    const Case cases[] = {
        {"write error", false, "AR99: write failed A72EC9A9-CF72-8544-AD96-D1481A02CE98: The operation failed",
         "The operation failed"},
        {"no confirmation", true, "AR99: write timed out A72EC9A9-CF72-8544-AD96-D1481A02CE98", "write timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writes.clear();
        chunks.clear();
        logs.clear();
        link(false);
        std::vector<std::string> torn;
        std::vector<std::string> whole;
        queue.enqueue(message(400), [&](const std::string& error) { torn.push_back(error); });
        queue.enqueue(message(200, 7), [&](const std::string& error) { whole.push_back(error); });
        queue.writeCompleted(std::nullopt);
        ASSERT_EQ(writes.size(), 2u);
        if (c.timesOut)
            loop.advance(3s);
        else
            queue.writeCompleted(std::string("The operation failed"));
        EXPECT_THAT(logs, ElementsAre(c.log));
        if (!c.timesOut) {
            EXPECT_THAT(torn, IsEmpty()) << "told later, not inside the confirmation";
        }
        // The third chunk of the first message never goes out: the second message follows.
        ASSERT_EQ(writes.size(), 3u);
        EXPECT_EQ(chunks[2].front(), 7);
        queue.writeCompleted(std::nullopt);
        queue.writeCompleted(std::nullopt);
        loop.advance(1ms);
        EXPECT_THAT(sizes(), ElementsAre(180, 180, 180, 20));
        EXPECT_THAT(torn, ElementsAre(c.reason));
        EXPECT_THAT(whole, IsEmpty());
        EXPECT_EQ(queue.queuedChunks(), 0u);
        queue.clear();
    }
}

// Whichever chunk of a message fails, the first, a middle one or the last, nothing more of it goes out, its sender is
// told once, and the message after it goes out whole.
TEST_F(Ar99WriteQueueTest, AFailureAtAnyChunkEndsItsMessageOnce)
{
    for (const std::size_t failing : {0u, 1u, 2u}) {
        SCOPED_TRACE(failing);
        writes.clear();
        chunks.clear();
        link(false);
        std::vector<std::string> torn;
        std::vector<std::string> whole;
        queue.enqueue(message(400), [&](const std::string& error) { torn.push_back(error); });
        queue.enqueue(message(20, 7), [&](const std::string& error) { whole.push_back(error); });
        for (std::size_t i = 0; i < failing; ++i)
            queue.writeCompleted(std::nullopt);
        queue.writeCompleted(std::string("The operation failed"));
        ASSERT_EQ(writes.size(), failing + 2);
        EXPECT_EQ(chunks.back(), message(20, 7));
        queue.writeCompleted(std::nullopt);
        loop.advance(5s);
        EXPECT_THAT(torn, ElementsAre("The operation failed"));
        EXPECT_THAT(whole, IsEmpty());
        EXPECT_EQ(writes.size(), failing + 2);
        queue.clear();
    }
}

// A failure reported for a message that already ended, given up or written without response, tells nobody again.
TEST_F(Ar99WriteQueueTest, AFailureForAMessageAlreadyEndedTellsNobody)
{
    for (const bool withoutResponse : {false, true}) {
        SCOPED_TRACE(withoutResponse);
        link(withoutResponse);
        std::vector<std::string> told;
        queue.enqueue(message(13), [&](const std::string& error) { told.push_back(error); });
        loop.advance(3s);
        queue.writeCompleted(std::string("The operation failed"));
        loop.advance(1s);
        if (withoutResponse)
            EXPECT_THAT(told, IsEmpty());
        else
            EXPECT_THAT(told, ElementsAre("write timed out"));
        EXPECT_FALSE(queue.writeInFlight());
        queue.clear();
    }
}

// The link dropped in the middle of a message cuts it short: its sender is told so on a later turn, once, as is the
// sender of a message still queued behind it; a confirmation that then comes releases nothing.
TEST_F(Ar99WriteQueueTest, TheLinkDroppedMidMessageTellsItsSenders)
{
    link(false);
    std::vector<std::string> torn;
    std::vector<std::string> queued;
    queue.enqueue(message(400), [&](const std::string& error) { torn.push_back(error); });
    queue.enqueue(message(20, 7), [&](const std::string& error) { queued.push_back(error); });
    queue.writeCompleted(std::nullopt);
    ASSERT_EQ(writes.size(), 2u);
    queue.clear();
    EXPECT_THAT(torn, IsEmpty()) << "told later, not inside the clean-up";
    queue.writeCompleted(std::string("The operation failed"));
    loop.advance(1s);
    EXPECT_THAT(torn, ElementsAre("link lost"));
    EXPECT_THAT(queued, ElementsAre("link lost"));
    EXPECT_EQ(writes.size(), 2u);
    EXPECT_EQ(queue.queuedChunks(), 0u);
}

TEST_F(Ar99WriteQueueTest, AConfirmationThatNeverComesIsGivenUpAfter3s)
{
    link(false);
    queue.enqueue(message(13));
    queue.enqueue(message(13, 50));
    loop.advance(2999ms);
    EXPECT_EQ(writes.size(), 1u);
    loop.advance(1ms);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].at, 3s);
    EXPECT_EQ(chunks[1].front(), 50);
    EXPECT_THAT(logs, ElementsAre("AR99: write timed out A72EC9A9-CF72-8544-AD96-D1481A02CE98"));
    // The late confirmation of the first write releases nothing extra.
    queue.enqueue(message(13, 90));
    queue.writeCompleted(std::nullopt);
    EXPECT_EQ(writes.size(), 3u);
    queue.writeCompleted(std::nullopt);
    EXPECT_EQ(writes.size(), 3u);
    EXPECT_EQ(queue.queuedChunks(), 0u);
}

TEST_F(Ar99WriteQueueTest, CommandsWaitForTheLinkAndTheCleanUpDropsThem)
{
    queue.enqueue(message(13));
    loop.advance(1s);
    EXPECT_THAT(writes, IsEmpty());
    EXPECT_EQ(queue.queuedChunks(), 1u);
    queue.clear();
    link(true);
    loop.advance(1s);
    EXPECT_THAT(writes, IsEmpty());

    queue.enqueue(message(200));
    queue.clear();
    loop.advance(1s);
    EXPECT_EQ(writes.size(), 1u);
    EXPECT_FALSE(queue.writeInFlight());
}

} // namespace
} // namespace vorlen::ar99
