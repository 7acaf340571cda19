// The driver Nimo's own link methods: scanning, connecting, the per-connection reset and the received messages.
#include "vorlen/manager/seam/ClearHold.hpp"
#include "vorlen/nimo/Nimo.hpp"
#include "vorlen/nimo/NimoAudioParser.hpp"
#include "vorlen/nimo/NimoCanvasCodec.hpp"
#include "vorlen/nimo/NimoCommandPayloads.hpp"
#include "vorlen/nimo/NimoMessages.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

namespace vorlen::nimo {

namespace {

const char* flagText(bool value)
{
    return value ? "true" : "false";
}

std::string errorText(const MaybeBleError& error)
{
    return error ? error->description : "unknown";
}

} // namespace

// Built on first use, not in a constructor, because `weak_from_this` needs an object already owned
// by a `shared_ptr`. The callbacks hold the driver weakly and look up the central manager when
// called, so they neither keep the driver alive nor go stale if the manager is created later.
NimoDiscovery<PeripheralPtr>& Nimo::discovery()
{
    if (!discovery_) {
        std::weak_ptr<Nimo> weak = weak_from_this();
        const auto central = [weak]() -> std::shared_ptr<CentralManager> {
            const auto self = weak.lock();
            return self ? self->centralManager_ : nullptr;
        };
        discovery_ = std::make_unique<NimoDiscovery<PeripheralPtr>>(NimoDiscovery<PeripheralPtr>::Bindings{
            .registerEvents =
                [central] {
                    if (auto c = central())
                        c->registerForConnectionEvents({NimoBLE::SERVICE_UUID()});
                },
            .connected = [central]() -> std::vector<PeripheralPtr> {
                if (auto c = central())
                    return c->retrieveConnectedPeripherals({NimoBLE::SERVICE_UUID()});
                return {};
            },
            .scan =
                [central] {
                    // No service filter is given here, so telling the glasses from other devices
                    // is left to what receives the results.
                    if (auto c = central())
                        c->scanForPeripherals({}, ScanOptions{false});
                },
            .stop =
                [central] {
                    if (auto c = central()) {
                        c->stopScan();
                        c->registerForConnectionEvents({});
                    }
                },
            .name = [](const PeripheralPtr& p) { return p->name(); },
            .found =
                [weak](const PeripheralPtr& p, const std::string& name, std::optional<int> rssi) {
                    if (auto self = weak.lock())
                        self->onDeviceFound(p, name, rssi);
                },
        });
    }
    return *discovery_;
}

// ---- requests

void Nimo::findCompatibleDevices()
{
    Bridge::log("NIMO: findCompatibleDevices()");
    // "NOT_SET" means there is no target: `onDeviceFound` reports the devices to the host and
    // connects to none of them. The flags below are set before `startScan`, which refuses to run
    // without a request or during a disconnect.
    DEVICE_SEARCH_ID = "NOT_SET";
    isDisconnecting_ = false;
    scanRequested_ = true;
    storeGlasses("connectionState", std::string(ConnTypes::SCANNING));
    startScan();
}

// The id is the glasses' Bluetooth name: `onDeviceFound` compares it with a found name and
// `connectByUUID` with the saved one. `targetFound_` starts false so that the pairing time-out can
// tell glasses not yet seen from a handshake that never finished.
void Nimo::connectById(const std::string& id)
{
    Bridge::log("NIMO: connectById(" + id + ")");
    DEVICE_SEARCH_ID = id;
    scanRequested_ = true;
    storeGlasses("connectionState", std::string(ConnTypes::CONNECTING));
    isDisconnecting_ = false;
    targetFound_ = false;
    startPairingTimeout();
    startScan();
}

// Returns true if a connection or a search was started. With Bluetooth off it returns false but
// leaves `scanRequested_` set, and `didUpdateState` calls it again once the power is on.
bool Nimo::startScan()
{
    if (!scanRequested_ || isDisconnecting_)
        return false;
    Bridge::log("NIMO: startScan()");
    if (!centralManager_)
        centralManager_ = makeCentralManager(std::weak_ptr<CentralManagerDelegate>(shared_from_this()),
                                             host_->runtime().executor(), CentralManagerOptions{false});
    if (centralManager_->state() == ManagerState::poweredOn) {
        // Known glasses are connected directly, without a search. `stopScan` then also withdraws
        // the request, so a later power-on does not start a second attempt.
        if (connectByUUID())
            stopScan();
        else
            discovery().start();
        return true;
    }
    Bridge::log("NIMO: Bluetooth not powered on yet");
    return false;
}

void Nimo::stopScan()
{
    scanRequested_ = false;
    // Checked on the member, since calling `discovery()` would build one only to cancel it.
    if (discovery_)
        discovery_->cancel();
}

// Called for each device the discovery reports. The host hears of it first, whether or not it is
// the target; a connection follows only for an exact name match while no peripheral is held, so a
// repeated report cannot start a second one.
void Nimo::onDeviceFound(const PeripheralPtr& peripheral, const std::string& name, std::optional<int> rssi)
{
    Bridge::log("NIMO: found Companion device: " + name);
    HostEvents::DiscoveredDeviceDetails details;
    if (rssi)
        details.rssi = *rssi;
    host_->events().sendDiscoveredDevice(std::string(DeviceTypes::NIMO), name, details);
    if (DEVICE_SEARCH_ID == "NOT_SET" || name != DEVICE_SEARCH_ID || peripheral_)
        return;
    Bridge::log("NIMO: Connecting to " + name);
    targetFound_ = true;
    stopScan();
    setLastDeviceName(name);
    setLastDeviceUUID(peripheral->identifier().canonical());
    peripheral_ = peripheral;
    // Set before `connect`, so the driver already receives this peripheral's callbacks when the
    // link comes up.
    peripheral_->setDelegate(std::weak_ptr<PeripheralDelegate>(shared_from_this()));
    centralManager_->connect(peripheral_);
}

// Uses the saved identifier only if the saved name is the one wanted now; otherwise it could
// connect to a previously used pair. A missing or unreadable identifier, or one the system does
// not know, gives false, and `startScan` falls back to searching.
bool Nimo::connectByUUID()
{
    if (peripheral_ || DEVICE_SEARCH_ID == "NOT_SET" || DEVICE_SEARCH_ID.empty() || !centralManager_)
        return false;
    const auto name = lastDeviceName();
    const auto uuidText = lastDeviceUUID();
    if (!name || *name != DEVICE_SEARCH_ID || !uuidText)
        return false;
    const auto uuid = BleUuid::parse(*uuidText);
    if (!uuid)
        return false;
    const auto found = centralManager_->retrievePeripherals({*uuid});
    if (found.empty())
        return false;
    peripheral_ = found.front();
    targetFound_ = true;
    Bridge::log("NIMO: connectByUUID - " + peripheral_->name().value_or(*uuidText));
    peripheral_->setDelegate(std::weak_ptr<PeripheralDelegate>(shared_from_this()));
    centralManager_->connect(peripheral_);
    return true;
}

// The weak pointer is a parameter of the coroutine, not a capture: parameters are copied into the
// coroutine's frame, while captures would vanish with the temporary lambda at the first
// suspension. It is locked after the pause, so waiting does not keep the driver alive.
void Nimo::startPairingTimeout()
{
    pairingTimeout_ = ScopedTask::spawn(
        host_->runtime(),
        [](std::weak_ptr<Nimo> weak) -> awaitable<void> {
            co_await pauseFor(Const::pairingTimeout);
            const auto self = weak.lock();
            if (!self || self->storeSaysFullyBooted())
                co_return;
            // Nothing to pair with yet: the search goes on, and no pairing failed.
            if (!self->targetFound_) {
                Bridge::log("NIMO: pairing timeout — no glasses named " + self->DEVICE_SEARCH_ID +
                            " found yet, still looking");
                co_return;
            }
            Bridge::log("NIMO: pairing timeout — handshake never completed");
            self->host_->events().sendPairFailureEvent("errors:pairNeedDisconnect");
        }(weak_from_this()),
        "NIMO pairing time-out");
}

void Nimo::cancelPairingTimeout()
{
    pairingTimeout_.reset();
}

// `peripheral_` is set as soon as a connection is attempted, so this can give a name before the
// link is up.
std::optional<std::string> Nimo::getConnectedBluetoothName()
{
    return peripheral_ ? peripheral_->name() : std::nullopt;
}

// ---- the way back

void Nimo::resetSessionState()
{
    handshake_->reset();
    peerCompanionReady_.reset();
    firmwareTimer_.cancel();
    // Taken out of the member before it is cancelled, so code run by the cancel already finds no
    // updater.
    if (auto updater = std::exchange(firmwareUpdater_, nullptr))
        updater->cancel();
    otaNotifyPending_ = nullptr;
    otaPipe_.reset();
    // While this is unknown, `onTwsState` and `handleBusinessReport` give the canvas no readiness,
    // so a new link has to pass the firmware check first.
    firmwareState_ = FirmwareState::unknown;
    versionPackedReceived_ = false;
    versionDetailReceived_ = false;
    receiveAssembler_.reset();
    writes_->reset();
    if (canvasEncoder_)
        canvasEncoder_->invalidate();
    if (canvas_)
        canvas_->disconnected();
    pendingAcks_->failAll();
    micOff_.linkLost();
    stopTimers();
}

// An empty `peripheral_` lets `onDeviceFound` and `connectByUUID` connect again. The
// characteristics go with it: left in place, they could satisfy the checks in
// `didDiscoverCharacteristics` with handles from the old link.
void Nimo::clearLink()
{
    peripheral_.reset();
    txChar_.reset();
    rxChar_.reset();
    micChar_.reset();
    otaTxChar_.reset();
    otaRxChar_.reset();
}

void Nimo::writeDisconnected()
{
    storeGlasses("connected", false);
    storeGlasses("fullyBooted", false);
    storeGlasses("connectionState", std::string(ConnTypes::DISCONNECTED));
}

void Nimo::disconnect()
{
    // The clear asked for just before is still on its way: the link stays until the glasses have it.
    if (holdingLink_ || (std::exchange(clearAsked_, false) && holdLinkForClear("disconnecting", nullptr))) {
        // The hold was started with no follow-up of its own, or belongs to an unpair; this flag
        // makes `endLinkHold` finish with `disconnectNow` in both cases.
        disconnectAfterHold_ = true;
        return;
    }
    disconnectNow();
}

void Nimo::disconnectNow()
{
    // Linked, the glasses not yet ready: no change of readiness tells the kit when that link goes.
    const bool wasBooting = peripheral_ && peripheral_->state() == PeripheralState::connected &&
                            handshake_->state() != NimoHandshake::State::ready;
    Bridge::log("NIMO: disconnect()");
    isDisconnecting_ = true;
    cancelPairingTimeout();
    stopScan();
    stopTimers();
    stopReconnection();
    pendingAcks_->failAll();
    // Needs `peripheral_`, so it comes before `clearLink`. By the time the system reports the
    // disconnect the member is empty, and `didDisconnect` stops after telling the write queue.
    if (peripheral_ && centralManager_)
        centralManager_->cancelPeripheralConnection(peripheral_);
    clearLink();
    resetSessionState();
    // A driver that has been replaced leaves the store alone, as it would overwrite the state of
    // its successor.
    if (ownsGlassesState()) {
        writeDisconnected();
        if (wasBooting)
            host_->reportDisconnection();
    }
}

// `disconnect` may keep the link up a little longer for a clear, but the saved name and identifier
// go at once, so no later attempt can connect through them.
void Nimo::forget()
{
    Bridge::log("NIMO: forget()");
    disconnect();
    setLastDeviceName(std::nullopt);
    setLastDeviceUUID(std::nullopt);
    DEVICE_SEARCH_ID = "NOT_SET";
}

// Also a driver the kit replaces or lets go at its end: nothing is waited for.
void Nimo::cleanup()
{
    // Dropped so that a later `disconnect` does not start a hold for it.
    clearAsked_ = false;
    if (holdingLink_) {
        // Set before `endLinkHold`, because the unpair's follow-up reads it there: it then reports
        // failure instead of sending a factory reset over a link about to close.
        disconnectAfterHold_ = true;
        endLinkHold();
    } else {
        disconnectNow();
    }
    opusDecoder_.reset();
}

// Reports through `onResult`, which may be empty. The reset can only be sent over a link whose
// handshake is done; without one the answer is false straight away, before this method returns.
void Nimo::resetForUnpair(std::function<void(bool acknowledged)> onResult)
{
    if (peripheral_ && txChar_ && handshake_->state() == NimoHandshake::State::ready) {
        // From here a lost link counts as expected: `didDisconnect` fails the pending
        // acknowledgements and starts no reconnection.
        isDisconnecting_ = true;
        stopTimers();
        stopReconnection();
        // The reset stops the canvas: the clear asked for just before goes out first.
        if (std::exchange(clearAsked_, false) && holdLinkForClear("unpairing", [this, onResult] {
                // Runs when the hold ends. By then a disconnect may have been asked for, the
                // glasses may be gone or another driver may have taken over, and the reset must
                // not be sent. `onResult` was copied into this lambda, not moved, because the call
                // further down needs it when no hold starts.
                if (disconnectAfterHold_ || !ownsGlassesState()) {
                    Bridge::log("NIMO: unpair while offline; remote reset unavailable");
                    if (onResult)
                        onResult(false);
                    return;
                }
                sendFactoryReset(onResult);
            }))
            return;
        sendFactoryReset(std::move(onResult));
        return;
    }
    Bridge::log("NIMO: unpair while offline; remote reset unavailable");
    if (onResult)
        onResult(false);
}

// The encoder and the canvas are stopped first, so a page still being encoded does not follow the
// reset to the glasses. The result arrives through the acknowledgement, or as a failure from
// `failAll` if the link goes.
void Nimo::sendFactoryReset(std::function<void(bool acknowledged)> onResult)
{
    if (canvasEncoder_)
        canvasEncoder_->invalidate();
    if (canvas_)
        canvas_->disconnected();
    Bridge::log("NIMO: sending factory reset for explicit Unpair");
    sendAwaitingAck(NimoProtocol::CMD_CONTROL_FACTORY, NimoProtocol::FACTORY_RECOVER, {},
                    [onResult = std::move(onResult)](bool acknowledged) {
                        Bridge::log(std::string("NIMO: factory reset acknowledged=") + flagText(acknowledged));
                        if (onResult)
                            onResult(acknowledged);
                    });
}

// The page is still being encoded, or a canvas command (the clear, or one the clear waits behind) is unanswered.
bool Nimo::clearGoing() const
{
    // Without a connected link, or during a firmware update, there is no clear worth waiting for.
    if (!peripheral_ || peripheral_->state() != PeripheralState::connected || updating())
        return false;
    // Both counts are needed: a page that has left the worker but is not yet delivered has not
    // become a canvas command, so `hasFlight` alone would miss it.
    return (canvasEncoder_ && canvasEncoder_->workerCount() + canvasEncoder_->deliveryCount() > 0) ||
           (canvas_ && canvas_->hasFlight());
}

// Returns false if a hold is already running or nothing is on its way, and the caller then goes on
// by itself. True means that `then` has been taken over and runs from `endLinkHold`.
bool Nimo::holdLinkForClear(std::string goingOn, std::function<void()> then)
{
    if (holdingLink_ || !clearGoing())
        return false;
    holdingLink_ = true;
    afterHold_ = std::move(then);
    // Keeps a scan or a reconnection from starting while the link is only waiting to be closed.
    isDisconnecting_ = true;
    cancelPairingTimeout();
    stopScan();
    stopTimers();
    stopReconnection();
    // Holds the driver: the device manager lets go of it right after its disconnect.
    host_->runtime().spawn(holdLinkWhileClearGoes(shared_from_this(), ++holdTicket_, std::move(goingOn)),
                           "NIMO clear before disconnect");
    return true;
}

// Ends once the glasses answered the clear, at the bound, or once the kit has another driver, which may be
// connecting to these same glasses; the link going away ends it at once (didDisconnect).
awaitable<void> Nimo::holdLinkWhileClearGoes(std::shared_ptr<Nimo> self, std::uint64_t ticket, std::string goingOn)
{
    // The first condition fails once `endLinkHold` has moved the ticket on, which ends this wait
    // as cancelled. Returning then matters: a second `endLinkHold` from an old wait could cut
    // short a newer hold.
    const auto end = co_await holdWhileClearGoes(
        *self->host_, *self, [&] { return self->holdTicket_ == ticket; }, [&] { return self->clearGoing(); });
    if (end == ClearHoldEnd::cancelled)
        co_return;
    if (end == ClearHoldEnd::timedOut)
        Bridge::log("NIMO: clear not acknowledged in time, " + goingOn + " anyway");
    self->endLinkHold();
}

// Several paths can get here: the wait itself, `cleanup` and a lost link. The exchange lets the
// first one through and turns the others into no-ops.
void Nimo::endLinkHold()
{
    if (!std::exchange(holdingLink_, false))
        return;
    ++holdTicket_;
    // The follow-up is moved out before it runs, and runs before `disconnectAfterHold_` is cleared
    // below, because the unpair's follow-up reads that flag to decide whether it may still send.
    if (auto then = std::exchange(afterHold_, nullptr))
        then();
    // A driver the kit no longer holds keeps no link of its own.
    if (std::exchange(disconnectAfterHold_, false) || !ownsGlassesState())
        disconnectNow();
    clearHoldEnded();
}

bool Nimo::ownsGlassesState() const
{
    // The qualification is needed: inside this method the plain name would find the member itself,
    // not the free function.
    return vorlen::ownsGlassesState(*host_, *this);
}

// ---- handshake outcome

void Nimo::finishHandshake()
{
    // These frames go out before the store says connected, so the glasses' setup is queued ahead
    // of what the host sends in reply to that change.
    sendFrame(NimoCommandPayloads::phoneTypeFrame());
    sendFrame(NimoCommandPayloads::menuLanguageFrame());
    getBatteryStatus();
    requestVersionInfo();
    // The pairing succeeded, so neither the time-out nor a reconnection attempt may act on this
    // link any more.
    cancelPairingTimeout();
    stopReconnection();
    // A microphone left on belongs to the glasses, not to the link: glasses that restarted have it off. Read before
    // the readiness reaches the kit, whose own microphone choice may switch it on for a new link.
    const auto mic = host_->store().get("glasses", "micEnabled");
    // A missing or non-boolean value counts as off.
    const bool micLeftOn = mic && mic->is_boolean() && mic->get<bool>();
    // These writes may lead the kit to switch the microphone on, which is why its value is read a
    // second time below before an off command is sent.
    storeGlasses("connected", true);
    storeGlasses("fullyBooted", true);
    storeGlasses("connectionState", std::string(ConnTypes::CONNECTED));
    // Sent either way: a switch the link dropped on its way may have left the glasses holding the other state.
    if (micLeftOn)
        setMicEnabled(true);
    else if (const auto now = host_->store().get("glasses", "micEnabled");
             !(now && now->is_boolean() && now->get<bool>()))
        setMicEnabled(false);
    // A picture the host showed while the link was down never reached the canvas; the kit draws it again.
    if (std::exchange(wasReadyBefore_, true) && isCurrentDriver())
        host_->requestDisplayRefresh();
    startTimers();
    std::weak_ptr<Nimo> weak = weak_from_this();
    // A fallback for glasses that do not answer the version queries: each version answer runs
    // `checkFirmware(false)` itself, and this runs the check after `versionWait` regardless.
    // `resetSessionState` cancels it with the link.
    firmwareTimer_ = DelayedWork::after(host_->runtime(), Const::versionWait, [weak] {
        if (auto self = weak.lock())
            self->checkFirmware(true);
    });
}

// Only closes the connection. The cleanup and the reconnection follow in `didDisconnect`, which
// treats this as a lost link because `isDisconnecting_` is not set here.
void Nimo::handshakeFailed()
{
    if (peripheral_ && centralManager_)
        centralManager_->cancelPeripheralConnection(peripheral_);
}

// ---- central manager callbacks

void Nimo::didUpdateState(CentralManager& central)
{
    Bridge::log("NIMO: Bluetooth state: " + std::to_string(rawValue(central.state())));
    // Picks up a request made while Bluetooth was off; without one `startScan` returns at once.
    if (central.state() == ManagerState::poweredOn)
        startScan();
}

void Nimo::didDiscover(CentralManager&, const PeripheralPtr& peripheral, const AdvertisementData& advertisement,
                       int rssi)
{
    discovery().receive(peripheral, advertisement.localName, rssi);
}

// Such an event brings no advertisement, so name and signal strength are passed as empty, and
// `onDeviceFound` then leaves the strength out of its report.
void Nimo::connectionEventDidOccur(CentralManager&, ConnectionEvent event, const PeripheralPtr& peripheral)
{
    if (event != ConnectionEvent::peerConnected)
        return;
    discovery().receive(peripheral, std::nullopt, std::nullopt);
}

// A connection is only the first step: services are discovered next, then characteristics, then
// the notifications are switched on, and the handshake starts once both required ones are active.
// The identifier is saved here for `connectByUUID`.
void Nimo::didConnect(CentralManager&, const PeripheralPtr& peripheral)
{
    Bridge::log("NIMO: Connected to " + peripheral->name().value_or("unknown"));
    if (peripheral != peripheral_)
        return;
    writes_->connected(peripheral);
    setLastDeviceUUID(peripheral->identifier().canonical());
    peripheral->discoverServices({NimoBLE::SERVICE_UUID()});
}

void Nimo::didFailToConnect(CentralManager&, const PeripheralPtr& peripheral, const MaybeBleError& error)
{
    Bridge::log("NIMO: Failed to connect " + peripheral->name().value_or("unknown") + ": " + errorText(error));
    if (peripheral != peripheral_)
        return;
    writes_->connectionClosed(peripheral);
    // Cleared so that a later attempt is not refused for already having a peripheral. No
    // characteristics were found on this link, so the rest needs no reset.
    peripheral_.reset();
    startReconnectionTimer();
}

void Nimo::didDisconnect(CentralManager&, const PeripheralPtr& peripheral, const MaybeBleError& error)
{
    Bridge::log("NIMO: Disconnected: " + (error ? error->description : std::string("clean")));
    // Told before the check below, since `disconnectNow` has already let go of `peripheral_` when
    // its own disconnect is reported, and the write queue still has to learn that this link is
    // closed.
    writes_->connectionClosed(peripheral);
    if (peripheral != peripheral_)
        return;
    // Glasses gone while the link was held for a clear: nothing more can reach them.
    if (holdingLink_) {
        // Makes the hold end in `disconnectNow`, and makes a waiting unpair report failure instead
        // of sending.
        disconnectAfterHold_ = true;
        endLinkHold();
        return;
    }
    // The unpair's factory reset waits with the link still up; no answer can come over a link that is gone.
    if (isDisconnecting_) {
        pendingAcks_->failAll();
        return;
    }
    // Read before `resetSessionState`, which resets the handshake and would make a ready link look
    // as if it had still been booting.
    const bool wasBooting = handshake_->state() != NimoHandshake::State::ready;
    clearLink();
    resetSessionState();
    // Another model's driver owns the store now.
    if (isCurrentDriver()) {
        writeDisconnected();
        if (wasBooting)
            host_->reportDisconnection();
    }
    startReconnectionTimer();
}

// ---- peripheral callbacks

void Nimo::didDiscoverServices(const PeripheralPtr& peripheral, const MaybeBleError& error)
{
    if (peripheral != peripheral_)
        return;
    // An error and a missing service end the same way, in `abortTransport` below; only a match
    // returns early.
    if (!error)
        for (const auto& service : peripheral->services())
            if (service->uuid() == NimoBLE::SERVICE_UUID()) {
                peripheral->discoverCharacteristics({}, service);
                return;
            }
    abortTransport("NIMO service discovery failed");
}

void Nimo::didDiscoverCharacteristics(const PeripheralPtr& peripheral, const std::shared_ptr<GattService>& service,
                                      const MaybeBleError& error)
{
    if (peripheral != peripheral_)
        return;
    if (error || !service) {
        abortTransport("NIMO characteristic discovery failed");
        return;
    }
    // Enabling a notification leads to `didUpdateNotificationState`, which starts the handshake.
    // The two firmware update characteristics are stored but not required, so glasses without them
    // still connect.
    for (const auto& c : service->characteristics()) {
        if (c->uuid() == NimoBLE::CHAR_TX()) {
            txChar_ = c;
        } else if (c->uuid() == NimoBLE::CHAR_RX()) {
            rxChar_ = c;
            // Found again after a change of the glasses' table, what still notifies stays subscribed.
            if (!c->isNotifying())
                peripheral->setNotifyValue(true, c);
        } else if (c->uuid() == NimoBLE::CHAR_MIC()) {
            micChar_ = c;
            if (!c->isNotifying())
                peripheral->setNotifyValue(true, c);
        } else if (c->uuid() == NimoBLE::CHAR_OTA_TX()) {
            otaTxChar_ = c;
        } else if (c->uuid() == NimoBLE::CHAR_OTA_RX()) {
            otaRxChar_ = c;
        }
    }
    if (txChar_ && txChar_->properties().has(CharacteristicProperties::write) && rxChar_ && micChar_)
        Bridge::log(std::string("NIMO: chars tx=") + flagText(txChar_ != nullptr) +
                    " rx=" + flagText(rxChar_ != nullptr) + " mic=" + flagText(micChar_ != nullptr));
    else
        abortTransport("Required NIMO characteristics unavailable");
}

// The glasses' services changed while connected. Discovery runs again so that the stored
// characteristics are replaced by current ones; during a disconnect that is pointless.
void Nimo::didModifyServices(const PeripheralPtr& peripheral, const std::vector<std::shared_ptr<GattService>>&)
{
    if (peripheral == peripheral_ && !isDisconnecting_)
        peripheral->discoverServices({NimoBLE::SERVICE_UUID()});
}

void Nimo::didUpdateNotificationState(const PeripheralPtr& peripheral,
                                      const std::shared_ptr<GattCharacteristic>& characteristic,
                                      const MaybeBleError& error)
{
    if (peripheral != peripheral_ || !characteristic)
        return;
    if (characteristic == otaRxChar_) {
        // Only a firmware update switches these on.
        if (error || !characteristic->isNotifying()) {
            abortTransport("NIMO firmware update notifications unavailable");
            return;
        }
        // Moved out before the call, so the callback runs once and may set a new one.
        if (auto pending = std::exchange(otaNotifyPending_, nullptr))
            pending();
        return;
    }
    if (error) {
        abortTransport("Notification subscription failed");
        Bridge::log("NIMO: notify enable failed: " + error->description);
        return;
    }
    if (characteristic != rxChar_ && characteristic != micChar_)
        return;
    if (!characteristic->isNotifying()) {
        abortTransport("NIMO notifications disabled");
        return;
    }
    // The two subscriptions are confirmed separately and in either order, so the later one passes
    // this check. The idle condition keeps a repeated notification from starting the handshake
    // twice.
    if (rxChar_->isNotifying() && micChar_->isNotifying() && txChar_ &&
        txChar_->properties().has(CharacteristicProperties::write) && handshake_->state() == NimoHandshake::State::idle)
        handshake_->start();
}

// Incoming data and audio must match the stored characteristic itself as well as its UUID, so
// values from one replaced by a new discovery are dropped. Audio is also ignored during a firmware
// update.
void Nimo::didUpdateValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>& characteristic,
                          const Bytes& value, const MaybeBleError& error)
{
    if (error || !characteristic)
        return;
    if (characteristic->uuid() == NimoBLE::CHAR_RX() && characteristic == rxChar_)
        handleRxPacket(value);
    else if (characteristic->uuid() == NimoBLE::CHAR_MIC() && characteristic == micChar_ && !updating())
        handleMicPacket(value);
    else if (characteristic == otaRxChar_ && firmwareUpdater_)
        firmwareUpdater_->receive(value);
}

