// The camera-glasses driver's connections: connecting by name through the route that needs no scan when it can,
// the outcome callbacks of the central manager, the direct reconnect of dropped glasses and the backed-off
// reconnection.
#include "vorlen/live/link/LiveLink.hpp"

#include "vorlen/manager/seam/DriverHost.hpp"

#include "vorlen/live/link/VorlenLiveConnectionOptions.hpp"
#include "vorlen/live/pairing/VorlenLivePairingStateStore.hpp"
#include "vorlen/live/pairing/VorlenLivePendingPairingTarget.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vorlen::live {

namespace {

// Gives "-" for a null pointer as well as for a peripheral without a name, so the log lines can be
// built without checking either case first.
std::string nameOf(const PeripheralPtr& p)
{
    return p && p->name() ? *p->name() : std::string("-");
}

std::string idOf(const PeripheralPtr& p)
{
    return p ? p->identifier().canonical() : std::string("-");
}

// Empty when nothing was ever stored. A stored but empty name is a separate case that callers test
// themselves: attachSavedGlassesOnPower checks for both, and runReconnectionAttempt folds the two
// into one.
std::optional<std::string> savedDeviceName(Defaults& defaults)
{
    return defaults.string(std::string(LiveLink::prefsDeviceName));
}

std::string errorDomain(const MaybeBleError& error)
{
    return error && !error->domain.empty() ? error->domain : std::string("-");
}

} // namespace

// Works as a chain of gates: a killed driver refuses, a blocked pairing state only stores the name
// for later, and otherwise the name is saved and handed to attachKnownOrScan, which picks the
// route.
void LiveLink::connectById(const std::string& name)
{
    if (isKilled_) {
        pairFlowLog("connect_by_id", "blocked reason=manager_killed name=" + name);
        return;
    }
    // An explicit pairing attempt keeps the state it has already set up. In the other cases the
    // name is bound first, so that the block check below judges the state after the binding.
    if (!pairing().isExplicitPairingAttempt())
        pairing().store().update("connect_by_id", [&](VorlenLivePairingStateMachine& m) { return m.bindDevice(name); });
    if (pairing().automaticConnectBlocked()) {
        // Saved although nothing connects now: the powered-on report, the reconnection attempts
        // and the direct reconnect all take their target from this entry.
        host_.defaults().setString(std::string(prefsDeviceName), name);
        pairFlowLog("connect_by_id", "deferred state=" + pairing().store().describe() + " name=" + name);
        // A pause gets a timer and a watch scan that can end it. Other blocking states just return
        // with the name stored.
        if (pairing().store().isPaused()) {
            pairing().armPairingPauseTimer();
            startPairingWatchScan("connect_by_id");
        }
        return;
    }
    pairFlowLog("connect_by_id", "name=" + name);
    // Has to come before attachKnownOrScan. An open direct reconnect may still hold isConnecting_,
    // and the attach would then return as "already connecting" without acting on the new name.
    cancelPendingReconnect("connect_by_id");
    // Stored before the central manager is made ready. If that is not powered on yet, the attach
    // below ends in waitForPower, and onStateUpdate later continues with this saved name.
    host_.defaults().setString(std::string(prefsDeviceName), name);
    ensureCentralManager();
    attachKnownOrScan(name);
}

