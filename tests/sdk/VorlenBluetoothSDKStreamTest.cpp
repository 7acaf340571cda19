#include "SdkRequestFixture.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/types/StreamRequest.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

using Call = std::shared_ptr<CallOutcome<StreamStatusEvent>>;

class Stream : public SdkRequestFixture {
protected:
    Stream()
    {
        Bridge::sendTypedMessage("stream_control_ready", {{"sid", "session-1"}, {"streamControlVersion", 1}});
        loop.poll();
    }

    Call begin(const std::string& streamId, std::optional<std::string> authToken = std::nullopt,
               std::string url = "rtmp://live.example/app/key")
    {
        StreamRequest request;
        request.streamUrl = std::move(url);
        request.streamId = streamId;
        request.authToken = std::move(authToken);
        return start<StreamStatusEvent>([this, request] { return sdk->startStream(request, asio::use_awaitable); });
    }
    Call stop()
    {
        return start<StreamStatusEvent>([this] { return sdk->stopStream(asio::use_awaitable); });
    }
    // One "stream_status" from the glasses; `streamId` absent sends none.
    void status(const std::string& state, std::optional<std::string> streamId = std::nullopt,
                json extra = json::object())
    {
        extra["status"] = state;
        if (streamId)
            extra["streamId"] = *streamId;
        Bridge::sendTypedMessage("stream_status", extra);
        loop.poll();
    }
    static bool resolvedAs(const Call& call, StreamState state)
    {
        return call->done && call->value && call->value->state() == state;
    }
    static std::string preempted(const std::string& id)
    {
        return "start stream " + id +
               " was preempted by a newer start_stream; the glasses run a single stream and the last request wins.";
    }
};

} // namespace

TEST_F(Stream, AStartWithoutIdentifierIsSentAndRegisteredUnderAFreshSdkIdentifier)
{
    auto call = begin("");
    const auto* sent = driver->last("startStream");
    ASSERT_NE(sent, nullptr);
    const auto id = sent->requestId;
    EXPECT_EQ(id.rfind("sdk-", 0), 0u);
    EXPECT_EQ(id.size(), 4u + 36u);
    EXPECT_EQ(sent->args["streamId"], id);
    EXPECT_EQ(sent->args["type"], "start_stream");
    status("streaming", id);
    ASSERT_TRUE(resolvedAs(call, StreamState::streaming)) << call->message.value_or("");
    EXPECT_EQ(call->value->streamId(), id);
    EXPECT_EQ(Access::streamStartEntries(*sdk), 0u);
}

TEST_F(Stream, AStartIsRefusedWithoutConnectionOrStreamControlAndSendsNothing)
{
    ScriptedDriver::setConnected(false);
    auto offline = begin("s-1");
    EXPECT_EQ(offline->code, "glasses_not_connected");
    EXPECT_EQ(offline->message, "Cannot start stream because glasses are not connected.");

    ScriptedDriver::setConnected(true);
    Access::setStreamControlSupported(*sdk, false);
    auto old = begin("s-1");
    EXPECT_EQ(old->code, "stream_control_unsupported");
    EXPECT_EQ(old->message, "Update the glasses software before starting a stream.");
    EXPECT_EQ(driver->sent("startStream"), 0u);
    EXPECT_EQ(Access::streamStartEntries(*sdk), 0u);
}

TEST_F(Stream, TheNewerRunningStartPreemptsOnlyOlderOnes)
{
    auto a = begin("A");
    auto b = begin("B");
    status("streaming", "B");
    EXPECT_TRUE(resolvedAs(b, StreamState::streaming));
    EXPECT_EQ(a->code, "stream_preempted");
    EXPECT_EQ(a->message, preempted("A"));

    // The older start reported running resolves and leaves the newer one waiting.
    auto c = begin("C");
    auto d = begin("D");
    status("reconnected", "C");
    EXPECT_TRUE(resolvedAs(c, StreamState::reconnected));
    EXPECT_FALSE(d->done);

    // Neither "stopping" nor "stopped" pre-empts anybody.
    auto e = begin("E");
    status("stopping", "E");
    status("stopped", "E");
    EXPECT_FALSE(d->done);
    EXPECT_EQ(e->code, "stream_start_failed");
    EXPECT_EQ(e->message, "Stream status stopped");
}

TEST_F(Stream, AStatusWithoutIdentifierAnswersOnlyAnUnambiguousStart)
{
    auto a = begin("A");
    auto b = begin("B");
    status("streaming");
    EXPECT_FALSE(a->done);
    EXPECT_FALSE(b->done);

    // An error without identifier settles the newest start.
    status("error", std::nullopt, {{"errorDetails", "encoder crashed"}});
    EXPECT_EQ(b->code, "stream_start_failed");
    EXPECT_EQ(b->message, "encoder crashed");
    EXPECT_FALSE(a->done);

    // A "stopped" without identifier leaves the only start alone while it has seen no error.
    status("stopped");
    EXPECT_FALSE(a->done);
    status("streaming");
    EXPECT_TRUE(resolvedAs(a, StreamState::streaming));
}

