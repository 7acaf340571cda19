// What the camera glasses say about pairing, and the pairing state of one link: the pause and its deadline, the
// pairing messages, the secure-pairing waits of the readiness decision and the bond failures of a connect.
#include "vorlen/live/pairing/LivePairing.hpp"

#include "vorlen/live/pairing/VorlenLivePairingStateStore.hpp"
#include "vorlen/live/wire/SaturatingMath.hpp"
#include "vorlen/live/wire/VorlenLiveMessageFields.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <algorithm>

namespace vorlen::live {

namespace {

using nlohmann::json;
namespace F = MessageFields;
using Readiness = VorlenLiveConnectionAttemptPolicy::Readiness;

std::string numberOrMinusOne(const std::optional<std::int64_t>& value)
{
    return std::to_string(value.value_or(-1));
}

bool isPeerRemovedPairingInformation(const MaybeBleError& error)
{
    return error && error->is(BleErrorCode::peerRemovedPairingInformation);
}

bool isPairingAuthFailure(const MaybeBleError& error)
{
    return error && (error->is(AttErrorCode::insufficientAuthentication) ||
                     error->is(AttErrorCode::insufficientEncryption) || isPeerRemovedPairingInformation(error));
}

} // namespace

void pairFlowLog(std::string_view stage, const std::string& detail)
{
    Bridge::log("PAIRFLOW: " + std::string(stage) + " " + detail);
}

std::string flagText(bool value)
{
    return value ? "true" : "false";
}

VorlenLiveSecureTrailerMemory& LivePairing::secureTrailerMemory()
{
    static VorlenLiveSecureTrailerMemory memory;
    return memory;
}

LivePairing::LivePairing(Hooks& hooks, DriverHost& host, std::shared_ptr<VorlenLivePairingStateStore> store)
    : hooks_(hooks), host_(host), store_(store ? std::move(store) : std::make_shared<VorlenLivePairingStateStore>())
{
}

void LivePairing::restorePairingState(const std::string& savedDeviceName)
{
    const auto restored = store_->ensureRestored(savedDeviceName);
    if ((restored && restored->effect == VorlenLivePairingEffect::pause) || (!restored && store_->isPaused()))
        armPairingPauseTimer();
}

void LivePairing::armPairingPauseTimer()
{
    pairingPauseWork_.cancel();
    if (!store_->isPaused())
        return;
    const auto remaining = timerDelayMs(store_->remainingPauseMs());
    Bridge::log("LIVE: Pairing pause armed for " + std::to_string(remaining.count()) + " ms");
    pairingPauseWork_ = DelayedWork::after(host_.runtime(), remaining, [this] {
        const auto transition = store_->update("pause_deadline", [](VorlenLivePairingStateMachine& m) {
            return m.onTick(VorlenLivePairingStateStore::nowMs());
        });
        // A deadline that moved later keeps the pause: wait for the new one.
        if (transition.effect == VorlenLivePairingEffect::none && store_->isPaused())
            armPairingPauseTimer();
        else
            applyPairingTransition(transition);
    });
}

void LivePairing::applyPairingTransition(const VorlenLivePairingTransition& transition)
{
    switch (transition.effect) {
    case VorlenLivePairingEffect::none:
        return;
    case VorlenLivePairingEffect::pause:
        link_->leaveGlassesLink("pairing_mode");
        armPairingPauseTimer();
        link_->startPairingWatchScan("pairing_pause");
        return;
    case VorlenLivePairingEffect::resume:
        pairingPauseWork_.cancel();
        link_->resumeAfterPairingPause();
        return;
    case VorlenLivePairingEffect::reject:
        pairingPauseWork_.cancel();
        if (!isExplicitPairingAttempt())
            link_->leaveGlassesLink("pairing_rejected");
        return;
    }
}

bool LivePairing::isExplicitPairingAttempt() const
{
    if (link_->manualDiscoveryActive())
        return true;
    for (const char* key : {"pending_device_name", "pending_device_address"}) {
        const auto value = host_.store().get("bluetooth", key);
        if (value && value->is_string() && !value->get<std::string>().empty())
            return true;
    }
    return false;
}

bool LivePairing::automaticConnectBlocked() const
{
    return !store_->allowsAutomaticReconnect() && !isExplicitPairingAttempt();
}

std::optional<bool> LivePairing::selectedTargetSecureCapability() const
{
    const auto stored = host_.store().get("bluetooth", "pending_device_secure_pairing_capable");
    if (stored && stored->is_boolean())
        return stored->get<bool>();
    return std::nullopt;
}

bool LivePairing::isSecurePairingTarget() const
{
    return VorlenLiveConnectionAttemptPolicy::isSecurePairingTarget(selectedTargetSecureCapability(),
                                                                    pairingInfoSeenThisSession_);
}

void LivePairing::sendPairingSessionMessages(const std::string& reason)
{
    const bool secureTarget = isSecurePairingTarget();
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::uptime()).count();
    const auto connected = link_->connectedPeripheral();
    const bool recentBlock = connected && secureTrailerMemory().hasRecentSecureTrailer(connected->identifier(), now);
    const auto firmware = host_.store().get("bluetooth", "vorlen_live_secure_firmware");
    const bool secureFirmware = firmware && firmware->is_boolean() && firmware->get<bool>();
    // Legacy glasses get neither message.
    if (!recentBlock && !secureTarget && !secureFirmware && !pairingInfoSeenThisSession_)
        return;
    if (!phoneHelloSentThisSession_) {
        phoneHelloSentThisSession_ = true;
        pairFlowLog("phone_hello", "protocol=" + std::to_string(pairingProtocolVersion) + " trigger=" + reason);
        channel_->sendJson(phoneHello(), false, false);
    }
    const bool explicitPairing = isExplicitPairingAttempt();
    if (!pairSelectSentThisSession_ &&
        VorlenLiveConnectionAttemptPolicy::shouldSendPairSelect(explicitPairing, secureTarget)) {
        pairSelectSentThisSession_ = true;
        pairFlowLog("pair_select", "trigger=" + reason);
        channel_->sendJson({{"type", "pair_select"}}, false, false);
    }
}

