/*
 * Runs the Bluetooth link to the glasses from scan to teardown. A matching advertisement leads to
 * a connection, then to service and characteristic discovery, notification set-up and readiness,
 * which starts a series of delayed commands and battery queries. Peripheral callbacks drop events
 * that are not for the current peripheral, and cleanupGatt resets the state of one connection
 * before the next begins. Control writes pass through a paced queue, while firmware traffic is
 * routed to the update manager. A disconnect may wait for a clear still being written, and a
 * ticket number tells the waiting coroutine whether its hold still counts.
 */
#include "vorlen/ar99/Ar99.hpp"

#include "vorlen/manager/seam/ClearHold.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <algorithm>
#include <chrono>

namespace vorlen::ar99 {
namespace {

std::string nameOf(const PeripheralPtr& peripheral)
{
    const auto name = peripheral ? peripheral->name() : std::nullopt;
    return name.value_or("unknown");
}

// Missing and blank text both come back as no value, so callers need a single check: "  " gives
// none, " X " gives "X".
std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    auto trimmed = trimWhitespace(*text);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

} // namespace

bool Ar99::storedTrue(std::string_view key) const
{
    // A key that is missing or holds something other than a boolean reads as false; the type is
    // tested before the value is taken.
    const auto value = store().get("glasses", key);
    return value && value->is_boolean() && value->get<bool>();
}

void Ar99::updateConnectionState(std::string_view state)
{
    store().apply("glasses", "connectionState", std::string(state));
}

// Scanning.

void Ar99::findCompatibleDevices()
{
    // Names are remembered for one scan only, so glasses reported in an earlier scan are reported
    // again in this one.
    discoveredNames_.clear();
    targetIdentifier_.reset();
    startScan(false);
}

void Ar99::connectById(const std::string& id)
{
    discoveredNames_.clear();
    targetIdentifier_ = trimWhitespace(id);
    startScan(true);
}

// Starts over whatever scan was under way. The wish to scan is recorded in isScanning_ before the
// radio state is looked at: if Bluetooth is not on yet, didUpdateState sees the flag and begins
// the scan when it comes on.
void Ar99::startScan(bool forConnection)
{
    stopScan();
    scanForConnection_ = forConnection;
    isScanning_ = true;
    updateConnectionState(ConnTypes::SCANNING);
    // Made on the first scan and kept for later ones.
    if (!centralManager_) {
        centralManager_ = makeCentralManager(weak_from_this(), host().runtime().executor(),
                                             CentralManagerOptions{.showPowerAlert = false});
    }
    if (centralManager_->state() == ManagerState::poweredOn)
        beginScan();
}

void Ar99::beginScan()
{
    // No service filter is given, so didDiscover has to pick the glasses out by their
    // advertisement. With duplicates allowed, one device is reported again and again, which the
    // checks there must absorb.
    if (centralManager_)
        centralManager_->scanForPeripherals({}, ScanOptions{.allowDuplicates = true});
    // The time limit starts with the scan itself, so waiting for Bluetooth to come on does not use
    // it up. The weak reference keeps the timer from holding the driver alive.
    scanTimeoutItem_ = DelayedWork::after(host().runtime(), Ar99Protocol::scanDurationMs, [weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->stopScan();
    });
}

void Ar99::stopScan()
{
    // Lowered first, so results already queued are ignored and a later power-on starts no scan.
    isScanning_ = false;
    // A timer left over from this scan would otherwise cut the next one short.
    scanTimeoutItem_.cancel();
    if (centralManager_ && centralManager_->isScanning())
        centralManager_->stopScan();
}

void Ar99::didUpdateState(CentralManager& central)
{
    if (central.state() == ManagerState::poweredOn) {
        if (isScanning_)
            beginScan();
        return;
    }
    Bridge::log("AR99: Bluetooth unavailable state=" + std::to_string(rawValue(central.state())));
}

void Ar99::didDiscover(CentralManager& central, const PeripheralPtr& peripheral, const AdvertisementData& data,
                       int rssi)
{
    // A result still queued when the scan stopped connects and reports nothing.
    if (!isScanning_ || !peripheral)
        return;
    // The name in the advertisement goes before the one the peripheral object holds.
    const auto localName = data.localName ? data.localName : peripheral->name();
    std::optional<std::span<const std::uint8_t>> manufacturer;
    if (data.manufacturerData)
        manufacturer = std::span<const std::uint8_t>(*data.manufacturerData);
    // The span only views the advertisement's bytes; the parsed record has strings of its own.
    const auto parsed = parseAdvertisement(localName, manufacturer);
    if (!parsed || !matchesAr99(localName, parsed->projectName))
        return;
    // The first name present wins: advertised name, then the record's own name, then the project
    // name. The literal below covers the case of none.
    const auto name = localName ? localName : (parsed->bleName ? parsed->bleName : parsed->projectName);
    const std::string fallbackName = name.value_or("AR99");
    const std::string peripheralId = peripheral->identifier().toString();
    // Falls back from the BLE address to the BT address to the platform identifier, so there is a
    // value in every case.
    const auto deviceAddress =
        parsed->bleAddress ? parsed->bleAddress : (parsed->btAddress ? parsed->btAddress : std::optional(peripheralId));
    const auto displayName = buildDisplayName(fallbackName, parsed, deviceAddress);

    if (scanForConnection_) {
        if (const auto project = trimmedOrNone(parsed->projectName)) {
            currentProjectName_ = project;
            currentBroadcastMacAddress_ = trimmedOrNone(parsed->bleAddress);
        }
        if (matchesTarget(targetIdentifier_.value_or(""), name, displayName, peripheralId, parsed)) {
            // Stopping before connecting makes the next duplicate report of the same glasses
            // return at the top, so it cannot start a second connection.
            stopScan();
            connectPeripheral(central, peripheral, displayName);
        }
        return;
    }
    // The insertion fails for a display name already seen in this scan, which keeps each name to
    // one report despite the duplicates.
    if (!discoveredNames_.insert(displayName).second)
        return;
    // Only the BLE address is passed on, or an empty string; the platform identifier used as a
    // fallback above is not reported as an address.
    host().events().sendDiscoveredDevice(std::string(type()), displayName,
                                         {.deviceAddress = trimmedOrNone(parsed->bleAddress).value_or(""),
                                          .rssi = rssi,
                                          .projectName = parsed->projectName});
}

// Connection and GATT set-up.

void Ar99::connectPeripheral(CentralManager& central, const PeripheralPtr& peripheral, const std::string& displayName)
{
    // Must come before the new peripheral is stored: it cancels the connection to the old one and
    // resets peripheral_. A late disconnect report for the old one then no longer matches the
    // current peripheral.
    cleanupGatt(true);
    lastConnectedDisplayName_ = displayName;
    peripheral_ = peripheral;
    peripheral_->setDelegate(weak_from_this());
    store().apply("bluetooth", "device_name", displayName);
    store().apply("bluetooth", "device_address", peripheral->identifier().toString());
    store().apply("glasses", "bluetoothName", peripheral->name().value_or(displayName));
    updateConnectionState(ConnTypes::CONNECTING);
    central.connect(peripheral);
}

void Ar99::didConnect(CentralManager&, const PeripheralPtr& peripheral)
{
    if (!isCurrent(peripheral))
        return;
    Bridge::log("AR99: connected to " + nameOf(peripheral));
    peripheral->setDelegate(weak_from_this());
    peripheral->discoverServices({Ar99BLE::ctrlService(), Ar99BLE::opusService(), Ar99BLE::otaService()});
}

void Ar99::didFailToConnect(CentralManager&, const PeripheralPtr& peripheral, const MaybeBleError& error)
{
    if (!isCurrent(peripheral))
        return;
    Bridge::log("AR99: failed to connect " + nameOf(peripheral) + ": " + (error ? error->description : "unknown"));
    // There is no connection to cancel, so only the local state is reset.
    cleanupGatt(false);
    updateConnectionState(ConnTypes::DISCONNECTED);
}

void Ar99::didDisconnect(CentralManager&, const PeripheralPtr& peripheral, const MaybeBleError& error)
{
    // A peripheral cancelled for a newer connection reports here too; it cleans up nothing.
    if (!isCurrent(peripheral))
        return;
    Bridge::log("AR99: disconnected " + nameOf(peripheral) + ": " + (error ? error->description : "clean"));
    // Glasses gone while the link was held for a clear: the hold ends with the link.
    const bool held = std::exchange(holdingLink_, false);
    // Changes the ticket the waiting coroutine compares with its own, so it ends as cancelled and
    // does not tear down the link a second time.
    if (held)
        ++holdTicket_;
    // The manager pauses whatever update it has under way, one that still waits for the update channel included.
    if (servesUpdate())
        updateManager_->onBleDisconnected();
    // Read before cleanupGatt, which lowers readyOnLink_. A link lost before it was ready changes
    // no readiness in the store, so the loss is reported explicitly below.
    const bool wasBooting = ownsGlassesState(host(), *this) && !readyOnLink_;
    cleanupGatt(false);
    updateConnectionState(ConnTypes::DISCONNECTED);
    if (wasBooting)
        host().reportDisconnection();
    if (held)
        clearHoldEnded();
}

void Ar99::didDiscoverServices(const PeripheralPtr& peripheral, const MaybeBleError& error)
{
    if (!isCurrent(peripheral))
        return;
    if (error) {
        Bridge::log("AR99: service discovery failed: " + error->description);
        return;
    }
    // All wanted services are entered as pending before the first characteristic request goes out.
    // Were they entered one at a time, an early answer could empty the set and end the set-up
    // while other services were still unread.
    pendingCharacteristicServices_.clear();
    std::vector<std::shared_ptr<GattService>> wanted;
    for (const auto& service : peripheral->services()) {
        const auto& uuid = service->uuid();
        if (uuid == Ar99BLE::ctrlService() || uuid == Ar99BLE::opusService() || uuid == Ar99BLE::otaService()) {
            pendingCharacteristicServices_.insert(uuid);
            wanted.push_back(service);
        }
    }
    for (const auto& service : wanted)
        peripheral->discoverCharacteristics({}, service);
    // With none of the three services found the set is already empty, so the check runs now and
    // logs the missing control characteristics; otherwise it returns and waits for the answers.
    checkCharacteristicDiscoveryComplete();
}

void Ar99::didDiscoverCharacteristics(const PeripheralPtr& peripheral, const std::shared_ptr<GattService>& service,
                                      const MaybeBleError& error)
{
    if (!isCurrent(peripheral) || !service)
        return;
    // An error does not stop the handling: the service is still taken off the pending set below,
    // so the set-up cannot hang on it.
    if (error)
        Bridge::log("AR99: characteristic discovery failed: " + error->description);
    for (const auto& characteristic : service->characteristics()) {
        const auto& uuid = characteristic->uuid();
        if (uuid == Ar99BLE::ctrlHostToSlave())
            controlWriteCharacteristic_ = characteristic;
        else if (uuid == Ar99BLE::ctrlSlaveToHost())
            controlNotifyCharacteristic_ = characteristic;
        else if (uuid == Ar99BLE::opusSlaveToHost())
            opusNotifyCharacteristic_ = characteristic;
        else if (uuid == Ar99BLE::otaWrite())
            otaWriteCharacteristic_ = characteristic;
        else if (uuid == Ar99BLE::otaNotify())
            otaNotifyCharacteristic_ = characteristic;
    }
    pendingCharacteristicServices_.erase(service->uuid());
    checkCharacteristicDiscoveryComplete();
}

// Called after each answer, but goes on only once the last one is in: with three services pending,
// the first two calls return and the third continues. configuredNotifications_ then keeps it from
// running twice until a new discovery lowers it.
void Ar99::checkCharacteristicDiscoveryComplete()
{
    if (!pendingCharacteristicServices_.empty() || configuredNotifications_)
        return;
    configuredNotifications_ = true;
    if (!controlWriteCharacteristic_ || !controlNotifyCharacteristic_) {
        Bridge::log("AR99: missing required control characteristics");
        return;
    }
    // The write queue may start now: messages queued before the link wait for it.
    const bool withoutResponse =
        controlWriteCharacteristic_->properties().bits & CharacteristicProperties::writeWithoutResponse;
    // The pipe is tied to the characteristic found in this discovery, so a rediscovery that
    // supports these writes makes a new one.
    if (withoutResponse)
        controlPipe_ = std::make_unique<WritePipe>(peripheral_, controlWriteCharacteristic_,
                                                   Ar99WriteQueue::confirmationTimeout, host().runtime());
    writeQueue_.setLink(
        [weak = weak_from_this(), characteristic = controlWriteCharacteristic_](const Bytes& chunk, bool withResponse) {
            // The queue may call this after the driver or its peripheral has gone; the chunk is
            // then dropped.
            const auto self = weak.lock();
            if (!self || !self->peripheral_)
                return;
            // Writes that want a response bypass the pipe, as do all writes when there is none.
            if (withResponse || !self->controlPipe_) {
                self->peripheral_->writeValue(chunk, characteristic,
                                              withResponse ? WriteType::withResponse : WriteType::withoutResponse);
                return;
            }
            // The queue's 10 ms pacing runs meanwhile; a chunk that finds no room waits in the pipe, in order.
            self->controlPipe_->write(chunk, [uuid = characteristic->uuid().toString()](const MaybeBleError& error) {
                if (error)
                    Bridge::log("AR99: write failed " + uuid + ": " + error->description);
            });
        },
        withoutResponse, controlWriteCharacteristic_->uuid().toString());
    pendingNotifyCharacteristics_.clear();
    // Found again after a change of the glasses' table, what still notifies stays subscribed.
    for (const auto& notify : {controlNotifyCharacteristic_, opusNotifyCharacteristic_})
        if (notify && !notify->isNotifying()) {
            // Entered before the request is made, so the answer finds its entry however soon it
            // comes.
            pendingNotifyCharacteristics_.insert(notify->uuid());
            peripheral_->setNotifyValue(true, notify);
        }
}

void Ar99::didModifyServices(const PeripheralPtr& peripheral, const std::vector<std::shared_ptr<GattService>>&)
{
    if (!isCurrent(peripheral) || peripheral->state() != PeripheralState::connected)
        return;
    // Lowered so that the coming discovery can set up the write link and the notifications again
    // with the newly found characteristics.
    configuredNotifications_ = false;
    peripheral->discoverServices({Ar99BLE::ctrlService(), Ar99BLE::opusService(), Ar99BLE::otaService()});
}

void Ar99::didUpdateNotificationState(const PeripheralPtr& peripheral,
                                      const std::shared_ptr<GattCharacteristic>& characteristic,
                                      const MaybeBleError& error)
{
    if (!isCurrent(peripheral) || !characteristic)
        return;
    if (error)
        Bridge::log("AR99: notify enable failed " + characteristic->uuid().toString() + ": " + error->description);
    // Readiness does not wait for the firmware characteristic, so its answers are handled apart
    // and never reach the pending set.
    if (characteristic->uuid() == Ar99BLE::otaNotify())
        return otaNotificationStateChanged(characteristic, error);
    // Taken off after a failure too: readiness waits for the answers, not for their success. With
    // control and audio both pending, the first answer leaves one entry and the second leads to
    // markReady.
    pendingNotifyCharacteristics_.erase(characteristic->uuid());
    if (pendingNotifyCharacteristics_.empty()) {
        markReady();
        // A paused update is taken up only on the glasses it was installing.
        if (servesUpdate() && !glassesUpdate_->runsForOther(peripheral->identifier().toString()))
            updateManager_->tryResumeOtaAfterGattReady();
    }
}

void Ar99::didUpdateValue(const PeripheralPtr& peripheral, const std::shared_ptr<GattCharacteristic>& characteristic,
                          const Bytes& value, const MaybeBleError& error)
{
    if (!isCurrent(peripheral) || !characteristic || error)
        return;
    if (characteristic->uuid() == Ar99BLE::ctrlSlaveToHost())
        handleControlNotifyChunk(value);
    else if (characteristic->uuid() == Ar99BLE::opusSlaveToHost())
        handleOpusData(value);
    else if (characteristic->uuid() == Ar99BLE::otaNotify())
        updateManager_->handleOTAResponse(value);
}

void Ar99::didWriteValue(const PeripheralPtr& peripheral, const std::shared_ptr<GattCharacteristic>& characteristic,
                         const MaybeBleError& error)
{
    if (!isCurrent(peripheral) || !characteristic)
        return;
    // Firmware writes have their own completion path; reporting one to the control queue would
    // make it count a write it never sent.
    if (characteristic->uuid() == Ar99BLE::otaWrite())
        return otaWriteCompleted(error);
    writeQueue_.writeCompleted(error ? std::optional(error->description) : std::nullopt);
}

void Ar99::isReadyToSendWriteWithoutResponse(const PeripheralPtr& peripheral)
{
    if (!isCurrent(peripheral))
        return;
    // Control traffic gets the free room first: chunks waiting in its pipe, then the queue's next
    // write. The firmware pipe and its queue follow, and the update manager is told last.
    if (controlPipe_)
        controlPipe_->readyToSend();
    writeQueue_.processNextWrite();
    if (otaPipe_)
        otaPipe_->readyToSend();
    processNextOtaWrite();
    updateManager_->onOtaRoom();
}

// Ready.

void Ar99::markReady()
{
    if (!controlWriteCharacteristic_ || !controlNotifyCharacteristic_)
        return;
    // Notifications answered again after a rediscovery end here, so a link that is already ready
    // keeps its display state and its timers.
    if (storedTrue("fullyBooted") && storedTrue("connected"))
        return;
    // The display mode confirmed on an earlier link does not carry over; the first of the ready
    // commands asks for it again.
    display_.resetForConnection();
    hasReceivedBatteryForCurrentConnection_ = false;
    pendingBatteryRetries_ = 0;
    if (const auto project = trimmedOrNone(currentProjectName_))
        store().apply("bluetooth", "project_name", *project);
    // The kit reports the microphone off on a new link, while the glasses may still record for the last one (or a
    // stop the drop cut short): they are told before the readiness lets the kit's own choice switch it on again.
    if (micMayRecord_)
        setMicEnabled(false);
    // From here on a lost link no longer counts as booting, so didDisconnect and endConnection
    // leave out their explicit report.
    readyOnLink_ = true;
    store().apply("glasses", "connected", true);
    store().apply("glasses", "fullyBooted", true);
    updateConnectionState(ConnTypes::CONNECTED);
    scheduleReadyCommands();
    scheduleBatteryQueries();
}

void Ar99::scheduleReadyCommands()
{
    readyItems_.clear();
    // The steps are captureless lambdas, passed as plain function pointers. The driver is handed
    // in when the delay ends, through a weak reference, so a step waiting for its time does not
    // keep the driver alive.
    const auto runAfter = [this](Clock::duration delay, void (*step)(Ar99&)) {
        readyItems_.push_back(DelayedWork::after(host().runtime(), delay, [weak = weak_from_this(), step] {
            if (const auto self = weak.lock())
                step(*self);
        }));
    };
    // Texts for the display are held back until the glasses confirm this request.
    runAfter(Ar99Protocol::readyMinimalModeDelayMs, [](Ar99& self) { self.display_.setMinimalDisplayMode(); });
    runAfter(Ar99Protocol::readyLanguageDelayMs,
             [](Ar99& self) { self.display_.setDisplayLanguage(Ar99Protocol::displayLanguageEnglish); });
    runAfter(Ar99Protocol::readyDeviceInfoDelayMs, [](Ar99& self) { self.requestDeviceInfo(); });
    runAfter(Ar99Protocol::readyBrightnessDelayMs, [](Ar99& self) { self.requestBrightness(); });
    runAfter(Ar99Protocol::readyBatteryDelayMs, [](Ar99& self) { self.getBatteryStatus(); });
}

void Ar99::scheduleBatteryQueries()
{
    // Both timers re-arm themselves, so the old ones are cancelled first; otherwise two chains
    // would poll side by side.
    initialBatteryRetryItem_.cancel();
    periodicBatteryTimer_.cancel();
    pendingBatteryRetries_ = 0;
    scheduleInitialBatteryRetry();
    schedulePeriodicBattery();
}

void Ar99::scheduleInitialBatteryRetry()
{
    initialBatteryRetryItem_ =
        DelayedWork::after(host().runtime(), Ar99Protocol::initialBatteryRetryDelayMs, [weak = weak_from_this()] {
            const auto self = weak.lock();
            // Ends the chain on the first battery reading, on a lost connection or at the limit.
            // If the limit were 3, the third firing would send the third request and arm a fourth
            // timer, which would find the count at 3 and send nothing.
            if (!self || !self->storedTrue("connected") || self->hasReceivedBatteryForCurrentConnection_ ||
                self->pendingBatteryRetries_ >= Ar99Protocol::maxInitialBatteryRetries)
                return;
            ++self->pendingBatteryRetries_;
            self->getBatteryStatus();
            self->scheduleInitialBatteryRetry();
        });
}

void Ar99::schedulePeriodicBattery()
{
    periodicBatteryTimer_ =
        DelayedWork::after(host().runtime(), Ar99Protocol::batteryPollIntervalMs, [weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self)
                return;
            // The query is skipped while not connected, but the timer is armed again either way;
            // it stops when cleanupGatt cancels it or the driver is gone.
            if (self->storedTrue("connected"))
                self->getBatteryStatus();
            self->schedulePeriodicBattery();
        });
}

