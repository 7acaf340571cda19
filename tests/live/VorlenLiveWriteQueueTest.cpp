/*
 * Runs the outgoing BLE write queue on a test loop against a fake link, then checks the
 * write-trace helpers as plain functions. A queue test enqueues one-byte frames, advances the loop
 * and reads back what reached the link, whether an acknowledgement is awaited and what was logged.
 * The fake link is shared with the queue, so a test steers it by changing the link's fields;
 * whether it does so before or after queueing and advancing decides which case is exercised.
 */
#include "vorlen/live/channel/VorlenLiveWriteQueue.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Each accepted write is recorded with the clock's time, so tests can measure the gaps between
// frames as well as their order. The public fields are the switches: raising generation after a
// frame is queued makes that frame stale.
struct FakeLink : VorlenLiveWriteQueue::Link {
    std::int64_t generation = 0;
    bool newVersion = true;
    bool connected = true;
    std::vector<std::pair<Clock::time_point, Bytes>> writes;
    std::vector<std::vector<std::string>> dropped;
    std::int64_t wireSessionGeneration() const override { return generation; }
    bool isNewVersion() const override { return newVersion; }
    std::int64_t currentMtu() const override { return 185; }
    bool writeWithResponse(const Bytes& data) override
    {
        // Refuses before recording, so a failed write does not show up in the count of writes.
        if (!connected)
            return false;
        writes.emplace_back(Clock::now(), data);
        return true;
    }
    void staleWritesDropped(const std::vector<std::string>& commands) override { dropped.push_back(commands); }
};

// Declaration order matters here: the queue's initialiser uses both loop and linkPtr, so they must
// be declared above it. link refers to the very object the queue holds, which is why later changes
// to it reach the queue.
class WriteQueueTest : public ::testing::Test {
protected:
    WriteQueueTest() { Clock::setWallMillis(1'700'000'000'000); }
    TestLoop loop;
    LogCapture log;
    std::shared_ptr<FakeLink> linkPtr = std::make_shared<FakeLink>();
    FakeLink& link = *linkPtr;
    std::shared_ptr<VorlenLiveWriteQueue> queue = std::make_shared<VorlenLiveWriteQueue>(linkPtr, loop.runtime());
};

TEST_F(WriteQueueTest, OneWritePerTurn)
{
    queue->queueSend(Bytes{1}, "-1");
    queue->queueSend(Bytes{2}, "-1");
    queue->queueSend(Bytes{3}, "-1");
    // Queueing alone writes nothing; the three frames stay counted until the loop runs.
    EXPECT_EQ(queue->pendingBleCommandCount(), 3);
    // Three frames at least 100 ms apart span 200 ms or more, so 350 ms leaves room for all three.
    loop.advance(350ms);
    ASSERT_EQ(link.writes.size(), 3u);
    for (std::size_t i = 1; i < link.writes.size(); ++i)
        EXPECT_GE(link.writes[i].first - link.writes[i - 1].first, 100ms);
    EXPECT_EQ(link.writes[0].second, Bytes{1});
    EXPECT_EQ(link.writes[2].second, Bytes{3});
    EXPECT_FALSE(queue->pending()); // "-1" awaits nothing
    loop.advance(1s);
    EXPECT_EQ(link.writes.size(), 3u);
}

TEST_F(WriteQueueTest, AnUnacknowledgedFrameIsWrittenFourTimes)
{
    queue->queueSend(Bytes{7}, "7");
    queue->queueSend(Bytes{8}, "-1");
    // The four writes span at most 3 × 1110 = 3330 ms and the last one waits over a second more,
    // so 6 s covers the whole sequence including frame 8.
    loop.advance(6s);
    std::vector<Clock::time_point> sevens;
    for (const auto& [at, data] : link.writes)
        if (data == Bytes{7})
            sevens.push_back(at);
    // One first write plus three retries.
    ASSERT_EQ(sevens.size(), 4u);
    for (std::size_t i = 1; i < sevens.size(); ++i) {
        EXPECT_GE(sevens[i] - sevens[i - 1], 1000ms);
        EXPECT_LE(sevens[i] - sevens[i - 1], 1110ms);
    }
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const auto n = std::to_string(attempt);
        EXPECT_TRUE(log.contains("⚠️ Message timeout - no response for mId: 7, retry attempt: " + n + "/3"));
        EXPECT_TRUE(log.contains("🔄 Retrying message mId: 7 (attempt " + n + "/3)"));
    }
    EXPECT_EQ(log.count("❌ Message failed after 3 retries - mId: 7"), 1u);
    // The later frame waited behind it all along, then went out.
    EXPECT_EQ(link.writes.back().second, Bytes{8});
    // The last attempt also gets its full wait before the queue gives up and moves on.
    EXPECT_GT(link.writes.back().first, sevens.back() + 1000ms);
}

