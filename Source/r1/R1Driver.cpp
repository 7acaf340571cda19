/*
 * Drives the ring over Bluetooth LE, from finding it to turning its notifications into store
 * values and host events. A search sets searchId_ and calls startScan, which reconnects to the
 * stored peripheral or scans; the discovery, connection, service, characteristic and subscription
 * callbacks then each start the next step, up to markConnected. ringPeripheral_ marks a ring that
 * is being connected or in use. The characteristics, subscription count and init flag belong to
 * that one connection and are cleared together in resetConnectionState. Timers and delayed steps
 * hold the driver weakly, so pending work does not keep it alive.
 */
#include "vorlen/r1/R1Driver.hpp"

#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/r1/R1BLE.hpp"
#include "vorlen/r1/R1Packet.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <nlohmann/json.hpp>

#include <chrono>

namespace vorlen::r1 {

using namespace std::chrono_literals;

// The driver has to be owned by a shared_ptr: it passes weak_from_this() as Bluetooth delegate and
// to its delayed steps.
void installDriver()
{
    DriverFactory::installController([](const DriverHostPtr& host) { return std::make_shared<R1>(host); });
}

namespace {

void log(const std::string& line)
{
    Bridge::log(line);
}

std::string nameOr(const std::optional<std::string>& name, const char* fallback)
{
    return name ? *name : std::string(fallback);
}

std::string describe(const BleError& error)
{
    return error.description;
}

} // namespace

// The host is dereferenced at once, so it must not be null. host_ and runtime_ have to be declared
// ahead of the members built from them, since members are initialised in declaration order.
R1::R1(DriverHostPtr host)
    : ControllerManager(std::string(ControllerTypes::R1)), host_(std::move(host)), runtime_(&host_->runtime()),
      identity_(host_->defaults()), reconnectionManager_(*runtime_), heartbeat_(*runtime_)
{
}

// The ring's state goes into the "glasses" category too, where controllerConnected reads it back.
void R1::applyGlasses(std::string_view key, nlohmann::json value)
{
    host_->store().apply("glasses", key, std::move(value));
}

// A missing or non-boolean value counts as not connected. This driver sets it to true only in
// markConnected, so a ring that is linked but not yet initialised does not count.
bool R1::controllerConnected() const
{
    const auto value = host_->store().get("glasses", "controllerConnected");
    return value && value->is_boolean() && value->get<bool>();
}

// Detaches the delegates, as the Bluetooth objects may still be held elsewhere when the driver
// goes.
R1::~R1()
{
    if (centralManager_)
        centralManager_->setDelegate({});
    if (ringPeripheral_)
        ringPeripheral_->setDelegate({});
}

awaitable<bool> R1::displayBitmap(std::string, std::optional<std::int32_t>, std::optional<std::int32_t>,
                                  std::optional<std::int32_t>, std::optional<std::int32_t>)
{
    co_return false;
}

// ---- link

void R1::findCompatibleDevices()
{
    log("R1: findCompatibleDevices()");
    // A listing should only report rings unless one is still being sought. After connectById("X")
    // with no ring found yet, the id stays and the listing also connects X when it answers;
    // otherwise it is cleared and didDiscover connects nothing.
    if (!seekingRing_ || ringPeripheral_)
        searchId_ = std::string(NOT_SET);
    listing_ = true;
    startScan();
}

// Clearing listing_ lets startScan try the stored ring first and makes didDiscover stop the scan
// once the ring is found.
void R1::connectById(const std::string& id)
{
    log("R1: connectById(" + id + ")");
    searchId_ = id;
    seekingRing_ = true;
    listing_ = false;
    startScan();
}

// Keeps searchId_ and seekingRing_, so a later startScan still looks for the same ring.
void R1::stopScan()
{
    listing_ = false;
    if (centralManager_)
        centralManager_->stopScan();
}

std::optional<std::string> R1::getConnectedBluetoothName()
{
    if (!ringPeripheral_)
        return std::nullopt;
    return ringPeripheral_->name();
}

// True when a connection attempt or a scan has begun. With Bluetooth off it gives false, and
// didUpdateState calls it again once the power is on.
bool R1::startScan()
{
    log("R1: startScan()");
    // Made on the first scan and not in the constructor, where weak_from_this() would still be
    // empty.
    if (!centralManager_)
        centralManager_ = makeCentralManager(weak_from_this(), runtime_->executor(), CentralManagerOptions{false});
    // From here on a disconnection counts as unexpected again, so didDisconnect cleans up after
    // it.
    isDisconnecting_ = false;
    if (centralManager_->state() != ManagerState::poweredOn) {
        log("R1: Bluetooth not powered on");
        return false;
    }
    if (connectByUUID())
        return true;
    centralManager_->scanForPeripherals({}, ScanOptions{false});
    return true;
}

// A shortcut past scanning for a ring the system already knows. False means it does not apply, and
// startScan then scans.
bool R1::connectByUUID()
{
    if (searchId_ == NOT_SET || searchId_.empty()) {
        log("R1: 🔵 No DEVICE_SEARCH_ID set, skipping connect by UUID");
        return false;
    }
    if (listing_)
        return false; // the listing scan connects the sought ring when it answers
    // The MAC is needed as well as the UUID: markConnected does not report a ring without one, and
    // this path sees no advertisement to take it from.
    const auto uuid = identity_.ringUUID();
    if (!uuid || !identity_.ringMacAddress())
        return false;
    const auto known = centralManager_->retrievePeripherals({*uuid});
    if (known.empty())
        return false;
    const auto& peripheral = known.front();
    // The stored identity is the last ring connected; it serves only a search for that same ring.
    const auto name = peripheral->name();
    if (!name || !namesSearchedRing(*name, searchId_))
        return false;
    // Held and given its delegate before connecting, so the callbacks find the driver ready.
    ringPeripheral_ = peripheral;
    ringPeripheral_->setDelegate(weak_from_this());
    centralManager_->connect(ringPeripheral_);
    log("R1: Reconnecting by UUID to " + nameOr(name, "ring"));
    return true;
}

// Picks up a search that was requested while Bluetooth was off. With no id set, the scan only
// reports the rings it finds.
void R1::didUpdateState(CentralManager& central)
{
    const auto state = central.state();
    log("R1: Bluetooth state: " + std::to_string(rawValue(state)));
    if (state == ManagerState::poweredOn)
        startScan();
}

void R1::didDiscover(CentralManager&, const PeripheralPtr& peripheral, const AdvertisementData& advertisement, int rssi)
{
    // The peripheral may have no name yet; the advertised one then stands in.
    std::optional<std::string> name = peripheral->name();
    if (!name)
        name = advertisement.localName;
    // The name is dereferenced from here on, so the filter has to refuse a missing one.
    if (!matchesNameFilter(name))
        return;
    const auto& data = advertisement.manufacturerData;
    const std::string hex = data ? upperHex(*data) : std::string("none");
    log("R1: Discovered: " + nameOr(name, "?") + " (RSSI: " + std::to_string(rssi) + ") mfgData: " + hex);
    if (data) {
        log("R1: mfgData: " + hex);
        // Recorded under the ring's name because didConnect looks it up by name and gives up the
        // connection if there is none.
        if (const auto mac = macFromManufacturerData(*data))
            identity_.recordMac(*name, *mac);
    }
    // Reported before the search checks below, so the host also learns of rings that are not being
    // sought.
    const auto ringId = extractRingId(*name);
    if (ringId)
        host_->events().sendDiscoveredDevice(std::string(ControllerTypes::R1), *ringId);
    if (searchId_ == NOT_SET)
        return;
    if (!advertisementMatchesSearch(*name, searchId_))
        return;
    // One ring at a time: while one is held, further matches are reported but not connected.
    if (ringPeripheral_)
        return;
    ringPeripheral_ = peripheral;
    ringPeripheral_->setDelegate(weak_from_this());
    centralManager_->connect(ringPeripheral_);
    // A listing goes on scanning, so that other rings still get reported.
    if (!listing_)
        stopScan();
    log("R1: Connecting to " + nameOr(name, "ring"));
}

// Goes on to the services only when an advertisement has supplied the MAC for this name. Otherwise
// the connection is dropped and a new scan follows after a second, giving the ring another chance
// to advertise it.
void R1::didConnect(CentralManager&, const PeripheralPtr& peripheral)
{
    const auto name = peripheral->name();
    log("R1: Connected to " + nameOr(name, "ring"));
    identity_.setRingUUID(peripheral->identifier());
    if (name) {
        if (const auto mac = identity_.macFor(*name)) {
            identity_.setRingMacAddress(macText(*mac));
            peripheral->discoverServices({});
            return;
        }
    }
    log("R1: No MAC stored in map found for " + nameOr(name, "ring"));
    // Has to come before the new scan is scheduled, because disconnect cancels rescan_. searchId_
    // is left alone, so that scan seeks the same ring.
    disconnect();
    // disconnect leaves the stored UUID in place, so the one saved above is taken back here.
    identity_.setRingUUID(std::nullopt);
    applyGlasses("controllerConnected", false);
    applyGlasses("controllerFullyBooted", false);
    applyGlasses("controllerSearching", true);
    // Held by the driver, not holding it: a ring let go or disconnected meanwhile does not scan again.
    rescan_ = DelayedWork::after(*runtime_, 1s, [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && !self->ringPeripheral_)
            self->startScan();
    });
}