// Collects what is known about the glasses (cached object, saved identifier, system connection)
// and lets decideKnownConnectRoute choose. Calling it again is harmless to a running attempt or a
// matching live link, as both return early.
void LiveLink::attachKnownOrScan(const std::string& name)
{
    if (isConnecting_) {
        pairFlowLog("attach", "decision=already_connecting name=" + name);
        return;
    }
    // The TX characteristic is required because connectedPeripheral_ is already set while a
    // connect is still open. A peripheral without a name never equals the requested one and goes
    // on to the routes below.
    if (txCharacteristic_ && connectedPeripheral_ && connectedPeripheral_->name() == name) {
        pairFlowLog("attach", "decision=live_gatt id=" + idOf(connectedPeripheral_) + " name=" + name);
        return;
    }
    const bool poweredOn = centralManager_ && centralManager_->state() == ManagerState::poweredOn;
    const auto cached = discoveredPeripherals_.find(name);
    const bool hasCached = cached != discoveredPeripherals_.end();
    const auto savedId = savedPeripheralId(name);
    // The system is asked for its connected peripherals only while powered on; otherwise this
    // stays null and the route is chosen without it.
    const auto system = poweredOn ? systemConnectedPeripheral(name, savedId) : nullptr;
    const auto route = decideKnownConnectRoute(poweredOn, hasCached, savedId.has_value(), system != nullptr);
    const int central = centralManager_ ? static_cast<int>(centralManager_->state()) : -1;
    pairFlowLog("attach", "decision=" + std::string(rawValue(route)) + " name=" + name + " cached=" +
                              flagText(hasCached) + " savedId=" + (savedId ? savedId->canonical() : std::string("-")) +
                              " system=" + idOf(system) + " central=" + std::to_string(central));
    // The cases dereference cached, savedId and system without checking them again.
    // decideKnownConnectRoute must therefore return each of those routes only when the matching
    // flag passed to it was true.
    switch (route) {
    case VorlenLiveKnownConnectRoute::waitForPower:
        return; // the powered-on report attaches with the saved name
    case VorlenLiveKnownConnectRoute::cachedPeripheral:
        connectToDevice(cached->second);
        return;
    case VorlenLiveKnownConnectRoute::savedIdentifier: {
        PeripheralPtr retrieved;
        // Retrieval by identifier turns the saved id back into a peripheral object without
        // scanning. An empty list means the platform no longer knows the id, and a scan takes
        // over.
        if (centralManager_)
            if (auto list = centralManager_->retrievePeripherals({*savedId}); !list.empty())
                retrieved = list.front();
        if (!retrieved) {
            pairFlowLog("attach", "decision=saved_identifier_missing id=" + savedId->canonical() + " fallback=scan");
            startScan("saved_identifier_missing");
            return;
        }
        rememberPeripheral(retrieved, name);
        discoveredPeripherals_[name] = retrieved;
        connectToDevice(retrieved);
        return;
    }
    case VorlenLiveKnownConnectRoute::alreadyConnected:
        // The two stores can use different keys. If "A" was asked for and the match calls itself
        // "B", the cache entry is "B" while the identifier is remembered under "A", so the next
        // savedPeripheralId("A") finds it.
        discoveredPeripherals_[system->name().value_or(name)] = system;
        rememberPeripheral(system, name);
        connectToDevice(system);
        return;
    case VorlenLiveKnownConnectRoute::scan:
        // A scan already running serves this request too and is left as it is.
        if (isScanning_) {
            pairFlowLog("attach", "decision=already_scanning name=" + name);
            return;
        }
        startScan("no_known_peripheral");
        return;
    }
}

// The identifiers are stored as one dictionary from device name to identifier text. A missing
// dictionary, one of the wrong shape, an unknown name and an entry that is not text all count as
// "no saved id", which leaves the other routes open.
std::optional<BleUuid> LiveLink::savedPeripheralId(const std::string& name) const
{
    const auto ids = host_.defaults().dictionary(std::string(prefsPeripheralIds));
    if (!ids || !ids->is_object())
        return std::nullopt;
    const auto it = ids->find(name);
    if (it == ids->end() || !it->is_string())
        return std::nullopt;
    return BleUuid::parse(it->get<std::string>());
}

