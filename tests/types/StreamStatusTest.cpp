/*
 * Checks how a JSON message is sorted into one of the StreamStatus cases and how that case is
 * written back. fromValues picks the case from the status text and from the presence of the
 * snapshot keys; kind, state and the common accessors then answer from the chosen case. Output is
 * normalised, so aliases and fields foreign to the case do not return. The last test confirms that
 * written statuses read back as equal.
 */
#include "vorlen/types/StreamStatus.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {

// GoogleTest finds PrintTo by argument-dependent lookup, so it must sit in vorlen beside
// StreamStatus; inside the unnamed namespace it would not be found. With it, a failed comparison
// shows JSON instead of raw bytes.
void PrintTo(const StreamStatus& status, std::ostream* os)
{
    *os << status.values().dump();
}

namespace {

using nlohmann::json;

struct Case {
    const char* body;
    StreamStatus expected;
    // JSON that values must produce, kept apart from body because the two often differ: "timeout"
    // goes in and "stopped" comes out.
    const char* written;
};

// A streaming or reconnecting key makes the message a snapshot whatever its status says, even if
// the key holds null or "yes", which count as false. A true reconnecting flag decides the state
// first, then a true streaming flag, so status "stopped" with streaming true gives streaming. With
// neither flag true, "connecting" still gives initializing, while an unknown or missing status
// gives stopped. An incoming kind is ignored.
TEST(StreamStatus, SortsMessagesIntoCasesAndWritesThemBack)
{
    using S = StreamStatus;
    // A status that is absent or not a string gives "Missing stream status" and ignores
    // errorDetails; an unknown one is quoted with its original capitals. The lower-case
    // "error_not_streaming" supplies "not_streaming" as details, but the upper-case form gets the
    // default text. Reconnecting falls back to 0, 0 and an empty reason, Reconnected keeps only
    // attempt, and ReconnectFailed keeps only maxAttempts. An empty streamId stays in the
    // Lifecycle value yet is omitted from its output.
    const Case cases[] = {
        {R"({})", S::Error{std::nullopt, "Missing stream status"},
         R"({"kind": "error", "status": "error", "errorDetails": "Missing stream status"})"},
        {R"({"status": "Paused", "streamId": "s1"})", S::Error{"s1", "Unknown stream status: Paused"},
         R"({"kind": "error", "status": "error", "streamId": "s1", "errorDetails": "Unknown stream status: Paused"})"},
        {R"({"status": 3, "errorDetails": "x"})", S::Error{std::nullopt, "Missing stream status"},
         R"({"kind": "error", "status": "error", "errorDetails": "Missing stream status"})"},
        {R"({"status": "STREAMING", "streamId": "s1"})", S::Lifecycle{StreamState::streaming, "s1"},
         R"({"kind": "lifecycle", "status": "streaming", "streamId": "s1"})"},
        {R"({"status": "timeout", "streamId": "s1", "kind": "snapshot"})", S::Lifecycle{StreamState::stopped, "s1"},
         R"({"kind": "lifecycle", "status": "stopped", "streamId": "s1"})"},
        {R"({"status": "error"})", S::Error{std::nullopt, "Unknown stream error"},
         R"({"kind": "error", "status": "error", "errorDetails": "Unknown stream error"})"},
        {R"({"status": "error_not_streaming"})", S::Error{std::nullopt, "not_streaming"},
         R"({"kind": "error", "status": "error", "errorDetails": "not_streaming"})"},
        {R"({"status": "ERROR_NOT_STREAMING"})", S::Error{std::nullopt, "Unknown stream error"},
         R"({"kind": "error", "status": "error", "errorDetails": "Unknown stream error"})"},
        {R"({"status": "error", "errorDetails": "encoder died"})", S::Error{std::nullopt, "encoder died"},
         R"({"kind": "error", "status": "error", "errorDetails": "encoder died"})"},
        {R"({"status": "reconnecting"})", S::Reconnecting{std::nullopt, 0, 0, ""},
         R"({"kind": "reconnect", "status": "reconnecting", "attempt": 0, "maxAttempts": 0, "reason": ""})"},
        {R"({"status": "reconnecting", "attempt": 2.7, "maxAttempts": 5, "reason": "network"})",
         S::Reconnecting{std::nullopt, 2, 5, "network"},
         R"({"kind": "reconnect", "status": "reconnecting", "attempt": 2, "maxAttempts": 5, "reason": "network"})"},
        {R"({"status": "reconnected", "attempt": 3, "maxAttempts": 5})", S::Reconnected{std::nullopt, 3},
         R"({"kind": "reconnect", "status": "reconnected", "attempt": 3})"},
        {R"({"status": "reconnect_failed", "attempt": 3, "maxAttempts": 5})", S::ReconnectFailed{std::nullopt, 5},
         R"({"kind": "reconnect", "status": "reconnect_failed", "maxAttempts": 5})"},
        {R"({"status": "stopped", "streaming": true})", S::Snapshot{StreamState::streaming, true, false},
         R"({"kind": "snapshot", "status": "streaming", "streaming": true, "reconnecting": false})"},
        {R"({"status": "stopped", "streaming": false})", S::Snapshot{StreamState::stopped, false, false},
         R"({"kind": "snapshot", "status": "stopped", "streaming": false, "reconnecting": false})"},
        {R"({"status": "weird", "streaming": false})", S::Snapshot{StreamState::stopped, false, false},
         R"({"kind": "snapshot", "status": "stopped", "streaming": false, "reconnecting": false})"},
        {R"({"status": "streaming", "streaming": true, "reconnecting": true, "attempt": 2})",
         S::Snapshot{StreamState::reconnecting, true, true, std::nullopt, 2},
         R"({"kind": "snapshot", "status": "reconnecting", "streaming": true, "reconnecting": true, "attempt": 2})"},
        {R"({"streaming": "yes"})", S::Snapshot{StreamState::stopped, false, false},
         R"({"kind": "snapshot", "status": "stopped", "streaming": false, "reconnecting": false})"},
        {R"({"status": "connecting", "reconnecting": null})", S::Snapshot{StreamState::initializing, false, false},
         R"({"kind": "snapshot", "status": "initializing", "streaming": false, "reconnecting": false})"},
        {R"({"status": "stopping", "streamId": "", "timestamp": 12.9})", S::Lifecycle{StreamState::stopping, "", 12},
         R"({"kind": "lifecycle", "status": "stopping", "timestamp": 12})"},
        {R"({"status": "stopping", "timestamp": "12", "resolvedConfig": [1]})", S::Lifecycle{StreamState::stopping},
         R"({"kind": "lifecycle", "status": "stopping"})"},
        {R"({"status": "streaming", "timestamp": 1e300, "resolvedConfig": "whip"})",
         S::Lifecycle{StreamState::streaming}, R"({"kind": "lifecycle", "status": "streaming"})"},
        {R"({"status": "streaming", "streamId": "s1", "timestamp": 1700000000000,
             "resolvedConfig": {"transport": "srt"}})",
         S::Lifecycle{StreamState::streaming, "s1", 1700000000000, StreamResolvedConfig{StreamTransport::srt}},
         R"({"kind": "lifecycle", "status": "streaming", "streamId": "s1", "timestamp": 1700000000000,
             "resolvedConfig": {"transport": "srt"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Unreadable side fields never change the case: a timestamp of "12" or 1e300 and a
        // resolvedConfig that is not an object are simply absent, while 12.9 becomes 12.
        const auto status = StreamStatus::fromValues(json::parse(c.body));
        EXPECT_EQ(status, c.expected);
        EXPECT_EQ(status.values(), json::parse(c.written));
    }
}

TEST(StreamStatus, KindStateAndCommonFieldsFollowTheCase)
{
    using S = StreamStatus;
    // Lifecycle and Snapshot carry their state as a field, so the table sets it; for the others
    // the case alone fixes the state.
    const std::tuple<StreamStatus, StreamStatusKind, StreamState> cases[] = {
        {S::Lifecycle{StreamState::stopping}, StreamStatusKind::lifecycle, StreamState::stopping},
        {S::Reconnecting{}, StreamStatusKind::reconnect, StreamState::reconnecting},
        {S::Reconnected{}, StreamStatusKind::reconnect, StreamState::reconnected},
        {S::ReconnectFailed{}, StreamStatusKind::reconnect, StreamState::reconnectFailed},
        {S::Error{}, StreamStatusKind::error, StreamState::error},
        {S::Snapshot{StreamState::streaming}, StreamStatusKind::snapshot, StreamState::streaming},
    };
    for (const auto& [status, kind, state] : cases) {
        EXPECT_EQ(status.kind(), kind);
        EXPECT_EQ(status.state(), state);
    }
    // The accessors must reach these fields whichever case is held; this one fills all four.
    const StreamStatus reconnected = S::Reconnected{"s9", 4, 77, StreamResolvedConfig{}};
    EXPECT_EQ(reconnected.streamId(), "s9");
    EXPECT_EQ(reconnected.timestamp(), 77);
    EXPECT_EQ(reconnected.resolvedConfig(), StreamResolvedConfig{});
    // An empty resolved config is not the same as none, so equality has to tell them apart.
    EXPECT_NE(reconnected, StreamStatus(S::Reconnected{"s9", 4, 77}));
    // Both hold just the same stream id, so only the case itself makes them unequal.
    EXPECT_NE(StreamStatus(S::Reconnected{"s9"}), StreamStatus(S::ReconnectFailed{"s9"}));
}

TEST(StreamStatus, DescribesKindStatusAndStream)
{
    using S = StreamStatus;
    EXPECT_EQ(StreamStatus(S::Lifecycle{StreamState::streaming, "s1"}).description(),
              "StreamStatus(kind: lifecycle, status: streaming, streamId: s1)");
    EXPECT_EQ(StreamStatus(S::ReconnectFailed{}).description(),
              "StreamStatus(kind: reconnect, status: reconnect_failed, streamId: none)");
    // An absent stream id prints as "none", but an empty one prints as nothing after the colon.
    EXPECT_EQ(StreamStatus(S::Error{""}).description(), "StreamStatus(kind: error, status: error, streamId: )");
}

TEST(StreamStatus, WrittenDictionaryReadsBackEqual)
{
    using S = StreamStatus;
    // These values survive a round trip because their fields are all ones that get written. A
    // Lifecycle with an empty streamId would not, since the id is omitted and reads back as
    // absent.
    const StreamStatus statuses[] = {
        S::Lifecycle{StreamState::initializing, "s1", 5},
        S::Reconnecting{"s1", 1, 3, "wifi lost", 6},
        S::Reconnected{"s1", 2},
        S::ReconnectFailed{"s1", 3, 7},
        S::Error{"s1", "boom"},
        S::Snapshot{StreamState::streaming, true, false, "s1", 1, 8},
        S::Snapshot{StreamState::stopped, false, false, "s1"},
    };
    for (const auto& status : statuses) {
        // The second Snapshot has both flags false, so it depends on those flags being written:
        // their presence is what makes the reader choose a snapshot over a lifecycle status.
        EXPECT_EQ(StreamStatus::fromValues(status.values()), status) << status.values().dump();
    }
}

} // namespace
} // namespace vorlen
