/*
 * Checks the bookkeeping of crash reports that wait for the glasses to acknowledge them. A report
 * registers a waiter and sends; the waiter then ends by acknowledgement, timeout, failed send,
 * cancellation or a general rejection, and must be gone from the count afterwards. An acceptance
 * has to match incident and report, while a refusal may cover a whole incident. Waiters are
 * resumed through the loop, so the tests poll it before looking at a call.
 */
#include "vorlen/sdk/BesCrashReportWaiters.hpp"

#include "vorlen/platform/TestLoop.hpp"

#include "AwaitedCall.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <list>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

struct BesCrashReportWaitersTest : ::testing::Test {
    TestLoop loop;
    BesCrashReportWaiters waiters;
    // A list, because running tasks point into its elements and the tests keep references to them
    // while more are added.
    std::list<AwaitedVoidCall> calls;
    int sends = 0;

    AwaitedVoidCall& report(const std::string& key, const std::string& id)
    {
        auto& call = calls.emplace_back();
        call.start(waiters.report(key, id, 10000, [this] { ++sends; }));
        // Runs the new task up to its wait, so the send has happened and the waiter is registered
        // when the helper returns.
        loop.poll();
        return call;
    }
};

TEST_F(BesCrashReportWaitersTest, AcceptanceSettlesOnlyTheExactReport)
{
    auto& exact = report("inc", "r1");
    auto& other = report("inc", "r2");
    EXPECT_EQ(sends, 2);
    EXPECT_EQ(waiters.onAck({{"incidentKey", "inc"}, {"ok", true}}), 0u) << "an acceptance must name its report";
    EXPECT_EQ(waiters.onAck({{"incidentKey", "inc"}, {"reportId", ""}, {"ok", true}}), 0u);
    // The returned number is how many waiters were settled: r1 matches, and r2 of the same
    // incident stays.
    EXPECT_EQ(waiters.onAck({{"incidentKey", "inc"}, {"reportId", "r1"}, {"ok", true}}), 1u);
    loop.poll();
    EXPECT_TRUE(exact.succeeded());
    EXPECT_FALSE(other.done);
    EXPECT_EQ(waiters.count(), 1u);

    // The second report was made at time zero with a limit of 10000 ms, so this advance just
    // reaches its timeout.
    loop.advance(10000ms);
    loop.poll();
    EXPECT_EQ(other.code, "request_timeout");
    EXPECT_EQ(other.message, "bes_crash_reported for inc timed out waiting for glasses response.");
    EXPECT_EQ(waiters.count(), 0u);
}

TEST_F(BesCrashReportWaitersTest, RefusalWithoutReportRefusesTheWholeIncident)
{
    auto& a = report("inc", "r1");
    auto& b = report("inc", "r2");
    auto& elsewhere = report("other", "r1");
    // Only a boolean true accepts. Without a report id the refusal takes r1 and r2 together, and
    // without an error text the message falls back to unknown_error. The report r1 of the other
    // incident is not touched, since report ids count only within their incident.
    EXPECT_EQ(waiters.onAck({{"incidentKey", "inc"}, {"ok", "true"}}), 2u) << "ok as text is a refusal";
    loop.poll();
    EXPECT_EQ(a.code, "bes_crash_report_rejected");
    EXPECT_EQ(a.message, "Glasses rejected bes_crash_reported for inc: unknown_error");
    EXPECT_EQ(b.code, "bes_crash_report_rejected");
    EXPECT_FALSE(elsewhere.done);

    EXPECT_EQ(waiters.onAck({{"incidentKey", "other"}, {"reportId", "r1"}, {"ok", false}, {"error", "busy"}}), 1u);
    loop.poll();
    EXPECT_EQ(elsewhere.message, "Glasses rejected bes_crash_reported for other: busy");
}

TEST_F(BesCrashReportWaitersTest, MalformedAcknowledgementsAndDisconnection)
{
    auto& a = report("inc", "r1");
    // The same incident and report as above: the two callers wait side by side, and the rejection
    // below must reach both.
    auto& b = report("inc", "r1");
    EXPECT_EQ(waiters.onAck({{"reportId", "r1"}, {"ok", true}}), 0u);
    // An incident key that is not text settles nothing and does not throw.
    EXPECT_EQ(waiters.onAck({{"incidentKey", 3}, {"reportId", "r1"}, {"ok", true}}), 0u);
    waiters.rejectAll(BluetoothSdkError("glasses_not_connected",
                                        "Glasses disconnected before acknowledging bes_crash_reported.", std::nullopt));
    loop.poll();
    EXPECT_EQ(a.code, "glasses_not_connected");
    EXPECT_EQ(b.message, "Glasses disconnected before acknowledging bes_crash_reported.");
    EXPECT_EQ(waiters.count(), 0u);
    // A late acknowledgement finds no waiter and is ignored.
    EXPECT_EQ(waiters.onAck({{"incidentKey", "inc"}, {"reportId", "r1"}, {"ok", true}}), 0u);
}

TEST_F(BesCrashReportWaitersTest, FailedSendLeavesNothingWaiting)
{
    AwaitedVoidCall call;
    // The error thrown by the send reaches the caller with its own code, and the waiter does not
    // stay behind until the timeout.
    call.start(waiters.report("inc", "r1", 10000, [] {
        throw BluetoothSdkError("unsupported_device", "BES crash reporting is not supported on G1.", std::nullopt);
    }));
    loop.poll();
    EXPECT_EQ(call.code, "unsupported_device");
    EXPECT_EQ(waiters.count(), 0u);
}

TEST_F(BesCrashReportWaitersTest, CancelledCallerIsRemoved)
{
    auto& call = report("inc", "r1");
    call.cancel();
    loop.poll();
    // The caller sees an SDK error with its own code, not the bare abort from Asio, which
    // AwaitedVoidCall would have recorded as "other".
    EXPECT_EQ(call.code, "request_cancelled");
    EXPECT_EQ(call.message, "bes_crash_reported for inc was cancelled.");
    EXPECT_EQ(waiters.count(), 0u);
}

} // namespace
