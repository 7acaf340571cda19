// The camera-glasses link: the central manager, GATT set-up, the signal strength, the connection state, leaving a
// link, disconnecting, forgetting with its unpair flush, and the teardown.
#include "vorlen/live/link/LiveLink.hpp"

#include "vorlen/live/pairing/VorlenLivePairingStateStore.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <algorithm>
#include <atomic>

namespace vorlen::live {

namespace {

// One flag for the whole process, shared by all links. It is atomic, so the static setter and
// getter may be called from different threads.
std::atomic<bool>& transportBridgingFlag()
{
    static std::atomic<bool> flag{true};
    return flag;
}

} // namespace

// Each UUID is parsed on first use and kept, which avoids depending on the order of static
// initialisation between source files. The parse result is dereferenced unchecked, so the text
// must be a valid UUID.
#define VORLEN_LIVE_UUID(name, text)                                                                                   \
    const BleUuid& LiveLink::name()                                                                                    \
    {                                                                                                                  \
        static const BleUuid value = *BleUuid::parse(text);                                                            \
        return value;                                                                                                  \
    }
// The names are seen from this side: TX is written to, while RX, FILE_READ and LC3_READ are the
// ones subscribed for notifications.
VORLEN_LIVE_UUID(SERVICE_UUID, "00004860-0000-1000-8000-00805f9b34fb")
VORLEN_LIVE_UUID(TX_CHAR_UUID, "000071FF-0000-1000-8000-00805f9b34fb")
VORLEN_LIVE_UUID(RX_CHAR_UUID, "000070FF-0000-1000-8000-00805f9b34fb")
VORLEN_LIVE_UUID(FILE_READ_UUID, "000072FF-0000-1000-8000-00805f9b34fb")
VORLEN_LIVE_UUID(FILE_WRITE_UUID, "000073FF-0000-1000-8000-00805f9b34fb")
VORLEN_LIVE_UUID(LC3_READ_UUID, "6E400002-B5A3-F393-E0A9-E50E24DCCA9E")
VORLEN_LIVE_UUID(LC3_WRITE_UUID, "6E400003-B5A3-F393-E0A9-E50E24DCCA9E")
#undef VORLEN_LIVE_UUID

LiveLink::LiveLink(LivePartOwner& owner, Hooks& hooks, LivePairing& pairing, DriverHost& host)
    : owner_(owner), hooks_(hooks), pairing_(pairing), host_(host), bluetoothQueue_(host_.runtime().makeStrand()),
      notificationIngress_(std::make_shared<VorlenLiveNotificationIngress>()),
      reconnection_(RECONNECT_SCHEDULE, host_.runtime()), signalStrengthTimer_(host_.runtime())
{
}

bool LiveLink::writeWithResponse(const Bytes& data)
{
    return writeWithResponse(data, nullptr);
}

bool LiveLink::writeWithResponse(const Bytes& data, WriteCompleted completed)
{
    // On false the callback is dropped uncalled, so the caller must deal with the refusal itself.
    if (!connectedPeripheral_ || !txCharacteristic_)
        return false;
    // Every write gets an entry, even one without a callback, because confirmations are matched by
    // order alone; a missing entry would hand later confirmations to the wrong write. The entry is
    // made before the write so that a confirmation finds it.
    txWritesUnconfirmed_.emplace_back(connectedPeripheral_, std::move(completed));
    connectedPeripheral_->writeValue(data, txCharacteristic_, WriteType::withResponse);
    return true;
}

void LiveLink::onWriteCompleted(const PeripheralPtr& peripheral,
                                const std::shared_ptr<GattCharacteristic>& characteristic, const MaybeBleError& error)
{
    // A confirmation from a former peripheral, or for another characteristic, must not use up the
    // entry at the front.
    if (!characteristic || characteristic->uuid() != TX_CHAR_UUID() || txWritesUnconfirmed_.empty() ||
        txWritesUnconfirmed_.front().first != peripheral)
        return;
    // The callback is taken out and its entry removed before it runs, since it may write again or
    // clear the link and so change the list.
    auto completed = std::move(txWritesUnconfirmed_.front().second);
    txWritesUnconfirmed_.pop_front();
    if (completed)
        completed(error ? std::optional<std::string>(error->description) : std::nullopt);
}

void LiveLink::resumeAfterPairingPause()
{
    // A scan begun by manual discovery is left running; any other is stopped, even when the checks
    // below then end the call without reconnecting.
    if (isScanning_ && !manualDiscoveryActive_) {
        centralManager_->stopScan();
        isScanning_ = false;
    }
    if (isKilled_ || connectedPeripheral_)
        return;
    Bridge::log("LIVE: Pairing pause ended — resuming reconnect to saved glasses");
    reconnection_.stop();
    handleReconnection();
}

void LiveLink::reconnectUnlessKilled()
{
    if (!isKilled_)
        handleReconnection();
}

void LiveLink::clearSavedPeripheral(Defaults& defaults)
{
    defaults.remove(std::string(prefsDeviceName));
    defaults.remove(std::string(prefsPeripheralIds));
    // The secure trailer memory lives apart from the defaults, so removing the two keys alone
    // would leave it behind.
    LivePairing::secureTrailerMemory().clear();
}

void LiveLink::setEnableTransportBridging(bool enabled)
{
    transportBridgingFlag() = enabled;
}

bool LiveLink::enableTransportBridging()
{
    return transportBridgingFlag();
}

// True only for the call that creates the manager; false means one already existed, not that
// something failed. Once destroy() has dropped the manager, a further call makes a new one.
bool LiveLink::ensureCentralManager()
{
    if (centralManager_)
        return false;
    CentralManagerOptions options;
    options.showPowerAlert = false;
    centralManager_ = makeCentralManager(hooks_.centralDelegate(), bluetoothQueue_, options);
    return true;
}

void LiveLink::becomeDelegateOf(const PeripheralPtr& peripheral)
{
    peripheral->setDelegate(hooks_.peripheralDelegate());
}

// Drops the current link but keeps the driver usable: unlike destroy(), it does not set isKilled_,
// and it keeps the central manager and a manual discovery scan. The steps run from stopping work,
// through publishing the state, to closing the connections, with clearLink() last because it
// forgets the peripherals the earlier steps use.
void LiveLink::leaveGlassesLink(const std::string& reason)
{
    pairFlowLog("leave_link", "reason=" + reason);
    hooks_.ledAuthorityLost();
    cancelPendingReconnect(reason);
    pairing().cancelSecurePairingWait();
    if (isScanning_ && !manualDiscoveryActive_) {
        centralManager_->stopScan();
        isScanning_ = false;
    }
    isConnecting_ = false;
    // Needs to know whether a TX characteristic was held, so it must run before txCharacteristic_
    // is reset below.
    hooks_.clearPhysicalReadiness(txCharacteristic_ != nullptr);
    host_.store().apply("glasses", "connected", false);
    pairing().resetSecurePairingSession();
    hooks_.resetSettingsLinkState();
    stopAllTimers();
    // These are copies, so both connections can still be cancelled below whatever the hooks run by
    // the state change do to the members.
    const auto peripherals = {connectedPeripheral_, connectingPeripheral_};
    txCharacteristic_.reset();
    rxCharacteristic_.reset();
    // Runs while the peripheral members are still set, so the state log can name the glasses being
    // left.
    updateConnectionState("DISCONNECTED");
    if (centralManager_)
        for (const auto& peripheral : peripherals)
            if (peripheral)
                centralManager_->cancelPeripheralConnection(peripheral);
    clearLink();
}

// This also cancels a pending reconnect attempt, so a caller that wants one must schedule it
// afterwards.
void LiveLink::stopAllTimers()
{
    hooks_.stopHeartbeat();
    stopSignalStrengthPolling();
    hooks_.stopReadinessCheckLoop();
    stopConnectionTimeout();
    hooks_.stopMicBeat();
    reconnection_.cancelPending();
}

void LiveLink::startSignalStrengthPolling()
{
    Bridge::log("LIVE: 📶 Starting RSSI polling");
    // Stopping first also clears the in-flight mark, so the immediate read below is not skipped
    // because of a read left unanswered earlier.
    stopSignalStrengthPolling();
    requestSignalStrength();
    // The timer is a member of this object; a strong handle in its callback would keep the driver
    // alive for as long as the timer ran.
    std::weak_ptr<LiveLink> weak = owner_.partHandle(*this);
    signalStrengthTimer_.start(SIGNAL_STRENGTH_READ_INTERVAL, [weak] {
        if (auto self = weak.lock())
            self->requestSignalStrength();
    });
}

void LiveLink::stopSignalStrengthPolling()
{
    signalStrengthTimer_.stop();
    // A read on a lost link may never be answered, and a mark left set would make every later
    // request skip.
    signalStrengthReadInFlight_ = false;
    Bridge::log("LIVE: 📶 Stopping RSSI polling");
}

void LiveLink::requestSignalStrength()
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

void LiveLink::onRssi(const PeripheralPtr& peripheral, int rssi, const MaybeBleError& error)
{
    // A late answer from a former peripheral must neither overwrite the current reading nor clear
    // the mark of a read now in flight.
    if (peripheral != connectedPeripheral_)
        return;
    // Cleared before the error check, so one failed read does not block the next turn of the
    // timer.
    signalStrengthReadInFlight_ = false;
    if (error) {
        Bridge::log("LIVE: Error reading RSSI: " + error->description);
        return;
    }
    host_.store().apply("glasses", "signalStrength", rssi);
    host_.store().apply("glasses", "signalStrengthUpdatedAt", Clock::wallMillis());
    Bridge::log("LIVE: 📶 RSSI: " + std::to_string(rssi) + " dBm");
}

// Second stage of GATT set-up: the characteristics asked for here arrive in onCharacteristics().
// An error closes the connection, since set-up cannot go on without the service.
void LiveLink::onServices(const PeripheralPtr& peripheral, const MaybeBleError& error)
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

// Serves two cases. On a new link it estimates the MTU, subscribes, and starts signal polling and
// the readiness check; after a change of the service table it only renews the subscriptions,
// because the link is already in use.
void LiveLink::onCharacteristics(const PeripheralPtr& peripheral, const std::shared_ptr<GattService>& service,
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
        // Subscriptions that survived the change are left alone.
        for (const auto& c : {rxCharacteristic_, fileReadCharacteristic_, lc3ReadCharacteristic_})
            if (c && !c->isNotifying())
                peripheral->setNotifyValue(true, c);
        // The flag stays set only while the RX subscription is awaited; onNotificationState() then
        // consumes it and skips the pairing messages. If RX already notifies, there is no new
        // subscription to wait for, so it is cleared here.
        servicesChanged_ = !rxCharacteristic_->isNotifying();
        return;
    }
    const auto withResponse = static_cast<int>(peripheral->maximumWriteValueLength(WriteType::withResponse));
    const auto withoutResponse = static_cast<int>(peripheral->maximumWriteValueLength(WriteType::withoutResponse));
    // An ATT write header takes 3 bytes, so a writable length of 182 means an MTU of 185. The
    // smaller of the two figures is used: 512 with response and 182 without give min(515, 185) =
    // 185. The floor of 23 is the smallest MTU Bluetooth LE allows.
    const int estimate = std::max(23, std::min(withResponse + 3, withoutResponse + 3));
    pairFlowLog("gatt_ready", "id=" + identifierText() +
                                  " name=" + (peripheral->name() ? *peripheral->name() : std::string("-")) +
                                  " mtu=" + std::to_string(estimate));
    Bridge::log("LIVE: 🔄 Waiting for glasses SOC to become ready...");
    // Finished GATT set-up is not yet a ready link, so the state remains CONNECTING while the
    // readiness check runs.
    updateConnectionState("CONNECTING");
    currentMtu_ = estimate;
    Bridge::log("LIVE: Current MTU estimate: withResponse=" + std::to_string(withResponse + 3) + ", withoutResponse=" +
                std::to_string(withoutResponse + 3) + ", selected=" + std::to_string(currentMtu_));
    // Confirmation of the RX subscription arrives in onNotificationState(), which sends the
    // pairing messages. The file and LC3 characteristics are optional and skipped when absent.
    for (const auto& c : {rxCharacteristic_, fileReadCharacteristic_, lc3ReadCharacteristic_})
        if (c)
            peripheral->setNotifyValue(true, c);
    if (txCharacteristic_ && rxCharacteristic_) {
        hooks_.enableAncsRelayIfAuthorized();
        startSignalStrengthPolling();
        hooks_.startReadinessCheckLoop();
    }
}

