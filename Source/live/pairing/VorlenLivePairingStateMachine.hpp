#pragma once

#include "vorlen/live/link/VorlenLiveConnectionAttemptPolicy.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen::live {

// Whether the phone may reconnect to its glasses: normally, not while they hold a pairing window open, never
// again on its own once they rejected it.
struct VorlenLivePairingState {
    enum class Kind { normal, pairingMode, rejected };

    Kind kind = Kind::normal;
    // Meaningful only in pairing mode (zero otherwise, so that equality compares payloads of that case only).
    std::int64_t windowId = 0;
    std::int64_t endsAtMs = 0;

    static VorlenLivePairingState normal() { return {}; }
    static VorlenLivePairingState rejected() { return {Kind::rejected, 0, 0}; }
    static VorlenLivePairingState pairingMode(std::int64_t windowId, std::int64_t endsAtMs)
    {
        return {Kind::pairingMode, windowId, endsAtMs};
    }

    bool isNormal() const { return kind == Kind::normal; }
    bool isPairingMode() const { return kind == Kind::pairingMode; }
    bool isRejected() const { return kind == Kind::rejected; }

    // {"state": "normal"}, {"state": "pairing_rejected"} or {"state": "pairing_mode", "windowId", "endsAtMs"}.
    nlohmann::json toMap() const;
    // "normal", "pairing_rejected" or "pairing_mode(window=W, endsAtMs=E)".
    std::string describe() const;

    bool operator==(const VorlenLivePairingState&) const = default;
};

// What the driver must do after an event of the machine.
enum class VorlenLivePairingEffect { none, pause, resume, reject };

std::string_view effectName(VorlenLivePairingEffect effect);

struct VorlenLivePairingTransition {
    VorlenLivePairingEffect effect = VorlenLivePairingEffect::none;
    bool stateChanged = false;
    std::string note;

    bool operator==(const VorlenLivePairingTransition&) const = default;
};

// The pairing model without side effects: every time is passed in (wall-clock milliseconds), nothing is stored
// or sent. Its owner, the pairing state store, persists the record and publishes the state.
struct VorlenLivePairingStateMachine {
    static constexpr std::int64_t flagClearGraceMs = 3000;
    static constexpr std::int64_t pairingAdvertFreshMs = 10000;
    static constexpr std::int64_t unknownWindowId = -1;

    static constexpr std::string_view statePairingMode = "pairing_mode";
    static constexpr std::string_view stateRejected = "pairing_rejected";
    static constexpr std::string_view keyDeviceId = "pairing_v4_device_id";
    static constexpr std::string_view keyState = "pairing_v4_state";
    static constexpr std::string_view keyWindowId = "pairing_v4_window_id";
    static constexpr std::string_view keyEndsAtMs = "pairing_v4_ends_at_ms";
    static constexpr std::string_view keyPauseMs = "pairing_v4_pause_ms";
    static constexpr std::string_view keyEndedWindowId = "pairing_v4_ended_window_id";
    static constexpr std::string_view keyVerifiedWindowId = "pairing_v4_verified_window_id";
    // The keys this version of the record owns.
    static constexpr std::array<std::string_view, 7> keys{
        keyDeviceId, keyState, keyWindowId, keyEndsAtMs, keyPauseMs, keyEndedWindowId, keyVerifiedWindowId};
    static constexpr std::string_view legacyRejectionPhaseKey = "vorlen_live_previous_owner_rejection_phase";
    // Written directly under the defaults by earlier releases; read once at restore, then removed.
    static constexpr std::array<std::string_view, 3> legacyKeys{legacyRejectionPhaseKey,
                                                                "vorlen_live_previous_owner_rejection_generation",
                                                                "vorlen_live_pairing_yield_until_wall_ms"};

    VorlenLivePairingState state;
    std::string deviceId;
    bool verificationArmed = false;
    std::optional<std::int64_t> endedWindowId;
    std::int64_t pauseMs = 0;
    std::optional<std::int64_t> pausedAtMs;
    std::optional<std::int64_t> verifiedWindowId;
    std::optional<std::int64_t> lastPairingAdvertAtMs;
    bool takeoverAdvertRead = false;
    VorlenLiveOwnerRejectionStreak streak;

    bool allowsAutomaticReconnect() const { return state.isNormal(); }
    bool isPaused() const { return state.isPairingMode(); }
    bool awaitingTakeoverCheck() const { return state.isNormal() && endedWindowId && !takeoverAdvertRead; }
    std::int64_t remainingPauseMs(std::int64_t nowMs) const;

    VorlenLivePairingTransition bindDevice(const std::string& id);
    VorlenLivePairingTransition onEnteringPairingMode(std::optional<std::int64_t> windowMs,
                                                      std::optional<std::int64_t> windowId, bool ownerRetained,
                                                      bool explicitAttempt, const std::string& deviceId,
                                                      std::int64_t nowMs);
    VorlenLivePairingTransition onPairingModeEnded(const std::optional<std::string>& reason,
                                                   std::optional<std::int64_t> windowId);
    VorlenLivePairingTransition onAdvertisement(bool pairingMode, bool ownerChanged,
                                                std::optional<std::int64_t> generation, std::int64_t nowMs);
    VorlenLivePairingTransition onTick(std::int64_t nowMs);
    VorlenLivePairingTransition onAuthRejection(bool secureFirmware, bool explicitAttempt, std::int64_t nowMs);
    VorlenLivePairingTransition onConnectAttemptFailed();
    VorlenLivePairingTransition onSessionReady(bool explicitAttempt);
    VorlenLivePairingTransition onForget();

    // The record in its stored form: only the keys of this version that hold something.
    nlohmann::json persisted() const;
    // Restores from a stored record (legacy keys copied in by the caller); values of the wrong type read as
    // absent.
    VorlenLivePairingTransition restore(const nlohmann::json& values, const std::string& savedDeviceId,
                                        std::int64_t nowMs);

private:
    VorlenLivePairingTransition reject(std::string note);
    void resetInMemory();
    void clearRecord();
    bool advertShowsPairingMode(std::int64_t nowMs) const;
};

} // namespace vorlen::live
