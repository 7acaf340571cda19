/*
 * Translates stream states and status kinds to and from text by linear search through fixed
 * tables. Two tables hold the one raw text of each value and serve both directions; a third, wider
 * table serves streamStateFrom() alone, where several incoming texts may lead to the same state.
 */
#include "vorlen/types/StreamState.hpp"

#include "vorlen/types/UnicodeText.hpp"

#include <array>
#include <utility>

namespace vorlen {

namespace {

// A new enumerator needs a row here, or rawValue() writes it as "error" and
// streamStateFromRawValue() cannot return it.
constexpr std::array<std::pair<StreamState, std::string_view>, 8> kStateNames{{
    {StreamState::initializing, "initializing"},
    {StreamState::streaming, "streaming"},
    {StreamState::stopping, "stopping"},
    {StreamState::stopped, "stopped"},
    {StreamState::reconnecting, "reconnecting"},
    {StreamState::reconnected, "reconnected"},
    {StreamState::reconnectFailed, "reconnect_failed"},
    {StreamState::error, "error"},
}};

constexpr std::array<std::pair<StreamStatusKind, std::string_view>, 4> kKindNames{{
    {StreamStatusKind::lifecycle, "lifecycle"},
    {StreamStatusKind::reconnect, "reconnect"},
    {StreamStatusKind::error, "error"},
    {StreamStatusKind::snapshot, "snapshot"},
}};

// Texts must be in lower case, because the input is lowercased before it is compared. The mapping
// is one-way: "timeout" reads as stopped, which is written back as "stopped".
constexpr std::array<std::pair<std::string_view, StreamState>, 16> kAcceptedTexts{{
    {"initializing", StreamState::initializing},
    {"starting", StreamState::initializing},
    {"connecting", StreamState::initializing},
    {"streaming", StreamState::streaming},
    {"streaming_started", StreamState::streaming},
    {"active", StreamState::streaming},
    {"stopping", StreamState::stopping},
    {"stopped", StreamState::stopped},
    {"not_streaming", StreamState::stopped},
    {"disconnected", StreamState::stopped},
    {"timeout", StreamState::stopped},
    {"reconnecting", StreamState::reconnecting},
    {"reconnected", StreamState::reconnected},
    {"reconnect_failed", StreamState::reconnectFailed},
    {"error", StreamState::error},
    {"error_not_streaming", StreamState::error},
}};

} // namespace

std::string_view rawValue(StreamState state)
{
    for (const auto& [value, name] : kStateNames) {
        if (value == state) {
            return name;
        }
    }
    // Reached only by a value that has no row in the table.
    return "error";
}

std::string_view rawValue(StreamStatusKind kind)
{
    for (const auto& [value, name] : kKindNames) {
        if (value == kind) {
            return name;
        }
    }
    return "error";
}

std::optional<StreamState> streamStateFromRawValue(std::string_view text)
{
    for (const auto& [value, name] : kStateNames) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<StreamStatusKind> streamStatusKindFromRawValue(std::string_view text)
{
    for (const auto& [value, name] : kKindNames) {
        if (name == text) {
            return value;
        }
    }
    // Unlike the opposite direction, an unknown text gives no value, so the caller chooses the
    // fallback.
    return std::nullopt;
}

std::optional<StreamState> streamStateFrom(const std::optional<std::string>& text)
{
    if (!text) {
        return std::nullopt;
    }
    // "Streaming_Started" becomes "streaming_started" and matches, while " active" keeps its space
    // and does not.
    const auto lowered = unicode::lowercased(*text);
    for (const auto& [accepted, state] : kAcceptedTexts) {
        if (accepted == lowered) {
            return state;
        }
    }
    return std::nullopt;
}

} // namespace vorlen