// Clean-up.

void Ar99::cleanupGatt(bool cancelPeripheral)
{
    writeQueue_.clear();
    micOff_.linkLost();
    controlPipe_.reset();
    clearOtaWrites();
    pendingCharacteristicServices_.clear();
    pendingNotifyCharacteristics_.clear();
    configuredNotifications_ = false;
    controlNotifyBuffer_.clear();
    controlWriteCharacteristic_.reset();
    controlNotifyCharacteristic_.reset();
    opusNotifyCharacteristic_.reset();
    otaWriteCharacteristic_.reset();
    otaNotifyCharacteristic_.reset();
    display_.resetForConnection();
    hasReceivedBatteryForCurrentConnection_ = false;
    pendingBatteryRetries_ = 0;
    readyItems_.clear();
    initialBatteryRetryItem_.cancel();
    periodicBatteryTimer_.cancel();
    opusLoggedFirstInSession_ = false;
    unaskedAudioStopped_ = false;
    // The decoder itself is kept for the next link and only loses its buffered data; cleanup() is
    // what drops it.
    if (opusDecoder_)
        opusDecoder_->resetBuffer();
    // Needs the peripheral, so it comes before the reset below. The delegate is taken away next,
    // so that a peripheral still held elsewhere no longer calls this driver.
    if (cancelPeripheral && peripheral_ && centralManager_)
        centralManager_->cancelPeripheralConnection(peripheral_);
    if (peripheral_)
        peripheral_->setDelegate({});
    peripheral_.reset();
    readyOnLink_ = false;
    // markReady returns early while both flags are true, so they have to fall with the link for
    // the next one to become ready.
    store().apply("glasses", "connected", false);
    store().apply("glasses", "fullyBooted", false);
    store().apply("glasses", "micEnabled", false);
    store().apply("glasses", "batteryLevel", -1);
    store().apply("glasses", "charging", false);
}