TEST_F(WriteQueueTest, OnlyAnIntegralMatchingAckReleases)
{
    queue->queueSend(Bytes{5}, "5");
    queue->queueSend(Bytes{6}, "-1");
    loop.advance(150ms);
    ASSERT_TRUE(queue->pending());
    // None of these may release frame 5: an id given as text, no id at all, and a number that does
    // not match. The last one is also logged as unexpected.
    for (const char* ack :
         {R"({"type":"msg_ack","mId":"5"})", R"({"type":"msg_ack"})", R"({"type":"msg_ack","mId":4})"})
        queue->handleMsgAck(json::parse(ack));
    EXPECT_TRUE(log.contains("LIVE: Received unexpected ACK! expected: 5, received: 4"));
    // Long enough for frame 6 to go out had the queue been released, yet only 450 ms in total, so
    // the one-second retry of frame 5 cannot blur the count.
    loop.advance(300ms);
    EXPECT_EQ(link.writes.size(), 1u);
    // JSON reads 5.0 as a floating-point number; it still matches because its value is whole.
    queue->handleMsgAck(json::parse(R"({"type":"msg_ack","mId":5.0})"));
    EXPECT_TRUE(log.contains("LIVE: Received expected ACK! clearing pending"));
    EXPECT_FALSE(queue->pending());
    loop.advance(200ms);
    ASSERT_EQ(link.writes.size(), 2u);
    EXPECT_EQ(link.writes[1].second, Bytes{6});
    loop.advance(3s);
    EXPECT_EQ(link.writes.size(), 2u); // the released item is never retried
}

// The glasses' acknowledgement comes just after the time-out put the frame back: the retry is not written, since they
// have the message, and the frame behind it goes next.
TEST_F(WriteQueueTest, AnAckAfterTheTimeOutKeepsTheRetryUnwritten)
{
    queue->queueSend(Bytes{7}, "7");
    queue->queueSend(Bytes{8}, "-1");
    // Steps of 1 ms stop the loop in the short gap between putting the frame back and writing it
    // again. A coarse step could run past both and miss the case.
    for (int ms = 0; ms < 1200 && !log.contains("🔄 Retrying message mId: 7 (attempt 1/3)"); ++ms)
        loop.advance(1ms);
    ASSERT_TRUE(log.contains("🔄 Retrying message mId: 7 (attempt 1/3)"));
    // Still one write: the retry has been announced but not sent.
    ASSERT_EQ(link.writes.size(), 1u);
    queue->handleMsgAck(json::parse(R"({"type":"msg_ack","mId":7})"));
    loop.advance(3s);
    ASSERT_EQ(link.writes.size(), 2u);
    EXPECT_EQ(link.writes[1].second, Bytes{8});
    EXPECT_FALSE(log.contains("retry attempt: 2/3"));
}

TEST_F(WriteQueueTest, OldVersionGlassesAwaitNoAck)
{
    link.newVersion = false;
    queue->queueSend(Bytes{5}, "5");
    queue->queueSend(Bytes{6}, "6");
    // No acknowledgement is ever given, yet both frames leave within 300 ms, well before a
    // time-out could have released the second.
    loop.advance(300ms);
    EXPECT_EQ(link.writes.size(), 2u);
    EXPECT_FALSE(queue->pending());
}

TEST_F(WriteQueueTest, StaleGenerationItemsAreDroppedWithOneLine)
{
    queue->queueSend(Bytes{1}, "-1", std::nullopt, "phone_hello");
    queue->queueSend(Bytes{2}, "3", std::nullopt, "set_ble_mtu");
    // A frame belongs to the generation current when it was queued: 1 and 2 carry generation 0,
    // while 9 is queued under 1 and survives.
    link.generation = 1;
    queue->queueSend(Bytes{9}, "-1");
    loop.advance(250ms);
    ASSERT_EQ(link.writes.size(), 1u);
    EXPECT_EQ(link.writes[0].second, Bytes{9});
    EXPECT_EQ(log.count("LIVE: Dropping 2 stale queued write(s) from a previous session epoch (ids: -1, 3)"), 1u);
    // The link hears which messages never went out.
    EXPECT_EQ(link.dropped, (std::vector<std::vector<std::string>>{{"phone_hello", "set_ble_mtu"}}));

    // All stale: nothing is written in that turn.
    queue->queueSend(Bytes{4}, "-1");
    // Changed before the loop runs, so frame 4, queued under generation 1, is already stale at its
    // turn.
    link.generation = 2;
    loop.advance(300ms);
    EXPECT_EQ(link.writes.size(), 1u);
    ASSERT_EQ(link.dropped.size(), 2u);
    EXPECT_EQ(link.dropped[1], std::vector<std::string>{""}); // a frame of no message

    // The retry of a frame written before the new session is dropped as its message.
    queue->queueSend(Bytes{5}, "5", std::nullopt, "phone_ready");
    loop.advance(150ms);
    ASSERT_TRUE(queue->pending());
    link.generation = 3;
    // Passes the one-second time-out, so the retry of frame 5 comes up under generation 3 while
    // the frame still carries 2. The two writes counted are frames 9 and 5.
    loop.advance(1100ms);
    EXPECT_EQ(link.writes.size(), 2u);
    ASSERT_EQ(link.dropped.size(), 3u);
    EXPECT_EQ(link.dropped[2], std::vector<std::string>{"phone_ready"});
}

