/*
 * Holds the values that pass through the glasses' audio setup: inputs go in, a decision with a
 * state and perhaps a deadline comes out, and a tracker carries the phase and state between
 * evaluations. Times are milliseconds supplied by the caller, so the start of a phase and the time
 * of an evaluation must come from the same clock. States and decisions can be compared, which lets
 * a caller detect a change.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// The state of the setup of the glasses' classic Bluetooth audio link.
struct GlassesAudioSetupState {
    enum class Kind { needsUser, idle, notApplicable, connecting, connected };

    static constexpr std::string_view connectInSettingsAction = "connect_in_settings";

    Kind kind = Kind::idle;
    std::string action; // only for needsUser

    static GlassesAudioSetupState needsUser(std::string action) { return {Kind::needsUser, std::move(action)}; }
    static GlassesAudioSetupState needsUserConnectInSettings()
    {
        return needsUser(std::string(connectInSettingsAction));
    }
    static GlassesAudioSetupState idle() { return {Kind::idle, {}}; }
    static GlassesAudioSetupState notApplicable() { return {Kind::notApplicable, {}}; }
    static GlassesAudioSetupState connecting() { return {Kind::connecting, {}}; }
    static GlassesAudioSetupState connected() { return {Kind::connected, {}}; }
    static GlassesAudioSetupState modelDefault(bool ready) { return ready ? notApplicable() : idle(); }

    std::string_view name() const;
    nlohmann::json toMap() const;
    // None for anything that is not a dictionary with a known "state" string.
    static std::optional<GlassesAudioSetupState> fromMap(const nlohmann::json& value);

    bool operator==(const GlassesAudioSetupState& o) const
    {
        // The action counts only for needsUser, so a leftover action on another kind does not make
        // two states differ.
        return kind == o.kind && (kind != Kind::needsUser || action == o.action);
    }
};

struct GlassesAudioSetupPhase {
    enum class Kind { pairing, reconnect };
    Kind kind = Kind::reconnect;
    bool autoAudio = false; // pairing only

    static GlassesAudioSetupPhase pairing(bool autoAudio) { return {Kind::pairing, autoAudio}; }
    static GlassesAudioSetupPhase reconnect() { return {Kind::reconnect, false}; }

    std::string_view logName() const;
    bool operator==(const GlassesAudioSetupPhase& o) const
    {
        // autoAudio is ignored for reconnect, where it has no effect on the wait.
        return kind == o.kind && (kind != Kind::pairing || autoAudio == o.autoAudio);
    }
};

struct GlassesAudioSetupInputs {
    bool sessionReady = false;
    // Says that a report has come, not that a link is up: it can be true with both profile flags
    // false.
    bool glassesReportsClassicLink = false;
    bool glassesA2dp = false;
    bool glassesHfp = false;
    bool phoneAudioUp = false;
    GlassesAudioSetupPhase phase;
    std::int64_t phaseStartedAtMs = 0;
    bool operator==(const GlassesAudioSetupInputs&) const = default;
};

struct GlassesAudioSetupDecision {
    GlassesAudioSetupState state;
    // Present only while connecting under a timed wait: the moment when the answer can change with
    // no new event. The caller must evaluate again then, because nothing here sets a timer.
    std::optional<std::int64_t> nextDeadlineMs;
    bool operator==(const GlassesAudioSetupDecision&) const = default;
};

namespace GlassesAudioSetupPolicy {
inline constexpr std::int64_t pairingAutoAudioWaitMs = 8000;
inline constexpr std::int64_t reconnectAudioGraceMs = 10000;

bool audioUp(const GlassesAudioSetupInputs& inputs);
std::int64_t waitMs(const GlassesAudioSetupPhase& phase);
GlassesAudioSetupDecision decide(const GlassesAudioSetupInputs& inputs, std::int64_t nowMs);
} // namespace GlassesAudioSetupPolicy

// Owned by one driver as a plain value; reads no clock.
struct GlassesAudioSetupTracker {
    // Without a startPhase call, the first evaluation is judged as a reconnect that began at
    // phaseStartedAtMs, 0 by default.
    GlassesAudioSetupPhase phase = GlassesAudioSetupPhase::reconnect();
    std::int64_t phaseStartedAtMs = 0;
    bool glassesReportsClassicLink = false;
    bool glassesA2dp = false;
    bool glassesHfp = false;
    // Remembered so that evaluate can notice a drop from connected.
    GlassesAudioSetupState state = GlassesAudioSetupState::idle();

    void startPhase(GlassesAudioSetupPhase newPhase, std::int64_t nowMs);
    void classicLink(bool a2dp, bool hfp);
    void endSession();
    GlassesAudioSetupInputs inputs(bool sessionReady, bool phoneAudioUp) const;
    GlassesAudioSetupDecision evaluate(bool sessionReady, bool phoneAudioUp, std::int64_t nowMs);
};

} // namespace vorlen
