// The G2's Bluetooth link: scanning and discovery, connecting both arms, and the characteristics' set-up.
#include "vorlen/g2/link/G2Link.hpp"

#include "vorlen/g2/G2Glasses.hpp"

#include "vorlen/g2/channel/G2Envelope.hpp"
#include "vorlen/g2/channel/G2WriteQueues.hpp"
#include "vorlen/g2/link/G2ConnectionRecords.hpp"
#include "vorlen/g2/link/G2Discovery.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <algorithm>

namespace vorlen::g2 {

namespace {

// Parsed once, on first use. The service serves getConnectedDevices as a second way to find arms
// the system already holds.
const BleUuid& nordicUartService()
{
    static const BleUuid value = *BleUuid::parse("6E400001-B5A3-F393-E0A9-E50E24DCCA9E");
    return value;
}

// Names follow the table's order, whatever the bits' values: a characteristic with notify and read
// gives "read,notify", and one with none of these bits gives an empty text.
std::string propertyNames(CharacteristicProperties properties)
{
    static constexpr std::pair<CharacteristicProperties::Bit, const char*> names[] = {
        {CharacteristicProperties::read, "read"},
        {CharacteristicProperties::write, "write"},
        {CharacteristicProperties::writeWithoutResponse, "writeNoResp"},
        {CharacteristicProperties::notify, "notify"},
        {CharacteristicProperties::indicate, "indicate"},
    };
    std::string text;
    for (const auto& [bit, name] : names) {
        if (!properties.has(bit))
            continue;
        if (!text.empty())
            text += ",";
        text += name;
    }
    return text;
}

} // namespace

G2Link::G2Link(G2Glasses& glasses, G2LinkProgress& progress, G2WriteQueues& queues, DriverHostPtr host)
    : glasses_(glasses), progress_(progress), queues_(queues), host_(std::move(host))
{
}

bool G2Link::disconnecting() const
{
    return glasses_.isDisconnecting();
}

G2Link::~G2Link()
{
    // Only the delegates need detaching.
    if (centralManager_)
        centralManager_->setDelegate({});
    for (const auto& peripheral : {leftPeripheral_, rightPeripheral_})
        if (peripheral)
            peripheral->setDelegate({});
}

// Knows only names that onDiscover has recorded along with a serial.
std::optional<std::string> G2Link::serialForName(const std::string& name) const
{
    if (const auto it = deviceNameToSerialNumber_.find(name); it != deviceNameToSerialNumber_.end())
        return it->second;
    return std::nullopt;
}

// True once the arm has a peripheral and its write characteristic was found. It neither looks at
// the connection state nor builds a pipe.
bool G2Link::hasWritePath(bool right) const
{
    return (right ? rightPeripheral_ : leftPeripheral_) && (right ? right_ : left_).write;
}

// Tells whether this peripheral's link was ended by cancelLinks, and uses up the mark: a second
// call for the same cancellation gives false.
bool G2Link::takeCancelledReport(const PeripheralPtr& peripheral)
{
    return peripheral && cancelledLinks_.erase(peripheral->identifier()) > 0;
}

// Empties both arms and hands their peripherals to the caller, who can pass them to cancelLinks.
// From here on isArm rejects them, so late callbacks for the old links change nothing in the arms.
std::array<PeripheralPtr, 2> G2Link::releaseArms()
{
    std::array<PeripheralPtr, 2> released{leftPeripheral_, rightPeripheral_};
    leftPeripheral_.reset();
    rightPeripheral_.reset();
    left_ = {};
    right_ = {};
    return released;
}

void G2Link::cancelLinks(const std::array<PeripheralPtr, 2>& released)
{
    if (!centralManager_)
        return;
    for (const auto& peripheral : released)
        if (peripheral) {
            // The mark is set before the cancel call so that the disconnect report finds it. A
            // link that is already down gets none, as a leftover mark could later make a real loss
            // look like a cancelled one.
            if (peripheral->state() != PeripheralState::disconnected)
                cancelledLinks_.insert(peripheral->identifier());
            centralManager_->cancelPeripheralConnection(peripheral);
        }
}

// Drops the arms and the sought serial without cancelling any link. A caller that wants the links
// ended has to take the peripherals through releaseArms first, because the slots are empty
// afterwards. The identifiers in the defaults stay.
void G2Link::forget()
{
    leftPeripheral_.reset();
    rightPeripheral_.reset();
    left_ = {};
    right_ = {};
    DEVICE_SEARCH_ID = std::string(G2SerialResolution::unset);
    if (centralManager_)
        centralManager_->setDelegate({});
}

// Gives the arm's pipe, or null while the peripheral or its write characteristic is missing. The
// link keeps ownership, and a later call may replace the pipe, so the pointer should not be held
// across a reconnect or a new discovery.
WritePipe* G2Link::writePipe(bool right)
{
    const auto& peripheral = right ? rightPeripheral_ : leftPeripheral_;
    const auto& write = (right ? right_ : left_).write;
    if (!peripheral || !write)
        return nullptr;
    auto& pipe = right ? rightPipe_ : leftPipe_;
    // A pipe is bound to one peripheral and one characteristic. After a reconnect or a rediscovery
    // either may be another object, and the old pipe would go on writing to the former one.
    if (!pipe || pipe->peripheral() != peripheral || pipe->characteristic() != write)
        pipe = std::make_unique<WritePipe>(peripheral, write, G2WriteQueues::roomTimeout, host_->runtime());
    return pipe.get();
}

// ---- scanning and discovery

bool G2Link::startScan()
{
    if (disconnecting())
        return false;
    Bridge::log("G2: startScan()");
    // The manager is made on the first scan and reused after that. The delegate is handed over
    // weakly, and weak_from_this gives an empty pointer until a shared_ptr owns the glasses.
    if (!centralManager_)
        centralManager_ =
            makeCentralManager(glasses_.weak_from_this(), host_->runtime().executor(), CentralManagerOptions{false});
    // A false result leaves the manager in place but starts neither the time-out nor a connection,
    // so the scan has to be requested again once Bluetooth is on.
    if (centralManager_->state() != ManagerState::poweredOn) {
        Bridge::log("G2: Bluetooth not powered on");
        return false;
    }
    // The time-out starts before any connection attempt, so it also covers the case below where
    // both arms are known and no scan runs.
    progress_.startPairingTimeout();
    connectKnownPeripherals();
    // Filled slots mean that both connections have been requested, not that they are up. There is
    // nothing left to look for.
    if (leftPeripheral_ && rightPeripheral_)
        return true;
    // No service is named here; onDiscover picks out the glasses by name and manufacturer data.
    centralManager_->scanForPeripherals({}, ScanOptions{false});
    return true;
}

void G2Link::stopScan()
{
    if (centralManager_)
        centralManager_->stopScan();
}

// Requests connections to arms that can be found without an advertisement: those with a remembered
// identifier and those the system already has connected.
void G2Link::connectKnownPeripherals()
{
    if (DEVICE_SEARCH_ID.empty() || DEVICE_SEARCH_ID == G2SerialResolution::unset)
        return;
    const auto leftUUID = G2GlassUUIDs::leftGlassUUID(host_->defaults(), DEVICE_SEARCH_ID);
    const auto rightUUID = G2GlassUUIDs::rightGlassUUID(host_->defaults(), DEVICE_SEARCH_ID);
    std::vector<BleUuid> known;
    for (const auto& id : {leftUUID, rightUUID})
        if (id)
            known.push_back(*id);
    auto peripherals = centralManager_ ? centralManager_->retrievePeripherals(known) : std::vector<PeripheralPtr>{};
    // A peripheral may now be listed twice. That does no harm, because connectPeripheral ignores a
    // side whose slot is taken.
    for (auto& p : getConnectedDevices())
        peripherals.push_back(p);
    for (const auto& peripheral : peripherals) {
        // The serial is known only if this link has already seen the name advertised. Otherwise
        // only a remembered identifier can tell the side.
        std::optional<std::string> serial;
        if (const auto name = peripheral->name()) {
            if (const auto it = deviceNameToSerialNumber_.find(*name); it != deviceNameToSerialNumber_.end())
                serial = it->second;
        }
        if (const auto side = G2ConnectionTarget::side(peripheral->identifier(), peripheral->name(), serial,
                                                       DEVICE_SEARCH_ID, leftUUID, rightUUID))
            connectPeripheral(peripheral, *side);
    }
}

std::vector<PeripheralPtr> G2Link::getConnectedDevices()
{
    std::vector<PeripheralPtr> result;
    if (!centralManager_)
        return result;
    for (const auto& service : {G2BLE::SERVICE_UUID(), nordicUartService()}) {
        for (const auto& p : centralManager_->retrieveConnectedPeripherals({service})) {
            // An arm offering both services is returned by both queries, so results are kept once
            // per identifier.
            const bool seen = std::any_of(result.begin(), result.end(),
                                          [&](const PeripheralPtr& r) { return r->identifier() == p->identifier(); });
            if (!seen)
                result.push_back(p);
        }
    }
    return result;
}

// Handles one advertisement: filters for G2 arms, records serial and addresses, reports the pair
// to the host, and connects the arm if it belongs to the sought serial.
void G2Link::onDiscover(const PeripheralPtr& peripheral, const AdvertisementData& data)
{
    // The peripheral's own name goes before the advertised one, which serves only when the first
    // is absent.
    const auto name = peripheral->name() ? peripheral->name() : data.localName;
    if (!name || name->find("G2") == std::string::npos || !data.manufacturerData ||
        data.manufacturerData->size() < MFG_SERIAL_END)
        return;
    const auto& mfg = *data.manufacturerData;
    const auto serial = extractSN(mfg);
    if (!serial) {
        Bridge::log("G2: Could not extract SN from manufacturer data");
        return;
    }
    if (disconnecting())
        return;
    Bridge::log("G2: Discovered: " + *name + " (SN: " + *serial + ") mfgData[" + std::to_string(mfg.size()) +
                "]: " + hexSpaced(mfg));
    // Recorded before connecting, because onConnect looks the serial up by name to save the
    // peripheral's identifier under it.
    deviceNameToSerialNumber_[*name] = *serial;
    // Data of 16 to 21 bytes holds a serial but no full address, so the arm is still reported and
    // connected without one.
    if (const auto mac = extractMac(mfg)) {
        if (name->find("_L_") != std::string::npos) {
            host_->store().apply("glasses", "leftMacAddress", *mac);
            host_->store().apply("glasses", "bluetoothMacAddress", *mac);
        } else if (name->find("_R_") != std::string::npos) {
            host_->store().apply("glasses", "rightMacAddress", *mac);
        }
    }
    // Sent for each accepted advertisement, before the side is decided, so the host also hears of
    // pairs other than the sought one.
    host_->events().sendDiscoveredDevice(std::string(DeviceTypes::G2), *serial);
    const auto side = G2ConnectionTarget::side(peripheral->identifier(), name, serial, DEVICE_SEARCH_ID,
                                               G2GlassUUIDs::leftGlassUUID(host_->defaults(), DEVICE_SEARCH_ID),
                                               G2GlassUUIDs::rightGlassUUID(host_->defaults(), DEVICE_SEARCH_ID));
    if (side) {
        connectPeripheral(peripheral, *side);
        // Scanning goes on until both slots are filled, since each arm advertises separately.
        if (leftPeripheral_ && rightPeripheral_)
            stopScan();
    }
}

// ---- connecting and the characteristics' set-up

void G2Link::connectPeripheral(const PeripheralPtr& peripheral, Side side)
{
    if (disconnecting() || peripheral->state() == PeripheralState::disconnecting)
        return;
    auto& slot = side == Side::left ? leftPeripheral_ : rightPeripheral_;
    // The first peripheral keeps the slot until releaseArms or forget empties it, so repeated
    // advertisements do not request a second connection.
    if (slot)
        return;
    // The slot and the delegate are set before connecting, because onConnect drops peripherals
    // that are not in a slot.
    slot = peripheral;
    peripheral->setDelegate(glasses_.weak_from_this());
    if (centralManager_)
        centralManager_->connect(peripheral, PeripheralConnectOptions{true, true, true});
}

bool G2Link::isArm(const PeripheralPtr& peripheral) const
{
    return peripheral && (peripheral == leftPeripheral_ || peripheral == rightPeripheral_);
}

// Call only after isArm: any peripheral other than the left one is taken for the right.
G2Link::Arm& G2Link::armOf(const PeripheralPtr& peripheral)
{
    return peripheral == leftPeripheral_ ? left_ : right_;
}

bool G2Link::connected(const PeripheralPtr& peripheral)
{
    return peripheral && peripheral->state() == PeripheralState::connected;
}

void G2Link::onConnect(const PeripheralPtr& peripheral)
{
    // A new link makes an old cancellation mark stale. Left in place, it would make the next real
    // loss of this link pass for a cancelled one. This comes before the arm check so that the mark
    // goes in either case.
    if (peripheral)
        cancelledLinks_.erase(peripheral->identifier());
    if (!isArm(peripheral) || disconnecting())
        return;
    const auto name = peripheral->name().value_or("unknown");
    Bridge::log("G2: Connected to " + name);
    progress_.updatePartialConnection();
    const auto it =
        peripheral->name() ? deviceNameToSerialNumber_.find(*peripheral->name()) : deviceNameToSerialNumber_.end();
    // The identifier is stored per serial, so without one there is no key to save it under. The
    // connection carries on all the same; only the shortcut for later reconnects is missing.
    if (it != deviceNameToSerialNumber_.end()) {
        if (peripheral == leftPeripheral_)
            G2GlassUUIDs::setLeftGlassUUID(host_->defaults(), peripheral->identifier(), it->second);
        else
            G2GlassUUIDs::setRightGlassUUID(host_->defaults(), peripheral->identifier(), it->second);
    } else {
        Bridge::log("G2: didConnect — no SN for " + name + ", skipping UUID save");
    }
    // Set-up continues from callback to callback: services lead to onServices, their
    // characteristics to onCharacteristics, and the confirmed subscription to onNotificationState.
    peripheral->discoverServices({});
}

void G2Link::onServices(const PeripheralPtr& peripheral)
{
    if (disconnecting() || !isArm(peripheral))
        return;
    for (const auto& service : peripheral->services())
        peripheral->discoverCharacteristics({}, service);
}

// Runs once per service, so the arm's characteristics may be gathered over several calls. Later
// finds overwrite earlier ones, which is how a rediscovery replaces outdated characteristics.
void G2Link::onCharacteristics(const PeripheralPtr& peripheral, const std::shared_ptr<GattService>& service)
{
    if (!service || disconnecting() || !isArm(peripheral))
        return;
    const std::string side = peripheral == leftPeripheral_ ? "LEFT" : "RIGHT";
    auto& arm = armOf(peripheral);
    for (const auto& characteristic : service->characteristics()) {
        const auto& uuid = characteristic->uuid();
        Bridge::log("G2: " + side + " char " + uuid.toString() + " props=[" +
                    propertyNames(characteristic->properties()) + "]");
        // Found again after a change of the arm's table, what still notifies stays subscribed.
        const bool subscribe = !characteristic->isNotifying();
        if (uuid == G2BLE::CHAR_WRITE()) {
            Bridge::log("G2: Found WRITE char on " + side);
            arm.write = characteristic;
        } else if (uuid == G2BLE::CHAR_NOTIFY()) {
            Bridge::log("G2: Found NOTIFY char on " + side);
            arm.notify = characteristic;
            if (subscribe)
                peripheral->setNotifyValue(true, characteristic);
        } else if (uuid == G2BLE::AUDIO_NOTIFY()) {
            Bridge::log("G2: Found AUDIO char on " + side);
            arm.audio = characteristic;
            if (subscribe)
                peripheral->setNotifyValue(true, characteristic);
        }
    }
    // Needed here as well as in onNotificationState: a characteristic that was already notifying
    // is not subscribed again, so no new confirmation can be counted on.
    updateInitialization(peripheral);
}

// The arm's table has changed, so discovery starts again from the services. The old
// characteristics stay in use until onCharacteristics replaces them.
void G2Link::onServicesModified(const PeripheralPtr& peripheral)
{
    if (!disconnecting() && isArm(peripheral) && connected(peripheral))
        peripheral->discoverServices({});
}

// An arm counts as initialized once it is connected, can be written to and has its notify
// subscription confirmed; the audio characteristic is not waited for. This runs after each service
// and each confirmation, so the same arm can be reported more than once.
void G2Link::updateInitialization(const PeripheralPtr& peripheral)
{
    if (disconnecting() || !connected(peripheral))
        return;
    if (peripheral == leftPeripheral_ && left_.write && left_.notify && left_.notify->isNotifying()) {
        progress_.armInitialized(Side::left);
        progress_.startAuthenticationIfReady();
        return;
    }
    if (peripheral == rightPeripheral_ && right_.write && right_.notify && right_.notify->isNotifying())
        progress_.armInitialized(Side::right);
    // Also asked when this arm is not ready yet; whether authentication can start is decided by
    // the progress object.
    progress_.startAuthenticationIfReady();
}

void G2Link::onNotificationState(const PeripheralPtr& peripheral,
                                 const std::shared_ptr<GattCharacteristic>& characteristic, const MaybeBleError& error)
{
    // Only the message channel matters here. A failed audio subscription neither restarts the
    // connection nor holds up the set-up.
    if (!characteristic || characteristic->uuid() != G2BLE::CHAR_NOTIFY())
        return;
    if (disconnecting() || !isArm(peripheral))
        return;
    // Without notifications the arm's answers cannot arrive, so a refused or ended subscription
    // starts recovery of the connection instead of leaving the arm half working.
    if (error || !characteristic->isNotifying())
        glasses_.recoverConnection();
    else
        updateInitialization(peripheral);
}

void G2Link::onReadyToSend(const PeripheralPtr& peripheral)
{
    if (!peripheral)
        return;
    for (const bool right : {true, false}) {
        if (peripheral != (right ? rightPeripheral_ : leftPeripheral_))
            continue;
        // The pipe may still belong to an earlier peripheral, since it is replaced only by the
        // next writePipe call; such a pipe is not woken. The wake-up comes before the drain, which
        // then starts for this arm alone.
        if (const auto& pipe = right ? rightPipe_ : leftPipe_; pipe && pipe->peripheral() == peripheral)
            pipe->readyToSend();
        return queues_.startDrain(right);
    }
}

// Prefers the right arm's name and falls back to the left's when the right arm is absent or
// unnamed. A filled slot is enough, so the name may come from an arm that is still connecting.
std::optional<std::string> G2Link::getConnectedBluetoothName() const
{
    if (rightPeripheral_ && rightPeripheral_->name())
        return rightPeripheral_->name();
    return leftPeripheral_ ? leftPeripheral_->name() : std::nullopt;
}

} // namespace vorlen::g2
