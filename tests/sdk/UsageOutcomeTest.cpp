/*
 * Checks what withUsageOutcome reports about a wrapped call: latency, plus either the value or an
 * error code. WrappedCall runs a body of fixed virtual length and collects both the reports and
 * what the caller sees, so the tests can compare them. Cancellations and disabled analytics must
 * leave no report, yet the caller still gets the error.
 */
#include "vorlen/sdk/UsageOutcome.hpp"

#include "vorlen/platform/TestLoop.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace vorlen;
using namespace std::chrono_literals;

namespace {

struct Record {
    std::int64_t elapsedMs;
    std::optional<std::string> code;
    std::optional<int> value;
};

// One wrapped call whose body takes 250 ms of virtual time, then returns 7 or throws `error`.
struct WrappedCall {
    std::vector<Record> records;
    std::optional<int> value;
    std::exception_ptr thrown;

    // Advances exactly the body's 250 ms, so the call has ended on return. The coroutine keeps a
    // raw pointer to this object, which must therefore outlive it.
    void start(TestLoop& loop, bool analytics, std::exception_ptr error)
    {
        asio::co_spawn(loop.io(), body(this, analytics, error), asio::detached);
        loop.advance(250ms);
    }
    // A static function with by-value arguments: they live in the coroutine frame, where a
    // capturing lambda's would depend on the closure staying alive.
    static awaitable<void> body(WrappedCall* self, bool analytics, std::exception_ptr error)
    {
        const std::function<bool()> enabled = [analytics] { return analytics; };
        const std::function<void(std::int64_t, std::optional<std::string>, const int*)> record =
            [self](std::int64_t ms, std::optional<std::string> code, const int* value) {
                // Copies the value out, because the pointer is only lent for the callback; null
                // means the call gave no value.
                self->records.push_back({ms, code, value ? std::optional<int>(*value) : std::nullopt});
            };
        const std::function<awaitable<int>()> work = [error]() -> awaitable<int> {
            Timer timer(co_await asio::this_coro::executor);
            timer.expires_after(250ms);
            co_await timer.async_wait(asio::use_awaitable);
            // Thrown after the wait, so a failure also takes 250 ms and its latency can be
            // checked.
            if (error)
                std::rethrow_exception(error);
            co_return 7;
        };
        try {
            // The three functions are locals of this frame and so stay alive until the awaited
            // operation ends.
            auto op = withUsageOutcome<int>(enabled, record, work);
            self->value = co_await std::move(op);
        } catch (...) {
            self->thrown = std::current_exception();
        }
    }
};

std::exception_ptr kitError(const char* code)
{
    return std::make_exception_ptr(BluetoothSdkError(code, "failed", std::nullopt));
}

} // namespace

TEST(UsageOutcome, RecordsTheLatencyAndTheValueOfASuccess)
{
    TestLoop loop;
    WrappedCall run;
    run.start(loop, true, nullptr);
    EXPECT_EQ(run.value, 7);
    ASSERT_EQ(run.records.size(), 1u);
    EXPECT_EQ(run.records[0].elapsedMs, 250);
    EXPECT_FALSE(run.records[0].code);
    EXPECT_EQ(run.records[0].value, 7);
}

TEST(UsageOutcome, RecordsFailuresByCodeButNeitherCancellationsNorAnythingWhileDisabled)
{
    struct Case {
        const char* name;
        bool analytics;
        std::exception_ptr error;
        std::optional<std::string> recordedCode; // absent: nothing recorded
    };
    // Covers both forms of cancellation, the kit's own code and asio's operation_aborted; neither
    // may be recorded.
    const Case cases[] = {
        {"kit error", true, kitError("request_timeout"), "request_timeout"},
        {"kit cancellation", true, kitError("request_cancelled"), std::nullopt},
        {"task cancellation", true,
         std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted)), std::nullopt},
        {"disabled", false, kitError("request_timeout"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestLoop loop;
        WrappedCall run;
        run.start(loop, c.analytics, c.error);
        // Exception pointers compare equal only when they refer to the same exception object, so a
        // rebuilt error with the same code would fail.
        EXPECT_EQ(run.thrown, c.error) << "the error passes unchanged";
        if (!c.recordedCode) {
            EXPECT_TRUE(run.records.empty());
            continue;
        }
        ASSERT_EQ(run.records.size(), 1u);
        EXPECT_EQ(run.records[0].code, c.recordedCode);
        EXPECT_EQ(run.records[0].elapsedMs, 250);
        EXPECT_FALSE(run.records[0].value);
    }

    // Any other error is recorded under a stable name of its type.
    std::vector<std::string> names;
    // Two separate runs with separate exceptions: the recorded names must be non-empty and equal,
    // whatever the text is.
    for (int i = 0; i < 2; ++i) {
        TestLoop loop;
        WrappedCall run;
        run.start(loop, true, std::make_exception_ptr(std::runtime_error("boom")));
        ASSERT_EQ(run.records.size(), 1u);
        ASSERT_TRUE(run.records[0].code);
        names.push_back(*run.records[0].code);
    }
    EXPECT_FALSE(names[0].empty());
    EXPECT_EQ(names[0], names[1]);
}