// The reset releases ringPeripheral_; while it was set, didDiscover would ignore the ring's next
// advertisement.
void R1::didFailToConnect(CentralManager&, const PeripheralPtr&, const MaybeBleError& error)
{
    log("R1: Failed to connect: " + (error ? describe(*error) : std::string("unknown")));
    resetConnectionState();
}

void R1::didDisconnect(CentralManager&, const PeripheralPtr&, const MaybeBleError& error)
{
    log("R1: Disconnected: " + (error ? describe(*error) : std::string("clean")));
    stopHeartbeat();
    // disconnect() has already reset the state for a requested disconnection; only an unexpected
    // one is cleaned up here.
    if (!isDisconnecting_)
        resetConnectionState();
}

// Forgets everything tied to one connection. The count and the init flag must start afresh, or the
// next connection would not run its init sequence properly. The search id and the stored UUID
// stay, so the ring can be sought again.
void R1::resetConnectionState()
{
    ringPeripheral_.reset();
    writeChar1_.reset();
    notifyChar1_.reset();
    writeChar2_.reset();
    notifyChar2_.reset();
    batteryLevelChar_.reset();
    notifySubscriptionCount_ = 0;
    initSequenceRun_ = false;
    glassesBinding_.cancel();
    identity_.setRingMacAddress(std::nullopt);
    applyGlasses("controllerConnected", false);
    applyGlasses("controllerFullyBooted", false);
}