void Nimo::didWriteValue(const PeripheralPtr& peripheral, const std::shared_ptr<GattCharacteristic>& characteristic,
                         const MaybeBleError& error)
{
    writes_->written(peripheral, characteristic, !error);
}

// ---- received messages

void Nimo::handleRxPacket(std::span<const std::uint8_t> packet)
{
    // Canvas answers bypass the assembler and go to the canvas.
    if (NimoMessages::isCanvasResponse(packet)) {
        const auto answer = NimoCanvasCodec::response(packet);
        // A driver the kit let go of while its link is held for a clear still hears the answer to it.
        if (!answer || !(isCurrentDriver() || holdingLink_))
            return;
        const auto& [key, payload] = *answer;
        if (key == NimoProtocol::CTRL_ENTER_APP)
            Bridge::log("NIMO: canvas Launch response status=" +
                        std::to_string(payload.empty() ? -1 : static_cast<int>(payload[0])));
        canvas().response(key, payload);
        return;
    }
    if (!isCurrentDriver())
        return;
    receiveAssembler_.cleanup();
    // One packet may complete several frames or none; a frame that does not decode is skipped
    // without losing the others.
    for (const auto& frame : receiveAssembler_.ingest(packet)) {
        const auto decoded = NimoFrameCodec::decode(frame);
        if (!decoded || !decoded->cmd || !decoded->key)
            continue;
        const Bytes data = decoded->data.value_or(Bytes{});
        if (*decoded->cmd == NimoProtocol::CMD_INSTRUCTION_REPORT) {
            // A report without a status, or with one other than 0, is dropped.
            if (decoded->statusCode == 0)
                handleReport(*decoded->key, data);
        } else {
            // An answer without a status counts as 1, a failure, so it cannot acknowledge a
            // waiting command.
            handleResponse(*decoded->cmd, *decoded->key, decoded->statusCode.value_or(1), data);
        }
    }
}

