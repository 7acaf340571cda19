#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/live/link/VorlenLiveConnectionAttemptPolicy.hpp"
#include "vorlen/live/link/VorlenLiveConnectionOptions.hpp"
#include "vorlen/live/link/VorlenLiveNotifiedValues.hpp"
#include "vorlen/live/pairing/VorlenLivePairingStateStore.hpp"
#include "vorlen/live/wire/Q417ProtocolUtils.hpp"
#include "vorlen/live/wire/SaturatingMath.hpp"
#include "vorlen/live/wire/VorlenLiveAudioWire.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/RandomUuid.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vorlen::live {

namespace {

// A pairing flag the link keeps in the store: cleared, and the host told, only when it is set.
void clearPairingFlag(DriverHost& host, const char* key)
{
    const auto value = host.store().get("bluetooth", key);
    if (!value || !value->is_boolean() || !value->get<bool>())
        return;
    host.store().apply("bluetooth", key, false);
    host.events().saveSetting(key, false);
}

// Whether the link has its write characteristic, as the readiness trace prints it.
std::string gattText(const LiveLink& link)
{
    return flagText(link.txCharacteristic() != nullptr);
}

} // namespace

void installDriver()
{
    // The row owns the pairing record: every driver it makes, and its hooks, share it, and it outlives them. A
    // registration already in place keeps its own record; this one is then dropped.
    const auto pairing = std::make_shared<VorlenLivePairingStateStore>();
    ModelHooks hooks;
    hooks.pairing.isRejected = [pairing] { return pairing->isRejected(); };
    hooks.pairing.isPaused = [pairing] { return pairing->isPaused(); };
    hooks.pairing.forgetPairing = [pairing](DriverHost& host) {
        pairing->update("forget", [](VorlenLivePairingStateMachine& m) { return m.onForget(); });
        // What the link learnt of the glasses' owner and firmware goes with them.
        for (const char* key :
             {"vorlen_live_owner_lost", "vorlen_live_secure_firmware", "vorlen_live_former_owner_keys"})
            clearPairingFlag(host, key);
    };
    hooks.pairing.clearSavedPeripheral = [](DriverHost& host) { VorlenLive::clearSavedPeripheral(host.defaults()); };
    hooks.applyConnectOptions = [](const ConnectOptions& options) {
        VorlenLive::setEnableTransportBridging(options.enableTransportBridging);
    };
    hooks.prepareConnect = [](DriverHost& host) {
        host.defaults().remove(std::string(LivePairing::staleIosBondPromptedAtKey));
    };
    hooks.reusesDriverAcrossConnects = true;
    // A fresh registration (the process's first, or the first after the factory was reset) starts the model's
    // process-wide state afresh, so nothing of an earlier registration leaks into it.
    if (!DriverFactory::isInstalled(DeviceTypes::LIVE)) {
        VorlenLive::setEnableTransportBridging(true);
        VorlenLive::secureTrailerMemory().clear();
    }
    DriverFactory::install({.name = std::string(DeviceTypes::LIVE),
                            .rank = 400,
                            .creator = [pairing](const DriverHostPtr& host) -> std::shared_ptr<SGCManager> {
                                return std::make_shared<VorlenLive>(host, pairing);
                            },
                            .hooks = std::move(hooks)});
}

// Bluetooth callbacks: each runs on the Bluetooth strand, a strand of the main loop (so on the loop's thread), and
// posts one task that holds the driver weakly, so the driver's handling runs after the backend's call returned.
// Notified data takes its ingress token here, at the moment it arrives, and joins the open run of notified values,
// which one task hands over.
class VorlenLive::Callbacks : public CentralManagerDelegate, public PeripheralDelegate {
public:
    // `runtime` is the driver's loop; the Bluetooth strand these callbacks run on is one of its strands.
    Callbacks(std::weak_ptr<VorlenLive> driver, std::shared_ptr<VorlenLiveNotificationIngress> ingress,
              Runtime& runtime)
        : driver_(std::move(driver)), ingress_(std::move(ingress)), runtime_(runtime)
    {
    }

