#include "vorlen/platform/RuntimeThread.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace vorlen;

// Real threads, no timers: every wait here ends on an event.

TEST(RuntimeThread, CallerThreadIsNotMainAndWorkRunsOnTheLoopThread)
{
    Runtime runtime;
    RuntimeThread loop(runtime);
    EXPECT_TRUE(runtime.running());
    // The creating thread gave the loop up before the constructor returned.
    EXPECT_FALSE(runtime.isMain());
    const auto caller = std::this_thread::get_id();
    const auto ranOn = runtime.runSync([&] {
        EXPECT_TRUE(runtime.isMain());
        return std::this_thread::get_id();
    });
    EXPECT_NE(ranOn, caller);

    // dispatch from the caller posts, never runs inline.
    std::promise<std::thread::id> dispatched;
    runtime.dispatch([&] { dispatched.set_value(std::this_thread::get_id()); });
    EXPECT_EQ(dispatched.get_future().get(), ranOn);
}

TEST(RuntimeThread, DestructionRunsQueuedWorkThenStopsTheLoop)
{
    Runtime runtime;
    bool queuedRan = false;
    {
        RuntimeThread loop(runtime);
        runtime.post([&] { queuedRan = true; });
    }
    EXPECT_TRUE(queuedRan);
    EXPECT_FALSE(runtime.running());
    std::thread late([&] { EXPECT_THROW(runtime.runSync([] { return 0; }), RuntimeStopped); });
    late.join();
}
