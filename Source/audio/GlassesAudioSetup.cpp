/*
 * Decides how far the glasses' audio link has come and whether the user must act, from reported
 * links and elapsed time. The tracker packs its stored link report and phase with the caller's
 * readings and passes them to the policy, whose functions depend only on their arguments. Callers
 * record events first and then call evaluate, the one method here that updates the stored state.
 * States also convert to and from JSON.
 */
#include "vorlen/audio/GlassesAudioSetup.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

std::string_view GlassesAudioSetupState::name() const
{
    switch (kind) {
    case Kind::needsUser:
        return "needs_user";
    case Kind::idle:
        return "idle";
    case Kind::notApplicable:
        return "not_applicable";
    case Kind::connecting:
        return "connecting";
    case Kind::connected:
        return "connected";
    }
    return "idle";
}

nlohmann::json GlassesAudioSetupState::toMap() const
{
    nlohmann::json m = nlohmann::json::object();
    m["state"] = std::string(name());
    if (kind == Kind::needsUser)
        m["action"] = action;
    return m;
}

std::optional<GlassesAudioSetupState> GlassesAudioSetupState::fromMap(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto it = value.find("state");
    if (it == value.end() || !it->is_string())
        return std::nullopt;
    const auto& s = it->get_ref<const std::string&>();
    if (s == "idle")
        return idle();
    if (s == "not_applicable")
        return notApplicable();
    if (s == "connecting")
        return connecting();
    if (s == "connected")
        return connected();
    if (s == "needs_user") {
        auto a = value.find("action");
        if (a != value.end() && a->is_string())
            return needsUser(a->get<std::string>());
        // A missing or non-string action still yields a usable state through the default action.
        return needsUserConnectInSettings();
    }
    return std::nullopt;
}

std::string_view GlassesAudioSetupPhase::logName() const
{
    if (kind == Kind::reconnect)
        return "reconnect";
    return autoAudio ? "pairing_auto_audio" : "pairing";
}

namespace GlassesAudioSetupPolicy {

bool audioUp(const GlassesAudioSetupInputs& in)
{
    // One live profile reported by the glasses is enough; with both down, the phone's own view
    // still decides.
    if (in.glassesReportsClassicLink && (in.glassesA2dp || in.glassesHfp))
        return true;
    return in.phoneAudioUp;
}

std::int64_t waitMs(const GlassesAudioSetupPhase& phase)
{
    if (phase.kind == GlassesAudioSetupPhase::Kind::reconnect)
        return reconnectAudioGraceMs;
    return phase.autoAudio ? pairingAutoAudioWaitMs : 0;
}

GlassesAudioSetupDecision decide(const GlassesAudioSetupInputs& in, std::int64_t nowMs)
{
    if (!in.sessionReady)
        return {GlassesAudioSetupState::idle(), std::nullopt};
    if (audioUp(in))
        return {GlassesAudioSetupState::connected(), std::nullopt};
    // While the glasses report the link, a reconnect has no time limit, so no deadline is
    // returned.
    if (in.phase.kind == GlassesAudioSetupPhase::Kind::reconnect && in.glassesReportsClassicLink)
        return {GlassesAudioSetupState::connecting(), std::nullopt};
    // Pairing with auto audio from 1000 gives a deadline of 9000: at 8999 still connecting, at
    // 9000 the user is asked. Without auto audio the wait is 0, so the user is asked at once.
    auto deadline = in.phaseStartedAtMs + waitMs(in.phase);
    if (nowMs < deadline)
        return {GlassesAudioSetupState::connecting(), deadline};
    return {GlassesAudioSetupState::needsUserConnectInSettings(), std::nullopt};
}

} // namespace GlassesAudioSetupPolicy

void GlassesAudioSetupTracker::startPhase(GlassesAudioSetupPhase newPhase, std::int64_t nowMs)
{
    phase = newPhase;
    phaseStartedAtMs = nowMs;
}

void GlassesAudioSetupTracker::classicLink(bool a2dp, bool hfp)
{
    // Set even when both profiles are down, since having a report at all changes how a reconnect
    // is judged.
    glassesReportsClassicLink = true;
    glassesA2dp = a2dp;
    glassesHfp = hfp;
}

// Phase and state are kept; the next evaluate replaces the state.
void GlassesAudioSetupTracker::endSession()
{
    glassesReportsClassicLink = false;
    glassesA2dp = false;
    glassesHfp = false;
}

GlassesAudioSetupInputs GlassesAudioSetupTracker::inputs(bool sessionReady, bool phoneAudioUp) const
{
    return {sessionReady, glassesReportsClassicLink, glassesA2dp, glassesHfp, phoneAudioUp, phase, phaseStartedAtMs};
}

GlassesAudioSetupDecision GlassesAudioSetupTracker::evaluate(bool sessionReady, bool phoneAudioUp, std::int64_t nowMs)
{
    auto decision = GlassesAudioSetupPolicy::decide(inputs(sessionReady, phoneAudioUp), nowMs);
    // Losing audio in mid-session starts a fresh grace period. Without the second decision, an
    // expired pairing deadline would ask the user at once; instead a loss at 50000 stays
    // connecting until 60000, or without limit if the glasses report the link.
    if (state.kind == GlassesAudioSetupState::Kind::connected && sessionReady &&
        decision.state.kind != GlassesAudioSetupState::Kind::connected) {
        startPhase(GlassesAudioSetupPhase::reconnect(), nowMs);
        decision = GlassesAudioSetupPolicy::decide(inputs(sessionReady, phoneAudioUp), nowMs);
    }
    state = decision.state;
    return decision;
}

} // namespace vorlen