// Reads the whole dictionary, changes one entry and writes it all back. There is one identifier
// per name, so a second pair of glasses with the same name replaces the first.
void LiveLink::rememberPeripheral(const PeripheralPtr& peripheral, const std::string& name)
{
    const std::string key(prefsPeripheralIds);
    auto ids = host_.defaults().dictionary(key).value_or(nlohmann::json::object());
    // A map of the wrong shape is replaced as a whole.
    if (!ids.is_object() || std::any_of(ids.begin(), ids.end(), [](const auto& v) { return !v.is_string(); }))
        ids = nlohmann::json::object();
    ids[name] = peripheral->identifier().canonical();
    host_.defaults().setDictionary(key, ids);
}

// Looks among the peripherals the system already holds a connection to and that offer our service;
// the first match wins. Such a peripheral still has to go through connectToDevice before this
// driver can use it.
PeripheralPtr LiveLink::systemConnectedPeripheral(const std::string& deviceName, const std::optional<BleUuid>& savedId)
{
    std::vector<PeripheralPtr> list;
    if (centralManager_)
        list = centralManager_->retrieveConnectedPeripherals({SERVICE_UUID()});
    pairFlowLog("system_connected", "count=" + std::to_string(list.size()));
    for (const auto& p : list) {
        const bool match = VorlenLivePendingPairingTarget::matches(p->name().value_or(""), p->identifier().canonical(),
                                                                   deviceName, savedId ? savedId->canonical() : "");
        pairFlowLog("system_connected", "name=" + nameOf(p) + " id=" + idOf(p) + " match=" + flagText(match));
        if (match)
            return p;
    }
    return nullptr;
}

void LiveLink::connectToDevice(const PeripheralPtr& peripheral)
{
    if (!peripheral)
        return;
    // The pairing state is checked here as well because several routes lead to this point.
    // Clearing isConnecting_ keeps a refused attempt from blocking the next attachKnownOrScan.
    if (pairing().automaticConnectBlocked()) {
        pairFlowLog("connect_device", "blocked state=" + pairing().store().describe() + " id=" + idOf(peripheral));
        isConnecting_ = false;
        return;
    }
    pairFlowLog("connect_device", "id=" + idOf(peripheral) + " name=" + nameOf(peripheral) +
                                      " state=" + std::to_string(static_cast<int>(peripheral->state())));
    // A pending reconnect to other glasses is cancelled at the platform too. For the same glasses
    // only the tracking is dropped, since a connect to them is about to be issued anyway. This
    // must precede the next step, because the cancel resets isConnecting_.
    if (pendingReconnectPeripheral_ && pendingReconnectPeripheral_ != peripheral)
        cancelPendingReconnect("superseded");
    else
        clearPendingReconnectTracking();
    isConnecting_ = true;
    updateConnectionState("CONNECTING");
    // onConnect accepts only the peripheral stored here. connectedPeripheral_ is filled at the
    // same time, so a non-null value there means "chosen", not yet "connected".
    connectingPeripheral_ = peripheral;
    setConnectedPeripheral(peripheral);
    startConnectionTimeout();
    issueConnect(peripheral);
}

// Opens a connect without starting the connection time-out, so it can complete whenever the
// glasses return. A false result means nothing was changed, and the caller falls back to the
// backed-off reconnection.
bool LiveLink::reconnectDirectly(const PeripheralPtr& peripheral)
{
    if (!centralManager_)
        return false;
    // Waiting for the takeover check holds back this reconnect as well, in addition to the states
    // that block automatic connects.
    const bool pairingYield = pairing().automaticConnectBlocked() || pairing().store().awaitingTakeoverCheck();
    if (!VorlenLiveConnectionAttemptPolicy::shouldReconnectDirectly(
            isKilled_, pairingYield, centralManager_->state() == ManagerState::poweredOn, peripheral->name(),
            savedDeviceName(host_.defaults())))
        return false;
    Bridge::log("LIVE: Pending direct reconnect to " + idOf(peripheral) + " (no timeout, completes in background)");
    isConnecting_ = true;
    updateConnectionState("CONNECTING");
    connectingPeripheral_ = peripheral;
    setConnectedPeripheral(peripheral);
    pendingReconnectPeripheral_ = peripheral;
    issueConnect(peripheral);
    // The number returned by arm() identifies this attempt, so that the settle work can tell
    // whether it still belongs to the current one.
    schedulePendingReconnectSettle(pendingReconnect_.arm());
    return true;
}