void LiveLink::onServicesModified(const PeripheralPtr& peripheral)
{
    if (peripheral != connectedPeripheral_ || peripheral->state() != PeripheralState::connected)
        return;
    // Must be set before the new discovery, whose result onCharacteristics() would otherwise treat
    // as a new link, restarting the readiness check.
    servicesChanged_ = true;
    peripheral->discoverServices({SERVICE_UUID()});
}

void LiveLink::onNotificationState(const PeripheralPtr& peripheral,
                                   const std::shared_ptr<GattCharacteristic>& characteristic,
                                   const MaybeBleError& error)
{
    // Only the RX confirmation counts. Those of the file and LC3 characteristics would otherwise
    // each send the pairing messages again.
    if (peripheral != connectedPeripheral_ || error || characteristic->uuid() != RX_CHAR_UUID())
        return;
    // Subscribed again after a change of the table: the link was ready before and still is.
    if (std::exchange(servicesChanged_, false))
        return;
    hooks_.enableAncsRelayIfAuthorized();
    pairing().sendPairingSessionMessages("gatt_ready");
}

std::string LiveLink::identifierText() const
{
    const auto& p = connectedPeripheral_ ? connectedPeripheral_ : connectingPeripheral_;
    return p ? p->identifier().canonical() : "-";
}