    // Handed to the loop as it is, not wrapped in a std::function. Values notified later go to a run that starts
    // after this task.
    template <typename F> void toMain(F work)
    {
        values_->close();
        asio::post(runtime_.io(), [driver = driver_, work = std::move(work)]() mutable {
            if (auto d = driver.lock())
                work(*d);
        });
    }

    void didUpdateState(CentralManager& central) override
    {
        toMain([state = central.state()](VorlenLive& d) { d.link_.onStateUpdate(state); });
    }
    void didDiscover(CentralManager&, const PeripheralPtr& p, const AdvertisementData& adv, int rssi) override
    {
        toMain([p, adv, rssi](VorlenLive& d) { d.link_.onDiscover(p, adv, rssi); });
    }
    void didConnect(CentralManager&, const PeripheralPtr& p) override
    {
        toMain([p](VorlenLive& d) { d.link_.onConnect(p); });
    }
    void didFailToConnect(CentralManager&, const PeripheralPtr& p, const MaybeBleError& e) override
    {
        toMain([p, e](VorlenLive& d) { d.link_.onFailToConnect(p, e); });
    }
    void didDisconnect(CentralManager&, const PeripheralPtr& p, const MaybeBleError& e) override
    {
        toMain([p, e](VorlenLive& d) { d.link_.onDisconnect(p, e); });
    }
    void didDiscoverServices(const PeripheralPtr& p, const MaybeBleError& e) override
    {
        toMain([p, e](VorlenLive& d) { d.link_.onServices(p, e); });
    }
    void didDiscoverCharacteristics(const PeripheralPtr& p, const std::shared_ptr<GattService>& s,
                                    const MaybeBleError& e) override
    {
        toMain([p, s, e](VorlenLive& d) { d.link_.onCharacteristics(p, s, e); });
    }
    void didModifyServices(const PeripheralPtr& p, const std::vector<std::shared_ptr<GattService>>&) override
    {
        toMain([p](VorlenLive& d) { d.link_.onServicesModified(p); });
    }
    void didUpdateValue(const PeripheralPtr& p, const std::shared_ptr<GattCharacteristic>& c, const Bytes& value,
                        const MaybeBleError& e) override
    {
        // Data of a peripheral that is not the current one would be dropped on the main thread anyway.
        const auto token = ingress_->capture(p);
        if (!token)
            return;
        const bool lc3 = c && c->uuid() == LC3_READ_UUID();
        if (e) {
            toMain([value, token, lc3, e](VorlenLive& d) { d.onValue(value, lc3, *token, e); });
            return;
        }
        if (auto run = values_->add(*token, lc3, value))
            postRun(std::move(run));
    }
    void didUpdateNotificationState(const PeripheralPtr& p, const std::shared_ptr<GattCharacteristic>& c,
                                    const MaybeBleError& e) override
    {
        toMain([p, c, e](VorlenLive& d) { d.link_.onNotificationState(p, c, e); });
    }
    void didOpenL2capChannel(const PeripheralPtr& p, const std::shared_ptr<L2capChannel>& channel,
                             const MaybeBleError& e) override
    {
        toMain([p, channel, e](VorlenLive& d) { d.media_.onL2capChannelOpened(p, channel, e); });
    }
    void didReadRssi(const PeripheralPtr& p, int rssi, const MaybeBleError& e) override
    {
        toMain([p, rssi, e](VorlenLive& d) { d.link_.onRssi(p, rssi, e); });
    }
    void didUpdateAncsAuthorization(CentralManager&, const PeripheralPtr& p) override
    {
        toMain([p](VorlenLive& d) {
            if (p != d.link_.connectedPeripheral())
                return;
            Bridge::log(std::string("LIVE: ANCS authorization updated: ") +
                        (p->ancsAuthorized() ? "authorized" : "not authorized"));
            d.enableAncsRelayIfAuthorized();
        });
    }
    void didWriteValue(const PeripheralPtr& p, const std::shared_ptr<GattCharacteristic>& c,
                       const MaybeBleError& e) override
    {
        toMain([p, c, e](VorlenLive& d) {
            d.link_.onWriteCompleted(p, c, e);
            if (e) {
                Bridge::log("LIVE: Error writing characteristic: " + e->description);
                d.channel_.traceWriteCallbackError(e->description);
            } else {
                Bridge::log("LIVE: Characteristic write successful");
            }
        });
    }

private:
    // The run is taken even when the driver is gone, so that later values open a run of their own.
    void postRun(VorlenLiveNotifiedValues::RunPtr run)
    {
        asio::post(runtime_.io(), [driver = driver_, values = values_, run = std::move(run)]() mutable {
            values->take(run);
            // Each value locks the driver anew, so one that a value's handling released gets no more (the kit
            // may still keep it until the handling has returned).
            run->forEach([&driver](const VorlenLiveNotifiedValues::Value& v) {
                const auto d = driver.lock();
                if (d && !DriverHost::isReleased(static_cast<const SGCManager*>(d.get())))
                    d->onValue(v.bytes, v.lc3, v.token, std::nullopt);
            });
            values->giveBack(std::move(run));
        });
    }

