/*
 * Plays the remote end of simulated BLE links, keeping the GATT table, bond state, scripted
 * handlers and injected faults that a SimPeripheral meets. Public setters script it, while the
 * links call in through linkUp(), authenticate(), readValue(), receiveWrite() and linkDown().
 * Links and world are held weakly, so the peer keeps neither alive, and setters that concern live
 * links walk the locked snapshot from liveLinks(). Handlers and per-UUID faults survive a table
 * change, whereas setServices() renumbers the handles.
 */
#include "vorlen/platform/ble/sim/SimPeripheralPeer.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/sim/SimPeripheral.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"

#include <algorithm>

namespace vorlen::sim {

namespace {

const Logger& peerLog()
{
    // Built on first use, so logging does not depend on the order of static initialisation.
    static const Logger logger("ble.sim");
    return logger;
}

const BleUuid peerClientConfiguration = BleUuid::fromShort(0x2902);

} // namespace

SimPeripheralPeer::SimPeripheralPeer(std::weak_ptr<SimWorld> world, Runtime& runtime, SimPeripheralConfig config)
    : world_(std::move(world)), runtime_(&runtime), identifier_(config.identifier), name_(std::move(config.name)),
      advertisement_(std::move(config.advertisement)), rssi_(config.rssi)
{
    setServices(std::move(config.services));
}

// The weak pointers to this peer have already expired here, so peer() on a link yields null and
// reachable() is false while the links drop.
SimPeripheralPeer::~SimPeripheralPeer()
{
    // A link never outlives its peer, so a connected peripheral always has one to talk to.
    for (auto& w : links_)
        if (auto link = w.lock())
            link->dropLink(BleError::platform(BleErrorCode::peripheralDisconnected), true);
}

// Rebuilds the table from handle 1 and tells no link; changeServices() does that. One service with
// one notify characteristic and no listed descriptors gets service 1, characteristic 2, value 3
// (counted, not stored) and added descriptor 4, so the next service starts at 5. Pointers to
// earlier entries become invalid.
void SimPeripheralPeer::setServices(std::vector<SimService> services)
{
    services_.clear();
    std::uint16_t next = 1;
    for (auto& s : services) {
        ServiceEntry se{s, next++, {}};
        for (auto& c : s.characteristics) {
            CharacteristicEntry ce{c, next++, {}};
            // The value handle follows the declaration, as on a real table.
            ++next;
            auto descriptors = c.descriptors;
            bool wantsCccd = c.properties.has(CharacteristicProperties::notify) ||
                             c.properties.has(CharacteristicProperties::indicate);
            bool hasCccd = std::any_of(descriptors.begin(), descriptors.end(),
                                       [](const SimDescriptor& d) { return d.uuid == peerClientConfiguration; });
            // The added descriptor goes into the entry's list and not into its def, so services()
            // still returns the table as given.
            if (wantsCccd && !hasCccd)
                descriptors.insert(descriptors.begin(), SimDescriptor{peerClientConfiguration, Bytes{0x00, 0x00}});
            for (auto& d : descriptors)
                ce.descriptors.push_back(DescriptorEntry{d, next++});
            se.characteristics.push_back(std::move(ce));
        }
        services_.push_back(std::move(se));
    }
}

// Values written later are kept in the CharacteristicEntry copies, so what comes back here holds
// the initial values.
std::vector<SimService> SimPeripheralPeer::services() const
{
    std::vector<SimService> out;
    for (const auto& s : services_)
        out.push_back(s.def);
    return out;
}

void SimPeripheralPeer::changeServices(std::vector<SimService> services)
{
    // The new table must be in place first, since the links are told of a change that has already
    // happened.
    setServices(std::move(services));
    for (auto& link : liveLinks())
        link->servicesChanged();
}

bool SimPeripheralPeer::offersService(const BleUuid& service) const
{
    return std::any_of(services_.begin(), services_.end(),
                       [&](const ServiceEntry& s) { return s.def.uuid == service; });
}

// When several services carry the same UUID, the first in table order wins. The pointer holds
// until the next setServices().
SimPeripheralPeer::CharacteristicEntry* SimPeripheralPeer::findCharacteristic(const BleUuid& uuid)
{
    for (auto& s : services_)
        for (auto& c : s.characteristics)
            if (c.def.uuid == uuid)
                return &c;
    return nullptr;
}

const SimPeripheralPeer::CharacteristicEntry* SimPeripheralPeer::findCharacteristic(const BleUuid& uuid) const
{
    // Casting const away is sound because the other overload modifies nothing, and the result is
    // const again.
    return const_cast<SimPeripheralPeer*>(this)->findCharacteristic(uuid);
}

// Matches the declaration handle; the value handle, one higher, finds nothing.
SimPeripheralPeer::CharacteristicEntry* SimPeripheralPeer::characteristicByHandle(std::uint16_t handle)
{
    for (auto& s : services_)
        for (auto& c : s.characteristics)
            if (c.handle == handle)
                return &c;
    return nullptr;
}

SimPeripheralPeer::DescriptorEntry* SimPeripheralPeer::descriptorByHandle(std::uint16_t handle,
                                                                          CharacteristicEntry** owner)
{
    for (auto& s : services_)
        for (auto& c : s.characteristics)
            for (auto& d : c.descriptors)
                if (d.handle == handle) {
                    // Written on a match alone, so after a null return the caller's pointer is
                    // unchanged. Callers that don't need the owner may pass null.
                    if (owner)
                        *owner = &c;
                    return &d;
                }
    return nullptr;
}

void SimPeripheralPeer::onWrite(const BleUuid& characteristic, WriteHandler handler)
{
    writeHandlers_[characteristic] = std::move(handler);
}

void SimPeripheralPeer::onRead(const BleUuid& characteristic, ReadHandler handler)
{
    readHandlers_[characteristic] = std::move(handler);
}

// Reads the stored value without running a read handler. An unknown characteristic and an empty
// value both give empty bytes.
Bytes SimPeripheralPeer::value(const BleUuid& characteristic) const
{
    auto* c = findCharacteristic(characteristic);
    return c ? c->def.value : Bytes{};
}

// Stores silently: no notification goes out, writes() gains no entry, and an unknown
// characteristic is ignored.
void SimPeripheralPeer::setValue(const BleUuid& characteristic, Bytes value)
{
    if (auto* c = findCharacteristic(characteristic))
        c->def.value = std::move(value);
}

std::optional<Bytes> SimPeripheralPeer::descriptorValue(const BleUuid& characteristic, const BleUuid& descriptor) const
{
    auto* c = findCharacteristic(characteristic);
    if (!c)
        return std::nullopt;
    // Searches the entry's list, so the automatically added 2902 descriptor is found too.
    for (auto& d : c->descriptors)
        if (d.def.uuid == descriptor)
            return d.def.value;
    return std::nullopt;
}

// The strong references keep each link alive during a caller's loop, and linkUp() or linkDown()
// may edit links_ meanwhile without disturbing it.
std::vector<std::shared_ptr<SimPeripheral>> SimPeripheralPeer::liveLinks() const
{
    std::vector<std::shared_ptr<SimPeripheral>> out;
    for (auto& w : links_)
        if (auto l = w.lock())
            out.push_back(l);
    return out;
}

bool SimPeripheralPeer::notify(const BleUuid& characteristic, Bytes value)
{
    auto* c = findCharacteristic(characteristic);
    if (!c || !(c->def.properties.has(CharacteristicProperties::notify) ||
                c->def.properties.has(CharacteristicProperties::indicate))) {
        peerLog().error("notify on " + characteristic.toString() + ": no such notifying characteristic");
        return false;
    }
    // An ATT notification spends 3 bytes on opcode and handle: at MTU 185 a value of 182 bytes
    // fits and 183 is rejected for all links.
    if (value.size() + 3 > static_cast<std::size_t>(mtu_)) {
        peerLog().error("notify on " + characteristic.toString() + ": " + std::to_string(value.size()) +
                        " bytes do not fit MTU " + std::to_string(mtu_));
        return false;
    }
    bool sent = false;
    for (auto& link : liveLinks()) {
        if (link->subscribedTo(c->handle)) {
            link->peerNotify(c->handle, value);
            sent = true;
        }
    }
    return sent;
}

bool SimPeripheralPeer::isSubscribed(const BleUuid& characteristic) const
{
    auto* c = findCharacteristic(characteristic);
    if (!c)
        return false;
    auto links = liveLinks();
    return std::any_of(links.begin(), links.end(), [&](const auto& l) { return l->subscribedTo(c->handle); });
}

void SimPeripheralPeer::onSubscriptionChanged(std::function<void(const BleUuid&, bool)> observer)
{
    subscriptionObserver_ = std::move(observer);
}

// A handle that is not in the current table is dropped without calling the observer.
void SimPeripheralPeer::subscriptionChanged(std::uint16_t handle, bool subscribed)
{
    auto* c = characteristicByHandle(handle);
    if (c && subscriptionObserver_)
        subscriptionObserver_(c->def.uuid, subscribed);
}

// Counts simulated links alone; a peer held through setConnectedToSystem() is not connected in
// this sense.
bool SimPeripheralPeer::isConnected() const
{
    return !liveLinks().empty();
}

void SimPeripheralPeer::onConnectionChanged(std::function<void(bool)> observer)
{
    connectionObserver_ = std::move(observer);
}

void SimPeripheralPeer::disconnect(BleError error)
{
    for (auto& link : liveLinks())
        link->dropLink(error, true);
}

void SimPeripheralPeer::setMtu(int mtu)
{
    // Out-of-range requests are clamped: 10 becomes 23, which leaves 20 bytes for a notification.
    mtu_ = std::clamp(mtu, 23, 517);
}

void SimPeripheralPeer::setWriteWithoutResponseCapacity(std::size_t packets)
{
    // Zero becomes 1, so there is room for at least one packet.
    wwrCapacity_ = std::max<std::size_t>(1, packets);
}

void SimPeripheralPeer::setWriteWithoutResponseStalled(bool stalled)
{
    // Cleared before the links resume, so that their drains find the peer taking packets again.
    wwrStalled_ = stalled;
    if (!stalled)
        for (auto& link : liveLinks())
            link->resumeWriteWithoutResponse();
}

void SimPeripheralPeer::setConnectedToSystem(bool connected)
{
    // The world hears of changes in the combined state only: with a link up, setting or clearing
    // this flag reports nothing.
    bool before = systemConnected();
    connectedToSystem_ = connected;
    if (before != systemConnected())
        if (auto world = world_.lock())
            world->systemConnectionChanged(shared_from_this(), systemConnected());
}

void SimPeripheralPeer::setAncsAuthorized(bool authorized)
{
    if (ancsAuthorized_ == authorized)
        return;
    ancsAuthorized_ = authorized;
    for (auto& link : liveLinks())
        link->ancsChanged(authorized);
}

void SimPeripheralPeer::setPairingAccepted(bool accepted, AttErrorCode refusal)
{
    pairingAccepted_ = accepted;
    pairingRefusal_ = refusal;
}

void SimPeripheralPeer::bond()
{
    peerBond_ = phoneBond_ = true;
}

std::optional<BleError> SimPeripheralPeer::authenticate()
{
    // Must precede the pairing step: a stale bond is not bonded() either, so it would otherwise be
    // renewed by bond() instead of being reported.
    if (bondStale())
        return BleError::platform(BleErrorCode::peerRemovedPairingInformation);
    if (bonded())
        return std::nullopt;
    // Reached without a bond only, so refusing pairing does not affect a peer that is already
    // bonded.
    if (!pairingAccepted_)
        return BleError::att(pairingRefusal_);
    bond();
    return std::nullopt;
}

void SimPeripheralPeer::setWriteNeverAnswered(const BleUuid& characteristic, bool never)
{
    // Erasing first keeps at most one entry per UUID, however often the fault is set.
    std::erase(unansweredWrites_, characteristic);
    if (never)
        unansweredWrites_.push_back(characteristic);
}

void SimPeripheralPeer::refuseSubscription(const BleUuid& characteristic, std::optional<AttErrorCode> error)
{
    if (error)
        refusedSubscriptions_[characteristic] = *error;
    else
        refusedSubscriptions_.erase(characteristic);
}

void SimPeripheralPeer::refuseCharacteristicDiscovery(const BleUuid& service, std::optional<AttErrorCode> error)
{
    if (error)
        refusedDiscoveries_[service] = *error;
    else
        refusedDiscoveries_.erase(service);
}

void SimPeripheralPeer::setConnectionNeverCompletes(bool never)
{
    connectionNeverCompletes_ = never;
    if (never)
        return;
    // Like a device coming back into range: waiting connects go through.
    auto pending = std::move(pendingConnects_);
    // A moved-from vector has no guaranteed content. Emptying it before the loop also lets
    // connects that are queued during resumeConnect() wait in a fresh list.
    pendingConnects_.clear();
    for (auto& w : pending)
        if (auto link = w.lock())
            link->resumeConnect();
}

std::optional<AttErrorCode> SimPeripheralPeer::receiveWrite(CharacteristicEntry& entry, const Bytes& value,
                                                            WriteType type)
{
    SimWrite write{entry.def.uuid, value, type};
    // Recorded before the handler runs, so refused writes are listed too. The handler gets the
    // local copy, which stays valid if it calls clearWrites().
    writes_.push_back(write);
    auto it = writeHandlers_.find(entry.def.uuid);
    if (it == writeHandlers_.end() || !it->second) {
        // The value is stored here only when no handler is set; a handler that wants it readable
        // must call setValue(). An empty handler counts as none.
        entry.def.value = value;
        return std::nullopt;
    }
    // Copy: the handler may replace itself.
    auto handler = it->second;
    return handler(write);
}

SimReadResult SimPeripheralPeer::readValue(CharacteristicEntry& entry)
{
    // A handler takes precedence over the stored value and may answer with an ATT error instead of
    // bytes.
    auto it = readHandlers_.find(entry.def.uuid);
    if (it == readHandlers_.end() || !it->second)
        return entry.def.value;
    auto handler = it->second;
    return handler();
}

void SimPeripheralPeer::linkUp(const std::shared_ptr<SimPeripheral>& link)
{
    // Taken before the link is added, since afterwards systemConnected() is true in any case. A
    // second link thus calls the observer but not the world.
    bool before = systemConnected();
    links_.push_back(link);
    if (connectionObserver_)
        connectionObserver_(true);
    if (!before)
        if (auto world = world_.lock())
            world->systemConnectionChanged(shared_from_this(), true);
}

void SimPeripheralPeer::linkDown(const SimPeripheral* link)
{
    auto before = links_.size();
    // An expired entry is swept out as well, because a link under destruction can no longer be
    // locked and compared.
    std::erase_if(links_, [&](const auto& w) {
        auto l = w.lock();
        return !l || l.get() == link;
    });
    // Nothing removed means the link was not up or had already gone down, so a repeated call
    // notifies nobody.
    if (links_.size() == before)
        return;
    if (connectionObserver_)
        connectionObserver_(false);
    // With two links, the first to go calls the observer alone; the world is told after the
    // second, unless the system still holds the peer.
    if (!systemConnected())
        if (auto world = world_.lock())
            world->systemConnectionChanged(shared_from_this(), false);
}

void SimPeripheralPeer::listenL2cap(std::uint16_t psm, L2capListener listener)
{
    // One listener per PSM: a later one replaces the earlier.
    l2capListeners_[psm] = std::move(listener);
}

} // namespace vorlen::sim