// Change the connected peripheral through this method, not on the member, or the notification
// ingress is not told of the new one.
void LiveLink::setConnectedPeripheral(PeripheralPtr peripheral)
{
    connectedPeripheral_ = std::move(peripheral);
    notificationIngress_->begin(connectedPeripheral_);
}

// The list is swapped for an empty one before any callback runs, so a callback that writes again
// cannot disturb the loop. No connection is cancelled here: callers that want it closed must do so
// first, as the pointers are gone afterwards.
void LiveLink::clearLink()
{
    // Writes of the link that went are confirmed by no one now.
    for (auto& [peripheral, completed] : std::exchange(txWritesUnconfirmed_, {}))
        if (completed)
            completed(std::string("link lost"));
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
    // Comes last, so the client finds the link members already empty.
    client_->linkCleared();
}

// Repeated states are not filtered: each call with "DISCONNECTED" ends the session and resets the
// stored values again. Other states are just recorded, logged and published.
void LiveLink::updateConnectionState(const std::string& state)
{
    auto& store = host_.store();
    if (state == "DISCONNECTED") {
        // Notifications are cut off and the old glasses' identity is emptied before the new state
        // is published, so whoever reacts to the state does not read the previous serial number or
        // addresses.
        notificationIngress_->begin(nullptr);
        for (const char* key : {"serialNumber", "bluetoothMacAddress", "wifiMacAddress"})
            store.apply("glasses", key, "");
        store.apply("glasses", "hotspotOtaVersion", 0);
    }
    connectionState_ = state;
    const auto& p = connectedPeripheral_ ? connectedPeripheral_ : connectingPeripheral_;
    pairFlowLog("conn_state",
                "state=" + state + " gatt=" + flagText(txCharacteristic_ != nullptr) + " connecting=" +
                    flagText(isConnecting_) + " killed=" + flagText(isKilled_) + " scanning=" + flagText(isScanning_) +
                    " id=" + (p ? p->identifier().canonical() : "-") + " name=" + (p && p->name() ? *p->name() : "-"));
    store.apply("glasses", "connectionState", state);
    if (state == "DISCONNECTED") {
        // The message channel starts a new wire session with every link.
        hooks_.sessionEnded();
        hooks_.readyExchangeEnded();
        // Polling stops before the reading is reset, so the timer asks for no further value after
        // it.
        stopSignalStrengthPolling();
        store.apply("glasses", "signalStrength", -1);
        store.apply("glasses", "signalStrengthUpdatedAt", 0);
        hooks_.endAudioSetupSession();
    }
}

