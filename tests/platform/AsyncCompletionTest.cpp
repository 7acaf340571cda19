#include "vorlen/platform/AsyncCompletion.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

using namespace vorlen;
using namespace std::chrono_literals;

namespace {

// Keeps the resume function the wait hands out, as a callback-based API would.
template <typename T> struct Held {
    Resume<T> resume;
    awaitable<T> wait()
    {
        return asyncCompletion<T>([this](Resume<T> r) { resume = std::move(r); });
    }
};

class AsyncCompletionTest : public ::testing::Test {
protected:
    // Starts `body` as a task of its own and notes when (on virtual time) it ended.
    void start(std::function<awaitable<void>()> body)
    {
        begun = Clock::now();
        body_ = std::move(body);
        loop.runtime().spawn(run());
    }

    TestLoop loop;
    std::optional<Clock::duration> endedAfter;

private:
    awaitable<void> run()
    {
        co_await body_();
        endedAfter = Clock::now() - begun;
    }

    Clock::time_point begun;
    std::function<awaitable<void>()> body_;
};

} // namespace

TEST_F(AsyncCompletionTest, ValueResumedNormallyArrivesOnTheNextTurnNotInsideTheResume)
{
    Held<std::string> held;
    std::optional<std::string> got;
    start([&]() -> awaitable<void> { got = co_await held.wait(); });
    loop.poll();
    ASSERT_TRUE(held.resume);
    held.resume(nullptr, "reply");
    EXPECT_FALSE(got) << "the caller resumed inside the resume call";
    loop.poll();
    EXPECT_EQ(got, "reply");
    held.resume(nullptr, "second"); // only the first call counts
    loop.poll();
    EXPECT_EQ(got, "reply");
}

TEST_F(AsyncCompletionTest, ErrorGivenToTheResumeIsThrownInTheCaller)
{
    Held<void> held;
    std::string error;
    start([&]() -> awaitable<void> {
        try {
            co_await held.wait();
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
    });
    loop.poll();
    held.resume(std::make_exception_ptr(std::runtime_error("refused")));
    loop.poll();
    EXPECT_EQ(error, "refused");
}

TEST_F(AsyncCompletionTest, TimeoutEndsANeverResumedWaitAtTheTimeoutAndALateResumeIsDropped)
{
    Held<int> held;
    std::optional<std::optional<int>> outcome;
    start([&]() -> awaitable<void> { outcome = co_await withTimeout(held.wait(), 1s); });
    loop.advance(30s);
    ASSERT_TRUE(outcome) << "still waiting after 30 s";
    EXPECT_EQ(*outcome, std::nullopt);
    EXPECT_EQ(endedAfter, 1s);
    held.resume(nullptr, 7); // after the cancellation: nothing left to resume
    loop.poll();
    EXPECT_EQ(*outcome, std::nullopt);
}

TEST_F(AsyncCompletionTest, FirstOfTwoWaitsWinsAndTheOtherIsCancelled)
{
    using namespace asio::experimental::awaitable_operators;
    Held<int> reply;
    Held<void> abort;
    std::optional<std::size_t> winner;
    start([&]() -> awaitable<void> {
        auto r = co_await (reply.wait() || abort.wait());
        winner = r.index();
    });
    loop.poll();
    abort.resume(nullptr);
    loop.poll();
    EXPECT_EQ(winner, 1u) << "the || waited for the losing side";
    EXPECT_EQ(endedAfter, 0s);
    reply.resume(nullptr, 1);
    loop.poll();
    EXPECT_EQ(winner, 1u);
}

TEST_F(AsyncCompletionTest, ResumeFromAnotherThreadLandsOnTheMainLoop)
{
    Held<int> held;
    std::optional<int> got;
    bool onMain = false;
    start([&]() -> awaitable<void> {
        got = co_await held.wait();
        onMain = Runtime::shared().isMain();
    });
    loop.poll();
    std::thread([resume = held.resume] { resume(nullptr, 42); }).join();
    EXPECT_FALSE(got);
    EXPECT_TRUE(loop.runUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got, 42);
    EXPECT_TRUE(onMain);
}