void LiveLink::issueConnect(const PeripheralPtr& peripheral)
{
    // Set before the connect is issued, so that no callback of the new link can arrive without a
    // receiver.
    becomeDelegateOf(peripheral);
    Bridge::log(std::string("LIVE: ANCS connection requirement ") + (requiresAncs_ ? "enabled" : "disabled"));
    Bridge::log(std::string("LIVE: Transport bridging ") + (enableTransportBridging() ? "enabled" : "disabled"));
    if (!centralManager_)
        return;
    const auto options = VorlenLiveConnectionOptions::coreBluetoothOptions(requiresAncs_, enableTransportBridging());
    centralManager_->connect(peripheral, options.value_or(PeripheralConnectOptions{}));
}

void LiveLink::schedulePendingReconnectSettle(std::int64_t attempt)
{
    std::weak_ptr<LiveLink> weak = owner_.partHandle(*this);
    pendingReconnectSettleWork_ = DelayedWork::after(
        host_.runtime(), VorlenLiveConnectionAttemptPolicy::pendingReconnectSettleMs, [weak, attempt] {
            auto self = weak.lock();
            // A settle that belongs to an earlier attempt, or that fires after the link came up,
            // must not report a disconnect.
            if (!self || !self->pendingReconnect_.owns(attempt) || self->connectionState_ == "CONNECTED")
                return;
            // The platform request stays open, so the glasses still connect when they come back.
            Bridge::log("LIVE: Glasses still unreachable; reporting disconnected, pending reconnect stays armed");
            // connectingPeripheral_ and pendingReconnectPeripheral_ are left set on purpose: a
            // connect that completes later still matches in onConnect and is accepted, although
            // the state already reads "DISCONNECTED".
            self->isConnecting_ = false;
            self->setConnectedPeripheral(nullptr);
            self->updateConnectionState("DISCONNECTED");
        });
}

// Forgets the attempt on this side only. The platform's connect request stays open;
// cancelPendingReconnect is the one that withdraws it.
void LiveLink::clearPendingReconnectTracking()
{
    pendingReconnectSettleWork_.cancel();
    pendingReconnect_.clear();
    pendingReconnectPeripheral_.reset();
}

void LiveLink::cancelPendingReconnect(const std::string& reason)
{
    if (!pendingReconnectPeripheral_) {
        clearPendingReconnectTracking();
        return;
    }
    // Copied first, because the tracking reset on the next line empties the member that is still
    // needed for the cancel at the end.
    const auto peripheral = pendingReconnectPeripheral_;
    clearPendingReconnectTracking();
    Bridge::log("LIVE: Cancelling pending reconnect to " + idOf(peripheral) + " (" + reason + ")");
    // Once the attempt is forgotten here, a late connect report for it no longer matches in
    // onConnect.
    if (connectingPeripheral_ == peripheral)
        connectingPeripheral_.reset();
    if (connectedPeripheral_ == peripheral && connectionState_ != "CONNECTED")
        setConnectedPeripheral(nullptr);
    isConnecting_ = false;
    if (centralManager_)
        centralManager_->cancelPeripheralConnection(peripheral);
}

