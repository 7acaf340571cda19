/*
 * Checks the events that wrap a stream status or a keep-alive acknowledgement. StreamStatusEvent
 * reads the status from the same JSON object as its own fields, such as sid, revision and stats,
 * and values merges both into one flat object with a type added. An own field that cannot be read
 * is left absent without affecting the others.
 */
#include "vorlen/types/StreamStatusEvent.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(StreamStatusEvent, ReadsTheStreamControlFields)
{
    const auto event =
        StreamStatusEvent::fromValues(json::parse(R"({"status": "streaming", "streamId": "s1", "sid": "g1",
                                                      "revision": 4})"));
    EXPECT_EQ(event.status, StreamStatus(StreamStatus::Lifecycle{StreamState::streaming, "s1"}));
    EXPECT_EQ(event.processSessionId, "g1");
    EXPECT_EQ(event.revision, 4);
    // Fields missing from the message stay empty optionals rather than taking defaults such as
    // false, and so do not appear in the output below.
    EXPECT_FALSE(event.stats || event.terminal || event.errorDetails || event.willRetry);
    EXPECT_EQ(event.values(), json::parse(R"({"type": "stream_status", "kind": "lifecycle", "status": "streaming",
                                              "streamId": "s1", "sid": "g1", "revision": 4})"));
    EXPECT_EQ(event.state(), StreamState::streaming);
    EXPECT_EQ(event.streamId(), "s1");
    EXPECT_EQ(event.description(), "StreamStatusEvent(kind: lifecycle, status: streaming, streamId: s1)");

    // Pairs a message with its own check, since each body concerns different fields.
    struct Case {
        const char* body;
        std::function<void(const StreamStatusEvent&)> check;
    };
    // Most bodies carry no status, because the event's own fields are read independently of it.
    // Revision 4.7 is cut to 4 here, although StreamSessionState::accept refuses fractional
    // revisions.
    const Case cases[] = {
        {R"({"revision": 4.7})", [](auto& e) { EXPECT_EQ(e.revision, 4); }},
        {R"({"revision": "4"})", [](auto& e) { EXPECT_EQ(e.revision, std::nullopt); }},
        {R"({"revision": 1e300})", [](auto& e) { EXPECT_EQ(e.revision, std::nullopt); }},
        {R"({"terminal": 1, "willRetry": 0})",
         [](auto& e) {
             // Numbers serve as booleans, but the strings in the next case do not.
             EXPECT_EQ(e.terminal, true);
             EXPECT_EQ(e.willRetry, false);
         }},
        {R"({"terminal": "true", "willRetry": "yes"})", [](auto& e) { EXPECT_FALSE(e.terminal || e.willRetry); }},
        {R"({"sid": ""})",
         [](auto& e) {
             // An empty sid differs from an absent one and is written out again.
             EXPECT_EQ(e.processSessionId, "");
             EXPECT_EQ(e.values()["sid"], "");
         }},
        {R"({"sid": 7})", [](auto& e) { EXPECT_EQ(e.processSessionId, std::nullopt); }},
        {R"({"status": "streaming", "stats": [1]})",
         [](auto& e) {
             EXPECT_EQ(e.stats, std::nullopt);
             EXPECT_FALSE(e.values().contains("stats"));
         }},
        {R"({"status": "streaming", "stats": {"bitrate": 100, "fps": 30}})",
         [](auto& e) {
             EXPECT_EQ(e.stats, (StreamLiveStats{100, 30.0}));
             EXPECT_EQ(e.values()["stats"], json::parse(R"({"bitrate": 100, "fps": 30.0})"));
         }},
        {R"({"status": "odd", "errorDetails": "camera busy", "streamId": "s2"})",
         [](auto& e) {
             // The status and the event each hold their own error text. Both would be written
             // under errorDetails, and the event's "camera busy" wins over the status's "Unknown
             // stream status: odd".
             EXPECT_EQ(e.status, StreamStatus(StreamStatus::Error{"s2", "Unknown stream status: odd"}));
             EXPECT_EQ(e.errorDetails, "camera busy");
             EXPECT_EQ(e.values(), json::parse(R"({"type": "stream_status", "kind": "error", "status": "error",
                                                   "streamId": "s2", "errorDetails": "camera busy"})"));
             EXPECT_EQ(e.description(), "StreamStatusEvent(kind: error, status: error, streamId: s2)");
         }},
        {R"({"status": "error", "willRetry": true, "terminal": false})",
         [](auto& e) {
             // The event has no errorDetails of its own, so the status's default text remains in
             // the output. terminal is written although it is false, because presence decides, not
             // the value.
             EXPECT_EQ(e.values(), json::parse(R"({"type": "stream_status", "kind": "error", "status": "error",
                                                   "errorDetails": "Unknown stream error", "willRetry": true,
                                                   "terminal": false})"));
         }},
    };
    for (const auto& c : cases) {
        // The checks run inside lambdas, so the trace is what ties a failure to its message body.
        SCOPED_TRACE(c.body);
        c.check(StreamStatusEvent::fromValues(json::parse(c.body)));
    }
}

TEST(StreamStatusEvent, BuiltFromAStatusAddsOnlyTheType)
{
    const StreamStatus stopped = StreamStatus::Lifecycle{StreamState::stopped, std::nullopt, 1700000000000};
    const StreamStatusEvent event(stopped);
    auto expected = stopped.values();
    // type is the single key that the event adds when it is built directly from a status, as its
    // other fields are then absent.
    expected["type"] = "stream_status";
    EXPECT_EQ(event.values(), expected);
    EXPECT_EQ(event.description(), "StreamStatusEvent(kind: lifecycle, status: stopped, streamId: none)");
}

TEST(KeepAliveAckEvent, ReadsWritesComparesAndDescribes)
{
    const auto empty = KeepAliveAckEvent::fromValues(json::object());
    // Missing ids become empty strings and are still written, while a missing timestamp is left
    // out.
    EXPECT_EQ(empty, (KeepAliveAckEvent{"", "", std::nullopt}));
    EXPECT_EQ(empty.values(), json::parse(R"({"type": "keep_alive_ack", "streamId": "", "ackId": ""})"));

    const auto ack = KeepAliveAckEvent::fromValues(json::parse(R"({"streamId": "s1", "ackId": "a1", "timestamp": 9})"));
    EXPECT_EQ(ack, (KeepAliveAckEvent{"s1", "a1", 9}));
    EXPECT_EQ(ack.values(),
              json::parse(R"({"type": "keep_alive_ack", "streamId": "s1", "ackId": "a1", "timestamp": 9})"));
    EXPECT_EQ(ack.description(), "KeepAliveAckEvent(streamId: s1, ackId: a1)");

    const auto textTime = KeepAliveAckEvent::fromValues(json::parse(R"({"streamId": "s1", "ackId": "a1",
                                                                        "timestamp": "9"})"));
    // A timestamp given as text is dropped but the ids are kept, and the lost timestamp alone
    // makes the two events unequal.
    EXPECT_EQ(textTime.timestamp, std::nullopt);
    EXPECT_NE(textTime, ack);
}

} // namespace
} // namespace vorlen
