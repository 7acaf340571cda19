#pragma once

#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/types/StreamResolvedConfig.hpp"
#include "vorlen/types/StreamState.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vorlen {

// One "stream_status" message of the camera glasses, sorted into one of six cases by fixed rules. Building never
// fails: a message without a usable status becomes an error case with a fixed text.
class StreamStatus {
public:
    struct Lifecycle {
        StreamState state = StreamState::stopped;
        std::optional<std::string> streamId{};
        std::optional<std::int64_t> timestamp{};
        std::optional<StreamResolvedConfig> resolvedConfig{};
        friend bool operator==(const Lifecycle&, const Lifecycle&) = default;
    };
    struct Reconnecting {
        std::optional<std::string> streamId{};
        std::int64_t attempt = 0;
        std::int64_t maxAttempts = 0;
        std::string reason{};
        std::optional<std::int64_t> timestamp{};
        std::optional<StreamResolvedConfig> resolvedConfig{};
        friend bool operator==(const Reconnecting&, const Reconnecting&) = default;
    };
    struct Reconnected {
        std::optional<std::string> streamId{};
        std::int64_t attempt = 0;
        std::optional<std::int64_t> timestamp{};
        std::optional<StreamResolvedConfig> resolvedConfig{};
        friend bool operator==(const Reconnected&, const Reconnected&) = default;
    };
    struct ReconnectFailed {
        std::optional<std::string> streamId{};
        std::int64_t maxAttempts = 0;
        std::optional<std::int64_t> timestamp{};
        std::optional<StreamResolvedConfig> resolvedConfig{};
        friend bool operator==(const ReconnectFailed&, const ReconnectFailed&) = default;
    };
    struct Error {
        std::optional<std::string> streamId{};
        std::string errorDetails{};
        std::optional<std::int64_t> timestamp{};
        std::optional<StreamResolvedConfig> resolvedConfig{};
        friend bool operator==(const Error&, const Error&) = default;
    };
    struct Snapshot {
        StreamState state = StreamState::stopped;
        bool streaming = false;
        bool reconnecting = false;
        std::optional<std::string> streamId{};
        std::optional<std::int64_t> attempt{};
        std::optional<std::int64_t> timestamp{};
        std::optional<StreamResolvedConfig> resolvedConfig{};
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    using Case = std::variant<Lifecycle, Reconnecting, Reconnected, ReconnectFailed, Error, Snapshot>;

    // From any case (or a Case).
    template <typename C>
    requires std::is_constructible_v<Case, C&&> StreamStatus(C&& value) : value_(std::forward<C>(value)) {}

    static StreamStatus fromValues(const MessageDictionary& values);

    StreamStatusKind kind() const;
    StreamState state() const;
    const std::optional<std::string>& streamId() const;
    const std::optional<std::int64_t>& timestamp() const;
    const std::optional<StreamResolvedConfig>& resolvedConfig() const;
    const Case& value() const { return value_; }

    // The normalised dictionary: "kind", "status", the common fields when present and the case's own fields.
    MessageDictionary values() const;
    // "StreamStatus(kind: <kind>, status: <state>, streamId: <id or none>)".
    std::string description() const;

    friend bool operator==(const StreamStatus&, const StreamStatus&) = default;

private:
    Case value_;
};

} // namespace vorlen