void LiveLink::startConnectionTimeout()
{
    std::weak_ptr<LiveLink> weak = owner_.partHandle(*this);
    connectionTimeout_ = DelayedWork::after(host_.runtime(), CONNECTION_TIMEOUT, [weak] {
        auto self = weak.lock();
        if (!self || !self->isConnecting_ || self->connectionState_ == "CONNECTED")
            return;
        // Taken before both members are reset below, since the cancel still needs the peripheral.
        const auto p = self->connectedPeripheral_ ? self->connectedPeripheral_ : self->connectingPeripheral_;
        pairFlowLog("connect_timeout", "id=" + idOf(p) + " name=" + nameOf(p) + " state=" + self->connectionState_);
        Bridge::log("LIVE: Connection timeout - closing GATT connection");
        self->isConnecting_ = false;
        // The attempt is given up here: the platform's report of the cancelled connect then concerns no link and
        // cannot cancel the backoff scheduled below.
        self->connectingPeripheral_.reset();
        // runReconnectionAttempt does nothing while a peripheral is set, so leaving it here would
        // make the scheduled attempt return without scanning.
        self->setConnectedPeripheral(nullptr);
        if (p && self->centralManager_)
            self->centralManager_->cancelPeripheralConnection(p);
        self->handleReconnection();
    });
}

void LiveLink::stopConnectionTimeout()
{
    connectionTimeout_.cancel();
}

// Arms at most one attempt per call and does not loop: the next one is armed only when a further
// failure calls this again.
void LiveLink::handleReconnection()
{
    if (isKilled_) {
        Bridge::log("LIVE: Reconnection aborted - device has been killed");
        return;
    }
    if (pairing().automaticConnectBlocked()) {
        Bridge::log("LIVE: Reconnection aborted - pairing state " + pairing().store().describe());
        // During a pause the watch scan takes the place of the back-off; other blocking states end
        // the reconnection here.
        if (pairing().store().isPaused())
            startPairingWatchScan("reconnect_while_paused");
        return;
    }
    // After 1, 2, 4, 8, 16, then 30 s; the eleventh failure in a row gives up.
    std::weak_ptr<LiveLink> weak = owner_.partHandle(*this);
    const auto next = reconnection_.failed([weak](int attempt) {
        if (auto self = weak.lock())
            self->runReconnectionAttempt(attempt);
    });
    // An empty result means the attempts are used up. Only now are readiness and the shared
    // "connected" value cleared along with the state.
    if (!next) {
        Bridge::log("LIVE: Maximum reconnection attempts reached (" + std::to_string(MAX_RECONNECT_ATTEMPTS) + ")");
        updateConnectionState("DISCONNECTED");
        hooks_.clearPhysicalReadiness(txCharacteristic_ != nullptr);
        host_.store().apply("glasses", "connected", false);
        return;
    }
    // Replaces the "DISCONNECTED" that onDisconnect and onFailToConnect set just before, so the
    // whole pause shows as connecting.
    updateConnectionState("CONNECTING");
    // The pause is cut to whole seconds and ".0" is appended as text: after the third failure in a
    // row, 4 s is logged as "4.0s".
    Bridge::log("LIVE: Scheduling reconnection attempt " + std::to_string(next->attempt) + " in " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(next->pause).count()) + ".0s (max " +
                std::to_string(MAX_RECONNECT_ATTEMPTS) + ")");
}

// Checks pairing, kill and link again because each may have changed during the pause. It does not
// connect by itself but starts a scan for the saved glasses.
void LiveLink::runReconnectionAttempt(int attempt)
{
    if (pairing().automaticConnectBlocked()) {
        Bridge::log("LIVE: Reconnection aborted - pairing state " + pairing().store().describe());
        return;
    }
    if (connectedPeripheral_ || isKilled_)
        return;
    const auto name = savedDeviceName(host_.defaults()).value_or("");
    if (name.empty()) {
        Bridge::log("LIVE: Reconnection attempt " + std::to_string(attempt) + " - no last device name available");
        updateConnectionState("DISCONNECTED");
        return;
    }
    Bridge::log("LIVE: Reconnection attempt " + std::to_string(attempt) + " - looking for device with name: " + name);
    startScan();
}

