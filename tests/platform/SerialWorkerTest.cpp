#include "vorlen/platform/SerialWorker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace vorlen;
using ::testing::ElementsAre;

// A real thread, no timers: every wait here ends on an event.

TEST(SerialWorker, RunsWorkInOrderOffTheCallingThread)
{
    SerialWorker worker("test-worker", SerialWorker::AtStop::runQueued);
    std::vector<int> order;
    std::promise<std::thread::id> ranOn;
    for (int i = 0; i < 50; ++i)
        worker.post([&, i] { order.push_back(i); });
    worker.post([&] { ranOn.set_value(std::this_thread::get_id()); });
    EXPECT_NE(ranOn.get_future().get(), std::this_thread::get_id());
    worker.stop();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

// The stop rule, decided from inside a work item so that what is queued at that moment is known.
TEST(SerialWorker, StopRunsOrDropsQueuedWorkAsTheOwnerChose)
{
    for (const auto rule : {SerialWorker::AtStop::runQueued, SerialWorker::AtStop::dropQueued}) {
        SCOPED_TRACE(rule == SerialWorker::AtStop::runQueued ? "runQueued" : "dropQueued");
        SerialWorker worker("test-worker", rule);
        std::promise<void> started, gate, stopped;
        std::mutex m;
        std::vector<std::string> ran;
        const auto token = std::make_shared<int>(0);
        worker.post([&, opened = gate.get_future().share()] {
            started.set_value();
            opened.wait();
            worker.stop();
            stopped.set_value();
            std::lock_guard lock(m);
            ran.push_back("first");
        });
        started.get_future().wait();
        worker.post([&, token] {
            std::lock_guard lock(m);
            ran.push_back("queued");
        });
        gate.set_value();
        stopped.get_future().wait();
        worker.stop();
        // Posted after the stop: never runs, and what it holds is let go at once.
        worker.post([&, token] { ran.push_back("late"); });
        if (rule == SerialWorker::AtStop::runQueued)
            EXPECT_THAT(ran, ElementsAre("first", "queued"));
        else
            EXPECT_THAT(ran, ElementsAre("first"));
        EXPECT_EQ(token.use_count(), 1);
    }
}

TEST(SerialWorker, TheLastOwnerMayLetGoInsideAWorkItem)
{
    auto worker = std::make_shared<SerialWorker>("test-worker", SerialWorker::AtStop::dropQueued);
    std::promise<void> gate;
    std::promise<void> gone;
    auto done = gone.get_future();
    worker->post([opened = gate.get_future().share(), &gone, owner = worker]() mutable {
        opened.wait();
        owner.reset();
        gone.set_value();
    });
    worker.reset();
    gate.set_value();
    // The destructor ran on the worker's own thread: it neither joined itself nor crashed.
    done.wait();
}