std::optional<std::string> LiveLink::getConnectedBluetoothName() const
{
    if (!connectedPeripheral_)
        return std::nullopt;
    return connectedPeripheral_->name();
}

void LiveLink::disconnect()
{
    // The request is not lost: the delayed work set up by forget() calls destroy() when the flush
    // ends.
    if (unpairFlushPending_) {
        Bridge::log("LIVE: disconnect deferred — waiting for unpair write");
        return;
    }
    // A reference to the member, so the log must be written before destroy() clears it.
    const auto& p = connectedPeripheral_;
    pairFlowLog("disconnect", "name=" + (p && p->name() ? *p->name() : std::string("-")) +
                                  " id=" + (p ? p->identifier().canonical() : std::string("-")) +
                                  " scanning=" + flagText(isScanning_) + " connecting=" + flagText(isConnecting_));
    destroy();
}

// Forgets the saved glasses at once but keeps the link up for UNPAIR_FLUSH, so that the unpair
// message can still be written; destroy() then runs from the delayed work. The queue must be
// emptied before the unpair is sent, or the unpair would be removed with the rest.
void LiveLink::forget()
{
    Bridge::log("LIVE: Forgetting Vorlen Live glasses");
    // A back-off attempt due within the unpair flush would run for glasses no longer saved.
    reconnection_.cancelPending();
    clearSavedPeripheral(host_.defaults());
    pairFlowLog("forget", "cleared_saved_peripheral");
    if (isScanning_) {
        stopScan();
        emitStopScanEvent();
    }
    // What is still queued for these glasses (the settings of a link just made, say) would hold the unpair back past
    // the flush, and the glasses would never hear they were forgotten.
    channel_->removeQueuedWrites();
    channel_->sendJson({{"type", "unpair"}}, true, false);
    // From here disconnect() leaves the teardown to the delayed work, whereas a direct destroy()
    // cancels that work and tears down at once.
    unpairFlushPending_ = true;
    // Holds the driver until it runs: the device manager may drop it right after forgetting.
    unpairFlushWork_ = DelayedWork::after(host_.runtime(), UNPAIR_FLUSH, [self = owner_.partHandle(*this)] {
        self->unpairFlushPending_ = false;
        self->destroy();
    });
}