void R1::disconnect()
{
    log("R1: disconnect()");
    // Set before the connection is cancelled, so that didDisconnect recognises the callback as
    // requested.
    isDisconnecting_ = true;
    seekingRing_ = false;
    rescan_.cancel();
    stopHeartbeat();
    // Stopped on the runtime, where startReconnectionTimer also starts it.
    runtime_->post([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->reconnectionManager_.stop();
    });
    // Must precede the reset, which drops the pointer needed for cancelling.
    if (ringPeripheral_ && centralManager_)
        centralManager_->cancelPeripheralConnection(ringPeripheral_);
    resetConnectionState();
}

// Goes further than disconnect by erasing the stored UUID and the search id, so a later scan
// neither reconnects to this ring nor seeks it.
void R1::forget()
{
    disconnect();
    identity_.setRingUUID(std::nullopt);
    identity_.setRingMacAddress(std::nullopt);
    searchId_ = std::string(NOT_SET);
    if (centralManager_)
        centralManager_->setDelegate({});
}

// Takes levels from both the standard battery characteristic and the ring's own packets. Only a
// change is published: after 80, a second 80 is silent and 79 is sent. A negative level is
// remembered but not published.
void R1::setBatteryLevel(std::int64_t level)
{
    const auto previous = batteryLevel_;
    batteryLevel_ = level;
    if (level != previous && level >= 0)
        applyGlasses("controllerBatteryLevel", level);
}