TEST_F(WriteQueueTest, NoLinkDropsTheItemAndResetForgetsPending)
{
    link.connected = false;
    queue->queueSend(Bytes{1}, "1");
    loop.advance(150ms);
    // A refused write is neither awaited nor put back, although its id would normally call for an
    // acknowledgement.
    EXPECT_FALSE(queue->pending());
    EXPECT_EQ(queue->pendingBleCommandCount(), 0);

    link.connected = true;
    queue->queueSend(Bytes{2}, "2");
    loop.advance(150ms);
    ASSERT_TRUE(queue->pending());
    queue->resetPendingAckState("BLE session ended");
    EXPECT_TRUE(log.contains("LIVE: Cleared pending ACK mId 2 because BLE session ended"));
    loop.advance(3s);
    EXPECT_EQ(link.writes.size(), 1u); // its timer went with it
}

// The rows pin down the edges: 250 ms is already a delay while 249.9 is not, and a queue depth of
// 5 warns while 4 does not. Types matter too: the text "300" counts as a delay, but the text
// "false" does not count as a failure.
TEST(BleWriteTracingTest, WarningReasons)
{
    struct Case {
        const char* stage;
        const char* extra;
        const char* reason; // nullptr: no line
    };
    const Case cases[] = {
        {"write_requested", R"({"queueDelayMs":249.9})", nullptr},
        {"write_requested", R"({"queueDelayMs":250.0})", "queue_delay"},
        {"write_requested", R"({"queueDelayMs":null})", nullptr},
        {"write_callback", R"({"success":false,"errorMessage":"x"})", "ble_write_error"},
        {"write_callback", R"({"success":false})", "ble_write_failed"},
        {"write_callback", R"({"success":"false"})", nullptr},
        {"write_callback", R"({"writeAccepted":false})", "ble_write_rejected"},
        {"x", R"({"callbackDelayMs":"300"})", "write_callback_delay"},
        {"x", R"({"remainingDelayMs":250})", "rate_limit_delay"},
        {"x", R"({"nextProcessDelayMs":251})", "next_process_delay"},
        {"retry_queued", R"({"retryDelayMs":0})", "write_retry"},
        {"queued", R"({"queueSizeAfterAdd":5})", "queue_depth"},
        {"queued", R"({"queueSizeAfterAdd":4})", nullptr},
        {"created", R"({"messageBytes":900,"chunkJsonBytes":80})", nullptr},
    };
    for (const auto& c : cases) {
        const auto reason = BleWriteTracing::bleTraceWarningReason(c.stage, json::parse(c.extra));
        if (c.reason)
            EXPECT_EQ(reason, c.reason) << c.extra;
        else
            EXPECT_FALSE(reason) << c.extra;
    }
}

TEST(BleWriteTracingTest, CommandInfoAndPayload)
{
    // Empty text is treated as absent, so the type falls back to "unknown" and the request id
    // stays unset. A message id may come as text, but only a whole number is taken: "12" gives 12,
    // "12.5" gives none.
    const auto info =
        BleWriteTracing::outgoingBleCommandTraceInfo(json::parse(R"({"type":"","requestId":"","mId":"12"})"));
    EXPECT_EQ(info.commandType, "unknown");
    EXPECT_FALSE(info.requestId);
    EXPECT_EQ(info.messageId, 12);
    EXPECT_FALSE(BleWriteTracing::outgoingBleCommandTraceInfo(json::parse(R"({"mId":"12.5"})")).messageId);

    BleWriteTrace trace;
    trace.chunkIndex = 0;
    // Extra fields win over the built-in ones, so "over" replaces "retry_queued". The chunk number
    // is the zero-based index plus one, and an unset request id is left out.
    const auto payload = BleWriteTracing::tracePayload("retry_queued", trace, "write_retry", {{"stage", "over"}});
    EXPECT_EQ(payload["chunkIndex"], 0);
    EXPECT_EQ(payload["chunkNumber"], 1);
    EXPECT_EQ(payload["stage"], "over");
    EXPECT_FALSE(payload.contains("requestId"));

    LogCapture log;
    // Without a trace nothing is logged, even for a stage that would warn; the same call with a
    // trace below does warn.
    BleWriteTracing::logBleTrace("sdk_ble_write", "retry_queued", std::nullopt, {{"retryDelayMs", 0}});
    EXPECT_FALSE(log.contains("BLE_TRACE"));
    BleWriteTracing::logBleTrace("sdk_ble_write", "retry_queued", trace, {{"retryDelayMs", 0}});
    EXPECT_TRUE(log.contains("write_retry"));
}

} // namespace
} // namespace vorlen::live