void Nimo::handleReport(int key, const Bytes& data)
{
    using namespace NimoProtocol;
    switch (key) {
    case REPORT_INPUT:
        if (!data.empty())
            handleInputEvent(data[0]);
        break;
    case REPORT_APP:
        if (data.size() >= 2) {
            Bridge::log("NIMO: app state report appId=" + std::to_string(data[0]) +
                        " phase=" + std::to_string(data[1]));
            // The first byte is the app and the second its phase. Both transitions matter to the
            // canvas: it loses the display when its own app exits and also when another one
            // enters. Other phases are only logged.
            if (data[1] == STATE_ENTER)
                canvas().nativeApp(data[0], true);
            else if (data[1] == STATE_EXIT)
                canvas().nativeApp(data[0], false);
        }
        break;
    case REPORT_TWS:
        if (!data.empty())
            onTwsState(data[0] != 0);
        break;
    case REPORT_BUSINESS:
        handleBusinessReport(data);
        break;
    // Known but not acted on; its own case keeps it out of the log of unknown reports.
    case REPORT_GATT_STATE:
        break;
    default:
        Bridge::log("NIMO: unknown report key=" + std::to_string(key));
        break;
    }
}

void Nimo::handleBusinessReport(const Bytes& payload)
{
    if (payload.empty())
        return;
    // The first byte tells the kind of report and the rest is its body, which is empty for a
    // one-byte report.
    const std::span<const std::uint8_t> body = std::span(payload).subspan(1);
    if (payload[0] == NimoProtocol::BUSINESS_HEARTBEAT) {
        if (const auto beat = NimoMessages::heartbeat(body)) {
            peerCompanionReady_ = beat->peerCompanionReady;
            onTwsState(beat->twsConnected);
            // `onTwsState` has just passed on the same readiness unconfirmed. A heartbeat is
            // direct word from the glasses, so it is repeated as confirmed, which the canvas
            // session can accept after a not-ready refusal where the plain report would be
            // ignored.
            if (handshake_->state() == NimoHandshake::State::ready && firmwareState_ == FirmwareState::current)
                canvas().readiness(canvasReady(handshake_->twsConnected()), true);
        }
    } else if (payload[0] == NimoProtocol::BUSINESS_BATTERY) {
        if (const auto battery = NimoMessages::battery(body))
            applyBattery(battery->left, battery->right, battery->leftCharging, battery->rightCharging);
    }
}

