/*
 * Builds the identifier and request of a stream start, and words the status reports that come
 * back. The status wording visits the report's variant and picks a sentence by its alternative;
 * small helpers supply the state names and attempt counts, so that events and snapshots read
 * alike. Nothing here keeps state.
 */
#include "core/StreamRequests.hpp"

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace vorlen::example {

// For example, "ios-" and 1700000000.1239 give "ios-1700000000123". Two calls with one prefix
// within the same millisecond give the same identifier. The milliseconds must fit a 64-bit
// integer.
std::string streamIdentifier(std::string_view prefix, double secondsSince1970)
{
    auto milliseconds = static_cast<std::int64_t>(std::trunc(secondsSince1970 * 1000.0));
    return std::string(prefix) + std::to_string(milliseconds);
}

// The frame rate is passed on as given, with no range check here.
StreamRequest makeStreamRequest(const std::string& streamUrl, const std::string& streamId, int fps)
{
    StreamRequest request;
    request.streamUrl = streamUrl;
    request.streamId = streamId;
    StreamVideoConfig video;
    video.fps = fps;
    request.video = video;
    return request;
}

namespace {

std::string stateWords(StreamState state)
{
    switch (state) {
    case StreamState::initializing:
        return "starting on the glasses";
    case StreamState::streaming:
        return "running";
    case StreamState::stopping:
        return "stopping";
    case StreamState::stopped:
        return "stopped";
    case StreamState::reconnecting:
        return "reconnecting";
    case StreamState::reconnected:
        return "reconnected";
    case StreamState::reconnectFailed:
        return "ended: the glasses could not reconnect";
    case StreamState::error:
        return "error";
    }
    // Covers a value outside the named states; the switch has no default, so compilers can warn
    // when a new state lacks a case.
    return "state unknown";
}

// A maximum of zero or less means that the total is unknown: 2 and 5 give "attempt 2 of 5", 2 and
// 0 give "attempt 2".
std::string attemptWords(std::int64_t attempt, std::int64_t maxAttempts)
{
    auto text = "attempt " + std::to_string(attempt);
    if (maxAttempts > 0)
        text += " of " + std::to_string(maxAttempts);
    return text;
}

} // namespace

std::string serverStreamStatusWords(const StreamStatus& status, const std::string& protocolName)
{
    const auto stream = protocolName + " stream ";
    return std::visit(
        [&](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            // The branches must be chosen at compile time, because each alternative has different
            // fields and the untaken branches would not compile for it.
            if constexpr (std::is_same_v<C, StreamStatus::Reconnecting>) {
                auto text = stream + "reconnecting: " + attemptWords(c.attempt, c.maxAttempts);
                return c.reason.empty() ? text : text + " (" + c.reason + ")";
            } else if constexpr (std::is_same_v<C, StreamStatus::Reconnected>) {
                return stream + "reconnected";
            } else if constexpr (std::is_same_v<C, StreamStatus::ReconnectFailed>) {
                auto text = stream + stateWords(StreamState::reconnectFailed);
                return c.maxAttempts > 0 ? text + " after " + std::to_string(c.maxAttempts) + " attempts" : text;
            } else if constexpr (std::is_same_v<C, StreamStatus::Error>) {
                return stream + "error: " + streamErrorReason(status);
            } else if constexpr (std::is_same_v<C, StreamStatus::Snapshot>) {
                // The snapshot's count is passed with no total, hence the 0. Without a count the
                // plain state words below serve.
                if (c.state == StreamState::reconnecting && c.attempt)
                    return stream + "reconnecting: " + attemptWords(*c.attempt, 0);
                return stream + stateWords(c.state);
            } else {
                // An alternative not named above must have a `state` field, or this does not
                // compile.
                return stream + stateWords(c.state);
            }
        },
        status.value());
}

// A status that is not an error gets the same fallback as an error with empty details.
std::string streamErrorReason(const StreamStatus& status)
{
    const auto* error = std::get_if<StreamStatus::Error>(&status.value());
    return error && !error->errorDetails.empty() ? error->errorDetails : "no reason given";
}

} // namespace vorlen::example
