/*
 * Checks that one shared run of a coroutine serves all its joiners, early, cancelled or late, with
 * the same value or error. The tests drive it by hand through the loop's virtual time.
 */
#include "vorlen/sdk/SharedTask.hpp"

#include "vorlen/platform/TestLoop.hpp"

#include "AwaitedCall.hpp"

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;

namespace {

TEST(SharedTaskTest, EveryJoinerGetsTheOneOutcomeAndACancelledJoinerStillWaits)
{
    TestLoop loop;
    int runs = 0;
    auto response = PendingResponse<int>::make("work");
    // Captures the counter and response by reference, so both must outlive the task's run.
    auto body = [&]() -> awaitable<int> {
        ++runs;
        co_return co_await response->wait(1s);
    };
    auto task = SharedTask<int>::start(body);
    AwaitedCall<int> first, second;
    first.start(task->join());
    second.start(task->join());
    loop.poll();
    // Cancelling one joiner must not end the shared work, which the second joiner still needs.
    first.cancel();
    loop.poll();
    EXPECT_FALSE(first.done) << "a cancelled joiner waits for the end";
    response->resolve(7);
    loop.poll();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(first.value, 7);
    EXPECT_EQ(second.value, 7);

    AwaitedCall<int> late;
    late.start(task->join());
    loop.poll();
    EXPECT_EQ(late.value, 7) << "a joiner after the end gets the stored value";
}

TEST(SharedTaskTest, ErrorsReachEveryJoiner)
{
    TestLoop loop;
    auto body = [&]() -> awaitable<int> {
        co_await PendingResponse<int>::make("WiFi scan request")->wait(20s);
        co_return 0;
    };
    auto task = SharedTask<int>::start(body);
    AwaitedCall<int> a, b;
    a.start(task->join());
    b.start(task->join());
    // The body's limit is 20 s: at 19999 ms nobody has finished, and the last millisecond brings
    // the time-out to both joiners.
    loop.advance(19999ms);
    EXPECT_FALSE(a.done);
    loop.advance(1ms);
    loop.poll();
    EXPECT_TRUE(task->finished());
    EXPECT_EQ(a.code, "request_timeout");
    EXPECT_EQ(b.message, "WiFi scan request timed out waiting for glasses response.");
}

TEST(SharedTaskTest, StartedInsideTheLoopTheBodyBeginsInALaterTurn)
{
    TestLoop loop;
    bool began = false;
    // Starts as true so that the check below fails if the posted task never runs.
    bool beganInsideStart = true;
    auto body = [&]() -> awaitable<int> {
        began = true;
        co_return 1;
    };
    std::shared_ptr<SharedTask<int>> task;
    loop.runtime().post([&] {
        task = SharedTask<int>::start(body);
        // Copied right after start() returns, still inside the posted task, so it shows whether
        // the body ran within start().
        beganInsideStart = began;
    });
    loop.poll();
    EXPECT_FALSE(beganInsideStart);
    EXPECT_TRUE(task->finished());
}

} // namespace