// The handshake hears the state first, as it may change through it; the canvas is told only when
// the handshake is ready and the firmware is known to be current.
void Nimo::onTwsState(bool connected)
{
    handshake_->twsState(connected);
    if (handshake_->state() == NimoHandshake::State::ready && firmwareState_ == FirmwareState::current)
        canvas().readiness(canvasReady(connected), false);
}

void Nimo::handleInputEvent(int code)
{
    const auto now = Clock::wallMillis();
    const auto action = NimoMessages::input(code);
    using Kind = NimoMessages::InputAction::Kind;
    switch (action.kind) {
    case Kind::headUp:
    case Kind::headDown: {
        const bool up = action.kind == Kind::headUp;
        // Stored before the event is sent, so a listener that reads the store sees the new
        // position.
        storeGlasses("headUp", up);
        host_->events().sendHeadUp(up);
        break;
    }
    case Kind::touch:
        host_->events().sendTouchEvent(DeviceTypes::NIMO, action.gesture, now);
        break;
    case Kind::ignored:
        break;
    case Kind::unknown:
        Bridge::log("NIMO: unknown input event code=" + std::to_string(code));
        break;
    }
}

void Nimo::handleResponse(int cmd, int key, int statusCode, const Bytes& data)
{
    using namespace NimoProtocol;
    if (cmd == CMD_SET_PARAMETER && key == SET_SYSTEM_LANGUAGE)
        Bridge::log(std::string("NIMO: English menu setting acknowledged=") + flagText(statusCode == 0) +
                    " status=" + std::to_string(statusCode));
    // Done for each answer, success or failure and whatever the command, so that a waiting caller
    // is released. Below, only successful queries are read for their data.
    pendingAcks_->resolve(cmd, key, statusCode == 0);
    if (cmd != CMD_GET_PARAMETER || statusCode != 0)
        return;
    switch (key) {
    case GET_BATTERY:
        if (const auto battery = NimoMessages::battery(data))
            applyBattery(battery->left, battery->right, battery->leftCharging, battery->rightCharging);
        break;
    case GET_VERSION:
        if (const auto packed = NimoMessages::packedVersion(data)) {
            firmwareVersionPacked_ = *packed;
            versionPackedReceived_ = true;
            emitVersionInfo();
            checkFirmware(false);
        }
        break;
    case GET_VERSION_DETAIL:
        firmwareVersionDetail_ = NimoMessages::detailVersion(data);
        // Set even if the text turns out empty, because it records that the glasses answered, not
        // that the answer was usable.
        versionDetailReceived_ = true;
        emitVersionInfo();
        checkFirmware(false);
        break;
    case GET_TWS_STATUS:
        if (!data.empty())
            onTwsState(data[0] != 0);
        break;
    default:
        break;
    }
}

