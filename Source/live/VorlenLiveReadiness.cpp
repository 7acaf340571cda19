// The camera-glasses driver once the glasses answer: the readiness decision and its secure-pairing waits, the
// end of the readiness phase, the heartbeat of a booted link and the tracking of the classic-audio setup.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/audio/AudioSessionMonitor.hpp"
#include "vorlen/live/pairing/VorlenLivePairingStateStore.hpp"
#include "vorlen/live/wire/SaturatingMath.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/DeviceStoreLifetime.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vorlen::live {

void VorlenLive::markFullyBooted()
{
    const bool explicitAttempt = isExplicitPairingAttempt();
    pairing_.sessionReady(explicitAttempt);
    if (!storeFlag("fullyBooted"))
        audioSetup_.startPhase(explicitAttempt ? GlassesAudioSetupPhase::pairing(pairing_.pairingInfoAutoAudio())
                                               : GlassesAudioSetupPhase::reconnect(),
                               audioSetupNowMs_());
    refreshAudioSetup("session_ready", true);
    auto& store = host_->store();
    readyOnLink_ = true;
    store.apply("glasses", "fullyBooted", true);
    store.apply("glasses", "connected", true);
    updateConnectionState("CONNECTED");
    // Only a ready session gets the account data; each later readiness sends it again.
    sendCoreTokenToAsgClient();
    sendStoredUserEmailToAsgClient();
}

// ---- heartbeat

void VorlenLive::startHeartbeat()
{
    Bridge::log("LIVE: 💓 Starting heartbeat mechanism");
    heartbeatCounter_ = 0;
    heartbeatTimer_.stop();
    heartbeatTimer_.start(HEARTBEAT_INTERVAL, [this] { sendHeartbeat(); });
}

void VorlenLive::stopHeartbeat()
{
    Bridge::log("LIVE: 💓 Stopping heartbeat mechanism");
    heartbeatTimer_.stop();
    heartbeatCounter_ = 0;
}

void VorlenLive::sendHeartbeat()
{
    if (!storeFlag("fullyBooted") || link_.connectionState() != "CONNECTED") {
        Bridge::log("LIVE: Skipping heartbeat - glasses not fully booted or not connected");
        return;
    }
    if (Clock::uptime() < besOtaHeartbeatSuppressedUntil_) {
        Bridge::log("LIVE: Skipping heartbeat while BES OTA owns the UART");
        return;
    }
    sendJson({{"type", "ping"}}, false, false);
    sendJson(
        {{"type", "service_heartbeat"}, {"timestamp", Clock::wallMillis()}, {"heartbeat_counter", heartbeatCounter_}},
        false, false);
    ++heartbeatCounter_;
    Bridge::log("LIVE: 💓 Heartbeat #" + std::to_string(heartbeatCounter_) + " sent (BLE ping + service heartbeat)");
    if (heartbeatCounter_ % BATTERY_REQUEST_EVERY_N_HEARTBEATS == 0) {
        Bridge::log("LIVE: 🔋 Requesting battery status (heartbeat #" + std::to_string(heartbeatCounter_) + ")");
        requestBatteryStatus();
    }
}

void VorlenLive::leaseHeartbeatToBesOta(bool installRunning)
{
    besOtaHeartbeatSuppressedUntil_ = installRunning ? Clock::uptime() + BES_OTA_HEARTBEAT_LEASE : Clock::duration{};
}

void VorlenLive::requestBatteryStatus()
{
    if (sendRawQ417Command({{"C", "cs_batv"}, {"V", 1}, {"B", ""}}))
        Bridge::log("LIVE: Sent cs_batv via queue (BES-handled command)");
    else
        Bridge::log("LIVE: Failed to send battery request");
}

// ---- classic-audio setup

bool VorlenLive::phoneAudioUp() const
{
    return storeFlag("bluetoothClassicConnected") || storeFlag("bluetoothClassicProfilesConnected") ||
           storeFlag("bluetoothAudioRouted");
}

void VorlenLive::refreshAudioSetup(const std::string& trigger, std::optional<bool> sessionReady)
{
    // Only the device manager's current driver publishes; a replaced one only drops its deadline.
    if (!host_->isActive(*this)) {
        audioSetupDeadlineWork_.cancel();
        return;
    }
    const auto now = audioSetupNowMs_();
    const bool ready = sessionReady.value_or(storeFlag("fullyBooted"));
    const bool phoneAudio = phoneAudioUp();
    const auto decision = audioSetup_.evaluate(ready, phoneAudio, now);
    audioSetupDeadlineWork_.cancel();
    if (decision.nextDeadlineMs) {
        const auto wait = timerDelayMs(saturatingSub(*decision.nextDeadlineMs, now));
        audioSetupDeadlineWork_ = DelayedWork::after(host_->runtime(), wait, [this] { refreshAudioSetup("deadline"); });
    }
    if (!host_->store().publishAudioSetup(decision.state.toMap()))
        return;
    const std::string report = audioSetup_.glassesReportsClassicLink ? "a2dp:" + flagText(audioSetup_.glassesA2dp) +
                                                                           ",hfp:" + flagText(audioSetup_.glassesHfp)
                                                                     : "none";
    Bridge::log("PAIRFLOW: audio_setup state=" + std::string(decision.state.name()) +
                " phase=" + std::string(audioSetup_.phase.logName()) +
                " afterMs=" + std::to_string(now - audioSetup_.phaseStartedAtMs) + " trigger=" + trigger +
                " glassesReport=" + report + " phoneAudio=" + flagText(phoneAudio));
}

void VorlenLive::observeAudioSetupInputs()
{
    if (audioSetupStoreListenerId_)
        return;
    audioSetup_.startPhase(GlassesAudioSetupPhase::reconnect(), audioSetupNowMs_());
    // Removed by teardown and by the destructor from this same store, so the listener never outlives the driver.
    auto& store = host_->store();
    audioSetupOwnStore_ = &store == sharedDeviceStoreUnlessGone() ? nullptr : &store;
    audioSetupStoreListenerId_ =
        store.store().addListener([this](const std::string& category, const nlohmann::json& payload) {
            if (category != "glasses" || !payload.is_object())
                return;
            const bool relevant = std::any_of(std::begin(audioSetupInputKeys), std::end(audioSetupInputKeys),
                                              [&](std::string_view key) { return payload.contains(key); });
            if (relevant)
                refreshAudioSetup("status");
        });
    refreshAudioSetup("init");
}

void VorlenLive::stopObservingAudioSetupInputs()
{
    if (audioSetupStoreListenerId_) {
        // Also reached from the destructor, which may run as the process ends and the shared store is already
        // gone; a host's own store lives as long as the host, which the driver holds.
        if (auto* store = audioSetupOwnStore_ ? audioSetupOwnStore_ : sharedDeviceStoreUnlessGone())
            store->store().removeListener(*audioSetupStoreListenerId_);
        audioSetupStoreListenerId_.reset();
        audioSetupOwnStore_ = nullptr;
    }
    audioSetupDeadlineWork_.cancel();
}

void VorlenLive::endAudioSetupSession()
{
    audioSetup_.endSession();
    AudioSessionMonitor::setGlassesReportClassicLink(false);
    refreshAudioSetup("disconnect");
}

} // namespace vorlen::live
