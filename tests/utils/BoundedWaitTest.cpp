/*
 * Checks withBoundedWait, which gives its body a resolver and resumes the calling coroutine with
 * the first value resolved, or with the timeout value at the deadline. Most tests move time by
 * hand through the test loop, so a deadline can be hit to the millisecond.
 */
#include "vorlen/utils/BoundedWait.hpp"

#include "vorlen/platform/TestLoop.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace vorlen;
using namespace std::chrono_literals;

namespace {

struct Waiter {
    // Empty for as long as the caller is still suspended in the wait.
    std::optional<std::string> result;
    // Kept after the body has returned, so that a test can resolve later or ask whether the wait
    // is settled.
    std::shared_ptr<BoundedWaitResolver<std::string>> resolver;
};

} // namespace

TEST(BoundedWait, BodyResolvingInsideItsCallWinsAndTheLaterTimeoutDoesNothing)
{
    TestLoop loop;
    Waiter w;
    bool settledBefore = true;
    // The coroutine reaches its captures through this lambda object, so the object must stay alive
    // until the coroutine ends; a temporary would not.
    auto body = [&]() -> awaitable<void> {
        w.result = co_await withBoundedWait<std::string>(2.0, "timeout", [&](auto resolver) {
            settledBefore = resolver->isSettled();
            resolver->resolve("body");
            resolver->resolve("again");
            w.resolver = resolver;
        });
    };
    loop.runtime().spawn(body());
    loop.poll();
    EXPECT_FALSE(settledBefore);
    EXPECT_EQ(w.result, "body");
    EXPECT_TRUE(w.resolver->isSettled());
    loop.advance(3s);
    EXPECT_EQ(w.result, "body");
}

TEST(BoundedWait, WithoutResolutionTheTimeoutValueArrivesAtTheDeadline)
{
    TestLoop loop;
    Waiter w;
    auto body = [&]() -> awaitable<void> {
        w.result = co_await withBoundedWait<std::string>(1.5, "timeout", [&](auto r) { w.resolver = r; });
    };
    loop.runtime().spawn(body());
    // One millisecond short of the 1.5 s limit; the next advance lands exactly on it.
    loop.advance(1499ms);
    EXPECT_FALSE(w.result);
    EXPECT_FALSE(w.resolver->isSettled());
    loop.advance(1ms);
    EXPECT_EQ(w.result, "timeout");
    EXPECT_TRUE(w.resolver->isSettled());
    w.resolver->resolve("late"); // after the time-out: ignored
    loop.poll();
    EXPECT_EQ(w.result, "timeout");
}

TEST(BoundedWait, ResolutionFromAnotherThreadWakesTheCaller)
{
    TestLoop loop;
    Waiter w;
    auto body = [&]() -> awaitable<void> {
        // The detached thread copies the resolver pointer, so it needs nothing from the body's
        // frame.
        w.result = co_await withBoundedWait<std::string>(
            10.0, "timeout", [&](auto r) { std::thread([r] { r->resolve("worker"); }).detach(); });
    };
    loop.runtime().spawn(body());
    // The worker resolves at no known moment, so a single poll could come too early.
    EXPECT_TRUE(loop.runUntil([&] { return w.result.has_value(); }));
    EXPECT_EQ(w.result, "worker");
}

TEST(BoundedWait, ZeroOrNegativeTimeoutIsDueAtOnce)
{
    TestLoop loop;
    Waiter w;
    auto body = [&]() -> awaitable<void> {
        w.result = co_await withBoundedWait<std::string>(-1.0, "timeout", [](auto) {});
    };
    loop.runtime().spawn(body());
    loop.advance(0ms);
    loop.poll();
    EXPECT_EQ(w.result, "timeout");
}

TEST(BoundedWait, CancellingTheCallerDoesNotEndTheWait)
{
    TestLoop loop;
    Waiter w;
    asio::cancellation_signal signal;
    auto body = [&]() -> awaitable<void> {
        w.result = co_await withBoundedWait<std::string>(5.0, "timeout", [&](auto r) { w.resolver = r; });
    };
    asio::co_spawn(loop.io(), body(), asio::bind_cancellation_slot(signal.slot(), asio::detached));
    loop.poll();
    // The signal is bound to the coroutine, yet after 1 s of the 5 s there is no result, and a
    // later resolve still gets through.
    signal.emit(asio::cancellation_type::terminal);
    loop.advance(1s);
    EXPECT_FALSE(w.result);
    w.resolver->resolve("body");
    loop.poll();
    EXPECT_EQ(w.result, "body");
}