void Nimo::applyBattery(int left, int right, bool leftCharging, bool rightCharging)
{
    // The glasses report two batteries but the host gets one figure, the lower: left 80 and right
    // 65 give 65. Charging is true if either side charges. An unchanged pair of values is not sent
    // again.
    const int level = std::min(left, right);
    const bool charging = leftCharging || rightCharging;
    if (level == lastBatteryLevel_ && charging == lastCharging_)
        return;
    lastBatteryLevel_ = level;
    lastCharging_ = charging;
    storeGlasses("batteryLevel", level);
    storeGlasses("charging", charging);
    host_->events().sendBatteryStatus(level, charging);
}

void Nimo::emitVersionInfo()
{
    // The detailed version wins over the packed one. The answers come separately, so the host may
    // first get the packed version and then the detailed one.
    const std::string& version = firmwareVersionDetail_.empty() ? firmwareVersionPacked_ : firmwareVersionDetail_;
    if (version.empty())
        return;
    storeGlasses("firmwareVersion", version);
    host_->events().sendVersionInfo(nlohmann::json{{"firmwareVersion", version}});
}

void Nimo::handleMicPacket(std::span<const std::uint8_t> packet)
{
    if (!isCurrentDriver())
        return;
    const auto parsed = NimoAudioParser::parse(packet);
    if (!parsed)
        return;
    if (parsed->type != NimoAudioParser::TYPE_OPUS_RIGHT && parsed->type != NimoAudioParser::TYPE_OPUS_LEFT)
        return;
    // The side and the arrival time decide whether this packet is used. `accept` is evaluated
    // before the decoder check, so the choice of side is kept up even without a decoder.
    if (!micSide_.accept(parsed->type == NimoAudioParser::TYPE_OPUS_RIGHT, Clock::now()) || !opusDecoder_)
        return;
    // A frame that fails to decode or gives no samples is skipped, and the rest of the packet is
    // still delivered.
    for (const auto& opus : parsed->opusFrames)
        if (auto pcm = opusDecoder_->decode(opus); pcm && !pcm->empty())
            host_->deliverMicPcm(*pcm);
}

} // namespace vorlen::nimo
