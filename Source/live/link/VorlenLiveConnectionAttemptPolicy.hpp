#pragma once

#include "vorlen/platform/Clock.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen::live {

// How the driver attaches to glasses it already knows.
enum class VorlenLiveKnownConnectRoute { waitForPower, cachedPeripheral, savedIdentifier, alreadyConnected, scan };

std::string_view rawValue(VorlenLiveKnownConnectRoute route);
std::optional<VorlenLiveKnownConnectRoute> knownConnectRouteFromRaw(std::string_view raw);

// The route's decision (first matching rule wins): no power, the held peripheral, the saved identifier, a
// peripheral the system already has connected, else a scan.
VorlenLiveKnownConnectRoute decideKnownConnectRoute(bool bluetoothPoweredOn, bool hasCachedPeripheral,
                                                    bool hasSavedIdentifier, bool systemConnectedMatch);

// The small decisions around connecting; every duration is in milliseconds unless its name ends in Seconds.
namespace VorlenLiveConnectionAttemptPolicy {

enum class Readiness { ready, awaitOwnerCommit, awaitPairingInfo };

// 181 s rather than 180 s, so that the settle comes after the glasses' own three-minute link supervision.
inline constexpr std::chrono::milliseconds pendingReconnectSettleMs{181000};
inline constexpr std::int64_t defaultPairingWindowMs = 120000;
inline constexpr std::int64_t pairingResumeMarginMs = 30000;
inline constexpr std::chrono::milliseconds unknownCapabilityPairingInfoWaitMs{5000};
inline constexpr std::chrono::milliseconds secureFirmwareRefreshMs{15000};
inline constexpr std::string_view iosForgetPairingCode = "ios_forget_pairing";
inline constexpr Clock::duration staleIosBondPromptCooldownSeconds = std::chrono::seconds(30);

bool shouldAcceptDidConnect(bool pairingYieldActive, bool matchesActiveAttempt);
bool shouldReconnectDirectly(bool isKilled, bool pairingYieldActive, bool bluetoothPoweredOn,
                             const std::optional<std::string>& peripheralName,
                             const std::optional<std::string>& savedDeviceName);
bool pairingInfoConfirmsOwner(bool ownerCommitted);
// The pause for a pairing window; the window comes from the glasses, so the sum saturates.
std::int64_t yieldMs(std::int64_t windowMs);
bool shouldStandDownInsteadOfReconnect(bool pairingMode, bool savedGlasses, bool explicitPairing);
std::int64_t persistedYieldRemainingMs(std::int64_t untilWallMs, std::int64_t nowWallMs, std::int64_t pauseMs);
bool shouldRunSecurePairingWait(bool explicitPairing, bool securePairingTarget);
bool isSecurePairingTarget(std::optional<bool> selectedCapability, bool securePairingInfoThisSession);
Readiness readinessAtGlassesReady(bool explicitPairing, std::optional<bool> selectedCapability,
                                  bool securePairingInfoThisSession, bool securePairingConfirmed);
bool shouldSendPairSelect(bool explicitPairing, bool securePairingTarget);
bool shouldPromptToForgetStaleIosBond(bool peerRemovedPairingInformation, double promptedAt, double now);
bool isOwnerRejection(bool isAuthFailure, bool explicitPairing, bool secureFirmware);

} // namespace VorlenLiveConnectionAttemptPolicy

// Authentication rejections that may mean the glasses now belong to someone else (wall-clock milliseconds).
struct VorlenLiveOwnerRejectionStreak {
    static constexpr std::int64_t rejectionsToStandDown = 3;
    static constexpr std::int64_t minSpanMs = 45000;
    static constexpr std::int64_t streakGapMs = 90000;
    static constexpr std::int64_t sameAttemptMs = 2000;

    std::int64_t count = 0;
    std::int64_t firstAtMs = 0;
    std::int64_t lastAtMs = 0;

    // Counts the rejection unless it belongs to the attempt counted last; true once the streak stands the phone
    // down.
    bool record(std::int64_t nowMs);
    bool reached(std::int64_t nowMs) const;
    void reset() { *this = {}; }

    bool operator==(const VorlenLiveOwnerRejectionStreak&) const = default;
};

// The ticket of a pending direct reconnect: a timer acts only while it still owns its attempt.
struct VorlenLivePendingReconnect {
    std::int64_t attempt = 0;
    bool isArmed = false;

    std::int64_t arm()
    {
        ++attempt;
        isArmed = true;
        return attempt;
    }
    void clear() { isArmed = false; }
    bool owns(std::int64_t n) const { return isArmed && n == attempt; }
};

} // namespace vorlen::live
