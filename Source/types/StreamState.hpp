#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// Where a live stream of the camera glasses stands. Written into messages by its raw text.
enum class StreamState {
    initializing,
    streaming,
    stopping,
    stopped,
    reconnecting,
    reconnected,
    reconnectFailed,
    error,
};

// The kind of one stream status report.
enum class StreamStatusKind {
    lifecycle,
    reconnect,
    error,
    snapshot,
};

std::string_view rawValue(StreamState state);
std::string_view rawValue(StreamStatusKind kind);

// Exact, case-sensitive match of the raw texts above.
std::optional<StreamState> streamStateFromRawValue(std::string_view text);
std::optional<StreamStatusKind> streamStatusKindFromRawValue(std::string_view text);

// Tolerant reading of the status texts the glasses send: letter case is ignored (nothing is trimmed) and the
// aliases "starting", "connecting", "streaming_started", "active", "not_streaming", "disconnected", "timeout"
// and "error_not_streaming" map onto the eight states.
std::optional<StreamState> streamStateFrom(const std::optional<std::string>& text);

} // namespace vorlen