void R1::startReconnectionTimer()
{
    runtime_->post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self)
            return;
        // A test's own attempt replaces the real one entirely.
        if (self->attemptForTesting_) {
            self->reconnectionManager_.start(self->attemptForTesting_);
            return;
        }
        // The attempt reports success only once controllerConnected holds. startScan merely begins
        // the work, so that attempt answers false and a later one sees the result.
        self->reconnectionManager_.start([weak]() -> awaitable<bool> {
            auto driver = weak.lock();
            if (!driver)
                co_return false;
            if (driver->controllerConnected())
                co_return true;
            log("R1: Attempting reconnection...");
            driver->startScan();
            co_return false;
        });
    });
}

// ---- connected ring

void R1::didDiscoverServices(const PeripheralPtr& peripheral, const MaybeBleError& error)
{
    if (error) {
        endFailedDiscovery(peripheral, "Service", *error);
        return;
    }
    for (const auto& service : peripheral->services())
        peripheral->discoverCharacteristics({}, service);
}

// Cancels without calling disconnect(), so isDisconnecting_ stays false and didDisconnect does the
// full reset. A late failure from a peripheral that is no longer the current one is only logged.
void R1::endFailedDiscovery(const PeripheralPtr& peripheral, const std::string& step, const BleError& error)
{
    log("R1: " + step + " discovery failed: " + describe(error));
    if (centralManager_ && peripheral && peripheral == ringPeripheral_)
        centralManager_->cancelPeripheralConnection(peripheral);
}

// Keeps the five characteristics the driver uses, and subscribes to or reads whatever the ring
// offers, known or not. The subscriptions lead on to the init sequence through
// didUpdateNotificationState.
void R1::didDiscoverCharacteristics(const PeripheralPtr& peripheral, const std::shared_ptr<GattService>& service,
                                    const MaybeBleError& error)
{
    using P = CharacteristicProperties;
    // A failure may come without the service it was for.
    if (error) {
        endFailedDiscovery(peripheral, "Characteristic", *error);
        return;
    }
    if (!service)
        return;
    for (const auto& characteristic : service->characteristics()) {
        const auto uuid = characteristic->uuid();
        const std::string text = uuid.toString();
        log("R1: char discovered: " + text);
        const auto props = characteristic->properties();
        // Collects the property names for the log, such as "read,notify".
        std::string names;
        for (const auto& [bit, name] : {std::pair{P::read, "read"}, std::pair{P::write, "write"},
                                        std::pair{P::writeWithoutResponse, "writeNoResp"},
                                        std::pair{P::notify, "notify"}, std::pair{P::indicate, "indicate"}}) {
            if (!props.has(bit))
                continue;
            if (!names.empty())
                names += ',';
            names += name;
        }
        log("R1: char " + text + " props=[" + names + "]");
        if (uuid == R1BLE::WRITE_CHAR_1())
            writeChar1_ = characteristic;
        else if (uuid == R1BLE::NOTIFY_CHAR_1())
            notifyChar1_ = characteristic;
        else if (uuid == R1BLE::WRITE_CHAR_2())
            writeChar2_ = characteristic;
        else if (uuid == R1BLE::NOTIFY_CHAR_2())
            notifyChar2_ = characteristic;
        else if (uuid == R1BLE::BATTERY_LEVEL_CHAR())
            batteryLevelChar_ = characteristic;
        // Found again after a change of the ring's table, what still notifies stays subscribed.
        if ((props.has(P::notify) || props.has(P::indicate)) && !characteristic->isNotifying())
            peripheral->setNotifyValue(true, characteristic);
        // This also fetches a first battery level, where the heartbeat would bring one only after
        // 30 seconds.
        if (props.has(P::read))
            peripheral->readValue(characteristic);
    }
}

// Repeats the whole discovery, which replaces the stored characteristics with those of the new
// table. Ignored unless it concerns the current ring and it is connected.
void R1::didModifyServices(const PeripheralPtr& peripheral, const std::vector<std::shared_ptr<GattService>>&)
{
    if (peripheral == ringPeripheral_ && peripheral->state() == PeripheralState::connected)
        peripheral->discoverServices({});
}

