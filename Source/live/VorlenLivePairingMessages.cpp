// What the camera glasses say about pairing: the pairing window, their capabilities and ownership, and their
// classic audio links.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/audio/AudioSessionMonitor.hpp"
#include "vorlen/live/VorlenLiveConnectionAttemptPolicy.hpp"
#include "vorlen/live/VorlenLiveMessageFields.hpp"
#include "vorlen/live/VorlenLivePairingStateStore.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include <nlohmann/json.hpp>

namespace vorlen::live {

namespace {

using nlohmann::json;
namespace F = MessageFields;

std::string flagText(bool value)
{
    return value ? "true" : "false";
}

std::string numberOrMinusOne(const std::optional<std::int64_t>& value)
{
    return std::to_string(value.value_or(-1));
}

} // namespace

bool VorlenLive::dispatchPairingMessage(const std::string& type, const json& m)
{
    if (type == "entering_pairing_mode")
        handleEnteringPairingMode(m);
    else if (type == "pairing_mode_ended")
        handlePairingModeEnded(m);
    else if (type == "pairing_info")
        handlePairingInfo(m);
    else if (type == "classic_link")
        handleClassicLink(m);
    else
        return false;
    return true;
}

void VorlenLive::handleEnteringPairingMode(const json& m)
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
    host_->events().sendTypedMessage("entering_pairing_mode", std::move(body));

    const bool explicitAttempt = isExplicitPairingAttempt();
    std::string deviceId;
    if (connectedPeripheral_ && connectedPeripheral_->name())
        deviceId = *connectedPeripheral_->name();
    else
        deviceId = Defaults::standard().string(std::string(prefsDeviceName)).value_or("");
    const auto transition = pairingStore_->update("entering_pairing_mode", [&](VorlenLivePairingStateMachine& machine) {
        return machine.onEnteringPairingMode(windowMs, windowId, ownerRetained, explicitAttempt, deviceId,
                                             VorlenLivePairingStateStore::nowMs());
    });
    applyPairingTransition(transition);
}

void VorlenLive::handlePairingModeEnded(const json& m)
{
    const auto reason = F::text(m, "reason");
    const auto windowId = F::int64(m, "window_id");
    Bridge::log("PAIRFLOW: pairing_mode_ended reason=" + reason.value_or("-") +
                " window_id=" + numberOrMinusOne(windowId));
    json body{{"reason", reason.value_or("")}};
    if (windowId)
        body["window_id"] = *windowId;
    host_->events().sendTypedMessage("pairing_mode_ended", std::move(body));
    const auto transition = pairingStore_->update("pairing_mode_ended", [&](VorlenLivePairingStateMachine& machine) {
        return machine.onPairingModeEnded(reason, windowId);
    });
    applyPairingTransition(transition);
}

void VorlenLive::handlePairingInfo(const json& m)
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
            pairFlow("readiness", "capability=unknown pairing_info=secure action=await_owner_commit");
            awaitingSecurePairingConfirmation_ = true;
            if (!ownerCommitted)
                armSecurePairingWait();
        } else {
            pairFlow("readiness", "capability=unknown pairing_info=legacy action=ready");
            readyNow = true;
        }
    }
    if (VorlenLiveConnectionAttemptPolicy::pairingInfoConfirmsOwner(ownerCommitted)) {
        securePairingConfirmed_ = true;
        cancelSecurePairingWait();
        if (awaitingSecurePairingConfirmation_) {
            Bridge::log("LIVE: pairing_info owner_committed — reporting ready");
            markFullyBooted();
        }
    }
    if (readyNow)
        markFullyBooted();

    HostEvents::PairingInfo info;
    info.hadPreviousBond = flag("had_previous_bond");
    info.pairingCode = F::text(m, "pairing_code");
    info.classicBondReady = flag("classic_bond_ready");
    info.securePairingCapable = secure;
    info.protocolVersion = F::int64(m, "protocol_version").value_or(1);
    info.ownershipTransfer = flag("ownership_transfer");
    info.ownerCommitted = ownerCommitted;
    info.autoAudio = autoAudio;
    host_->events().sendPairingInfo(info);
}

void VorlenLive::handleClassicLink(const json& m)
{
    const bool a2dp = F::boolean(m, "a2dp").value_or(false);
    const bool hfp = F::boolean(m, "hfp").value_or(false);
    pairFlow("classic_link", "a2dp=" + flagText(a2dp) + " hfp=" + flagText(hfp));
    audioSetup_.classicLink(a2dp, hfp);
    refreshAudioSetup("classic_link");
    if (!AudioSessionMonitor::glassesReportClassicLink()) {
        AudioSessionMonitor::setGlassesReportClassicLink(true);
        host_->reportAudioRouteChange();
    }
}

void VorlenLive::rememberFormerOwnerKeys(bool present)
{
    const auto stored = host_->store().get("bluetooth", "vorlen_live_former_owner_keys");
    if (!stored || !stored->is_boolean() || stored->get<bool>() != present)
        host_->store().set("bluetooth", "vorlen_live_former_owner_keys", present);
}

} // namespace vorlen::live
