/*
 * Exercises a one-shot response that coroutines wait on and that ends by a reply, a rejection, a
 * time-out or a cancellation. A small helper spawns the wait on a test loop and records its end,
 * while the test plays the other side by resolving, rejecting or cancelling. Time is virtual and
 * nothing resumes until the loop is polled or advanced, so the order of those calls decides each
 * result. The last test covers the rule that responses and their tables stay on the main loop.
 */
#include "vorlen/platform/PendingResponse.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/sdk/RequestRecords.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vorlen;
using namespace std::chrono_literals;

namespace {

using Response = PendingResponse<std::string>;

// Runs one wait as its own task and keeps what it ended with.
struct Waiter {
    std::optional<std::string> value;
    std::optional<std::string> code;
    std::optional<std::string> message;
    bool done = false;
    // Bound to the spawned wait through its slot, so emitting on it cancels that wait alone and
    // not the response directly.
    asio::cancellation_signal cancel;

    // The completion handler keeps a pointer to this object, so a Waiter must stay in place until
    // its wait has ended or the loop no longer runs.
    void start(TestLoop& loop, std::shared_ptr<Response> response, std::optional<Clock::duration> timeout)
    {
        asio::co_spawn(loop.io(), response->wait(timeout),
                       asio::bind_cancellation_slot(cancel.slot(), [this](std::exception_ptr e, std::string v) {
                           done = true;
                           // On failure co_spawn passes a default-constructed string along with
                           // the exception. Storing the value only without an exception keeps it
                           // empty for failed waits, so tests can tell the two ends apart.
                           if (!e) {
                               value = v;
                               return;
                           }
                           try {
                               std::rethrow_exception(e);
                           } catch (const BluetoothSdkError& err) {
                               code = err.code();
                               message = err.message();
                           } catch (const std::exception& err) {
                               // Gives errors from outside the SDK a code that no test expects, so
                               // they show up as a mismatch.
                               code = "other";
                               message = err.what();
                           }
                       }));
    }
};

} // namespace

TEST(PendingResponse, ReplyBeforeTheWaitIsKeptAndStartsNoTimeOut)
{
    TestLoop loop;
    auto response = Response::make("photo request p1");
    // The reply lands before anyone waits. One poll without advancing the clock is then enough to
    // finish the wait.
    response->resolve("early");
    Waiter waiter;
    waiter.start(loop, response, 15s);
    loop.poll();
    ASSERT_TRUE(waiter.done);
    EXPECT_EQ(waiter.value, "early");
    EXPECT_FALSE(response->waiting());
    // A second waiter after completion gets the same outcome.
    Waiter second;
    second.start(loop, response, 15s);
    loop.poll();
    EXPECT_EQ(second.value, "early");
}