void R1::didUpdateNotificationState(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>& characteristic,
                                    const MaybeBleError& error)
{
    const std::string text = characteristic->uuid().toString();
    log("R1: didUpdateNotificationStateFor: " + text);
    if (error) {
        log("R1: Notify error on " + text + ": " + describe(*error));
        return;
    }
    log("R1: Notify enabled on " + text);
    ++notifySubscriptionCount_;
    // Any successful subscription counts, the battery's included. If a third arrives before the
    // 300 ms are over, a second call is queued, and initSequenceRun_ makes that one return at
    // once.
    if (notifySubscriptionCount_ >= 2 && !initSequenceRun_) {
        postDelayed(*runtime_, 300ms, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->runInitSequence();
        });
    }
}

// Lists the write characteristics that were found, the first one ahead of the second; one that is
// missing is left out.
std::vector<std::shared_ptr<GattCharacteristic>> R1::writeCharacteristics() const
{
    std::vector<std::shared_ptr<GattCharacteristic>> list;
    for (const auto& characteristic : {writeChar1_, writeChar2_})
        if (characteristic)
            list.push_back(characteristic);
    return list;
}

// Does nothing once the ring has been let go, so delayed steps may call it without checking.
void R1::writeWithoutResponse(std::span<const std::uint8_t> bytes,
                              const std::shared_ptr<GattCharacteristic>& characteristic)
{
    if (ringPeripheral_)
        ringPeripheral_->writeValue(Bytes(bytes.begin(), bytes.end()), characteristic, WriteType::withoutResponse);
}

// Writes CONFIG_FC to each write characteristic, CONFIG_11 200 ms later, and then marks the ring
// connected.
void R1::runInitSequence()
{
    if (initSequenceRun_)
        return;
    // Set before anything is sent, so that a further queued call cannot start the sequence twice.
    initSequenceRun_ = true;
    log("R1: Running init sequence");
    const auto characteristics = writeCharacteristics();
    // A ring without write characteristics still counts as connected, since its notifications work
    // without the init bytes being sent.
    if (characteristics.empty()) {
        log("R1: No write characteristics found, skipping init");
        markConnected();
        return;
    }
    for (const auto& characteristic : characteristics)
        writeWithoutResponse(R1BLE::CONFIG_FC, characteristic);
    // The list is captured by value, so the second write goes to the same characteristics as the
    // first even if the members change meanwhile.
    postDelayed(*runtime_, 200ms, [weak = weak_from_this(), characteristics] {
        auto self = weak.lock();
        if (!self)
            return;
        for (const auto& characteristic : characteristics)
            self->writeWithoutResponse(R1BLE::CONFIG_11, characteristic);
        self->markConnected();
    });
}

void R1::markConnected()
{
    // The strong reference keeps the driver alive until the stop has run.
    runtime_->post([self = shared_from_this()] { self->reconnectionManager_.stop(); });
    log("R1: Ring connected");
    if (ringPeripheral_) {
        if (const auto name = ringPeripheral_->name()) {
            if (const auto ringId = extractRingId(*name))
                host_->store().apply("bluetooth", "controller_device_name", *ringId);
        }
    }
    // Without a MAC the ring is not reported as connected, and neither the glasses command nor the
    // heartbeat starts.
    const auto mac = identity_.ringMacAddress();
    if (!mac) {
        log("R1: No ring MAC address found");
        return;
    }
    applyGlasses("controllerMacAddress", *mac);
    // Set before the steps below, because the delayed binding and each heartbeat check it.
    applyGlasses("controllerConnected", true);
    connectToGlasses();
    // Only for the ring still connected by then; its clean-up cancels the binding.
    glassesBinding_ = DelayedWork::after(*runtime_, 1s, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (self && self->ringPeripheral_ && self->controllerConnected())
            self->host_->connectGlassesToController();
    });
    startHeartbeat();
}

