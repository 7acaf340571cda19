#include "vorlen/nimo/NimoWriteQueue.hpp"

#include "support/KitTestEnvironment.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace vorlen::nimo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Characteristics and connections are plain ids here; the queue only compares them.
using Queue = NimoWriteQueue<int, int>;
constexpr int link = 1;
constexpr int otherLink = 2;
constexpr int tx = 10;
constexpr int mic = 11;

class NimoWriteQueueTest : public ::testing::Test {
protected:
    NimoWriteQueueTest()
    {
        queue = Queue::create(
            env.loop().runtime(),
            [this](int characteristic, const Bytes& bytes) {
                if (!accept)
                    return false;
                writes.emplace_back(characteristic, bytes.front());
                return true;
            },
            [this](const std::string& message) { failures.push_back(message); });
        queue->connected(link);
    }

    static std::vector<Bytes> frames(std::initializer_list<std::uint8_t> firsts)
    {
        std::vector<Bytes> out;
        for (const auto first : firsts)
            out.push_back(Bytes{first});
        return out;
    }

    testing::KitTestEnvironment env;
    std::shared_ptr<Queue> queue;
    bool accept = true;
    std::vector<std::pair<int, std::uint8_t>> writes;
    std::vector<std::string> failures;
    std::vector<std::string> events;
};

TEST_F(NimoWriteQueueTest, OneWriteInFlightAndASettlePauseBetween)
{
    ASSERT_TRUE(queue->enqueue(
        link, tx, frames({1, 2}), [&] { events.push_back("started"); }, [&] { events.push_back("completed"); }));
    ASSERT_TRUE(queue->enqueue(link, mic, frames({3})));
    EXPECT_THAT(writes, ElementsAre(std::pair{tx, 1}));
    EXPECT_EQ(queue->queuedCount(), 2u);
    EXPECT_EQ(queue->activeCount(), 1u);

    queue->written(link, tx, true);
    env.loop().advance(4ms);
    EXPECT_EQ(writes.size(), 1u);
    env.loop().advance(1ms);
    EXPECT_THAT(writes, ElementsAre(std::pair{tx, 1}, std::pair{tx, 2}));
    EXPECT_THAT(events, ElementsAre("started"));

    queue->written(link, tx, true);
    env.loop().advance(5ms);
    EXPECT_THAT(events, ElementsAre("started", "completed"));
    EXPECT_THAT(writes.back(), (std::pair{mic, 3}));
    queue->written(link, mic, true);
    env.loop().advance(5ms);
    EXPECT_EQ(queue->activeCount(), 0u);
    EXPECT_THAT(failures, IsEmpty());
}

TEST_F(NimoWriteQueueTest, RefusesWithoutFailingForAnotherLinkOrNoFrames)
{
    EXPECT_FALSE(queue->enqueue(otherLink, tx, frames({1})));
    EXPECT_FALSE(queue->enqueue(link, tx, {}));
    queue->reset();
    EXPECT_FALSE(queue->enqueue(link, tx, frames({1})));
    EXPECT_THAT(writes, IsEmpty());
    EXPECT_THAT(failures, IsEmpty());
}

TEST_F(NimoWriteQueueTest, WriteBudgetCountsWaitingWritesAndTheNewOnes)
{
    EXPECT_TRUE(queue->enqueue(link, tx, std::vector<Bytes>(1100, Bytes{1})));
    EXPECT_EQ(queue->queuedCount(), 1099u);
    EXPECT_TRUE(queue->enqueue(link, tx, frames({2})));
    EXPECT_FALSE(queue->enqueue(link, tx, frames({3})));
    EXPECT_THAT(failures, ElementsAre("Fragment chain exceeds write budget"));
    EXPECT_EQ(queue->queuedCount(), 0u);

    queue->connected(link);
    EXPECT_FALSE(queue->enqueue(link, tx, std::vector<Bytes>(1101, Bytes{1})));
    EXPECT_EQ(failures.size(), 2u);
}

TEST_F(NimoWriteQueueTest, AMissingCallbackTimesOutAtThreeSeconds)
{
    queue->enqueue(link, tx, frames({1, 2}), {}, [&] { events.push_back("completed"); });
    env.loop().advance(3s - 1ms);
    EXPECT_THAT(failures, IsEmpty());
    env.loop().advance(1ms);
    EXPECT_THAT(failures, ElementsAre("GATT write timed out"));

    // The late callback only settles what the platform owed.
    EXPECT_EQ(queue->activeCount(), 1u);
    queue->written(link, tx, true);
    env.loop().advance(1s);
    EXPECT_EQ(queue->activeCount(), 0u);
    EXPECT_EQ(writes.size(), 1u);
    EXPECT_THAT(events, IsEmpty());
    EXPECT_FALSE(queue->enqueue(link, tx, frames({3})));
    queue->connected(link);
    EXPECT_TRUE(queue->enqueue(link, tx, frames({3})));
}

TEST_F(NimoWriteQueueTest, WritePathFailuresCloseTheQueue)
{
    queue->enqueue(link, tx, frames({1, 2}));
    queue->written(link, tx, false);
    EXPECT_THAT(failures, ElementsAre("GATT write failed"));
    EXPECT_FALSE(queue->isOpen());

    queue->connected(link);
    accept = false;
    EXPECT_TRUE(queue->enqueue(link, tx, frames({1})));
    EXPECT_THAT(failures, ElementsAre("GATT write failed", "GATT transport unavailable"));
    env.loop().advance(5s);
    EXPECT_EQ(failures.size(), 2u);
}

TEST_F(NimoWriteQueueTest, DuplicateAndForeignCallbacksAreIgnored)
{
    queue->enqueue(link, tx, frames({1}), {}, [&] { events.push_back("completed"); });
    queue->written(link, mic, true);
    queue->written(otherLink, tx, true);
    env.loop().advance(1s);
    EXPECT_THAT(events, IsEmpty());

    queue->written(link, tx, true);
    queue->written(link, tx, true);
    queue->enqueue(link, tx, frames({2}));
    env.loop().advance(5ms);
    EXPECT_THAT(events, ElementsAre("completed"));
    EXPECT_EQ(writes.size(), 2u);
    env.loop().advance(2s);
    EXPECT_THAT(failures, IsEmpty());
}

TEST_F(NimoWriteQueueTest, ActiveCountOutlivesAReset)
{
    queue->enqueue(link, tx, frames({1, 2}));
    queue->reset();
    EXPECT_EQ(queue->activeCount(), 1u);
    queue->connectionClosed(link);
    EXPECT_EQ(queue->activeCount(), 0u);

    queue->connected(link);
    queue->enqueue(link, tx, frames({3, 4}), {}, [&] { events.push_back("completed"); });
    queue->written(link, tx, true);
    EXPECT_EQ(queue->activeCount(), 1u);
    queue->reset();
    EXPECT_EQ(queue->activeCount(), 1u);
    env.loop().advance(5ms);
    EXPECT_EQ(queue->activeCount(), 0u);
    EXPECT_EQ(writes.size(), 2u);
    EXPECT_THAT(events, IsEmpty());
}

TEST_F(NimoWriteQueueTest, ScheduledWorkDoesNothingOnceTheQueueIsGone)
{
    queue->enqueue(link, tx, frames({1}));
    queue->written(link, tx, true);
    queue.reset();
    env.loop().advance(5s);
    EXPECT_THAT(failures, IsEmpty());
}

} // namespace
} // namespace vorlen::nimo
