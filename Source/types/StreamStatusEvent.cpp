/*
 * Wraps a typed stream status with its statistics and control fields, and converts that event and
 * the keep-alive answer to and from dictionaries. The stream event hands the same dictionary to
 * StreamStatus first, then reads its own keys from it; writing follows the same order.
 */
#include "vorlen/types/StreamStatusEvent.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

StreamStatusEvent StreamStatusEvent::fromValues(const MessageDictionary& values)
{
    std::optional<StreamLiveStats> stats;
    // Statistics that are not an object are treated as absent.
    if (const auto* entry = dictionaryEntry(values, "stats"); entry != nullptr && entry->is_object()) {
        stats = StreamLiveStats::fromValues(*entry);
    }
    StreamStatusEvent event(StreamStatus::fromValues(values), std::move(stats));
    event.willRetry = boolValue(values, "willRetry");
    event.processSessionId = stringValue(values, "sid");
    event.revision = optionalIntValue(values, "revision");
    event.terminal = boolValue(values, "terminal");
    // Holds the text as sent, whatever the case, so it stays absent when the status has filled in
    // a fallback text.
    event.errorDetails = stringValue(values, "errorDetails");
    return event;
}

MessageDictionary StreamStatusEvent::values() const
{
    auto out = status.values();
    out["type"] = "stream_status";
    putIfNotNil(out, "sid", processSessionId);
    putIfNotNil(out, "revision", revision);
    putIfNotNil(out, "terminal", terminal);
    // Runs after the status has written its fields, so a text that was sent wins. For an error
    // sent without one, the status's own "Unknown stream error" remains.
    putIfNotNil(out, "errorDetails", errorDetails);
    if (stats) {
        out["stats"] = stats->values();
    }
    putIfNotNil(out, "willRetry", willRetry);
    return out;
}

std::string StreamStatusEvent::description() const
{
    return "StreamStatusEvent(kind: " + std::string(rawValue(status.kind())) +
           ", status: " + std::string(rawValue(state())) + ", streamId: " + streamId().value_or("none") + ")";
}

KeepAliveAckEvent KeepAliveAckEvent::fromValues(const MessageDictionary& values)
{
    return KeepAliveAckEvent{stringValue(values, "streamId").value_or(""), stringValue(values, "ackId").value_or(""),
                             intValue(dictionaryEntry(values, "timestamp"))};
}

MessageDictionary KeepAliveAckEvent::values() const
{
    // Both identifiers are written even when empty; the timestamp appears only when known.
    MessageDictionary out{{"type", "keep_alive_ack"}, {"streamId", streamId}, {"ackId", ackId}};
    putIfNotNil(out, "timestamp", timestamp);
    return out;
}

std::string KeepAliveAckEvent::description() const
{
    return "KeepAliveAckEvent(streamId: " + streamId + ", ackId: " + ackId + ")";
}

} // namespace vorlen
