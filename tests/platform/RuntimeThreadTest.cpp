#include "vorlen/platform/RuntimeThread.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/sdk/HostCall.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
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

// Work left queued once the loop thread has ended (a pending request's task, say) is destroyed with the runtime, by
// the thread that lets it go; what that work tears down is main-loop state, and that thread is then its only user.
TEST(RuntimeThread, WorkLeftQueuedAfterTheLoopThreadEndedIsDestroyedAsOnTheMainLoop)
{
    std::optional<bool> destroyedOnMain;
    {
        Runtime runtime;
        {
            RuntimeThread loop(runtime);
        }
        struct Probe {
            Runtime& runtime;
            std::optional<bool>& onMain;
            ~Probe() { onMain = runtime.isMain(); }
        };
        std::shared_ptr<Probe> probe(new Probe{runtime, destroyedOnMain});
        runtime.post([probe] { (void)probe; });
    }
    EXPECT_EQ(destroyedOnMain, std::optional<bool>(true));
}

// What a host's callback throws neither ends the loop thread nor the process: it is logged and the loop goes on.
TEST(RuntimeThread, AThrowingCallbackIsLoggedAndTheLoopGoesOn)
{
    LogCapture log;
    Runtime runtime;
    RuntimeThread loop(runtime);
    std::promise<bool> after;
    // A completion handler that throws, then a delegate callback the kit calls through callHost.
    runtime.post([] { throw std::runtime_error("handler boom"); });
    runtime.post([] { callHost("delegate didUpdate", [] { throw std::logic_error("delegate boom"); }); });
    runtime.post([&] { after.set_value(runtime.isMain()); });
    auto ran = after.get_future();
    ASSERT_EQ(ran.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(ran.get());
    EXPECT_EQ(log.count("a callback on the loop threw: handler boom; the loop goes on"), 1u);
    EXPECT_EQ(log.count("delegate didUpdate threw: delegate boom"), 1u);
    EXPECT_EQ(runtime.runSync([] { return 7; }), 7);
}

// The same rule for a completion handler that a finished coroutine calls, and for queued work that throws while the
// loop thread is being torn down: the work after it still runs and the thread ends.
TEST(RuntimeThread, ThrowsFromACoroutinesCompletionOrDuringTeardownAreLoggedToo)
{
    LogCapture log;
    Runtime runtime;
    bool afterRan = false;
    {
        RuntimeThread loop(runtime);
        std::promise<void> completed;
        asio::co_spawn(
            runtime.io(), []() -> awaitable<int> { co_return 1; },
            [](std::exception_ptr, int) { throw std::runtime_error("completion boom"); });
        runtime.post([&] { completed.set_value(); });
        ASSERT_EQ(completed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(runtime.runSync([] { return 7; }), 7);
        runtime.post([] { throw std::runtime_error("teardown boom"); });
        runtime.post([&] { afterRan = true; });
    }
    EXPECT_TRUE(afterRan);
    EXPECT_EQ(log.count("a callback on the loop threw: completion boom; the loop goes on"), 1u);
    EXPECT_EQ(log.count("a callback on the loop threw: teardown boom; the loop goes on"), 1u);
}
