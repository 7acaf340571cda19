/*
 * Finds the two arms of a pair, links them, and keeps or ends those links. A search sets
 * DEVICE_SEARCH_ID and calls startScan, which tries connected and remembered arms before scanning;
 * each link then passes through service and characteristic discovery to the init command and
 * notifications. Losing an arm drops both and starts the reconnection timer, unless a disconnect
 * was asked for. A disconnect waits while a clear is still on its way, with holdingLinks_ marking
 * that time, and endLinkHold then carries out what was put off. The flags stopped_,
 * isDisconnecting_ and scanRequested_ decide whether a later event may start a scan again.
 */
#include "vorlen/g1/G1.hpp"

#include <algorithm>

#include "vorlen/g1/G1Bytes.hpp"
#include "vorlen/g1/G1Identity.hpp"
#include "vorlen/manager/seam/ClearHold.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <algorithm>
#include <chrono>

namespace vorlen::g1 {

namespace {

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// Covers both a missing peripheral and one without a name, so log lines can use it unchecked.
std::string nameOr(const PeripheralPtr& peripheral, const char* fallback)
{
    if (!peripheral)
        return fallback;
    return peripheral->name().value_or(fallback);
}

// The standard Bluetooth descriptor through which a client switches a characteristic's
// notifications on.
const BleUuid kClientCharacteristicConfiguration = BleUuid::fromShort(0x2902);

} // namespace

// --- Discovery ---------------------------------------------------------------------------------------------------

void G1::findCompatibleDevices()
{
    // No arm name is expected to contain this marker, so the scan reports the pairs it finds but
    // picks none of them.
    DEVICE_SEARCH_ID = "NOT_SET";
    scanRequested_ = true;
    startScan();
}

void G1::connectById(const std::string& id)
{
    // The underscores make the match exact: "_12_" is found in "G1_12_L_" but not in "G1_123_L_".
    DEVICE_SEARCH_ID = "_" + id + "_";
    scanRequested_ = true;
    startScan();
}

bool G1::startScan()
{
    if (stopped_)
        return false;
    if (!centralManager_) {
        // The central manager gets only a weak reference to its delegate, so the driver, which
        // owns the manager, is not kept alive by it in a circle.
        std::weak_ptr<CentralManagerDelegate> delegate =
            std::static_pointer_cast<CentralManagerDelegate>(shared_from_this());
        centralManager_ = makeCentralManager(delegate, host_->runtime().executor(), CentralManagerOptions{false});
    }
    // Cleared before the power check: when Bluetooth is off, handleBluetoothState takes up the
    // search later, and it would refuse while this flag is set.
    isDisconnecting_ = false;
    if (centralManager_->state() != ManagerState::poweredOn) {
        Bridge::log("G1: Attempting to scan but bluetooth is not powered on.");
        return false;
    }
    // Arms the system already holds linked are taken up here without waiting for an advertisement.
    // Connected glasses of other pairs are reported too, but not adopted.
    const auto connected = centralManager_->retrieveConnectedPeripherals({UART_SERVICE_UUID});
    Bridge::log("G1: connnectedDevices.count: (" + std::to_string(connected.size()) + ")");
    for (const auto& peripheral : connected) {
        const auto name = peripheral->name();
        if (!name)
            continue;
        Bridge::log("G1: Connected to device: " + *name);
        bool chosen = false;
        if (isLeftArmName(*name) && contains(*name, DEVICE_SEARCH_ID)) {
            leftPeripheral_ = peripheral;
            chosen = true;
        } else if (isRightArmName(*name) && contains(*name, DEVICE_SEARCH_ID)) {
            rightPeripheral_ = peripheral;
            chosen = true;
        }
        if (chosen) {
            // The delegate is set before discovery is requested, so the answer reaches this
            // driver.
            peripheral->setDelegate(std::static_pointer_cast<PeripheralDelegate>(shared_from_this()));
            peripheral->discoverServices({UART_SERVICE_UUID});
        }
        emitDiscoveredDevice(*name);
    }
    // The scan is skipped only when both remembered arms were found. With one found, its
    // connection is under way while the scan looks for the other.
    if (connectByUUID())
        Bridge::log("G1: 🔄 Found and attempting to connect to stored glasses UUIDs");
    else
        centralManager_->scanForPeripherals({}, ScanOptions{false});
    return true;
}

void G1::stopScan()
{
    // Withdrawn so that power returning does not revive a plain search. A chosen DEVICE_SEARCH_ID
    // still leads to a scan then.
    scanRequested_ = false;
    if (centralManager_)
        centralManager_->stopScan();
    Bridge::log("G1: Stopped scanning for devices");
}

void G1::didDiscover(CentralManager&, const PeripheralPtr& peripheral, const AdvertisementData& data, int)
{
    const auto name = peripheral->name();
    // The scan is started without naming services, so other devices can turn up here and are
    // dropped by name.
    if (!name || !isG1ArmName(*name))
        return;
    auto self = shared_from_this();
    Bridge::log("G1: found peripheral: " + *name + " - SEARCH_ID: " + DEVICE_SEARCH_ID);
    // Glasses outside the chosen pair are only reported. Serial number, style and colour are
    // stored for the chosen pair alone, so a neighbour's glasses cannot overwrite them.
    const bool ofChosenPair = contains(*name, DEVICE_SEARCH_ID);
    if (ofChosenPair) {
        if (!data.manufacturerData) {
            Bridge::log("G1: 📱 No manufacturer data found in advertisement");
        } else {
            Bridge::log("G1: 📱 Found manufacturer data: " + hexEncodedString(*data.manufacturerData));
            if (const auto serial = decodeSerialFromManufacturerData(*data.manufacturerData)) {
                Bridge::log("G1: 📱 Decoded serial number: " + *serial);
                const auto [style, color] = decodeEvenG1SerialNumber(*serial);
                Bridge::log("G1: 📱 Style: " + style + ", Color: " + color);
                host_->store().apply("glasses", "serialNumber", *serial);
                host_->store().apply("glasses", "style", style);
                host_->store().apply("glasses", "color", color);
            } else {
                Bridge::log("G1: 📱 Could not decode serial number from manufacturer data");
            }
        }
        if (isLeftArmName(*name)) {
            Bridge::log("G1: Found left arm: " + *name);
            leftPeripheral_ = peripheral;
        } else if (isRightArmName(*name)) {
            Bridge::log("G1: Found right arm: " + *name);
            rightPeripheral_ = peripheral;
        }
    }
    emitDiscoveredDevice(*name);
    // The arms advertise separately, so this holds only once the second has been seen.
    // RN_connectGlasses then also stops the scan.
    if (leftPeripheral_ && rightPeripheral_)
        RN_connectGlasses();
}

void G1::emitDiscoveredDevice(const std::string& name)
{
    if (!isLeftArmName(name) && !isRightArmName(name)) {
        Bridge::log("Unknown device type: " + name);
        return;
    }
    const auto id = extractIdNumber(name);
    if (!id) {
        Bridge::log("Failed to extract ID number from device name: " + name);
        return;
    }
    // Called for each arm seen, so both arms of pair 12 report the same "12" and the receiver can
    // get an id more than once.
    host_->events().sendDiscoveredDevice(std::string(DeviceTypes::G1), std::to_string(*id));
}

// --- Connection --------------------------------------------------------------------------------------------------

bool G1::connectByUUID()
{
    // Without a chosen pair, remembered arms are left alone, so a plain search does not connect to
    // earlier glasses.
    if (DEVICE_SEARCH_ID == "NOT_SET" || DEVICE_SEARCH_ID.empty()) {
        Bridge::log("G1: 🔵 No DEVICE_SEARCH_ID set, skipping connect by UUID");
        return false;
    }
    Bridge::log("G1: 🔵 Attempting to connect by UUID");
    int found = 0;
    for (const auto which : {G1StoredArms::Arm::left, G1StoredArms::Arm::right}) {
        const bool left = which == G1StoredArms::Arm::left;
        const auto id = storedArms_.identifier(which);
        if (!id)
            continue;
        Bridge::log(
            std::string(left ? "G1: 🔵 Found stored left glass UUID: " : "G1: 🔵 Found stored right glass UUID: ") +
            id->canonical());
        const auto retrieved = centralManager_->retrievePeripherals({*id});
        if (retrieved.empty())
            continue;
        const auto& peripheral = retrieved.front();
        // The stored identifier alone is not enough: it may be from a pair chosen earlier. The
        // search id saved in didConnect serves for an arm that has no name.
        if (!G1ConnectionTarget::matchesCachedPeripheral(peripheral->name(), DEVICE_SEARCH_ID,
                                                         storedArms_.searchID(which)))
            continue;
        Bridge::log(std::string(left ? "G1: 🔵 Successfully retrieved left glass: "
                                     : "G1: 🔵 Successfully retrieved right glass: ") +
                    nameOr(peripheral, "Unknown"));
        ++found;
        (left ? leftPeripheral_ : rightPeripheral_) = peripheral;
        peripheral->setDelegate(std::static_pointer_cast<PeripheralDelegate>(shared_from_this()));
        centralManager_->connect(peripheral, PeripheralConnectOptions{true, true});
    }
    // One arm is not enough, because a true result makes startScan skip the scan that would find
    // the other.
    return found == 2;
}

// Requests a link for whichever arm is known, but stops the scan and returns true only when both
// are. Success means that the links were requested; didConnect reports each one made.
bool G1::RN_connectGlasses()
{
    Bridge::log("RN_connectGlasses()");
    if (leftPeripheral_) {
        Bridge::log("G1: connecting to left glass: " + nameOr(leftPeripheral_, "(unknown)"));
        centralManager_->connect(leftPeripheral_);
    }
    if (rightPeripheral_) {
        Bridge::log("G1: connecting to right glass: " + nameOr(rightPeripheral_, "(unknown)"));
        centralManager_->connect(rightPeripheral_);
    }
    if (leftPeripheral_ && rightPeripheral_) {
        Bridge::log("G1: found both glasses " + nameOr(leftPeripheral_, "(unknown)") + ", " +
                    nameOr(rightPeripheral_, "(unknown)") + " stopping scan");
        stopScan();
        return true;
    }
    return false;
}

void G1::didConnect(CentralManager&, const PeripheralPtr& peripheral)
{
    // Holds a reference for the length of the callback, so the driver cannot be destroyed halfway
    // through by something it calls.
    auto self = shared_from_this();
    peripheral->setDelegate(std::static_pointer_cast<PeripheralDelegate>(self));
    peripheral->discoverServices({UART_SERVICE_UUID});
    const std::string name = nameOr(peripheral, "Unknown");
    Bridge::log("G1: device connected: " + name);
    // Either test is enough: the pointer recognises an arm without a name, and the name one that
    // arrives as another object.
    if (peripheral == leftPeripheral_ || isLeftArmName(name)) {
        // Saved at link time together with the search id, which connectByUUID needs later to check
        // the arm.
        storedArms_.store(G1StoredArms::Arm::left, peripheral->identifier(), DEVICE_SEARCH_ID);
        leftPeripheral_ = peripheral;
    }
    if (peripheral == rightPeripheral_ || isRightArmName(name)) {
        storedArms_.store(G1StoredArms::Arm::right, peripheral->identifier(), DEVICE_SEARCH_ID);
        rightPeripheral_ = peripheral;
    }
    Bridge::log("G1: Connected to peripheral: " + name);
}

void G1::didDiscoverServices(const PeripheralPtr& peripheral, const MaybeBleError& error)
{
    if (error) {
        endFailedDiscovery(peripheral, "service", *error);
        return;
    }
    for (const auto& service : peripheral->services())
        if (service->uuid() == UART_SERVICE_UUID)
            peripheral->discoverCharacteristics({UART_TX_CHAR_UUID, UART_RX_CHAR_UUID}, service);
}

// An arm whose discovery failed would stay linked but never become ready. Cutting the link lets
// didDisconnect start the reconnection. A peripheral that is no longer one of the two arms is left
// alone.
void G1::endFailedDiscovery(const PeripheralPtr& peripheral, const std::string& step, const BleError& error)
{
    Bridge::log("G1: " + step + " discovery failed for " + nameOr(peripheral, "Unknown") + ": " + error.description);
    if (centralManager_ && (peripheral == leftPeripheral_ || peripheral == rightPeripheral_))
        centralManager_->cancelPeripheralConnection(peripheral);
}

void G1::didDiscoverCharacteristics(const PeripheralPtr& peripheral, const std::shared_ptr<GattService>& service,
                                    const MaybeBleError& error)
{
    // A failure may come without the service it was for.
    if (error) {
        endFailedDiscovery(peripheral, "characteristic", *error);
        return;
    }
    if (!service)
        return;
    if (service->uuid() != UART_SERVICE_UUID)
        return;
    for (const auto& characteristic : service->characteristics()) {
        if (characteristic->uuid() == UART_TX_CHAR_UUID) {
            // Finding the transmit characteristic is what triggers the init command, so it goes
            // out again whenever discovery is repeated.
            sendInitCommand(peripheral);
        } else if (characteristic->uuid() == UART_RX_CHAR_UUID) {
            // Found again (the arm linked anew, or its table changed), it may still notify.
            if (!characteristic->isNotifying())
                peripheral->setNotifyValue(true, characteristic);
            // The descriptors are never discovered here, so the list is empty and notifications rest on
            // setNotifyValue; the half-second pause comes first all the same.
            (peripheral == leftPeripheral_ ? leftSubscription_ : rightSubscription_) =
                DelayedWork::after(host_->runtime(), std::chrono::milliseconds(500), [peripheral, characteristic] {
                    for (const auto& descriptor : characteristic->descriptors())
                        if (descriptor->uuid() == kClientCharacteristicConfiguration) {
                            // The value 1 with the low byte first, which by the Bluetooth standard
                            // turns notifications on.
                            peripheral->writeValue(Bytes{0x01, 0x00}, descriptor);
                            return;
                        }
                    Bridge::log("PROC_QUEUE - descriptor not found");
                });
        }
    }
}

void G1::didModifyServices(const PeripheralPtr& peripheral, const std::vector<std::shared_ptr<GattService>>&)
{
    // Starts discovery over for this arm, since characteristics found earlier may no longer be
    // valid. The rest follows as after a new link.
    if (peripheral == leftPeripheral_ || peripheral == rightPeripheral_)
        peripheral->discoverServices({UART_SERVICE_UUID});
}

void G1::didUpdateValue(const PeripheralPtr& peripheral, const std::shared_ptr<GattCharacteristic>&, const Bytes& value,
                        const MaybeBleError& error)
{
    if (error) {
        Bridge::log("G1: Error updating value for characteristic: " + error->description);
        return;
    }
    auto self = shared_from_this();
    handleNotification(peripheral, value);
}

void G1::didWriteValue(const PeripheralPtr& peripheral, const std::shared_ptr<GattCharacteristic>&,
                       const MaybeBleError& error)
{
    if (error) {
        Bridge::log("G1: ❌ BLE write error for " + nameOr(peripheral, "unknown") + ": " + error->description);
        return;
    }
    // Counts successful writes only; a failed one leaves before this line.
    ++writeCompletionCount_;
}

void G1::didUpdateState(CentralManager& central)
{
    handleBluetoothState(central.state());
}

void G1::handleBluetoothState(ManagerState state)
{
    if (stopped_)
        return;
    if (state != ManagerState::poweredOn) {
        Bridge::log("G1: Bluetooth was turned off.");
        return;
    }
    auto self = shared_from_this();
    Bridge::log("G1: Bluetooth was powered on");
    // Readiness reached before the power change no longer holds, and it is withdrawn before a new
    // search begins.
    setReadiness(false, false);
    // A disconnect that was asked for stays in force when Bluetooth comes back.
    if (isDisconnecting_)
        return;
    // Resumes a chosen pair, or a plain search that startScan had to refuse while the power was
    // off.
    if ((DEVICE_SEARCH_ID != "NOT_SET" && !DEVICE_SEARCH_ID.empty()) || scanRequested_)
        startScan();
}

// Treats the loss of one arm as the loss of the pair. After disconnectNow both pointers are
// already empty, so the disconnections it causes match neither arm and lead to nothing but a log
// line.
void G1::didDisconnect(CentralManager&, const PeripheralPtr& peripheral, const MaybeBleError&)
{
    auto self = shared_from_this();
    const bool isLeft = peripheral == leftPeripheral_;
    const bool isRight = !isLeft && peripheral == rightPeripheral_;
    Bridge::log(std::string("G1: @@@@@ ") +
                (isLeft    ? "LEFT"
                 : isRight ? "RIGHT"
                           : "unknown") +
                " PERIPHERAL DISCONNECTED @@@@@");
    if (isLeft || isRight)
        ++linksLost_;
    // The microphone packet goes to the right arm: its acknowledgement cannot come now.
    if (isRight)
        micOff_.linkLost();
    // Glasses gone while the links were held for a clear: nothing more can reach them.
    if (holdingLinks_ && (isLeft || isRight)) {
        // Ends the hold and with it whatever disconnect or forget was waiting; no reconnection is
        // started here.
        endLinkHold();
        return;
    }
    if (!isDisconnecting_ && (isLeft || isRight)) {
        // The arm that went was linked; glasses not yet ready have no readiness whose end tells the kit.
        const bool wasBooting = ownsGlassesState() && !(leftReady_ && rightReady_);
        // Both arms are let go although only one was lost, so the reconnection collects the pair
        // anew and didDiscover does not connect with one old and one new arm.
        leftPeripheral_.reset();
        rightPeripheral_.reset();
        // Chunks still waiting for room on the lost link end now.
        leftPipe_.reset();
        rightPipe_.reset();
        // Comes after wasBooting was read, since it clears the two flags which that depends on.
        setReadiness(false, false);
        if (wasBooting)
            host_->reportDisconnection();
        startReconnectionTimer();
    }
}

void G1::disconnect()
{
    // A second call during a hold only sets the flag again; it does not start another hold.
    if (holdingLinks_ || holdLinksForClear()) {
        disconnectAfterHold_ = true;
        return;
    }
    disconnectNow();
}

namespace {

// The driver of a host that holds the arms' links for a clear. A driver made after it would find the arms still
// linked, take them for its own and lose them when the hold ends: it ends the hold first.
struct G1LinkHold {
    std::weak_ptr<G1> holder;
};

std::shared_ptr<G1LinkHold> linkHoldOf(DriverHost& host)
{
    // One record per host, created on first use and shared by the G1 drivers of that host. The
    // unchecked cast relies on the state kept under this model being a G1LinkHold.
    return std::static_pointer_cast<G1LinkHold>(
        host.modelState(DeviceTypes::G1, [] { return std::make_shared<G1LinkHold>(); }));
}

} // namespace

void G1::didBecomeActive()
{
    const auto hold = linkHoldOf(*host_);
    // Taken out of the record before it is used, so a hold is ended from here once. The driver's
    // own hold is not ended by its becoming active.
    const auto holder = std::exchange(hold->holder, {}).lock();
    if (holder && holder.get() != this)
        holder->endLinkHold();
}

bool G1::holdLinksForClear()
{
    // Holding makes sense only when a clear is still unsettled and both arms are ready to receive
    // it. Otherwise the caller disconnects at once.
    if (clearsUnsettled_ == 0 || stopped_ || isDisconnecting_ || !(leftReady_ && rightReady_))
        return false;
    holdingLinks_ = true;
    linkHoldOf(*host_)->holder = weak_from_this();
    // While the links are held for a disconnect, the timer must not start a scan;
    // startReconnectionTimer refuses as well during that time.
    stopReconnectionTimer();
    // Holds the driver: the device manager lets go of it right after its disconnect.
    host_->runtime().spawn(holdLinksWhileClearGoes(shared_from_this(), ++holdTicket_), "G1 clear before disconnect");
    return true;
}

// Ends at the clear's verdict (clearSettled), at the bound, or once the kit has another driver, which may be
// connecting to these same glasses.
awaitable<void> G1::holdLinksWhileClearGoes(std::shared_ptr<G1> self, std::uint64_t ticket)
{
    // The verdict, or another G1 taking the glasses, ends the hold itself (endLinkHold).
    const auto end = co_await holdWhileClearGoes(
        *self->host_, *self, [&] { return self->holdTicket_ == ticket; }, [&] { return self->holdingLinks_; });
    // In these two cases there is nothing left to end. At the time limit, or when another driver
    // has taken over, the hold is ended below.
    if (end == ClearHoldEnd::cancelled || end == ClearHoldEnd::settled)
        co_return;
    if (end == ClearHoldEnd::timedOut)
        Bridge::log("G1: clear not acknowledged in time, disconnecting anyway");
    self->endLinkHold();
}

// Runs once for each clear, acknowledged or not. With two clears queued the count goes from 2 to 1
// and the links stay held; the second brings it to 0 and ends the hold.
void G1::clearSettled()
{
    // The count must not pass below zero, where an unsigned one would wrap and keep later
    // disconnects waiting.
    if (clearsUnsettled_ > 0)
        --clearsUnsettled_;
    if (holdingLinks_ && clearsUnsettled_ == 0)
        endLinkHold();
}

void G1::endLinkHold()
{
    // The flag is cleared first, so the verdict, the time limit, a lost arm and another driver can
    // all call this and only the first has an effect.
    if (!std::exchange(holdingLinks_, false))
        return;
    // Forgetting comes before disconnecting. Each flag is cleared before its action, so nothing
    // called from there can run the action twice.
    if (std::exchange(forgetAfterHold_, false))
        forgetNow();
    if (std::exchange(disconnectAfterHold_, false))
        disconnectNow();
    clearHoldEnded();
}

bool G1::ownsGlassesState() const
{
    return vorlen::ownsGlassesState(*host_, *this);
}

// An arm linked, the glasses not yet ready: no change of readiness tells the kit when that link goes.
bool G1::linkedButNotReady() const
{
    const auto linked = [](const PeripheralPtr& arm) { return arm && arm->state() == PeripheralState::connected; };
    return ownsGlassesState() && !(leftReady_ && rightReady_) && (linked(leftPeripheral_) || linked(rightPeripheral_));
}

// Ends the links without waiting and leaves nothing that would restore them: no scan, no
// remembered arms, no timer. The arms and pipes are released even when the central manager was
// never created.
void G1::disconnectNow()
{
    // Read first, because the steps below drop the arms and the readiness it is judged by.
    const bool wasBooting = linkedButNotReady();
    // Set before the links are cancelled, so a disconnection reported during these calls does not
    // start the reconnection timer.
    isDisconnecting_ = true;
    stopScan();
    forgetStoredArms();
    stopReconnectionTimer();
    if (centralManager_) {
        if (leftPeripheral_)
            centralManager_->cancelPeripheralConnection(leftPeripheral_);
        if (rightPeripheral_)
            centralManager_->cancelPeripheralConnection(rightPeripheral_);
    }
    leftPeripheral_.reset();
    rightPeripheral_.reset();
    leftPipe_.reset();
    rightPipe_.reset();
    micOff_.linkLost();
    // A driver that does not own the glasses' state lowers only its own two flags and does not go
    // through setReadiness.
    if (ownsGlassesState()) {
        setReadiness(false, false);
    } else {
        leftReady_ = rightReady_ = false;
    }
    Bridge::log("G1: Disconnected from glasses");
    // Reported last, when the arms, pipes and flags are already cleared.
    if (wasBooting)
        host_->reportDisconnection();
}

// The left arm's name is preferred and the right arm's is the fallback. An arm counts as soon as
// it is known, whether or not its link is up.
std::optional<std::string> G1::getConnectedBluetoothName()
{
    if (leftPeripheral_ && leftPeripheral_->name())
        return leftPeripheral_->name();
    if (rightPeripheral_ && rightPeripheral_->name())
        return rightPeripheral_->name();
    return std::nullopt;
}

// Afterwards connectByUUID finds no stored identifier, so the next connection has to come from the
// system's connected list or a scan.
void G1::forgetStoredArms()
{
    storedArms_.remove(G1StoredArms::Arm::left);
    storedArms_.remove(G1StoredArms::Arm::right);
}

// --- Reconnection ------------------------------------------------------------------------------------------------

void G1::startReconnectionTimer()
{
    // No reconnection while a disconnect is running, after the driver was stopped, or while the
    // links are held.
    if (isDisconnecting_ || stopped_ || holdingLinks_)
        return;
    // The weak pointer keeps the repeated attempts from holding the driver alive. An attempt
    // answers true only when the glasses are fully booted; having started a scan is not yet
    // success.
    reconnectionManager_.start([weak = weak_from_this()]() -> awaitable<bool> {
        auto self = weak.lock();
        if (!self || self->stopped_)
            co_return false;
        if (self->fullyBooted()) {
            Bridge::log("G1: Already connected, stopping reconnection");
            co_return true;
        }
        Bridge::log("G1: Attempting reconnection...");
        // Checked here because startScan clears isDisconnecting_: an attempt already due when a
        // disconnect began would otherwise undo it.
        if (!self->isDisconnecting_) {
            // Remembers the search, so that an attempt made while Bluetooth is off is resumed when
            // the power returns.
            self->scanRequested_ = true;
            self->startScan();
        }
        co_return false;
    });
}

void G1::stopReconnectionTimer()
{
    reconnectionManager_.stop();
}

} // namespace vorlen::g1
