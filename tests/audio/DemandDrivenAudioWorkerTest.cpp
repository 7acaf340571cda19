/*
 * Drives the worker through demand, loading, buffering and restarts, with the main loop and the
 * worker's queue stepped by hand. Buffers handed to accept wait in a bounded list until runQueue
 * lets the strand load a processor and feed it. The fixture's fake processor is a numbered string,
 * so a log entry shows which processor handled which buffer in which generation. Since nothing
 * moves between steps, each snapshot can be checked exactly.
 */
#include "vorlen/audio/DemandDrivenAudioWorker.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vorlen;

namespace {

using Worker = DemandDrivenAudioWorker<std::shared_ptr<std::string>>;
using Bytes = Worker::Bytes;

// The callbacks capture this and write to makes and log, so those members are declared before the
// worker that uses them. The queue context also precedes the worker, which means it is destroyed
// after it.
struct WorkerTest : ::testing::Test {
    TestLoop loop;
    // The worker's queue runs on a context of its own, so a test can decide
    // when the queue moves relative to the main loop.
    asio::io_context queueContext;
    int makes = 0;
    bool failLoad = false;
    std::vector<std::string> log;
    std::shared_ptr<Worker> worker = Worker::create(
        [this]() -> std::optional<std::shared_ptr<std::string>> {
            ++makes;
            if (failLoad)
                return std::nullopt;
            return std::make_shared<std::string>("p" + std::to_string(makes));
        },
        [this](std::shared_ptr<std::string>& p, const Bytes& b, std::uint64_t g) {
            // For example, p1:2@1 means that the first processor made received a buffer starting
            // with byte 2 in generation 1.
            log.push_back(*p + ":" + std::to_string(b.at(0)) + "@" + std::to_string(g));
        },
        3, asio::make_strand(queueContext.get_executor()));

    void runQueue()
    {
        // An io_context that has run out of work counts as stopped, and poll would then return at
        // once without running new handlers, so it is restarted first.
        queueContext.restart();
        queueContext.poll();
    }
    // Runs a coroutine to its end, moving both the main loop and the queue.
    template <typename T> T await(awaitable<T> op)
    {
        std::optional<T> result;
        auto body = [&]() -> awaitable<void> { result = co_await std::move(op); };
        loop.runtime().spawn(body());
        // The operation may hop between the two contexts several times, so both are polled in
        // turn. The limit of 100 rounds turns an operation that never finishes into a test failure
        // instead of a hang.
        for (int i = 0; i < 100 && !result; ++i) {
            loop.poll();
            runQueue();
            loop.poll();
        }
        EXPECT_TRUE(result.has_value());
        return *result;
    }
};

} // namespace

TEST_F(WorkerTest, NewWorkerIsInactiveAndRefusesBuffers)
{
    EXPECT_EQ(worker->snapshot(), Worker::Snapshot{});
    worker->accept({1});
    runQueue();
    EXPECT_EQ(worker->snapshot().queuedBuffers, 0);
    EXPECT_EQ(await(worker->awaitLoad()), Worker::LoadState::noDemand);
    EXPECT_EQ(makes, 0);
    EXPECT_THROW(Worker::create({}, {}, 0), std::invalid_argument);
}

// The list holds three buffers. The empty one is ignored, so buffers 1 to 4 overflow it by one:
// buffer 1 is dropped and 2, 3 and 4 reach the processor in order.
TEST_F(WorkerTest, FullListDropsTheOldestAndBuffersFlowInOrderToOneProcessor)
{
    worker->setActive(true);
    worker->accept({});
    for (std::uint8_t b : {1, 2, 3, 4})
        worker->accept({b});
    auto s = worker->snapshot();
    EXPECT_EQ(s.queuedBuffers, 3);
    EXPECT_EQ(s.droppedBuffers, 1u);
    runQueue();
    EXPECT_EQ(log, (std::vector<std::string>{"p1:2@1", "p1:3@1", "p1:4@1"}));
    EXPECT_EQ(worker->snapshot().processedBuffers, 3u);
    EXPECT_TRUE(worker->snapshot().initialized);
    worker->setActive(true); // no change: no new generation, no new load
    runQueue();
    EXPECT_EQ(makes, 1);
}

