/*
 * Sorts a status message into one of six cases and turns a case back into a dictionary.
 * fromValues() reads the shared fields, looks for the snapshot flags, and only then chooses by
 * status text. The accessors and values() visit the stored variant, so kind and state are derived
 * from the case held rather than stored beside it.
 */
#include "vorlen/types/StreamStatus.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

namespace {

// Fields that all six cases carry, gathered once. Every return in fromValues() moves them out, so
// they must not be read after a case has been built.
struct Common {
    std::optional<std::string> streamId;
    std::optional<std::int64_t> timestamp;
    std::optional<StreamResolvedConfig> resolvedConfig;
};

// Merges several lambdas into one visitor whose call operator is picked by the argument type.
// Since no visitor built from it here has a catch-all, adding a case to the variant without a
// matching lambda stops the build.
template <typename... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <typename... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

// The order of the checks decides the case: snapshot flags first, then a missing or unknown
// status, then the state itself. A message with "streaming" true and status "error" therefore
// becomes a snapshot, not an error.
StreamStatus StreamStatus::fromValues(const MessageDictionary& values)
{
    const auto statusText = stringValue(values, "status");
    Common common{stringValue(values, "streamId"), intValue(dictionaryEntry(values, "timestamp")), std::nullopt};
    // Anything but an object, such as text or null, leaves the configuration absent instead of
    // failing the whole message.
    if (const auto* config = dictionaryEntry(values, "resolvedConfig"); config != nullptr && config->is_object()) {
        common.resolvedConfig = StreamResolvedConfig::fromValues(*config);
    }
    // Kept optional here because the cases differ: a snapshot passes on an absent attempt as
    // absent, while the reconnect cases turn it into 0.
    const auto attempt = optionalIntValue(values, "attempt");
    const auto maxAttempts = optionalIntValue(values, "maxAttempts");
    const auto state = streamStateFrom(statusText);

    // A message carrying either flag is a periodic snapshot, whatever its status text says.
    if (hasAnyKey(values, {"streaming", "reconnecting"})) {
        const bool streaming = boolValue(values, "streaming").value_or(false);
        const bool reconnecting = boolValue(values, "reconnecting").value_or(false);
        // Reconnecting outranks streaming when both flags are true. With both false the status
        // text decides, so "stopping" gives stopping, and a missing or unknown text gives stopped.
        const auto snapshotState = reconnecting ? StreamState::reconnecting
                                   : streaming  ? StreamState::streaming
                                                : state.value_or(StreamState::stopped);
        return Snapshot{snapshotState,
                        streaming,
                        reconnecting,
                        std::move(common.streamId),
                        attempt,
                        common.timestamp,
                        std::move(common.resolvedConfig)};
    }

    // Both failures become an error case: the text "paused" gives "Unknown stream status: paused",
    // and no text gives "Missing stream status".
    if (!state) {
        const auto details =
            statusText ? "Unknown stream status: " + *statusText : std::string("Missing stream status");
        return Error{std::move(common.streamId), details, common.timestamp, std::move(common.resolvedConfig)};
    }
    switch (*state) {
    case StreamState::reconnecting:
        return Reconnecting{std::move(common.streamId), attempt.value_or(0),
                            maxAttempts.value_or(0),    stringValue(values, "reason").value_or(""),
                            common.timestamp,           std::move(common.resolvedConfig)};
    case StreamState::reconnected:
        return Reconnected{std::move(common.streamId), attempt.value_or(0), common.timestamp,
                           std::move(common.resolvedConfig)};
    case StreamState::reconnectFailed:
        return ReconnectFailed{std::move(common.streamId), maxAttempts.value_or(0), common.timestamp,
                               std::move(common.resolvedConfig)};
    case StreamState::error: {
        auto details = stringValue(values, "errorDetails");
        if (!details) {
            // Dereferencing is valid here, because streamStateFrom() yields a state only when
            // there is a text.
            details = *statusText == "error_not_streaming" ? "not_streaming" : "Unknown stream error";
        }
        return Error{std::move(common.streamId), std::move(*details), common.timestamp,
                     std::move(common.resolvedConfig)};
    }
    // Listed by name rather than under a default label, so the compiler can warn when a new state
    // is not handled.
    case StreamState::initializing:
    case StreamState::streaming:
    case StreamState::stopping:
    case StreamState::stopped:
        break;
    }
    // The four remaining states have no fields of their own and share one case that stores the
    // state.
    return Lifecycle{*state, std::move(common.streamId), common.timestamp, std::move(common.resolvedConfig)};
}

// Three cases report the same kind, reconnect; state() tells them apart.
StreamStatusKind StreamStatus::kind() const
{
    return std::visit(Overloaded{
                          [](const Lifecycle&) { return StreamStatusKind::lifecycle; },
                          [](const Reconnecting&) { return StreamStatusKind::reconnect; },
                          [](const Reconnected&) { return StreamStatusKind::reconnect; },
                          [](const ReconnectFailed&) { return StreamStatusKind::reconnect; },
                          [](const Error&) { return StreamStatusKind::error; },
                          [](const Snapshot&) { return StreamStatusKind::snapshot; },
                      },
                      value_);
}

// Lifecycle and Snapshot store their state because they can hold several; for the other cases the
// type alone fixes it.
StreamState StreamStatus::state() const
{
    return std::visit(Overloaded{
                          [](const Lifecycle& c) { return c.state; },
                          [](const Reconnecting&) { return StreamState::reconnecting; },
                          [](const Reconnected&) { return StreamState::reconnected; },
                          [](const ReconnectFailed&) { return StreamState::reconnectFailed; },
                          [](const Error&) { return StreamState::error; },
                          [](const Snapshot& c) { return c.state; },
                      },
                      value_);
}

// Compiles only while every case has a streamId member of exactly this type. The reference points
// into the stored case, so it must not outlive this object or an assignment to it; the same goes
// for the two accessors below.
const std::optional<std::string>& StreamStatus::streamId() const
{
    return std::visit([](const auto& c) -> const std::optional<std::string>& { return c.streamId; }, value_);
}

const std::optional<std::int64_t>& StreamStatus::timestamp() const
{
    return std::visit([](const auto& c) -> const std::optional<std::int64_t>& { return c.timestamp; }, value_);
}

const std::optional<StreamResolvedConfig>& StreamStatus::resolvedConfig() const
{
    return std::visit([](const auto& c) -> const std::optional<StreamResolvedConfig>& { return c.resolvedConfig; },
                      value_);
}

MessageDictionary StreamStatus::values() const
{
    MessageDictionary out{{"kind", rawValue(kind())}, {"status", rawValue(state())}};
    // An empty identifier is left out like an absent one, although streamId() still returns it.
    if (const auto& id = streamId(); id && !id->empty()) {
        out["streamId"] = *id;
    }
    putIfNotNil(out, "timestamp", timestamp());
    if (const auto& config = resolvedConfig()) {
        out["resolvedConfig"] = config->values();
    }
    std::visit(Overloaded{
                   [](const Lifecycle&) {},
                   [&](const Reconnecting& c) {
                       out["attempt"] = c.attempt;
                       out["maxAttempts"] = c.maxAttempts;
                       out["reason"] = c.reason;
                   },
                   [&](const Reconnected& c) { out["attempt"] = c.attempt; },
                   [&](const ReconnectFailed& c) { out["maxAttempts"] = c.maxAttempts; },
                   [&](const Error& c) { out["errorDetails"] = c.errorDetails; },
                   [&](const Snapshot& c) {
                       // Both flags are written even when false, because their presence is what
                       // makes fromValues() read a snapshot again.
                       out["streaming"] = c.streaming;
                       out["reconnecting"] = c.reconnecting;
                       putIfNotNil(out, "attempt", c.attempt);
                   },
               },
               value_);
    return out;
}

std::string StreamStatus::description() const
{
    return "StreamStatus(kind: " + std::string(rawValue(kind())) + ", status: " + std::string(rawValue(state())) +
           ", streamId: " + streamId().value_or("none") + ")";
}

} // namespace vorlen