void Ar99::endConnection()
{
    // Linked, the glasses not yet ready: no change of readiness tells the kit when that link goes.
    const bool wasBooting = peripheral_ && peripheral_->state() == PeripheralState::connected &&
                            ownsGlassesState(host(), *this) && !readyOnLink_;
    // A hold for a clear ends with the link.
    ++holdTicket_;
    const bool held = std::exchange(holdingLink_, false);
    // Ends a scan as well, so a device found later cannot start a connection after the disconnect.
    stopScan();
    // The host lets go of the link, not of the glasses' update: it pauses for them to come back, to this driver or
    // to the next one the host is given, as after a link loss.
    if (servesUpdate() && peripheral_)
        updateManager_->onBleDisconnected();
    cleanupGatt(true);
    updateConnectionState(ConnTypes::DISCONNECTED);
    if (wasBooting)
        host().reportDisconnection();
    if (held)
        clearHoldEnded();
}

void Ar99::disconnect()
{
    // When a clear is still being written the link stays up for now, and the coroutine started by
    // holdLinkForClear ends it later.
    if (!holdLinkForClear())
        endConnection();
}

void Ar99::forget()
{
    if (!holdLinkForClear())
        endConnection();
}

bool Ar99::clearGoing() const
{
    // A write can be in three places: queued, sent but not confirmed, or waiting in the pipe for
    // room. The link counts as busy until all three are empty, whichever message the chunks belong
    // to.
    return peripheral_ && (writeQueue_.queuedChunks() > 0 || writeQueue_.writeInFlight() ||
                           (controlPipe_ && controlPipe_->waiting() > 0));
}