    std::weak_ptr<VorlenLive> driver_;
    std::shared_ptr<VorlenLiveNotificationIngress> ingress_;
    Runtime& runtime_;
    std::shared_ptr<VorlenLiveNotifiedValues> values_ = std::make_shared<VorlenLiveNotifiedValues>();
};

VorlenLive::VorlenLive(DriverHostPtr host, std::shared_ptr<VorlenLivePairingStateStore> pairingStore)
    : SGCManager(std::string(DeviceTypes::LIVE)), host_(std::move(host)),
      pairing_(*this, *host_, std::move(pairingStore)), link_(*this, *this, pairing_, *host_),
      channel_(*this, link_, *this, pairing_, host_->runtime()), network_(channel_, link_, *host_),
      media_(*this, channel_, link_, network_, host_), firmwareProgress_(*this, channel_, host_->events()),
      notificationRelay_(*this, host_->events())
{
    pairing_.attach(link_, channel_);
    link_.attach(channel_, media_);
    channel_.setWriteAdmission(network_);
    // Each family goes to the part that keeps its state; the driver answers for the rest.
    provide<MicOffConfirmation>(micOff_);
    provide<PhotoCapability>(media_);
    provide<IncidentLogCapability>(media_);
    provide<BesCrashReportCapability>(media_);
    provide<WifiCapability>(network_);
    provide<SavedWifiNetworksCapability>(network_);
    provide<WifiDebugCapability>(network_);
    provide<HotspotCapability>(network_);
    provide<GalleryStatusCapability>(network_);
    provide<FirmwareUpdateCapability>(firmwareProgress_);
    provide<FirmwareStatusCapability>(firmwareProgress_);
    provide<ConnectionPolicyCapability>(link_);
    provide<ClearHoldCapability>(link_);
    provideOwn<StreamCapability, VideoRecordingCapability, CameraSettingsCapability, SwitchSettingsCapability,
               RgbLedCapability, ShutdownCapability, RebootCapability, SystemTimeCapability, CameraControlCapability,
               MediaVolumeCapability, TrackedVersionInfoCapability, WearDetectionCapability>(*this);
    pairing_.store().publishTo(host_);
    pairing_.restorePairingState(host_->defaults().string(std::string(LivePairing::prefsDeviceName)).value_or(""));
    observeAudioSetupInputs();
}

std::shared_ptr<void> VorlenLive::ownerHandle()
{
    return weak_from_this().lock();
}

std::shared_ptr<CentralManagerDelegate> VorlenLive::centralDelegate()
{
    if (!callbacks_)
        callbacks_ = std::make_shared<Callbacks>(weak_from_this(), link_.ingress(), host_->runtime());
    return callbacks_;
}

void VorlenLive::sessionEnded()
{
    resetPendingAckState("BLE session ended");
    resetWireNegotiationState();
    channel_.removeQueuedWrites();
    readyGlassesSessionId_.reset();
    readinessCompletedThisBleSession_ = false;
    resetOtaCache();
    resetAncsRelayState();
}

void VorlenLive::readyExchangeEnded()
{
    pendingReadyId_ = std::nullopt;
}

void VorlenLive::ledAuthorityLost()
{
    rgbLedAuthorityClaimed_ = false;
}

