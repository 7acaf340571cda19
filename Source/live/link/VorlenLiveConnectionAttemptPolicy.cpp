/*
 * Decides how and when the link may connect, wait or give up, using only the arguments passed in
 * and fixed constants. The free functions keep no state: the caller gathers the flags, names and
 * times, and acts on the answer. The scan code, for example, asks here whether to stand down from
 * saved glasses in pairing mode. Only the owner rejection streak remembers anything between calls,
 * and it too takes the time from its caller.
 */
#include "vorlen/live/link/VorlenLiveConnectionAttemptPolicy.hpp"

#include "vorlen/live/wire/SaturatingMath.hpp"

#include <array>
#include <utility>

namespace vorlen::live {

namespace {
// Both conversions below read this one table, so a route's text always converts back to the same
// route. A new route needs a row here and a larger array size.
constexpr std::array<std::pair<VorlenLiveKnownConnectRoute, std::string_view>, 5> routeNames{{
    {VorlenLiveKnownConnectRoute::waitForPower, "waitForPower"},
    {VorlenLiveKnownConnectRoute::cachedPeripheral, "cachedPeripheral"},
    {VorlenLiveKnownConnectRoute::savedIdentifier, "savedIdentifier"},
    {VorlenLiveKnownConnectRoute::alreadyConnected, "alreadyConnected"},
    {VorlenLiveKnownConnectRoute::scan, "scan"},
}};
} // namespace

// A route without a row gives an empty view.
std::string_view rawValue(VorlenLiveKnownConnectRoute route)
{
    for (const auto& [r, name] : routeNames)
        if (r == route)
            return name;
    return {};
}

std::optional<VorlenLiveKnownConnectRoute> knownConnectRouteFromRaw(std::string_view raw)
{
    for (const auto& [r, name] : routeNames)
        if (name == raw)
            return r;
    return std::nullopt;
}

// The order of the tests is the priority. With power on, no cached peripheral, a saved identifier
// and a system match, the answer is savedIdentifier; scanning is the last resort.
VorlenLiveKnownConnectRoute decideKnownConnectRoute(bool bluetoothPoweredOn, bool hasCachedPeripheral,
                                                    bool hasSavedIdentifier, bool systemConnectedMatch)
{
    if (!bluetoothPoweredOn)
        return VorlenLiveKnownConnectRoute::waitForPower;
    if (hasCachedPeripheral)
        return VorlenLiveKnownConnectRoute::cachedPeripheral;
    if (hasSavedIdentifier)
        return VorlenLiveKnownConnectRoute::savedIdentifier;
    if (systemConnectedMatch)
        return VorlenLiveKnownConnectRoute::alreadyConnected;
    return VorlenLiveKnownConnectRoute::scan;
}

namespace VorlenLiveConnectionAttemptPolicy {

// A connect report can arrive late, for an attempt already replaced or after the link began
// yielding to pairing; both are refused.
bool shouldAcceptDidConnect(bool pairingYieldActive, bool matchesActiveAttempt)
{
    return matchesActiveAttempt && !pairingYieldActive;
}

bool shouldReconnectDirectly(bool isKilled, bool pairingYieldActive, bool bluetoothPoweredOn,
                             const std::optional<std::string>& peripheralName,
                             const std::optional<std::string>& savedDeviceName)
{
    if (isKilled || pairingYieldActive || !bluetoothPoweredOn)
        return false;
    if (!peripheralName || peripheralName->empty() || !savedDeviceName)
        return false;
    // Exact equality. An empty saved name cannot match, because an empty peripheral name was
    // refused above.
    return *peripheralName == *savedDeviceName;
}

bool pairingInfoConfirmsOwner(bool ownerCommitted)
{
    return ownerCommitted;
}

// A window below 1 ms falls back to the default, and the resume margin is added in either case.
// The sum saturates, so a huge window cannot wrap into a negative pause.
std::int64_t yieldMs(std::int64_t windowMs)
{
    return saturatingAdd(windowMs >= 1 ? windowMs : defaultPairingWindowMs, pairingResumeMarginMs);
}

bool shouldStandDownInsteadOfReconnect(bool pairingMode, bool savedGlasses, bool explicitPairing)
{
    return pairingMode && savedGlasses && !explicitPairing;
}

// With a deadline of 10000 and a pause of 5000, a clock at 7000 leaves 3000. At 4000 the remainder
// would be 6000, more than a whole pause, so the result is 0.
std::int64_t persistedYieldRemainingMs(std::int64_t untilWallMs, std::int64_t nowWallMs, std::int64_t pauseMs)
{
    if (untilWallMs <= 0 || pauseMs <= 0)
        return 0;
    const std::int64_t remaining = saturatingSub(untilWallMs, nowWallMs);
    // A deadline further ahead than a whole pause means the clock or the record cannot be trusted.
    if (remaining <= 0 || remaining > pauseMs)
        return 0;
    return remaining;
}

bool shouldRunSecurePairingWait(bool explicitPairing, bool securePairingTarget)
{
    return explicitPairing && securePairingTarget;
}

// A known capability wins even when it is false; what this session reported counts only while the
// capability is unknown.
bool isSecurePairingTarget(std::optional<bool> selectedCapability, bool securePairingInfoThisSession)
{
    return selectedCapability.value_or(securePairingInfoThisSession);
}

// For an explicit pairing with unknown capability the answer moves from awaitPairingInfo to
// awaitOwnerCommit once secure pairing info arrives, then to ready on confirmation. A capability
// known to be false is ready at once.
Readiness readinessAtGlassesReady(bool explicitPairing, std::optional<bool> selectedCapability,
                                  bool securePairingInfoThisSession, bool securePairingConfirmed)
{
    if (!explicitPairing || securePairingConfirmed)
        return Readiness::ready;
    if (isSecurePairingTarget(selectedCapability, securePairingInfoThisSession))
        return Readiness::awaitOwnerCommit;
    if (!selectedCapability)
        return Readiness::awaitPairingInfo;
    return Readiness::ready;
}

bool shouldSendPairSelect(bool explicitPairing, bool securePairingTarget)
{
    return explicitPairing && securePairingTarget;
}

// Both times are in seconds, and a promptedAt of 0 or less means no prompt yet. With promptedAt at
// 1000, a clock at 900 prompts again without waiting for the cooldown.
bool shouldPromptToForgetStaleIosBond(bool peerRemovedPairingInformation, double promptedAt, double now)
{
    if (!peerRemovedPairingInformation)
        return false;
    // The time is stored, so it is a wall time; one in the future (the clock set back since) is not trusted.
    return promptedAt <= 0 || now < promptedAt || now - promptedAt >= toSeconds(staleIosBondPromptCooldownSeconds);
}

bool isOwnerRejection(bool isAuthFailure, bool explicitPairing, bool secureFirmware)
{
    return isAuthFailure && !explicitPairing && secureFirmware;
}

} // namespace VorlenLiveConnectionAttemptPolicy

// Counts rejections per attempt and returns whether the streak is now long enough to stand down.
bool VorlenLiveOwnerRejectionStreak::record(std::int64_t nowMs)
{
    if (count > 0) {
        const std::int64_t sinceLast = saturatingSub(nowMs, lastAtMs);
        // Another report of the same attempt is not counted and does not move lastAtMs, so closely
        // spaced reports cannot stretch one attempt indefinitely.
        if (sinceLast <= sameAttemptMs)
            return reached(nowMs);
        // After too long a gap this rejection opens a new streak, with count 1 and a new
        // firstAtMs.
        if (sinceLast > streakGapMs)
            count = 0;
    }
    if (count == 0)
        firstAtMs = nowMs;
    ++count;
    lastAtMs = nowMs;
    return reached(nowMs);
}

// Needs both enough rejections and enough time since the first, so a quick burst alone does not
// suffice.
bool VorlenLiveOwnerRejectionStreak::reached(std::int64_t nowMs) const
{
    return count >= rejectionsToStandDown && saturatingSub(nowMs, firstAtMs) >= minSpanMs;
}

} // namespace vorlen::live