TEST(PendingResponse, FirstOutcomeWins)
{
    struct Case {
        const char* name;
        bool resolveFirst;
        std::optional<std::string> value;
        std::optional<std::string> code;
    };
    const Case cases[] = {
        {"resolve then reject", true, "reply", std::nullopt},
        {"reject then resolve", false, std::nullopt, "glasses_refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestLoop loop;
        auto response = Response::make("set brightness");
        Waiter waiter;
        waiter.start(loop, response, 15s);
        loop.poll();
        auto rejectIt = [&] { response->reject(BluetoothSdkError("glasses_refused", "no", std::nullopt)); };
        if (c.resolveFirst) {
            response->resolve("reply");
            rejectIt();
        } else {
            rejectIt();
            response->resolve("reply");
        }
        // Moves past the 15 s limit as well, so the case also shows that the time-out cannot
        // replace the first outcome.
        loop.advance(20s);
        ASSERT_TRUE(waiter.done);
        EXPECT_EQ(waiter.value, c.value);
        EXPECT_EQ(waiter.code, c.code);
    }
}

TEST(PendingResponse, WaiterResumesThroughTheLoopNeverInsideResolve)
{
    TestLoop loop;
    auto response = Response::make("set brightness");
    Waiter waiter;
    waiter.start(loop, response, 15s);
    loop.poll();
    response->resolve("ok");
    // resolve only schedules the waiter. Code that calls resolve can therefore finish its own work
    // before the waiting coroutine runs, which happens at the next poll.
    EXPECT_FALSE(waiter.done);
    loop.poll();
    EXPECT_EQ(waiter.value, "ok");
}

TEST(PendingResponse, TimesOutOnVirtualTimeAndReportsTheTelemetryLabelFirst)
{
    struct Case {
        const char* name;
        std::optional<std::string> telemetry;
        std::string reported;
    };
    const Case cases[] = {
        {"with telemetry label", std::string("photo request"), "photo request"},
        {"without telemetry label", std::nullopt, "photo request p-7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestLoop loop;
        Waiter waiter;
        std::vector<std::string> reported;
        // Starts as true so that the later check for false passes only if the reporter ran and saw
        // the waiter still unfinished.
        bool waiterDoneAtReport = true;
        auto response = Response::make("photo request p-7", c.telemetry, [&](const std::string& label) {
            reported.push_back(label);
            waiterDoneAtReport = waiter.done;
        });
        waiter.start(loop, response, 30s);
        // The virtual clock makes the limit exact: at 29999 ms the wait is still open, and one
        // more millisecond reaches 30 s and ends it.
        loop.advance(29999ms);
        EXPECT_FALSE(waiter.done);
        loop.advance(1ms);
        ASSERT_TRUE(waiter.done);
        EXPECT_EQ(waiter.code, "request_timeout");
        // The error text carries the full name with its request id even when a telemetry label is
        // set; the label affects only what the reporter receives.
        EXPECT_EQ(waiter.message, "photo request p-7 timed out waiting for glasses response.");
        // Comparing with a one-element list also proves that the time-out was reported once.
        EXPECT_EQ(reported, std::vector<std::string>{c.reported});
        EXPECT_FALSE(waiterDoneAtReport);
        // A late reply changes nothing.
        response->resolve("late");
        // A fresh waiter reads the stored outcome, which shows that the late reply was dropped and
        // not merely missed by the first waiter.
        Waiter after;
        after.start(loop, response, 30s);
        loop.poll();
        EXPECT_EQ(after.code, "request_timeout");
    }
}

TEST(PendingResponse, TimeOutWithoutReporterAndZeroTimeOut)
{
    TestLoop loop;
    auto response = Response::make("set gallery_mode");
    Waiter waiter;
    // A zero limit expires on the first poll, unlike an absent one, which sets no limit at all. No
    // reporter was given, and the time-out must still end the wait.
    waiter.start(loop, response, 0s);
    loop.poll();
    ASSERT_TRUE(waiter.done);
    EXPECT_EQ(waiter.message, "set gallery_mode timed out waiting for glasses response.");
}

TEST(PendingResponse, AbsentTimeOutWaitsUntilCompleted)
{
    TestLoop loop;
    auto response = Response::make("stream start");
    Waiter waiter;
    waiter.start(loop, response, std::nullopt);
    loop.advance(24h);
    EXPECT_FALSE(waiter.done);
    response->resolve("streaming");
    loop.poll();
    EXPECT_EQ(waiter.value, "streaming");
}

TEST(PendingResponse, CancellingTheWaiterRejectsWithRequestCancelled)
{
    TestLoop loop;
    auto response = Response::make("set brightness");
    Waiter waiter;
    waiter.start(loop, response, 15s);
    loop.poll();
    waiter.cancel.emit(asio::cancellation_type::terminal);
    loop.poll();
    ASSERT_TRUE(waiter.done);
    EXPECT_EQ(waiter.code, "request_cancelled");
    EXPECT_EQ(waiter.message, "set brightness was cancelled.");
    // Cancelling the wait completes the response itself, so a reply that arrives afterwards finds
    // it already settled.
    EXPECT_TRUE(response->completed());
}

TEST(PendingResponse, ReplyHandledBeforeTheCancellationRunsWins)
{
    TestLoop loop;
    auto response = Response::make("set brightness");
    Waiter waiter;
    waiter.start(loop, response, 15s);
    loop.poll();
    // The signal is emitted first, yet the reply wins: the cancellation takes effect only when the
    // loop runs, and by then resolve has already completed the response.
    waiter.cancel.emit(asio::cancellation_type::terminal);
    response->resolve("reply");
    loop.poll();
    EXPECT_EQ(waiter.value, "reply");
}

TEST(PendingResponse, AlreadyCancelledCallerIsRefusedEvenWithAStoredResult)
{
    TestLoop loop;
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored result" : "no result");
        auto response = Response::make("gallery status query");
        if (stored)
            response->resolve("ready");
        std::optional<std::string> code;
        // The wait looks at its own task's cancellation state: cancel the task before it waits.
        asio::cancellation_signal outer;
        // The coroutine reaches its captures through this lambda object, so the lambda must live
        // until the coroutine ends. The poll below runs it to completion within the same loop
        // pass.
        auto task = [&]() -> awaitable<void> {
            // By default Asio throws its own operation_aborted error at the next co_await of a
            // cancelled coroutine. Turning that off lets the call reach wait, whose own refusal is
            // under test.
            co_await asio::this_coro::throw_if_cancelled(false);
            outer.emit(asio::cancellation_type::terminal);
            try {
                co_await response->wait(15s);
                code = "none";
            } catch (const BluetoothSdkError& err) {
                code = err.code();
            }
        };
        asio::co_spawn(loop.io(), task(), asio::bind_cancellation_slot(outer.slot(), asio::detached));
        loop.poll();
        EXPECT_EQ(code, "request_cancelled");
        // A refused wait leaves the response as it was: still open without a result, still
        // completed with one. This differs from cancelling a wait already under way, which
        // completes the response.
        EXPECT_EQ(response->completed(), stored);
    }
}

// Answers and request tables belong to the main loop: another thread that touches them stops a debug build.
TEST(PendingResponseDeathTest, OutcomesAndTablesOffTheMainLoopAbort)
{
    // The threadsafe style runs the test binary anew for each death check instead of continuing in
    // a bare fork, which matters because the checked statements start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestLoop loop;
    auto response = Response::make("Photo request");
    RequestTable<std::string> table;
    table.add("r1", response);
    RequestSlot<std::string> slot;
    slot.add({}, response);
    // Joining keeps the abort inside the checked statement. If the work returns normally, so does
    // this call, and EXPECT_DEATH fails.
    const auto offMain = [](const std::function<void()>& work) { std::thread(work).join(); };
    // The pattern is a regular expression matched against the error output, and each dot stands
    // for any one character.
    EXPECT_DEATH(offMain([&] { response->resolve("late"); }), "PendingResponse .resolve, reject. used off the main");
    EXPECT_DEATH(offMain([&] { response->reject(std::runtime_error("x")); }), "PendingResponse .resolve, reject. used");
    EXPECT_DEATH(offMain([&] { table.removeOwn("r1", response); }), "wait table used off");
    EXPECT_DEATH(offMain([&] { slot.find({}); }), "wait table used off");
    // The death checks ran in child processes, so the table and the response here are untouched
    // and must still work on the loop's own thread.
    EXPECT_TRUE(table.removeOwn("r1", response));
    response->resolve("on the loop");
    EXPECT_TRUE(response->completed());
}
