/*
 * Turns a stream's status report into one display line. Events that carry details of their own,
 * such as attempts or a reason, are worded in the visitor; the remaining reports go by their state
 * through lifecycleLine, the one place where the preview line can appear.
 */
#include "core/StreamStatusLine.hpp"

#include <type_traits>
#include <variant>

namespace vorlen::example {

namespace {

// Brings its own leading space so that it can be appended directly, and is empty when no attempt
// is counted. 2 and 5 give " (attempt 2 of 5)"; a total of 0 is left out.
std::string attempts(std::int64_t attempt, std::int64_t most)
{
    if (attempt <= 0)
        return std::string();
    return " (attempt " + std::to_string(attempt) + (most > 0 ? " of " + std::to_string(most) : "") + ")";
}

std::string lifecycleLine(StreamState state, const std::string& name, const std::optional<std::string>& previewLine)
{
    switch (state) {
    case StreamState::initializing:
        return name + " stream starting on the glasses";
    case StreamState::streaming:
    case StreamState::reconnected:
        // The preview's words replace the whole line, protocol name included, so they must stand
        // on their own.
        return previewLine.value_or(name + " stream live; waiting for preview");
    case StreamState::stopping:
        return name + " stream stopping";
    case StreamState::stopped:
        return name + " stream stopped";
    case StreamState::reconnecting:
        return name + " stream reconnecting";
    case StreamState::reconnectFailed:
        return name + " stream stopped: the glasses could not reconnect";
    case StreamState::error:
        return name + " stream failed";
    }
    return name + " stream";
}

} // namespace

std::string serverStreamStatusLine(const StreamStatus& status, const std::string& protocolName,
                                   const std::optional<std::string>& previewLine)
{
    return std::visit(
        [&](const auto& c) -> std::string {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, StreamStatus::Reconnecting>) {
                // With "RTMP", attempt 2 of 5 and the reason "network lost" this reads "RTMP
                // stream reconnecting (attempt 2 of 5): network lost". The parentheses are needed
                // because + binds tighter than the conditional.
                return protocolName + " stream reconnecting" + attempts(c.attempt, c.maxAttempts) +
                       (c.reason.empty() ? "" : ": " + c.reason);
            } else if constexpr (std::is_same_v<Case, StreamStatus::Reconnected>) {
                // The 0 stands for no known total, so only the attempt is shown.
                return protocolName + " stream reconnected" + attempts(c.attempt, 0);
            } else if constexpr (std::is_same_v<Case, StreamStatus::ReconnectFailed>) {
                return protocolName + " stream stopped: the glasses could not reconnect" +
                       (c.maxAttempts > 0 ? " after " + std::to_string(c.maxAttempts) + " attempts" : "");
            } else if constexpr (std::is_same_v<Case, StreamStatus::Error>) {
                return protocolName + " stream failed: " + c.errorDetails;
            } else {
                // Snapshots land here too, so one that says reconnecting shows no attempt count.
                return lifecycleLine(c.state, protocolName, previewLine);
            }
        },
        status.value());
}

} // namespace vorlen::example