bool Ar99::holdLinkForClear()
{
    // A second disconnect during a hold reports the hold as still on, so it neither cuts the link
    // nor starts another coroutine.
    if (holdingLink_)
        return true;
    // The mark of a sent clear is used up even when nothing is left to write, so a later
    // disconnect does not wait on account of an old clear.
    if (!std::exchange(clearSent_, false) || !clearGoing())
        return false;
    holdingLink_ = true;
    stopScan();
    // Holds the driver: the device manager lets go of it right after its disconnect.
    options_.host->runtime().spawn(holdLinkWhileClearGoes(shared_from_this(), ++holdTicket_),
                                   "AR99 clear before disconnect");
    return true;
}

// Ends once the clear's writes are confirmed, at the bound, when the link drops, or once the kit has another driver,
// which may be connecting to these same glasses.
awaitable<void> Ar99::holdLinkWhileClearGoes(std::shared_ptr<Ar99> self, std::uint64_t ticket)
{
    const auto& host = *self->options_.host;
    // The ticket shows whether this hold is still the current one. If it started with ticket 5 and
    // the link drops, the counter becomes 6, the comparison fails and the wait ends as cancelled.
    const auto end = co_await holdWhileClearGoes(
        host, *self, [&] { return self->holdTicket_ == ticket; }, [&] { return self->clearGoing(); });
    // Whoever raised the ticket also takes care of the teardown, so nothing is left to do here.
    if (end == ClearHoldEnd::cancelled)
        co_return;
    // Lowered before endConnection, which would otherwise see a hold and call clearHoldEnded
    // itself, in addition to the call below.
    self->holdingLink_ = false;
    if (end == ClearHoldEnd::timedOut)
        Bridge::log("AR99: clear not confirmed in time, disconnecting anyway");
    if (ownsGlassesState(host, *self)) {
        self->endConnection();
    } else {
        // Another driver has taken over, so only this driver's scan and link are ended. The
        // DISCONNECTED state and the pause of the shared update manager in endConnection are left
        // out.
        self->stopScan();
        self->cleanupGatt(true);
    }
    self->clearHoldEnded();
}

void Ar99::cleanup()
{
    // Goes straight to endConnection, so unlike disconnect() it does not wait for a clear; a hold
    // under way ends here.
    endConnection();
    opusDecoder_.reset();
}

std::optional<std::string> Ar99::getConnectedBluetoothName()
{
    if (!peripheral_)
        return std::nullopt;
    // A peripheral may have no name; the display name built from its advertisement then stands in.
    if (const auto name = peripheral_->name())
        return name;
    return lastConnectedDisplayName_;
}

} // namespace vorlen::ar99
