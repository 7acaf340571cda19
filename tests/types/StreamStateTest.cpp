/*
 * Checks the two ways text becomes a StreamState, and the raw text of the states and status kinds.
 * streamStateFrom ignores case and folds aliases into the eight states, whereas
 * streamStateFromRawValue takes just the exact text that rawValue produces. Both return nullopt
 * for text they do not know.
 */
#include "vorlen/types/StreamState.hpp"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

TEST(StreamState, TolerantReadingIgnoresCaseAndMapsAliases)
{
    // Several words share one state: "CONNECTING" reads as initializing and "Timeout" as stopped.
    // Only case is forgiven, so surrounding spaces, a hyphen in place of the underscore, or the
    // enumerator spelling reconnectFailed find no match.
    const std::pair<const char*, std::optional<StreamState>> cases[] = {
        {"initializing", StreamState::initializing},
        {"Starting", StreamState::initializing},
        {"CONNECTING", StreamState::initializing},
        {"Streaming", StreamState::streaming},
        {"ACTIVE", StreamState::streaming},
        {"streaming_started", StreamState::streaming},
        {"stopping", StreamState::stopping},
        {"stopped", StreamState::stopped},
        {"not_streaming", StreamState::stopped},
        {"DISCONNECTED", StreamState::stopped},
        {"Timeout", StreamState::stopped},
        {"reconnecting", StreamState::reconnecting},
        {"Reconnected", StreamState::reconnected},
        {"RECONNECT_FAILED", StreamState::reconnectFailed},
        {"error", StreamState::error},
        {"ERROR_NOT_STREAMING", StreamState::error},
        {"reconnect-failed", std::nullopt},
        {"reconnectFailed", std::nullopt},
        {" streaming", std::nullopt},
        {"streaming ", std::nullopt},
        {"paused", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(streamStateFrom(std::string(text)), expected) << text;
    }
    EXPECT_EQ(streamStateFrom(std::nullopt), std::nullopt);
}

TEST(StreamState, RawValuesAreExactAndLowerCase)
{
    // Each pair is checked in both directions, so a state whose text changes on one side only will
    // fail. The text of reconnectFailed differs from its enumerator name.
    const std::pair<StreamState, const char*> states[] = {
        {StreamState::initializing, "initializing"},
        {StreamState::streaming, "streaming"},
        {StreamState::stopping, "stopping"},
        {StreamState::stopped, "stopped"},
        {StreamState::reconnecting, "reconnecting"},
        {StreamState::reconnected, "reconnected"},
        {StreamState::reconnectFailed, "reconnect_failed"},
        {StreamState::error, "error"},
    };
    for (const auto& [state, text] : states) {
        EXPECT_EQ(rawValue(state), text);
        EXPECT_EQ(streamStateFromRawValue(text), state);
    }
    // Aliases and other capitalisation belong to the tolerant reader and must not pass here.
    for (const char* text : {"reconnectFailed", "Streaming", "active", "timeout"}) {
        EXPECT_EQ(streamStateFromRawValue(text), std::nullopt) << text;
    }

    const std::pair<StreamStatusKind, const char*> kinds[] = {
        {StreamStatusKind::lifecycle, "lifecycle"},
        {StreamStatusKind::reconnect, "reconnect"},
        {StreamStatusKind::error, "error"},
        {StreamStatusKind::snapshot, "snapshot"},
    };
    for (const auto& [kind, text] : kinds) {
        EXPECT_EQ(rawValue(kind), text);
        EXPECT_EQ(streamStatusKindFromRawValue(text), kind);
    }
    // The kind is "reconnect"; "reconnecting" is a state and is not accepted in its place.
    EXPECT_EQ(streamStatusKindFromRawValue("reconnecting"), std::nullopt);
    EXPECT_EQ(streamStatusKindFromRawValue("Lifecycle"), std::nullopt);
}

} // namespace
} // namespace vorlen