nlohmann::json LivePairing::phoneHello()
{
    return {{"type", "phone_hello"}, {"pairing_protocol", pairingProtocolVersion}};
}

void LivePairing::staleWritesDropped(const std::vector<std::string>& commands)
{
    // Glasses that answer "phone_ready" at once start a new wire session before the writer's next turn, and a
    // pairing message queued when the link became ready never reaches them: it goes again, in the session they are
    // in. A dropped message never went out, so none goes twice.
    const auto dropped = [&](std::string_view type) {
        return std::find(commands.begin(), commands.end(), type) != commands.end();
    };
    if (phoneHelloSentThisSession_ && dropped("phone_hello")) {
        pairFlowLog("resend", "type=phone_hello reason=dropped_stale_write");
        channel_->sendJson(phoneHello(), false, false);
    }
    if (pairSelectSentThisSession_ && dropped("pair_select")) {
        pairFlowLog("resend", "type=pair_select reason=dropped_stale_write");
        channel_->sendJson({{"type", "pair_select"}}, false, false);
    }
}

void LivePairing::resetSecurePairingSession()
{
    securePairingConfirmed_ = false;
    awaitingSecurePairingConfirmation_ = false;
    cancelSecurePairingWait();
    cancelUnknownCapabilityWait();
    cancelSecureFirmwareRefresh();
    pairingInfoAutoAudio_ = false;
    phoneHelloSentThisSession_ = false;
    pairSelectSentThisSession_ = false;
    pairingInfoSeenThisSession_ = false;
}

VorlenLiveConnectionAttemptPolicy::Readiness LivePairing::applyReadinessAtGlassesReady()
{
    const auto readiness = VorlenLiveConnectionAttemptPolicy::readinessAtGlassesReady(
        isExplicitPairingAttempt(), selectedTargetSecureCapability(), pairingInfoSeenThisSession_,
        securePairingConfirmed_);
    switch (readiness) {
    case Readiness::ready:
        hooks_.markFullyBooted();
        break;
    case Readiness::awaitOwnerCommit:
        Bridge::log("LIVE: glasses_ready before owner commit — waiting for pairing_info");
        awaitingSecurePairingConfirmation_ = true;
        armSecurePairingWait();
        break;
    case Readiness::awaitPairingInfo:
        pairFlowLog("readiness",
                    "capability=unknown action=await_pairing_info waitMs=" +
                        std::to_string(VorlenLiveConnectionAttemptPolicy::unknownCapabilityPairingInfoWaitMs.count()));
        armUnknownCapabilityWait();
        break;
    }
    return readiness;
}