TEST_F(Stream, ARetryableErrorKeepsTheStartWaitingAndNamesTheFinalFailure)
{
    auto a = begin("A");
    status("error", "A", {{"errorDetails", "server unreachable"}, {"willRetry", true}});
    EXPECT_FALSE(a->done);
    EXPECT_EQ(Access::streamStartEntries(*sdk), 1u);
    status("stopped");
    EXPECT_EQ(a->code, "stream_start_failed");
    EXPECT_EQ(a->message, "server unreachable");

    auto b = begin("B");
    status("reconnect_failed", "B");
    EXPECT_EQ(b->code, "stream_start_failed");
    EXPECT_EQ(b->message, "Stream status reconnect_failed");
    EXPECT_EQ(Access::streamStartEntries(*sdk), 0u);
}

TEST_F(Stream, StartAndStopTimeOutAfterTheirOwnWaits)
{
    auto a = begin("A");
    auto s = stop();
    loop.advance(15s - 1ms);
    EXPECT_FALSE(s->done);
    loop.advance(1ms);
    EXPECT_EQ(s->code, "request_timeout");
    EXPECT_EQ(s->message, "stop stream timed out waiting for glasses response.");
    EXPECT_FALSE(Access::streamStopWaiting(*sdk));
    loop.advance(15s - 1ms);
    EXPECT_FALSE(a->done);
    loop.advance(1ms);
    EXPECT_EQ(a->code, "request_timeout");
    EXPECT_EQ(a->message, "start stream A timed out waiting for glasses response.");
    EXPECT_EQ(Access::streamStartEntries(*sdk), 0u);
}

TEST_F(Stream, AStopSupersedesEarlierStartsOnly)
{
    auto a = begin("A");
    auto s = stop();
    auto c = begin("C"); // issued after the stop
    status("stopped");
    ASSERT_TRUE(resolvedAs(s, StreamState::stopped)) << s->message.value_or("");
    EXPECT_EQ(a->code, "stream_stopped");
    EXPECT_EQ(a->message, "start stream A was superseded by a stop_stream issued after it.");
    EXPECT_FALSE(c->done);
    EXPECT_FALSE(Access::streamStopWaiting(*sdk));

    // Carrying the start's identifier, the same status fails the start itself.
    auto d = begin("D");
    auto s2 = stop();
    status("stopped", "D");
    EXPECT_EQ(d->code, "stream_start_failed");
    EXPECT_TRUE(resolvedAs(s2, StreamState::stopped));
}

TEST_F(Stream, AStopMatchesItsStreamAndAcceptsAnAlreadyStoppedError)
{
    // A status with a revision makes "live-1" the current stream, which the stop then names.
    status("streaming", "live-1", {{"revision", 1}, {"sid", "session-1"}});
    auto s = stop();
    status("stopped", "other");
    EXPECT_FALSE(s->done);
    status("error", std::nullopt, {{"errorDetails", "NOT_STREAMING"}});
    ASSERT_TRUE(resolvedAs(s, StreamState::stopped)) << s->message.value_or("");
    EXPECT_EQ(s->value->streamId(), "live-1");

    auto failed = stop();
    status("error", "live-1", {{"errorDetails", "camera busy"}});
    EXPECT_EQ(failed->code, "stream_stop_failed");
    EXPECT_EQ(failed->message, "camera busy");
    EXPECT_FALSE(Access::streamStopWaiting(*sdk));
}

TEST_F(Stream, ASecondStopWhileOneWaitsIsRefusedAndTheFirstKeepsWaiting)
{
    auto first = stop();
    auto second = stop();
    EXPECT_EQ(second->code, "request_in_flight");
    EXPECT_EQ(second->message, "A stream stop command is already waiting for a glasses response.");
    EXPECT_EQ(driver->sent("stopStream"), 1u);
    EXPECT_FALSE(first->done);
    status("stopped");
    EXPECT_TRUE(resolvedAs(first, StreamState::stopped));
}

TEST_F(Stream, AReusedIdentifierEndsTheEarlierStartAndLeavesTheNewerStartItsReply)
{
    auto first = begin("same");
    loop.advance(10s);
    auto second = begin("same");
    loop.poll();
    EXPECT_EQ(first->code, "request_replaced");
    EXPECT_EQ(first->message, "start stream same was replaced by a newer request with the same identifier.");
    loop.advance(20s); // when the first start's time-out would have come
    EXPECT_FALSE(second->done);
    EXPECT_EQ(Access::streamStartEntries(*sdk), 1u);
    status("streaming", "same");
    EXPECT_TRUE(resolvedAs(second, StreamState::streaming));
}

TEST_F(Stream, AStartIsNeverLoggedWithItsTokenOrPublishAddress)
{
    LogCapture log;
    auto call = begin("s-log", "tok-SECRET", "rtmp://user:pw-SECRET@live.example/app/key-SECRET");
    status("streaming", "s-log");
    EXPECT_TRUE(call->value);
    ASSERT_NE(driver->last("startStream"), nullptr);
    EXPECT_EQ(driver->last("startStream")->args["authToken"], "tok-SECRET"); // the glasses still get it
    EXPECT_FALSE(log.contains("SECRET"));
}