// Final teardown, reached from disconnect() or at the end of the unpair flush. Own work stops
// first, then connections are cancelled, shared state is reset if still owned, and the link and
// central manager are released.
void LiveLink::destroy()
{
    const auto& p = connectedPeripheral_;
    pairFlowLog("destroy", "name=" + (p && p->name() ? *p->name() : std::string("-")) +
                               " id=" + (p ? p->identifier().canonical() : std::string("-")) +
                               " scanning=" + flagText(isScanning_));
    // Set before anything is stopped, so that reconnectUnlessKilled() and
    // resumeAfterPairingPause() start no new attempt during or after the teardown.
    isKilled_ = true;
    client_->linkDestroyed(); // held logs' stored files stay for a later driver
    pairing().cancelPairingPauseTimer();
    unpairFlushWork_.cancel();
    unpairFlushPending_ = false;
    if (isScanning_) {
        stopScan();
        emitStopScanEvent();
    }
    Bridge::log("LIVE: 🎵 Phone audio monitor stopped");
    stopAllTimers();
    cancelPendingReconnect("destroy");
    // Must precede clearLink(), which drops both pointers.
    if (centralManager_)
        for (const auto& peripheral : {connectedPeripheral_, connectingPeripheral_})
            if (peripheral)
                centralManager_->cancelPeripheralConnection(peripheral);

    // A driver the device manager already replaced ("Pair Again" within the flush) stops only its own work: the
    // shared glasses state and the connection state now belong to the new driver.
    const bool ownsSharedState = hooks_.ownsSharedState();
    // Ownership is asked once and the answer used twice, so the store reset here and the state
    // change further down follow the same decision. Clearing readiness needs txCharacteristic_,
    // hence its place before clearLink().
    if (ownsSharedState) {
        hooks_.clearPhysicalReadiness(txCharacteristic_ != nullptr);
        auto& store = host_.store();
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
    pairing().clearAdvPairingCache();
    if (centralManager_) {
        // The delegate is detached before the manager is released, so a late callback has no one
        // to reach.
        centralManager_->setDelegate({});
        centralManager_.reset();
    }
    // What was known of the Bluetooth state belonged to the released manager; a new one has to
    // report its own.
    centralStateKnown_ = false;
    discoveryAwaitsCentralState_ = false;
    if (ownsSharedState) {
        updateConnectionState("DISCONNECTED");
    } else {
        // updateConnectionState() would write to the shared store, so a replaced driver does just
        // the private part: it stops its notifications, records the state and ends its ready
        // exchange.
        notificationIngress_->begin(nullptr);
        connectionState_ = "DISCONNECTED";
        hooks_.readyExchangeEnded();
    }
    pairing().resetSecurePairingSession();
    hooks_.stopObservingAudioSetupInputs();
    // The unpair's flush, if any, held the link until now.
    clearHoldEnded();
}

} // namespace vorlen::live