// Sends the ring the glasses' address. Each missing piece ends the step with a log line and leaves
// the ring connected.
void R1::connectToGlasses()
{
    std::optional<std::string> text;
    // A text in the store wins even when it is empty; the saved address is used only when the
    // store holds no text.
    const auto stored = host_->store().get("glasses", "bluetoothMacAddress");
    if (stored && stored->is_string())
        text = stored->get<std::string>();
    else
        text = identity_.glassesMacAddress();
    // The store seeds an empty text for glasses that have reported no address, or for none at all: no address.
    if (!text || text->empty()) {
        log("R1: connectToGlasses: no glasses MAC");
        return;
    }
    const auto mac = parseMac(*text);
    if (!mac) {
        log("R1: connectToGlasses: could not parse glasses MAC");
        return;
    }
    // Saved only after it has parsed, so an unreadable text does not replace the stored address.
    identity_.setGlassesMacAddress(*text);
    // The second write characteristic is preferred, and the first serves when the second is
    // missing.
    const auto characteristic = writeChar2_ ? writeChar2_ : writeChar1_;
    if (!characteristic) {
        log("R1: connectToGlasses: no write characteristic");
        return;
    }
    const auto command = advertisingStartCommand(*mac);
    log("R1: advStart sent");
    writeWithoutResponse(command, characteristic);
}

// Reads the battery every 30 seconds. Stopping first means a repeated call restarts the timer. A
// beat that finds the ring not connected does nothing.
void R1::startHeartbeat()
{
    heartbeat_.stop();
    heartbeat_.start(30s, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->controllerConnected())
            return;
        self->readBattery();
    });
}

void R1::stopHeartbeat()
{
    heartbeat_.stop();
}

// Only asks for the value; the answer arrives in didUpdateValue.
void R1::readBattery()
{
    if (batteryLevelChar_ && ringPeripheral_)
        ringPeripheral_->readValue(batteryLevelChar_);
}

// Takes both answers to reads and notifications. The standard battery characteristic is handled
// here, and everything else is classified as a ring packet.
void R1::didUpdateValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>& characteristic,
                        const Bytes& value, const MaybeBleError& error)
{
    const auto uuid = characteristic->uuid();
    log("R1: didUpdateValueFor1: " + uuid.toString());
    // Also guards value[0] below.
    if (value.empty() || error)
        return;
    log("R1: didUpdateValueFor: " + uuid.toString() + " data: " + hexEncodedString(value));
    if (uuid == R1BLE::BATTERY_LEVEL_CHAR()) {
        log("R1: Battery (std): " + std::to_string(value[0]) + "%");
        if (const auto level = standardBatteryLevel(value))
            setBatteryLevel(*level);
        return;
    }
    handleNotification(uuid, value);
}

void R1::handleNotification(const BleUuid& characteristic, std::span<const std::uint8_t> data)
{
    const std::string canonical = characteristic.canonical();
    log("R1: " + canonical.substr(canonical.size() - 4) + " -> " + upperHex(data));
    // Taken before the packet is classified, so a gesture carries a time close to its arrival.
    const std::int64_t timestamp = Clock::wallMillis();
    const auto packet = classifyPacket(data);
    // Reads packet.gesture unchecked, so it may be called only for the kinds that carry a gesture.
    const auto sendGesture = [&](const char* prefix) {
        const std::string name(packet.gesture->rawValue());
        log(prefix + name);
        host_->events().sendTouchEvent(ControllerTypes::R1, name, timestamp);
    };
    // Plain and embedded gestures reach the host as the same touch event and differ only in the
    // log. States and unknown gestures are only logged.
    switch (packet.kind) {
    case R1PacketKind::gesture:
        sendGesture("R1: Gesture: ");
        break;
    case R1PacketKind::unknownGesture: {
        const std::array<std::uint8_t, 1> type{packet.type}, parameter{packet.parameter};
        log("R1: Unknown gesture type=0x" + upperHex(type) + " param=0x" + upperHex(parameter));
        break;
    }
    case R1PacketKind::battery:
        setBatteryLevel(packet.value);
        log("R1: Battery: " + std::to_string(packet.value) + "%");
        break;
    case R1PacketKind::state:
        log("R1: State: " + stateName(packet.value));
        break;
    case R1PacketKind::embeddedGesture:
        sendGesture("R1: Embedded gesture: ");
        break;
    case R1PacketKind::other:
        break;
    }
}

// The driver writes without response, so no step waits for this callback; it only logs.
void R1::didWriteValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>& characteristic,
                       const MaybeBleError& error)
{
    const std::string text = characteristic->uuid().toString();
    log("R1: didWriteValueFor: " + text);
    if (error)
        log("R1: Write error on " + text + ": " + describe(*error));
}

} // namespace vorlen::r1
