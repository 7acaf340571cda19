#pragma once

#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/types/StreamResolvedConfig.hpp"
#include "vorlen/types/StreamState.hpp"
#include "vorlen/types/StreamStatus.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vorlen {

// One "stream_status" message as an event: the typed status, the live statistics and the stream-control fields.
struct StreamStatusEvent {
    StreamStatus status;
    std::optional<StreamLiveStats> stats;
    std::optional<std::string> processSessionId; // "sid"
    std::optional<std::int64_t> revision;
    std::optional<bool> terminal;
    std::optional<std::string> errorDetails;
    std::optional<bool> willRetry;

    // The stream-control fields stay absent.
    explicit StreamStatusEvent(StreamStatus status, std::optional<StreamLiveStats> stats = std::nullopt)
        : status(std::move(status)), stats(std::move(stats))
    {
    }

    // Never fails; a message without a usable "status" gives an error status.
    static StreamStatusEvent fromValues(const MessageDictionary& values);

    StreamState state() const { return status.state(); }
    const std::optional<std::string>& streamId() const { return status.streamId(); }
    const std::optional<StreamResolvedConfig>& resolvedConfig() const { return status.resolvedConfig(); }

    MessageDictionary values() const;
    // "StreamStatusEvent(kind: <kind>, status: <state>, streamId: <id or none>)".
    std::string description() const;
};

// One "keep_alive_ack" message: the glasses' answer to a keep-alive request.
struct KeepAliveAckEvent {
    std::string streamId{};
    std::string ackId{};
    std::optional<std::int64_t> timestamp{};

    // Never fails: the identifiers are empty when missing or not text.
    static KeepAliveAckEvent fromValues(const MessageDictionary& values);

    MessageDictionary values() const;
    // "KeepAliveAckEvent(streamId: <id>, ackId: <id>)".
    std::string description() const;

    friend bool operator==(const KeepAliveAckEvent&, const KeepAliveAckEvent&) = default;
};

} // namespace vorlen