void LivePairing::sessionReady(bool explicitAttempt)
{
    store_->update("session_ready",
                   [&](VorlenLivePairingStateMachine& m) { return m.onSessionReady(explicitAttempt); });
    awaitingSecurePairingConfirmation_ = false;
    cancelSecurePairingWait();
    cancelUnknownCapabilityWait();
    armSecureFirmwareRefresh();
}

// ---- secure pairing waits

void LivePairing::armSecurePairingWait()
{
    cancelSecurePairingWait();
    if (!VorlenLiveConnectionAttemptPolicy::shouldRunSecurePairingWait(isExplicitPairingAttempt(),
                                                                       isSecurePairingTarget()))
        return;
    securePairingWaitWork_ = DelayedWork::after(host_.runtime(), SECURE_PAIRING_WAIT, [this] {
        if (!awaitingSecurePairingConfirmation_ || !isExplicitPairingAttempt() || securePairingConfirmed_)
            return;
        awaitingSecurePairingConfirmation_ = false;
        Bridge::log("LIVE: secure pairing bond wait expired");
        host_.events().sendPairFailureEvent("errors:pairingCouldNotStart");
    });
}

void LivePairing::cancelSecurePairingWait()
{
    securePairingWaitWork_.cancel();
}

void LivePairing::armUnknownCapabilityWait()
{
    cancelUnknownCapabilityWait();
    awaitingPairingInfoForUnknownCapability_ = true;
    const auto wait = std::max(VorlenLiveConnectionAttemptPolicy::unknownCapabilityPairingInfoWaitMs,
                               std::chrono::milliseconds::zero());
    unknownCapabilityWaitWork_ = DelayedWork::after(host_.runtime(), wait, [this] {
        if (!awaitingPairingInfoForUnknownCapability_)
            return;
        awaitingPairingInfoForUnknownCapability_ = false;
        pairFlowLog("readiness", "capability=unknown pairing_info=none action=ready_legacy");
        hooks_.markFullyBooted();
    });
}

void LivePairing::cancelUnknownCapabilityWait()
{
    awaitingPairingInfoForUnknownCapability_ = false;
    unknownCapabilityWaitWork_.cancel();
}

void LivePairing::armSecureFirmwareRefresh()
{
    // An armed refresh keeps its first timing.
    if (secureFirmwareRefreshWork_.pending() || pairingInfoSeenThisSession_)
        return;
    const auto refresh = VorlenLiveConnectionAttemptPolicy::secureFirmwareRefreshMs;
    const auto wait = std::max(refresh, std::chrono::milliseconds::zero());
    secureFirmwareRefreshWork_ = DelayedWork::after(host_.runtime(), wait, [this, refresh] {
        if (pairingInfoSeenThisSession_)
            return;
        pairFlowLog("secure_firmware",
                    "pairing_info=none afterMs=" + std::to_string(refresh.count()) + " secure=false");
        rememberSecureFirmware(false);
    });
}

void LivePairing::cancelSecureFirmwareRefresh()
{
    secureFirmwareRefreshWork_.cancel();
}

void LivePairing::rememberSecureFirmware(bool secure)
{
    const auto stored = host_.store().get("bluetooth", "vorlen_live_secure_firmware");
    if (!stored || !stored->is_boolean() || stored->get<bool>() != secure)
        host_.store().set("bluetooth", "vorlen_live_secure_firmware", secure);
}

// ---- the glasses' pairing reports