void LiveLink::onStateUpdate(ManagerState state)
{
    switch (state) {
    case ManagerState::unsupported:
    case ManagerState::unauthorized:
    case ManagerState::poweredOff: {
        const char* text = state == ManagerState::unsupported    ? "unsupported"
                           : state == ManagerState::unauthorized ? "unauthorized"
                                                                 : "powered_off";
        pairFlowLog("central", std::string("state=") + text);
        isScanning_ = false; // the adapter ends every scan
        updateConnectionState("DISCONNECTED");
        break;
    }
    case ManagerState::poweredOn:
        pairFlowLog("central", "state=powered_on");
        attachSavedGlassesOnPower();
        break;
    // Returning here skips the two steps after the switch, so a state in transition does not
    // release a waiting discovery.
    default:
        pairFlowLog("central", "state=" + std::to_string(static_cast<int>(state)));
        return; // not settled yet: a waiting discovery goes on waiting
    }
    // Reached for powered off, unauthorized and unsupported too, since those are settled answers
    // as well. With power on, the saved glasses have been tried by now, ahead of the discovery.
    centralStateKnown_ = true;
    if (discoveryAwaitsCentralState_)
        beginDiscovery();
}

// Finishes what attachKnownOrScan left open with waitForPower. A pause leads to the watch scan
// instead, and with no saved name nothing happens.
void LiveLink::attachSavedGlassesOnPower()
{
    if (pairing().store().isPaused()) {
        startPairingWatchScan("powered_on");
        return;
    }
    if (pairing().automaticConnectBlocked())
        return;
    const auto saved = savedDeviceName(host_.defaults());
    if (saved && !saved->empty())
        attachKnownOrScan(*saved);
}

void LiveLink::onConnect(const PeripheralPtr& peripheral)
{
    // If a connect to A was replaced by one to B, a late report for A fails this comparison.
    const bool matches = peripheral == connectingPeripheral_;
    if (!VorlenLiveConnectionAttemptPolicy::shouldAcceptDidConnect(pairing().automaticConnectBlocked(), matches)) {
        Bridge::log("LIVE: Rejecting stale connection callback during pairing yield or after attempt replacement: " +
                    idOf(peripheral));
        stopConnectionTimeout();
        if (connectingPeripheral_ == peripheral)
            connectingPeripheral_.reset();
        if (connectedPeripheral_ == peripheral)
            setConnectedPeripheral(nullptr);
        isConnecting_ = false;
        // The platform has already opened this link, so refusing it means closing it again.
        if (centralManager_)
            centralManager_->cancelPeripheralConnection(peripheral);
        return;
    }
    pairFlowLog("gatt_connect", "id=" + idOf(peripheral) + " name=" + nameOf(peripheral));
    // The model's own reset of the stale-bond prompt, as the facade runs it before a connection.
    if (auto hooks = DriverFactory::hooks(DeviceTypes::LIVE); hooks.prepareConnect)
        hooks.prepareConnect(host_);
    stopConnectionTimeout();
    // Only the tracking goes: the request has just been fulfilled, and cancelling it at the
    // platform would drop the new link.
    clearPendingReconnectTracking();
    isConnecting_ = false;
    connectingPeripheral_.reset();
    setConnectedPeripheral(peripheral);
    emitConnectedPendingDeviceForPairingScan();
    // The name the glasses report becomes the saved one, which reconnectDirectly later compares
    // against. Without a name, the earlier entry stays.
    if (const auto name = peripheral->name()) {
        host_.defaults().setString(std::string(prefsDeviceName), *name);
        Bridge::log("Saved device name for future reconnection: " + *name);
        host_.store().apply("glasses", "bluetoothName", *name);
    }
    host_.store().apply("bluetooth", "device_address", peripheral->identifier().canonical());
    if (peripheral->name())
        Bridge::log("BLE connection established, setting up audio...");
    becomeDelegateOf(peripheral);
    // The connection is not reported as "CONNECTED" here; this step only asks for the service,
    // whose result comes back through the delegate set just before.
    peripheral->discoverServices({SERVICE_UUID()});
    // Ends the back-off and its count, so the next drop starts again with the 1 s pause.
    reconnection_.stop();
}

