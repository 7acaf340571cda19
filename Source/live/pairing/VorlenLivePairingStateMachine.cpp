/*
 * Tracks whether the phone may reconnect to its glasses by itself, turning notices,
 * advertisements, ticks and connection results into state changes plus an effect for the caller to
 * carry out. A pause ends by an ended notice, a cleared advertisement flag, a passed deadline or a
 * ready session. The flag and deadline endings remember the window in endedWindowId, so that a
 * later advertisement saying the owner changed can arm a single verification attempt, whose
 * refusal rejects at once. Other refusals go through the streak. restore() comes before the
 * events, and persisted() gives the record it reads back.
 */
#include "vorlen/live/pairing/VorlenLivePairingStateMachine.hpp"

#include "vorlen/live/wire/SaturatingMath.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <vector>

namespace vorlen::live {

namespace Policy = VorlenLiveConnectionAttemptPolicy;

namespace {

// stateChanged speaks of the state alone. A caller may have altered other fields before returning
// this, such as the streak or verificationArmed, so a no-op can still change what persisted()
// returns.
VorlenLivePairingTransition noOp(std::string note)
{
    return {VorlenLivePairingEffect::none, false, std::move(note)};
}

// A record entry as an integer: integers as they are, other numbers cut toward zero; text, flags and numbers
// beyond the 64-bit range read as absent.
std::optional<std::int64_t> integerValue(const nlohmann::json& values, std::string_view key)
{
    const auto found = values.find(key);
    if (found == values.end())
        return std::nullopt;
    if (found->is_number_integer()) {
        // The library counts unsigned numbers as integers too, so the upper bound has to be
        // checked before the signed read. 9223372036854775808 would otherwise wrap to a negative
        // time or window.
        if (found->is_number_unsigned() &&
            found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return found->get<std::int64_t>();
    }
    if (found->is_number_float()) {
        // 1500.9 gives 1500 and -1.5 gives -1. NaN passes both range comparisons, so only the
        // finiteness test keeps it from the cast, which would be undefined for it.
        const double value = std::trunc(found->get<double>());
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

} // namespace

nlohmann::json VorlenLivePairingState::toMap() const
{
    switch (kind) {
    case Kind::pairingMode:
        return {
            {"state", VorlenLivePairingStateMachine::statePairingMode}, {"windowId", windowId}, {"endsAtMs", endsAtMs}};
    case Kind::rejected:
        return {{"state", VorlenLivePairingStateMachine::stateRejected}};
    case Kind::normal:
        break;
    }
    return {{"state", "normal"}};
}

std::string VorlenLivePairingState::describe() const
{
    switch (kind) {
    case Kind::pairingMode:
        return "pairing_mode(window=" + std::to_string(windowId) + ", endsAtMs=" + std::to_string(endsAtMs) + ")";
    case Kind::rejected:
        return "pairing_rejected";
    case Kind::normal:
        break;
    }
    return "normal";
}

std::string_view effectName(VorlenLivePairingEffect effect)
{
    switch (effect) {
    case VorlenLivePairingEffect::pause:
        return "pause";
    case VorlenLivePairingEffect::resume:
        return "resume";
    case VorlenLivePairingEffect::reject:
        return "reject";
    case VorlenLivePairingEffect::none:
        break;
    }
    return "none";
}

// Zero both outside a pause and once the deadline has passed: with endsAtMs 30000, a call at 29000
// gives 1000 and one at 31000 gives 0.
std::int64_t VorlenLivePairingStateMachine::remainingPauseMs(std::int64_t nowMs) const
{
    if (!state.isPairingMode())
        return 0;
    return std::max<std::int64_t>(0, saturatingSub(state.endsAtMs, nowMs));
}

// Drops whatever could still resume or verify, so that the rejected state stands alone.
// verifiedWindowId and deviceId stay, and persisted() goes on storing them.
VorlenLivePairingTransition VorlenLivePairingStateMachine::reject(std::string note)
{
    state = VorlenLivePairingState::rejected();
    pausedAtMs.reset();
    endedWindowId.reset();
    verificationArmed = false;
    streak.reset();
    return {VorlenLivePairingEffect::reject, true, std::move(note)};
}

// Leaves state, deviceId and the two remembered windows untouched; restore() sets those itself
// right afterwards, while clearRecord() adds all of them but deviceId, which its callers handle.
void VorlenLivePairingStateMachine::resetInMemory()
{
    pauseMs = 0;
    pausedAtMs.reset();
    verificationArmed = false;
    lastPairingAdvertAtMs.reset();
    takeoverAdvertRead = false;
    streak.reset();
}

void VorlenLivePairingStateMachine::clearRecord()
{
    resetInMemory();
    state = VorlenLivePairingState::normal();
    endedWindowId.reset();
    verifiedWindowId.reset();
}

// An advertisement at 50000 still counts at 60000 and no longer at 60001. A negative age, from a
// time earlier than the advertisement's, does not count as fresh.
bool VorlenLivePairingStateMachine::advertShowsPairingMode(std::int64_t nowMs) const
{
    if (!lastPairingAdvertAtMs)
        return false;
    const std::int64_t age = saturatingSub(nowMs, *lastPairingAdvertAtMs);
    return age >= 0 && age <= pairingAdvertFreshMs;
}

VorlenLivePairingTransition VorlenLivePairingStateMachine::bindDevice(const std::string& id)
{
    if (id.empty() || id == deviceId)
        return noOp("same glasses");
    const bool wasBound = !deviceId.empty();
    const bool wasNormal = state.isNormal();
    // A first binding keeps the record, since there were no other glasses it could belong to.
    // Moving from one id to another must clear it, or a rejection by the old glasses would block
    // the new ones.
    if (wasBound)
        clearRecord();
    deviceId = id;
    return {VorlenLivePairingEffect::none, wasBound && !wasNormal,
            wasBound ? "record moved to other glasses" : "bound"};
}

VorlenLivePairingTransition VorlenLivePairingStateMachine::onEnteringPairingMode(
    std::optional<std::int64_t> windowMs, std::optional<std::int64_t> windowId, bool ownerRetained,
    bool explicitAttempt, const std::string& noticeDeviceId, std::int64_t nowMs)
{
    // The id is taken over even when the notice is then ignored or leads to a rejection, so the
    // record names the glasses that sent it.
    if (!noticeDeviceId.empty())
        deviceId = noticeDeviceId;
    if (explicitAttempt)
        return noOp("notice during an explicit attempt");
    // With neither a window to wait for nor a retained owner there is nothing to resume to, so
    // this rejects instead of pausing.
    if (!windowId && !ownerRetained)
        return reject("forget_on_entry");
    const std::int64_t w = windowId.value_or(unknownWindowId);
    // A repeated notice must not move the deadline, or glasses that keep sending it would prolong
    // the pause each time. Notices without an id share the value -1 and so count as repeats of one
    // another.
    if (state.isPairingMode() && state.windowId == w)
        return noOp("duplicate notice for window " + std::to_string(w));
    const std::int64_t yield = Policy::yieldMs(windowMs.value_or(0));
    state = VorlenLivePairingState::pairingMode(w, saturatingAdd(nowMs, yield));
    pauseMs = yield;
    pausedAtMs = nowMs;
    // Traces of an earlier window go, so that its owner check cannot be armed or answered during
    // the new pause.
    endedWindowId.reset();
    verificationArmed = false;
    streak.reset();
    return {VorlenLivePairingEffect::pause, true,
            "pairing_mode window=" + std::to_string(w) + " pause=" + std::to_string(yield) + "ms"};
}

VorlenLivePairingTransition VorlenLivePairingStateMachine::onPairingModeEnded(const std::optional<std::string>& reason,
                                                                              std::optional<std::int64_t> windowId)
{
    if (!state.isPairingMode())
        return noOp("not paused");
    const std::int64_t current = state.windowId;
    // Paused for window 7, an end for window 6 is ignored, while one for 7 or without an id
    // resumes. A pause whose own window is unknown accepts any end, as it has nothing to compare.
    if (!windowId || current == unknownWindowId || *windowId == current) {
        state = VorlenLivePairingState::normal();
        pausedAtMs.reset();
        // An announced end leaves no window to check, so later advertisements cannot arm a
        // verification for it.
        endedWindowId.reset();
        return {VorlenLivePairingEffect::resume, true, "pairing_mode_ended reason=" + reason.value_or("")};
    }
    return noOp("ended window " + std::to_string(*windowId) + " is not " + std::to_string(current));
}

VorlenLivePairingTransition VorlenLivePairingStateMachine::onAdvertisement(bool pairingMode, bool ownerChanged,
                                                                           std::optional<std::int64_t> generation,
                                                                           std::int64_t nowMs)
{
    // One advertisement without the flag wipes the earlier sighting, so refusals count again from
    // then on.
    if (pairingMode)
        lastPairingAdvertAtMs = nowMs;
    else
        lastPairingAdvertAtMs.reset();

    VorlenLivePairingTransition out;
    std::vector<std::string> notes;
    if (state.isPairingMode() && !pairingMode) {
        // A pause restored from storage has no start: the cleared flag ends it at once.
        const std::int64_t elapsed =
            pausedAtMs ? saturatingSub(nowMs, *pausedAtMs) : std::numeric_limits<std::int64_t>::max();
        // Paused at 1000, a cleared flag at 3999 changes nothing and one at 4000 resumes. An
        // advertisement from just before the window opened thus cannot end the pause.
        if (elapsed >= flagClearGraceMs) {
            endedWindowId = state.windowId;
            state = VorlenLivePairingState::normal();
            pausedAtMs.reset();
            out.effect = VorlenLivePairingEffect::resume;
            out.stateChanged = true;
            notes.emplace_back("pairing flag cleared");
        }
    }
    // Not an else branch: the advertisement that ends the pause may itself carry the owner change,
    // and is then checked in the same call.
    if (state.isNormal() && !pairingMode && endedWindowId) {
        takeoverAdvertRead = true;
        // The generation must name the window that just ended and must not have had its attempt
        // yet. After window 7, generation 7 arms once; repeats of that advertisement find
        // verifiedWindowId already 7.
        if (ownerChanged && generation && *generation == *endedWindowId && verifiedWindowId != generation) {
            verificationArmed = true;
            verifiedWindowId = generation;
            notes.push_back("owner_changed for window " + std::to_string(*generation) +
                            " \u2014 one verification attempt");
        }
    }
    if (notes.empty()) {
        out.note = "advert";
    } else {
        for (std::size_t i = 0; i < notes.size(); ++i)
            out.note += (i ? "; " : "") + notes[i];
    }
    return out;
}

VorlenLivePairingTransition VorlenLivePairingStateMachine::onTick(std::int64_t nowMs)
{
    if (!state.isPairingMode())
        return noOp("not paused");
    if (nowMs < state.endsAtMs)
        return noOp("pause continues");
    // The deadline can pass with no advertisement seen. Keeping the window and clearing
    // takeoverAdvertRead makes awaitingTakeoverCheck() true until an advertisement without the
    // pairing flag is read.
    endedWindowId = state.windowId;
    state = VorlenLivePairingState::normal();
    pausedAtMs.reset();
    takeoverAdvertRead = false;
    return {VorlenLivePairingEffect::resume, true, "pause deadline passed"};
}

VorlenLivePairingTransition VorlenLivePairingStateMachine::onAuthRejection(bool secureFirmware, bool explicitAttempt,
                                                                           std::int64_t nowMs)
{
    if (!secureFirmware)
        return noOp("legacy firmware");
    if (explicitAttempt)
        return noOp("explicit attempt");
    if (state.isPairingMode())
        return noOp("pairing_mode in effect");
    if (state.isRejected())
        return noOp("already rejected");
    // Refusals are expected while the window is open, even if no notice arrived, so they neither
    // use up the verification nor count toward the streak.
    if (advertShowsPairingMode(nowMs))
        return noOp("advertisement shows pairing mode");
    // Tested before the streak because the glasses already announced a new owner: one refusal is
    // enough here.
    if (verificationArmed)
        return reject("owner_changed_verification_failed");
    if (streak.record(nowMs))
        return reject("auth_rejection_streak");
    return noOp("counted toward the rejection streak");
}

VorlenLivePairingTransition VorlenLivePairingStateMachine::onConnectAttemptFailed()
{
    if (!verificationArmed)
        return noOp("no verification");
    // The granted attempt is used up; verifiedWindowId stays so that the window grants no second one.
    verificationArmed = false;
    return noOp("verification attempt failed without an auth verdict");
}

VorlenLivePairingTransition VorlenLivePairingStateMachine::onSessionReady(bool explicitAttempt)
{
    streak.reset();
    verificationArmed = false;
    endedWindowId.reset();
    lastPairingAdvertAtMs.reset();
    // A rejected state survives a session that was not explicitly requested. The effect stays none
    // even when a pause ends, since the session is already up and nothing needs resuming.
    if (state.isPairingMode() || (explicitAttempt && state.isRejected())) {
        state = VorlenLivePairingState::normal();
        pausedAtMs.reset();
        return {VorlenLivePairingEffect::none, true,
                explicitAttempt ? "explicit pair succeeded" : "glasses admitted this phone"};
    }
    return noOp("ready");
}

// With deviceId emptied after the record, persisted() returns an empty object.
VorlenLivePairingTransition VorlenLivePairingStateMachine::onForget()
{
    const bool wasNormal = state.isNormal();
    clearRecord();
    deviceId.clear();
    return {VorlenLivePairingEffect::none, !wasNormal, "forget"};
}

nlohmann::json VorlenLivePairingStateMachine::persisted() const
{
    nlohmann::json out = nlohmann::json::object();
    if (!deviceId.empty())
        out[keyDeviceId] = deviceId;
    if (state.isPairingMode()) {
        out[keyState] = statePairingMode;
        out[keyWindowId] = state.windowId;
        out[keyEndsAtMs] = state.endsAtMs;
        out[keyPauseMs] = pauseMs;
    } else if (state.isRejected()) {
        out[keyState] = stateRejected;
    }
    if (endedWindowId)
        out[keyEndedWindowId] = *endedWindowId;
    // While an attempt is armed the window stays out of the record, so a restart mid-attempt grants it again.
    if (verifiedWindowId && !verificationArmed)
        out[keyVerifiedWindowId] = *verifiedWindowId;
    return out;
}

VorlenLivePairingTransition VorlenLivePairingStateMachine::restore(const nlohmann::json& values,
                                                                   const std::string& savedDeviceId, std::int64_t nowMs)
{
    // pausedAtMs and takeoverAdvertRead are not stored, so a window that ended before the restart
    // awaits its advertisement again.
    resetInMemory();
    state = VorlenLivePairingState::normal();
    const bool isObject = values.is_object();
    const auto text = [&](std::string_view key) -> std::optional<std::string> {
        if (!isObject)
            return std::nullopt;
        const auto found = values.find(key);
        if (found == values.end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    };
    const auto integer = [&](std::string_view key) { return isObject ? integerValue(values, key) : std::nullopt; };

    deviceId = text(keyDeviceId).value_or("");
    endedWindowId = integer(keyEndedWindowId);
    verifiedWindowId = integer(keyVerifiedWindowId);
    // Only two known, differing ids discard the record; if either is empty it is kept.
    if (!savedDeviceId.empty() && !deviceId.empty() && deviceId != savedDeviceId) {
        clearRecord();
        deviceId = savedDeviceId;
        return noOp("record belongs to other glasses");
    }

    const auto stored = text(keyState);
    if (stored == stateRejected) {
        state = VorlenLivePairingState::rejected();
        return {VorlenLivePairingEffect::reject, true, "restored rejected"};
    }
    if (stored == statePairingMode) {
        const auto w = integer(keyWindowId);
        const std::int64_t endsAt = integer(keyEndsAtMs).value_or(0);
        const std::int64_t pause = integer(keyPauseMs).value_or(Policy::yieldMs(Policy::defaultPairingWindowMs));
        const std::int64_t remaining = Policy::persistedYieldRemainingMs(endsAt, nowMs, pause);
        // A pause that ran out meanwhile is treated like a passed deadline: its window is
        // remembered for the owner check and the state stays normal.
        if (!w || remaining < 1) {
            if (w)
                endedWindowId = w;
            return noOp("persisted pause ended while the app was away");
        }
        state = VorlenLivePairingState::pairingMode(*w, endsAt);
        pauseMs = pause;
        return {VorlenLivePairingEffect::pause, true,
                "restored pairing_mode window=" + std::to_string(*w) + " remaining=" + std::to_string(remaining) +
                    "ms"};
    }
    // Reached only when the record holds neither a rejection nor a pause. Any text under the key
    // counts, whatever it says.
    if (text(legacyRejectionPhaseKey)) {
        state = VorlenLivePairingState::rejected();
        return {VorlenLivePairingEffect::reject, true, "migrated legacy stand-down"};
    }
    return noOp("restored normal");
}

} // namespace vorlen::live