void LivePairing::handleEnteringPairingMode(const json& m)
{
    const auto windowMs = F::int64(m, "window_ms");
    const auto windowId = F::int64(m, "window_id");
    const bool ownerRetained = F::boolean(m, "owner_retained").value_or(false);
    const auto reason = F::text(m, "reason").value_or("user_gesture");
    Bridge::log("PAIRFLOW: entering_pairing_mode reason=" + reason + " window_ms=" + numberOrMinusOne(windowMs) +
                " window_id=" + numberOrMinusOne(windowId) + " owner_retained=" + flagText(ownerRetained));
    json body{{"window_ms", windowMs.value_or(VorlenLiveConnectionAttemptPolicy::defaultPairingWindowMs)},
              {"reason", reason},
              {"owner_retained", ownerRetained}};
    if (windowId)
        body["window_id"] = *windowId;
    host_.events().sendTypedMessage("entering_pairing_mode", std::move(body));

    const bool explicitAttempt = isExplicitPairingAttempt();
    std::string deviceId;
    if (const auto connected = link_->connectedPeripheral(); connected && connected->name())
        deviceId = *connected->name();
    else
        deviceId = host_.defaults().string(std::string(prefsDeviceName)).value_or("");
    const auto transition = store_->update("entering_pairing_mode", [&](VorlenLivePairingStateMachine& machine) {
        return machine.onEnteringPairingMode(windowMs, windowId, ownerRetained, explicitAttempt, deviceId,
                                             VorlenLivePairingStateStore::nowMs());
    });
    applyPairingTransition(transition);
}

void LivePairing::handlePairingModeEnded(const json& m)
{
    const auto reason = F::text(m, "reason");
    const auto windowId = F::int64(m, "window_id");
    Bridge::log("PAIRFLOW: pairing_mode_ended reason=" + reason.value_or("-") +
                " window_id=" + numberOrMinusOne(windowId));
    json body{{"reason", reason.value_or("")}};
    if (windowId)
        body["window_id"] = *windowId;
    host_.events().sendTypedMessage("pairing_mode_ended", std::move(body));
    const auto transition = store_->update("pairing_mode_ended", [&](VorlenLivePairingStateMachine& machine) {
        return machine.onPairingModeEnded(reason, windowId);
    });
    applyPairingTransition(transition);
}

void LivePairing::handlePairingInfo(const json& m)
{
    const auto flag = [&](const char* key) { return F::boolean(m, key).value_or(false); };
    const bool secure = flag("secure_pairing_capable");
    const bool ownerCommitted = F::boolean(m, "owner_committed") == std::optional<bool>(true);
    const auto autoAudio = F::boolean(m, "auto_audio");
    // The pairing code is shown to the user by the host, never written to the log.
    Bridge::log("PAIRFLOW: pairing_info secure=" + flagText(secure) + " classic_ready=" +
                flagText(flag("classic_bond_ready")) + " had_previous=" + flagText(flag("had_previous_bond")) +
                " transfer=" + flagText(flag("ownership_transfer")) + " owner_committed=" + flagText(ownerCommitted) +
                " auto_audio=" + flagText(autoAudio.value_or(false)) + " code=<redacted>");
    pairingInfoAutoAudio_ = autoAudio.value_or(false);
    rememberSecureFirmware(secure);
    rememberFormerOwnerKeys(flag("former_owner_keys"));
    if (secure) {
        pairingInfoSeenThisSession_ = true;
        cancelSecureFirmwareRefresh();
        sendPairingSessionMessages("pairing_info");
    }

    bool readyNow = false;
    if (awaitingPairingInfoForUnknownCapability_) {
        cancelUnknownCapabilityWait();
        if (secure) {
            pairFlowLog("readiness", "capability=unknown pairing_info=secure action=await_owner_commit");
            awaitingSecurePairingConfirmation_ = true;
            if (!ownerCommitted)
                armSecurePairingWait();
        } else {
            pairFlowLog("readiness", "capability=unknown pairing_info=legacy action=ready");
            readyNow = true;
        }
    }
    if (VorlenLiveConnectionAttemptPolicy::pairingInfoConfirmsOwner(ownerCommitted)) {
        securePairingConfirmed_ = true;
        cancelSecurePairingWait();
        if (awaitingSecurePairingConfirmation_) {
            Bridge::log("LIVE: pairing_info owner_committed — reporting ready");
            hooks_.markFullyBooted();
        }
    }
    if (readyNow)
        hooks_.markFullyBooted();

    HostEvents::PairingInfo info;
    info.hadPreviousBond = flag("had_previous_bond");
    info.pairingCode = F::text(m, "pairing_code");
    info.classicBondReady = flag("classic_bond_ready");
    info.securePairingCapable = secure;
    info.protocolVersion = F::int64(m, "protocol_version").value_or(1);
    info.ownershipTransfer = flag("ownership_transfer");
    info.ownerCommitted = ownerCommitted;
    info.autoAudio = autoAudio;
    host_.events().sendPairingInfo(info);
}