bool VorlenLive::ownsSharedState() const
{
    return !host_->hasActiveDriver() || host_->isActive(*this);
}

VorlenLive::~VorlenLive()
{
    stopObservingAudioSetupInputs();
}

void VorlenLive::clearSavedPeripheral(Defaults& defaults)
{
    LiveLink::clearSavedPeripheral(defaults);
}

void VorlenLive::setEnableTransportBridging(bool enabled)
{
    LiveLink::setEnableTransportBridging(enabled);
}

bool VorlenLive::enableTransportBridging()
{
    return LiveLink::enableTransportBridging();
}

VorlenLiveSecureTrailerMemory& VorlenLive::secureTrailerMemory()
{
    return LivePairing::secureTrailerMemory();
}

void VorlenLive::pairFlow(std::string_view stage, const std::string& detail) const
{
    pairFlowLog(stage, detail);
}

std::shared_ptr<PeripheralDelegate> VorlenLive::peripheralDelegate() const
{
    return callbacks_;
}

void VorlenLive::enableAncsRelayIfAuthorized()
{
    notificationRelay_.enableIfAuthorized();
}

void VorlenLive::startReadinessCheckLoop()
{
    const auto& p = link_.connectedPeripheral();
    pairFlow("readiness", "start gatt=" + gattText(link_) + " id=" + link_.identifierText() +
                              " name=" + (p && p->name() ? *p->name() : "-"));
    stopReadinessCheckLoop();
    readinessCheckCounter_ = 0;
    clearPhysicalReadiness(false);
    host_->store().apply("glasses", "connected", false);
    Bridge::log("LIVE: 🔄 Starting glasses SOC readiness check loop");
    std::weak_ptr<VorlenLive> weak = weak_from_this();
    const auto tick = [weak] {
        auto self = weak.lock();
        if (!self || !self->readinessCheckTimer_.running())
            return;
        // A connect given up without a disconnection leaves no glasses to probe.
        if (!self->link_.connectedPeripheral()) {
            self->stopReadinessCheckLoop();
            return;
        }
        const auto n = ++self->readinessCheckCounter_;
        if (n == 1 || n % 4 == 0)
            self->pairFlow("readiness", "n=" + std::to_string(n) + " gatt=" + gattText(self->link_) +
                                            " id=" + self->link_.identifierText());
        Bridge::log("LIVE: 🔄 Readiness check #" + std::to_string(n) +
                    ": waiting for glasses SOC to boot gatt=" + gattText(self->link_));
        self->sendPhoneReady("readiness check #" + std::to_string(n));
    };
    readinessCheckTimer_.start(READINESS_CHECK_INTERVAL, tick);
    tick(); // the first check goes out at once
}

void VorlenLive::stopReadinessCheckLoop()
{
    if (readinessCheckTimer_.running()) {
        readinessCheckTimer_.stop();
        pairFlow("readiness", "stop n=" + std::to_string(readinessCheckCounter_) + " gatt=" + gattText(link_) +
                                  " id=" + link_.identifierText());
    }
    Bridge::log("LIVE: 🔄 Stopped glasses SOC readiness check loop");
}

void VorlenLive::sendPhoneReady(const std::string& reason)
{
    if (!pendingReadyId_)
        pendingReadyId_ = randomUuidString();
    pairFlow("phone_ready", "reason=" + reason + " gatt=" + gattText(link_) + " id=" + link_.identifierText());
    Bridge::log("LIVE: 📱 Sending phone_ready to glasses (" + reason + ", exchange " + *pendingReadyId_ +
                ") - waiting for glasses_ready response");
    sendJson({{"type", "phone_ready"}, {"timestamp", Clock::wallMillis()}, {"readyId", *pendingReadyId_}}, true, true);
}

void VorlenLive::onValue(std::span<const std::uint8_t> value, bool fromLc3,
                         const VorlenLiveNotificationIngress::Token& token, const MaybeBleError& error)
{
    if (!link_.ingress()->current(token))
        return;
    if (error) {
        Bridge::log("LIVE: Error updating value for characteristic: " + error->description);
        return;
    }
    if (value.empty()) {
        Bridge::log("LIVE: Characteristic value is nil");
        return;
    }
    if (fromLc3) {
        processLc3AudioPacket(value);
        return;
    }
    receiveBleNotification(value, token);
}

