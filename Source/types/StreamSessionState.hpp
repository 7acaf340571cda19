#pragma once

#include "vorlen/types/DictionaryValues.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vorlen {

// What the facade knows of the glasses' stream-control session ("stream_control_ready"): which session runs,
// whether it speaks version 1, the newest accepted "revision" and the stream it runs. Decides which
// revision-carrying "stream_status" messages are current; stale or foreign ones are refused.
class StreamSessionState final {
public:
    StreamSessionState() = default;
    StreamSessionState(const StreamSessionState&) = delete;
    StreamSessionState& operator=(const StreamSessionState&) = delete;

    static constexpr std::int64_t supportedControlVersion = 1;

    // A new session identifier (absent equals only absent) forgets the revision and the current stream.
    void ready(const std::optional<std::string>& sessionId, std::optional<std::int64_t> controlVersion);

    // True, and the state advanced, when the message belongs to the announced, supported session and its revision
    // is not older than the newest accepted one; false and nothing changed otherwise.
    bool accept(const MessageDictionary& message);

    std::optional<std::string> processSessionId;
    std::optional<std::string> currentStreamId;
    bool supported = false;

private:
    std::int64_t revision_ = -1;
};

} // namespace vorlen