void LivePairing::rememberFormerOwnerKeys(bool present)
{
    const auto stored = host_.store().get("bluetooth", "vorlen_live_former_owner_keys");
    if (!stored || !stored->is_boolean() || stored->get<bool>() != present)
        host_.store().set("bluetooth", "vorlen_live_former_owner_keys", present);
}

// ---- connect failures

bool LivePairing::stopAfterConnectFailure(const MaybeBleError& error)
{
    if (isPeerRemovedPairingInformation(error) && isExplicitPairingAttempt()) {
        promptToForgetStaleIosBond();
        return true;
    }
    if (!isPairingAuthFailure(error)) {
        store_->update("connect_failed", [](VorlenLivePairingStateMachine& m) { return m.onConnectAttemptFailed(); });
        return false;
    }
    if (recordAuthRejection("ios_auth_" + std::to_string(error->code)))
        return true;
    link_->reconnectUnlessKilled();
    return true;
}

void LivePairing::promptToForgetStaleIosBond()
{
    link_->cancelPendingReconnectAttempt();
    const double now = static_cast<double>(Clock::wallMillis()) / 1000.0;
    const std::string key(staleIosBondPromptedAtKey);
    const double last = host_.defaults().doubleValue(key).value_or(0);
    if (!VorlenLiveConnectionAttemptPolicy::shouldPromptToForgetStaleIosBond(true, last, now)) {
        pairFlowLog("stale_ios_bond", "prompt=suppressed");
        return;
    }
    host_.defaults().setDouble(key, now);
    pairFlowLog("stale_ios_bond",
                "prompt=forget_bluetooth code=" + std::string(VorlenLiveConnectionAttemptPolicy::iosForgetPairingCode));
    host_.events().sendPairFailureEvent("errors:pairingCouldNotStart",
                                        std::string(VorlenLiveConnectionAttemptPolicy::iosForgetPairingCode));
}

bool LivePairing::recordAuthRejection(const std::string& reason)
{
    const bool explicitAttempt = isExplicitPairingAttempt();
    const auto firmware = host_.store().get("bluetooth", "vorlen_live_secure_firmware");
    const bool secure = firmware && firmware->is_boolean() && firmware->get<bool>();
    const auto transition = store_->update(reason, [&](VorlenLivePairingStateMachine& m) {
        return m.onAuthRejection(secure, explicitAttempt, VorlenLivePairingStateStore::nowMs());
    });
    Bridge::log("LIVE: Auth rejection (" + reason + ") — " + transition.note);
    applyPairingTransition(transition);
    return transition.effect == VorlenLivePairingEffect::reject;
}

// ---- advertisements

bool LivePairing::cacheAdvPairing(const std::string& name, bool pairingMode,
                                  const std::optional<std::string>& pairingCode, bool securePairingCapable)
{
    CachedAdvPairing value{pairingMode, pairingCode, securePairingCapable};
    const auto it = discoveredAdvPairing_.find(name);
    if (it != discoveredAdvPairing_.end() && it->second == value)
        return false;
    discoveredAdvPairing_[name] = std::move(value);
    return true;
}

const LivePairing::CachedAdvPairing* LivePairing::cachedAdvPairing(const std::string& name) const
{
    const auto it = discoveredAdvPairing_.find(name);
    return it == discoveredAdvPairing_.end() ? nullptr : &it->second;
}

void LivePairing::unlistNotPairable(const std::string& name)
{
    if (cacheAdvPairing(name, false, std::nullopt, true))
        host_.events().removeDiscoveredDevice(std::string(discoveryModelName), name);
}

void LivePairing::observeSavedGlassesAdvertisement(const SecurePairingTrailer& trailer)
{
    const bool wasArmed = store_->verificationArmed();
    const auto transition = store_->update("advert", [&](VorlenLivePairingStateMachine& m) {
        return m.onAdvertisement(trailer.pairingMode, trailer.ownerChanged, trailer.pairingGeneration,
                                 VorlenLivePairingStateStore::nowMs());
    });
    if (!wasArmed && store_->verificationArmed())
        pairFlowLog("takeover_check", "owner_changed window=" + std::to_string(trailer.pairingGeneration.value_or(-1)) +
                                          " action=verify_once");
    applyPairingTransition(transition);
}

} // namespace vorlen::live