void LiveLink::onFailToConnect(const PeripheralPtr& peripheral, const MaybeBleError& error)
{
    // An attempt given up by the time-out or by a cancel has had its pointers cleared, so its late
    // report ends here and does not schedule a second reconnection.
    if (peripheral != connectedPeripheral_ && peripheral != connectingPeripheral_) {
        pairFlowLog("gatt_connect_fail", "ignored id=" + idOf(peripheral));
        return;
    }
    connectingPeripheral_.reset();
    pairFlowLog("gatt_connect_fail", "id=" + idOf(peripheral) + " name=" + nameOf(peripheral) + " domain=" +
                                         errorDomain(error) + " code=" + std::to_string(error ? error->code : 0) + " " +
                                         (error ? error->description : std::string("Unknown error")));
    stopConnectionTimeout();
    clearPendingReconnectTracking();
    clearLink();
    setConnectedPeripheral(nullptr);
    updateConnectionState("DISCONNECTED");
    // The pairing side is asked first, and so learns of the failure even when the driver is
    // killed. Unlike a drop, a failed connect goes straight to the back-off without a direct
    // reconnect.
    if (!pairing().stopAfterConnectFailure(error) && !isKilled_)
        handleReconnection();
}

void LiveLink::onDisconnect(const PeripheralPtr& peripheral, const MaybeBleError& error)
{
    if (peripheral != connectedPeripheral_ && peripheral != connectingPeripheral_) {
        pairFlowLog("gatt_disconnect", "ignored id=" + idOf(peripheral));
        return;
    }
    connectingPeripheral_.reset();
    clearPendingReconnectTracking();
    hooks_.ledAuthorityLost();
    const auto code = std::to_string(error ? error->code : 0);
    pairFlowLog("gatt_disconnect", "id=" + idOf(peripheral) + " name=" + nameOf(peripheral) +
                                       " domain=" + errorDomain(error) + " code=" + code);
    Bridge::log("PAIRFLOW: ble_disconnect id=" + idOf(peripheral) +
                " domain=" + (error ? errorDomain(error) : std::string("none")) + " code=" + code + " killed=" +
                flagText(isKilled_) + " explicitPairing=" + flagText(pairing().isExplicitPairingAttempt()));
    Bridge::log("LIVE: Disconnected from GATT server");
    // Read before clearLink, as the hook must hear about the link that is ending. A drop before
    // the TX characteristic was found gives false.
    const bool linkWent = txCharacteristic_ != nullptr;
    clearLink();
    setConnectedPeripheral(nullptr);
    hooks_.clearPhysicalReadiness(linkWent);
    host_.store().apply("glasses", "connected", false);
    updateConnectionState("DISCONNECTED");
    // Runs before any reconnect is armed below, so that it cannot stop the timers of the new
    // attempt.
    stopAllTimers();
    // Read before the session is reset on the next line, so that it describes the link that
    // dropped.
    const bool wasAwaitingOwner = pairing().awaitingSecurePairingConfirmation();
    pairing().resetSecurePairingSession();
    if (pairing().stopAfterConnectFailure(error))
        return;
    // A pairing the user started ends with a failure event and no reconnect. The same drop on an
    // automatic connection goes on to the reconnect below.
    if (wasAwaitingOwner && pairing().isExplicitPairingAttempt()) {
        Bridge::log("LIVE: secure pairing link dropped before owner commit");
        host_.events().sendPairFailureEvent("errors:pairingCouldNotStart");
        return;
    }
    // The back-off starts only if the direct reconnect was refused, so one drop never sets off
    // both.
    if (!isKilled_ && !reconnectDirectly(peripheral))
        handleReconnection();
}

} // namespace vorlen::live
