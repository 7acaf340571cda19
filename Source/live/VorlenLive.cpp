#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/live/Q417ProtocolUtils.hpp"
#include "vorlen/live/SaturatingMath.hpp"
#include "vorlen/live/VorlenLiveAudioWire.hpp"
#include "vorlen/live/VorlenLiveConnectionAttemptPolicy.hpp"
#include "vorlen/live/VorlenLiveConnectionOptions.hpp"
#include "vorlen/live/VorlenLiveNotifiedValues.hpp"
#include "vorlen/live/VorlenLivePairingStateStore.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/RandomUuid.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>

namespace vorlen::live {

namespace {

std::atomic<bool>& transportBridgingFlag()
{
    static std::atomic<bool> flag{true};
    return flag;
}

std::string flag(bool value)
{
    return value ? "true" : "false";
}

} // namespace

#define VORLEN_LIVE_UUID(name, text)                                                                                   \
    const BleUuid& VorlenLive::name()                                                                                  \
    {                                                                                                                  \
        static const BleUuid value = *BleUuid::parse(text);                                                            \
        return value;                                                                                                  \
    }
VORLEN_LIVE_UUID(SERVICE_UUID, "00004860-0000-1000-8000-00805f9b34fb")
VORLEN_LIVE_UUID(TX_CHAR_UUID, "000071FF-0000-1000-8000-00805f9b34fb")
VORLEN_LIVE_UUID(RX_CHAR_UUID, "000070FF-0000-1000-8000-00805f9b34fb")
VORLEN_LIVE_UUID(FILE_READ_UUID, "000072FF-0000-1000-8000-00805f9b34fb")
VORLEN_LIVE_UUID(FILE_WRITE_UUID, "000073FF-0000-1000-8000-00805f9b34fb")
VORLEN_LIVE_UUID(LC3_READ_UUID, "6E400002-B5A3-F393-E0A9-E50E24DCCA9E")
VORLEN_LIVE_UUID(LC3_WRITE_UUID, "6E400003-B5A3-F393-E0A9-E50E24DCCA9E")
#undef VORLEN_LIVE_UUID

void installDriver()
{
    // The row owns the pairing record: every driver it makes, and its hooks, share it, and it outlives them. A
    // registration already in place keeps its own record; this one is then dropped.
    const auto pairing = std::make_shared<VorlenLivePairingStateStore>();
    ModelHooks hooks;
    hooks.pairing.isRejected = [pairing] { return pairing->isRejected(); };
    hooks.pairing.isPaused = [pairing] { return pairing->isPaused(); };
    hooks.pairing.forgetPairing = [pairing] {
        pairing->update("forget", [](VorlenLivePairingStateMachine& m) { return m.onForget(); });
    };
    hooks.pairing.clearSavedPeripheral = [] { VorlenLive::clearSavedPeripheral(); };
    hooks.applyConnectOptions = [](const ConnectOptions& options) {
        VorlenLive::setEnableTransportBridging(options.enableTransportBridging);
    };
    hooks.prepareConnect = [] { Defaults::standard().remove(std::string(VorlenLive::staleIosBondPromptedAtKey)); };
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

// Bluetooth callbacks: each reads its arguments on the Bluetooth strand and posts one task to the main loop that
// holds the driver weakly. Notified data takes its ingress token here, at the moment it arrives, and joins the
// open run of notified values, which one task hands over.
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
        toMain([state = central.state()](VorlenLive& d) { d.onStateUpdate(state); });
    }
    void didDiscover(CentralManager&, const PeripheralPtr& p, const AdvertisementData& adv, int rssi) override
    {
        toMain([p, adv, rssi](VorlenLive& d) { d.onDiscover(p, adv, rssi); });
    }
    void didConnect(CentralManager&, const PeripheralPtr& p) override
    {
        toMain([p](VorlenLive& d) { d.onConnect(p); });
    }
    void didFailToConnect(CentralManager&, const PeripheralPtr& p, const MaybeBleError& e) override
    {
        toMain([p, e](VorlenLive& d) { d.onFailToConnect(p, e); });
    }
    void didDisconnect(CentralManager&, const PeripheralPtr& p, const MaybeBleError& e) override
    {
        toMain([p, e](VorlenLive& d) { d.onDisconnect(p, e); });
    }
    void didDiscoverServices(const PeripheralPtr& p, const MaybeBleError& e) override
    {
        toMain([p, e](VorlenLive& d) { d.onServices(p, e); });
    }
    void didDiscoverCharacteristics(const PeripheralPtr& p, const std::shared_ptr<GattService>& s,
                                    const MaybeBleError& e) override
    {
        toMain([p, s, e](VorlenLive& d) { d.onCharacteristics(p, s, e); });
    }
    void didModifyServices(const PeripheralPtr& p, const std::vector<std::shared_ptr<GattService>>&) override
    {
        toMain([p](VorlenLive& d) { d.onServicesModified(p); });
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
        toMain([p, c, e](VorlenLive& d) { d.onNotificationState(p, c, e); });
    }
    void didOpenL2capChannel(const PeripheralPtr& p, const std::shared_ptr<L2capChannel>& channel,
                             const MaybeBleError& e) override
    {
        toMain([p, channel, e](VorlenLive& d) { d.onL2capChannelOpened(p, channel, e); });
    }
    void didReadRssi(const PeripheralPtr& p, int rssi, const MaybeBleError& e) override
    {
        toMain([p, rssi, e](VorlenLive& d) { d.onRssi(p, rssi, e); });
    }
    void didUpdateAncsAuthorization(CentralManager&, const PeripheralPtr& p) override
    {
        toMain([p](VorlenLive& d) {
            if (p != d.connectedPeripheral_)
                return;
            Bridge::log(std::string("LIVE: ANCS authorization updated: ") +
                        (p->ancsAuthorized() ? "authorized" : "not authorized"));
            d.enableAncsRelayIfAuthorized();
        });
    }
    void didWriteValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&,
                       const MaybeBleError& e) override
    {
        toMain([e](VorlenLive& d) {
            if (e) {
                Bridge::log("LIVE: Error writing characteristic: " + e->description);
                d.traceWriteCallbackError(e->description);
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
      pairing_(pairingHooks(), *host_, std::move(pairingStore)), bluetoothQueue_(host_->runtime().makeStrand()),
      notificationIngress_(std::make_shared<VorlenLiveNotificationIngress>())
{
    pairing_.store().publishTo(host_);
    pairing_.restore(Defaults::standard().string(std::string(prefsDeviceName)).value_or(""));
    observeAudioSetupInputs();
}

LivePairing::Hooks VorlenLive::pairingHooks()
{
    return {.manualDiscoveryActive = [this] { return manualDiscoveryActive_; },
            .connectedPeripheral = [this] { return connectedPeripheral_; },
            .leaveGlassesLink = [this](const std::string& reason) { leaveGlassesLink(reason); },
            .startPairingWatchScan = [this](const std::string& reason) { startPairingWatchScan(reason); },
            .resumeReconnect =
                [this] {
                    if (isScanning_ && !manualDiscoveryActive_) {
                        centralManager_->stopScan();
                        isScanning_ = false;
                    }
                    if (isKilled_ || connectedPeripheral_)
                        return;
                    Bridge::log("LIVE: Pairing pause ended — resuming reconnect to saved glasses");
                    reconnection_.stop();
                    handleReconnection();
                },
            .cancelPendingReconnectAttempt = [this] { reconnection_.cancelPending(); },
            .reconnect =
                [this] {
                    if (!isKilled_)
                        handleReconnection();
                },
            .markFullyBooted = [this] { markFullyBooted(); },
            .send = [this](const nlohmann::json& message) { sendJson(message, false, false); }};
}

VorlenLive::~VorlenLive()
{
    stopObservingAudioSetupInputs();
}

VorlenLiveSecureTrailerMemory& VorlenLive::secureTrailerMemory()
{
    return LivePairing::secureTrailerMemory();
}

void VorlenLive::clearSavedPeripheral()
{
    Defaults::standard().remove(std::string(prefsDeviceName));
    Defaults::standard().remove(std::string(prefsPeripheralIds));
    secureTrailerMemory().clear();
}

void VorlenLive::setEnableTransportBridging(bool enabled)
{
    transportBridgingFlag() = enabled;
}

bool VorlenLive::enableTransportBridging()
{
    return transportBridgingFlag();
}

void VorlenLive::pairFlow(std::string_view stage, const std::string& detail) const
{
    pairFlowLog(stage, detail);
}

bool VorlenLive::ensureCentralManager()
{
    if (centralManager_)
        return false;
    if (!callbacks_)
        callbacks_ = std::make_shared<Callbacks>(weak_from_this(), notificationIngress_, host_->runtime());
    CentralManagerOptions options;
    options.showPowerAlert = false;
    centralManager_ = makeCentralManager(callbacks_, bluetoothQueue_, options);
    return true;
}

std::shared_ptr<PeripheralDelegate> VorlenLive::peripheralDelegate() const
{
    return callbacks_;
}

void VorlenLive::becomeDelegateOf(const PeripheralPtr& peripheral)
{
    peripheral->setDelegate(callbacks_);
}

void VorlenLive::leaveGlassesLink(const std::string& reason)
{
    pairFlow("leave_link", "reason=" + reason);
    rgbLedAuthorityClaimed_ = false;
    cancelPendingReconnect(reason);
    cancelSecurePairingWait();
    if (isScanning_ && !manualDiscoveryActive_) {
        centralManager_->stopScan();
        isScanning_ = false;
    }
    isConnecting_ = false;
    clearPhysicalReadiness();
    host_->store().apply("glasses", "connected", false);
    pairing_.resetSecurePairingSession();
    resetSettingsLinkState();
    stopAllTimers();
    const auto peripherals = {connectedPeripheral_, connectingPeripheral_};
    txCharacteristic_.reset();
    rxCharacteristic_.reset();
    updateConnectionState("DISCONNECTED");
    if (centralManager_)
        for (const auto& peripheral : peripherals)
            if (peripheral)
                centralManager_->cancelPeripheralConnection(peripheral);
    clearLink();
}

void VorlenLive::stopAllTimers()
{
    stopHeartbeat();
    stopSignalStrengthPolling();
    stopReadinessCheckLoop();
    stopConnectionTimeout();
    stopMicBeat();
    reconnection_.cancelPending();
}

void VorlenLive::startSignalStrengthPolling()
{
    Bridge::log("LIVE: 📶 Starting RSSI polling");
    stopSignalStrengthPolling();
    requestSignalStrength();
    std::weak_ptr<VorlenLive> weak = weak_from_this();
    signalStrengthTimer_.start(SIGNAL_STRENGTH_READ_INTERVAL, [weak] {
        if (auto self = weak.lock())
            self->requestSignalStrength();
    });
}

void VorlenLive::stopSignalStrengthPolling()
{
    signalStrengthTimer_.stop();
    signalStrengthReadInFlight_ = false;
    Bridge::log("LIVE: 📶 Stopping RSSI polling");
}

void VorlenLive::requestSignalStrength()
{
    if (!connectedPeripheral_)
        return;
    if (signalStrengthReadInFlight_) {
        Bridge::log("LIVE: 📶 Skipping RSSI read - previous read still pending");
        return;
    }
    signalStrengthReadInFlight_ = true;
    connectedPeripheral_->readRssi();
}

void VorlenLive::onRssi(const PeripheralPtr& peripheral, int rssi, const MaybeBleError& error)
{
    if (peripheral != connectedPeripheral_)
        return;
    signalStrengthReadInFlight_ = false;
    if (error) {
        Bridge::log("LIVE: Error reading RSSI: " + error->description);
        return;
    }
    host_->store().apply("glasses", "signalStrength", rssi);
    host_->store().apply("glasses", "signalStrengthUpdatedAt", Clock::wallMillis());
    Bridge::log("LIVE: 📶 RSSI: " + std::to_string(rssi) + " dBm");
}

void VorlenLive::onServices(const PeripheralPtr& peripheral, const MaybeBleError& error)
{
    if (peripheral != connectedPeripheral_)
        return;
    if (error) {
        Bridge::log("LIVE: Error discovering services: " + error->description);
        if (centralManager_)
            centralManager_->cancelPeripheralConnection(peripheral);
        return;
    }
    for (const auto& service : peripheral->services())
        if (service->uuid() == SERVICE_UUID()) {
            Bridge::log("LIVE: Found UART service, discovering characteristics...");
            peripheral->discoverCharacteristics({TX_CHAR_UUID(), RX_CHAR_UUID(), FILE_READ_UUID(), FILE_WRITE_UUID(),
                                                 LC3_READ_UUID(), LC3_WRITE_UUID()},
                                                service);
        }
}

void VorlenLive::onCharacteristics(const PeripheralPtr& peripheral, const std::shared_ptr<GattService>& service,
                                   const MaybeBleError& error)
{
    if (peripheral != connectedPeripheral_)
        return;
    if (error) {
        Bridge::log("LIVE: Error discovering characteristics: " + error->description);
        if (centralManager_)
            centralManager_->cancelPeripheralConnection(peripheral);
        return;
    }
    for (const auto& c : service->characteristics()) {
        const auto& id = c->uuid();
        if (id == TX_CHAR_UUID())
            txCharacteristic_ = c;
        else if (id == RX_CHAR_UUID())
            rxCharacteristic_ = c;
        else if (id == FILE_READ_UUID())
            fileReadCharacteristic_ = c;
        else if (id == FILE_WRITE_UUID())
            fileWriteCharacteristic_ = c;
        else if (id == LC3_READ_UUID())
            lc3ReadCharacteristic_ = c;
        else if (id == LC3_WRITE_UUID())
            lc3WriteCharacteristic_ = c;
    }
    // A link without its write or receive characteristic can never become ready: give it up.
    if (!txCharacteristic_ || !rxCharacteristic_) {
        Bridge::log("LIVE: Required BLE characteristics not found");
        if (!txCharacteristic_)
            Bridge::log("LIVE: TX characteristic not found");
        if (!rxCharacteristic_)
            Bridge::log("LIVE: RX characteristic not found");
        if (centralManager_)
            centralManager_->cancelPeripheralConnection(peripheral);
        return;
    }
    if (servicesChanged_) {
        for (const auto& c : {rxCharacteristic_, fileReadCharacteristic_, lc3ReadCharacteristic_})
            if (c && !c->isNotifying())
                peripheral->setNotifyValue(true, c);
        servicesChanged_ = !rxCharacteristic_->isNotifying();
        return;
    }
    const auto withResponse = static_cast<int>(peripheral->maximumWriteValueLength(WriteType::withResponse));
    const auto withoutResponse = static_cast<int>(peripheral->maximumWriteValueLength(WriteType::withoutResponse));
    const int estimate = std::max(23, std::min(withResponse + 3, withoutResponse + 3));
    pairFlow("gatt_ready", "id=" + identifierText() +
                               " name=" + (peripheral->name() ? *peripheral->name() : std::string("-")) +
                               " mtu=" + std::to_string(estimate));
    Bridge::log("LIVE: 🔄 Waiting for glasses SOC to become ready...");
    updateConnectionState("CONNECTING");
    currentMtu_ = estimate;
    Bridge::log("LIVE: Current MTU estimate: withResponse=" + std::to_string(withResponse + 3) + ", withoutResponse=" +
                std::to_string(withoutResponse + 3) + ", selected=" + std::to_string(currentMtu_));
    for (const auto& c : {rxCharacteristic_, fileReadCharacteristic_, lc3ReadCharacteristic_})
        if (c)
            peripheral->setNotifyValue(true, c);
    if (txCharacteristic_ && rxCharacteristic_) {
        enableAncsRelayIfAuthorized();
        startSignalStrengthPolling();
        startReadinessCheckLoop();
    }
}

void VorlenLive::onServicesModified(const PeripheralPtr& peripheral)
{
    if (peripheral != connectedPeripheral_ || peripheral->state() != PeripheralState::connected)
        return;
    servicesChanged_ = true;
    peripheral->discoverServices({SERVICE_UUID()});
}

void VorlenLive::onNotificationState(const PeripheralPtr& peripheral,
                                     const std::shared_ptr<GattCharacteristic>& characteristic,
                                     const MaybeBleError& error)
{
    if (peripheral != connectedPeripheral_ || error || characteristic->uuid() != RX_CHAR_UUID())
        return;
    // Subscribed again after a change of the table: the link was ready before and still is.
    if (std::exchange(servicesChanged_, false))
        return;
    enableAncsRelayIfAuthorized();
    pairing_.sendPairingSessionMessages("gatt_ready");
}

void VorlenLive::enableAncsRelayIfAuthorized()
{
    notificationRelay_.enableIfAuthorized();
}

std::string VorlenLive::gattText() const
{
    return flag(txCharacteristic_ != nullptr);
}

std::string VorlenLive::identifierText() const
{
    const auto& p = connectedPeripheral_ ? connectedPeripheral_ : connectingPeripheral_;
    return p ? p->identifier().canonical() : "-";
}

void VorlenLive::startReadinessCheckLoop()
{
    const auto& p = connectedPeripheral_;
    pairFlow("readiness",
             "start gatt=" + gattText() + " id=" + identifierText() + " name=" + (p && p->name() ? *p->name() : "-"));
    stopReadinessCheckLoop();
    readinessCheckCounter_ = 0;
    clearPhysicalReadiness();
    host_->store().apply("glasses", "connected", false);
    Bridge::log("LIVE: 🔄 Starting glasses SOC readiness check loop");
    std::weak_ptr<VorlenLive> weak = weak_from_this();
    const auto tick = [weak] {
        auto self = weak.lock();
        if (!self || !self->readinessCheckTimer_.running())
            return;
        const auto n = ++self->readinessCheckCounter_;
        if (n == 1 || n % 4 == 0)
            self->pairFlow("readiness",
                           "n=" + std::to_string(n) + " gatt=" + self->gattText() + " id=" + self->identifierText());
        Bridge::log("LIVE: 🔄 Readiness check #" + std::to_string(n) +
                    ": waiting for glasses SOC to boot gatt=" + self->gattText());
        self->sendPhoneReady("readiness check #" + std::to_string(n));
    };
    readinessCheckTimer_.start(READINESS_CHECK_INTERVAL, tick);
    tick(); // the first check goes out at once
}

void VorlenLive::stopReadinessCheckLoop()
{
    if (readinessCheckTimer_.running()) {
        readinessCheckTimer_.stop();
        pairFlow("readiness", "stop n=" + std::to_string(readinessCheckCounter_) + " gatt=" + gattText() +
                                  " id=" + identifierText());
    }
    Bridge::log("LIVE: 🔄 Stopped glasses SOC readiness check loop");
}

void VorlenLive::sendPhoneReady(const std::string& reason)
{
    if (!pendingReadyId_)
        pendingReadyId_ = randomUuidString();
    pairFlow("phone_ready", "reason=" + reason + " gatt=" + gattText() + " id=" + identifierText());
    Bridge::log("LIVE: 📱 Sending phone_ready to glasses (" + reason + ", exchange " + *pendingReadyId_ +
                ") - waiting for glasses_ready response");
    sendJson({{"type", "phone_ready"}, {"timestamp", Clock::wallMillis()}, {"readyId", *pendingReadyId_}}, true, true);
}

void VorlenLive::onValue(std::span<const std::uint8_t> value, bool fromLc3,
                         const VorlenLiveNotificationIngress::Token& token, const MaybeBleError& error)
{
    if (!notificationIngress_->current(token))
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

void VorlenLive::setConnectedPeripheral(PeripheralPtr peripheral)
{
    connectedPeripheral_ = std::move(peripheral);
    notificationIngress_->begin(connectedPeripheral_);
}

void VorlenLive::clearLink()
{
    connectedPeripheral_.reset();
    connectingPeripheral_.reset();
    isConnecting_ = false;
    txCharacteristic_.reset();
    rxCharacteristic_.reset();
    fileReadCharacteristic_.reset();
    fileWriteCharacteristic_.reset();
    lc3ReadCharacteristic_.reset();
    lc3WriteCharacteristic_.reset();
    servicesChanged_ = false;
    closeL2capFileChannel();
    discardPartialFileTransfers();
}

void VorlenLive::updateConnectionState(const std::string& state)
{
    auto& store = host_->store();
    if (state == "DISCONNECTED") {
        notificationIngress_->begin(nullptr);
        for (const char* key : {"serialNumber", "bluetoothMacAddress", "wifiMacAddress"})
            store.apply("glasses", key, "");
        store.apply("glasses", "hotspotOtaVersion", 0);
    }
    connectionState_ = state;
    const auto& p = connectedPeripheral_ ? connectedPeripheral_ : connectingPeripheral_;
    pairFlow("conn_state", "state=" + state + " gatt=" + flag(txCharacteristic_ != nullptr) +
                               " connecting=" + flag(isConnecting_) + " killed=" + flag(isKilled_) +
                               " scanning=" + flag(isScanning_) + " id=" + (p ? p->identifier().canonical() : "-") +
                               " name=" + (p && p->name() ? *p->name() : "-"));
    store.apply("glasses", "connectionState", state);
    if (state == "DISCONNECTED") {
        // The message channel starts a new wire session with every link.
        resetPendingAckState("BLE session ended");
        resetWireNegotiationState();
        if (writeQueue_)
            writeQueue_->removeAll();
        readyGlassesSessionId_.reset();
        readinessCompletedThisBleSession_ = false;
        resetOtaCache();
        resetAncsRelayState();
        pendingReadyId_.reset();
        stopSignalStrengthPolling();
        store.apply("glasses", "signalStrength", -1);
        store.apply("glasses", "signalStrengthUpdatedAt", 0);
        endAudioSetupSession();
    }
}

std::optional<std::string> VorlenLive::getConnectedBluetoothName()
{
    if (!connectedPeripheral_)
        return std::nullopt;
    return connectedPeripheral_->name();
}

bool VorlenLive::sendRawQ417Command(const nlohmann::json& command, bool wakeUp)
{
    auto frame = Q417ProtocolUtils::packRawCommand(command, wakeUp, peerQ417Le_);
    if (!frame) {
        Bridge::log("LIVE: Failed to pack raw Q417 command");
        return false;
    }
    // No acknowledgement is awaited for the chip's commands.
    queueSend(std::move(*frame), "-1");
    return true;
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
    if (enabled)
        startMicBeat();
    else
        stopMicBeat();
}

void VorlenLive::sendEnableCustomAudioTxMessage(bool enable)
{
    Bridge::log("LIVE: Setting microphone state to: " + flag(enable));
    if (sendRawQ417Command(VorlenLiveAudioWire::enableCustomAudioTxCommand(enable)))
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
    Bridge::log("LIVE: 🎤 Stopping micbeat mechanism");
    sendEnableCustomAudioTxMessage(false);
    micBeatTimer_.stop();
}

void VorlenLive::disconnect()
{
    if (unpairFlushPending_) {
        Bridge::log("LIVE: disconnect deferred — waiting for unpair write");
        return;
    }
    const auto& p = connectedPeripheral_;
    pairFlow("disconnect", "name=" + (p && p->name() ? *p->name() : std::string("-")) +
                               " id=" + (p ? p->identifier().canonical() : std::string("-")) +
                               " scanning=" + flag(isScanning_) + " connecting=" + flag(isConnecting_));
    destroy();
}

void VorlenLive::cleanup()
{
    destroy();
}

void VorlenLive::forget()
{
    Bridge::log("LIVE: Forgetting Vorlen Live glasses");
    // A back-off attempt due within the unpair flush would run for glasses no longer saved.
    reconnection_.cancelPending();
    clearSavedPeripheral();
    pairFlow("forget", "cleared_saved_peripheral");
    if (isScanning_) {
        stopScan();
        emitStopScanEvent();
    }
    sendJson({{"type", "unpair"}}, true, false);
    unpairFlushPending_ = true;
    // Holds the driver until it runs: the device manager may drop it right after forgetting.
    unpairFlushWork_ = DelayedWork::after(host_->runtime(), UNPAIR_FLUSH, [self = shared_from_this()] {
        self->unpairFlushPending_ = false;
        self->destroy();
    });
}

bool VorlenLive::storeFlag(const char* key) const
{
    const auto value = host_->store().get("glasses", key);
    return value && value->is_boolean() && value->get<bool>();
}

void VorlenLive::clearPhysicalReadiness()
{
    const bool linkedButBooting = storeFlag("connected") && !storeFlag("fullyBooted");
    host_->store().apply("glasses", "fullyBooted", false);
    if (linkedButBooting)
        host_->reportDisconnection();
}

void VorlenLive::destroy()
{
    const auto& p = connectedPeripheral_;
    pairFlow("destroy", "name=" + (p && p->name() ? *p->name() : std::string("-")) + " id=" +
                            (p ? p->identifier().canonical() : std::string("-")) + " scanning=" + flag(isScanning_));
    isKilled_ = true;
    heldBesLogs_.clear(); // their stored files stay for a later driver
    pairing_.stopPairingPauseTimer();
    unpairFlushWork_.cancel();
    unpairFlushPending_ = false;
    if (isScanning_) {
        stopScan();
        emitStopScanEvent();
    }
    Bridge::log("LIVE: 🎵 Phone audio monitor stopped");
    stopAllTimers();
    cancelPendingReconnect("destroy");
    if (centralManager_)
        for (const auto& peripheral : {connectedPeripheral_, connectingPeripheral_})
            if (peripheral)
                centralManager_->cancelPeripheralConnection(peripheral);

    // A driver the device manager already replaced ("Pair Again" within the flush) stops only its own work: the
    // shared glasses state and the connection state now belong to the new driver.
    const bool ownsSharedState = !host_->hasActiveDriver() || host_->isActive(*this);
    if (ownsSharedState) {
        clearPhysicalReadiness();
        auto& store = host_->store();
        store.apply("glasses", "connected", false);
        store.apply("glasses", "wifiConnected", false);
        for (const char* key : {"wifiSsid", "wifiLocalIp"})
            store.apply("glasses", key, "");
        store.apply("glasses", "hotspotEnabled", false);
        for (const char* key : {"hotspotSsid", "hotspotPassword", "hotspotGatewayIp"})
            store.apply("glasses", key, "");
        store.apply("glasses", "hotspotFrequency", 0);
    }
    clearLink();
    discoveredPeripherals_.clear();
    pairing_.clearAdvPairingCache();
    if (centralManager_) {
        centralManager_->setDelegate({});
        centralManager_.reset();
    }
    if (ownsSharedState) {
        updateConnectionState("DISCONNECTED");
    } else {
        notificationIngress_->begin(nullptr);
        connectionState_ = "DISCONNECTED";
        pendingReadyId_.reset();
    }
    pairing_.resetSecurePairingSession();
    stopObservingAudioSetupInputs();
}

} // namespace vorlen::live