void VorlenLive::processLc3AudioPacket(std::span<const std::uint8_t> packet)
{
    const auto parsed = VorlenLiveAudioWire::parseLc3Packet(packet);
    if (const auto* error = std::get_if<VorlenLiveAudioWire::Lc3PacketError>(&parsed)) {
        Bridge::log(error->message());
        return;
    }
    const auto& lc3 = std::get<VorlenLiveAudioWire::Lc3Packet>(parsed);
    host_->deliverMicLc3(lc3.frames, LC3_FRAME_SIZE, lc3.sequence);
}

void VorlenLive::setMicEnabled(bool enabled)
{
    host_->store().apply("glasses", "micEnabled", enabled);
    shouldUseGlassesMic_ = enabled;
    micIntentEnabled_ = enabled;
    if (enabled) {
        startMicBeat();
        return;
    }
    micOffSending_ = micOff_.sent();
    stopMicBeat();
    micOffSending_.reset();
}

void VorlenLive::sendEnableCustomAudioTxMessage(bool enable)
{
    Bridge::log("LIVE: Setting microphone state to: " + flagText(enable));
    std::function<void(const std::optional<std::string>&)> completed;
    if (!enable && micOffSending_) {
        completed = [weak = weak_from_this(), number = *micOffSending_](const std::optional<std::string>& error) {
            auto self = weak.lock();
            if (!self)
                return;
            if (!error)
                self->micOff_.confirmed(number);
            else if (*error == "link lost")
                self->micOff_.linkLost(number);
            else
                self->micOff_.failed(number, "mic_off_not_written",
                                     "The microphone's switch-off was not written to the glasses: " + *error);
        };
    }
    const bool queued = completed ? channel_.sendRawQ417Command(VorlenLiveAudioWire::enableCustomAudioTxCommand(enable),
                                                                false, completed)
                                  : sendRawQ417Command(VorlenLiveAudioWire::enableCustomAudioTxCommand(enable));
    if (!queued && completed)
        completed(std::string("the command could not be framed"));
    if (queued)
        Bridge::log("LIVE: Sent enable_custom_audio_tx via queue (BES-handled command)");
    else
        Bridge::log("LIVE: Failed to send enable_custom_audio_tx");
}

void VorlenLive::startMicBeat()
{
    host_->resetMicSequence();
    Bridge::log("LIVE: 🎤 Starting micbeat mechanism");
    sendEnableCustomAudioTxMessage(shouldUseGlassesMic_);
    micBeatTimer_.stop();
    std::weak_ptr<VorlenLive> weak = weak_from_this();
    micBeatTimer_.start(MICBEAT_INTERVAL, [weak] {
        if (auto self = weak.lock()) {
            Bridge::log("LIVE: 🎤 Sending micbeat - enabling custom audio TX");
            self->sendEnableCustomAudioTxMessage(self->shouldUseGlassesMic_);
        }
    });
    Bridge::log("LIVE: Micbeat scheduled every 30.0 minutes");
}

// Switching off always tells the glasses: without "enable": false their microphone would keep streaming.
void VorlenLive::stopMicBeat()
{
    // Called without a switch-off of its own when the link goes down: one still unconfirmed has no verdict to come.
    if (!micOffSending_)
        micOff_.linkLost();
    Bridge::log("LIVE: 🎤 Stopping micbeat mechanism");
    sendEnableCustomAudioTxMessage(false);
    micBeatTimer_.stop();
}

bool VorlenLive::storeFlag(const char* key) const
{
    const auto value = host_->store().get("glasses", key);
    return value && value->is_boolean() && value->get<bool>();
}

void VorlenLive::clearPhysicalReadiness(bool linkWent)
{
    const bool linkedButBooting = (storeFlag("connected") || (linkWent && !readyOnLink_)) && !storeFlag("fullyBooted");
    if (linkWent)
        readyOnLink_ = false;
    host_->store().apply("glasses", "fullyBooted", false);
    if (linkedButBooting)
        host_->reportDisconnection();
}

} // namespace vorlen::live