TEST_F(WorkerTest, FailedLoadDiscardsBuffersAndActivatingAgainRetriesOnce)
{
    failLoad = true;
    EXPECT_EQ(await(worker->activateAndAwaitLoad()), Worker::LoadState::failed);
    EXPECT_EQ(makes, 1); // an inactive worker tries once
    // With the load already failed, this buffer is thrown away when the queue runs, and it counts
    // as neither processed nor dropped.
    worker->accept({9});
    runQueue();
    auto s = worker->snapshot();
    EXPECT_FALSE(s.initialized);
    EXPECT_EQ(s.queuedBuffers, 0);
    EXPECT_EQ(s.processedBuffers, 0u);
    EXPECT_EQ(s.droppedBuffers, 0u);
    failLoad = false;
    EXPECT_EQ(await(worker->activateAndAwaitLoad()), Worker::LoadState::loaded);
    EXPECT_EQ(makes, 2);
}

TEST_F(WorkerTest, RestartAndDeactivationInvalidateTheGeneration)
{
    worker->setActive(true);
    worker->accept({1});
    runQueue();
    EXPECT_TRUE(worker->isCurrent(1));
    // A restart moves from generation 1 to 2 and makes a new processor, which is why the next
    // buffer is logged as p2:2@2.
    worker->restart();
    EXPECT_FALSE(worker->isCurrent(1));
    worker->accept({2});
    runQueue();
    EXPECT_EQ(log.back(), "p2:2@2");
    worker->accept({3});
    worker->accept({4});
    // Deactivating empties the list of buffers 3 and 4 without adding them to the dropped count,
    // which is kept for overflow.
    worker->setActive(false);
    auto s = worker->snapshot();
    EXPECT_EQ(s.queuedBuffers, 0);
    EXPECT_EQ(s.droppedBuffers, 0u);
    auto none = await(worker->withCurrentProcessor([](auto&, std::uint64_t) { return 1; }));
    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(await(worker->awaitLoad()), Worker::LoadState::noDemand);
}

TEST_F(WorkerTest, WithCurrentProcessorRunsOnceWithTheCurrentGeneration)
{
    worker->setActive(true);
    EXPECT_EQ(await(worker->awaitLoad()), Worker::LoadState::loaded);
    int calls = 0;
    auto got = await(worker->withCurrentProcessor([&](std::shared_ptr<std::string>& p, std::uint64_t g) {
        ++calls;
        // The callback has to run on the queue's context, where the processor is also fed, and not
        // on the main loop that awaits the result.
        EXPECT_TRUE(queueContext.get_executor().running_in_this_thread());
        return *p + "@" + std::to_string(g);
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, std::optional<std::string>("p1@1"));
}

TEST_F(WorkerTest, ControlOperationOvertakesABacklog)
{
    // Replaces the fixture's worker with one that holds 100 buffers, so that the backlog of 50
    // fits without drops.
    worker = Worker::create(
        []() -> std::optional<std::shared_ptr<std::string>> { return std::make_shared<std::string>("p"); },
        [this](auto&, const Bytes& b, std::uint64_t) { log.push_back(std::to_string(b.at(0))); }, 100,
        asio::make_strand(queueContext.get_executor()));
    worker->setActive(true);
    runQueue(); // loaded
    for (std::uint8_t b = 0; b < 50; ++b)
        worker->accept({b});
    std::optional<int> done;
    auto body = [&]() -> awaitable<void> {
        done = co_await worker->perform([&] {
            log.push_back("control");
            return 7;
        });
    };
    loop.runtime().spawn(body());
    loop.poll(); // the control block is queued behind the drain pass
    runQueue();
    loop.poll();
    ASSERT_EQ(done, 7);
    // Fifty buffers and one control entry. The control block lands after the first buffer, so a
    // drain pass must give up the queue between buffers instead of emptying the list in one go.
    ASSERT_EQ(log.size(), 51u);
    EXPECT_EQ(log[0], "0");
    EXPECT_EQ(log[1], "control");
    EXPECT_EQ(log[2], "1");
}
