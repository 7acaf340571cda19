/*
 * Acts as a central manager over a simulated world of peers: a timer drives the scan, and each
 * peer is shown to the user through a proxy peripheral. Scans, retrievals and connection events
 * get their proxies from proxyFor, connects and cancels find them again through ownProxy, and
 * dropGoneProxies removes those no longer needed. All of them share `proxies_`, keyed by the
 * peer's identifier. The world is held weakly, so scans, connects and retrievals come to nothing
 * once it is gone.
 */
#include "vorlen/platform/ble/sim/SimCentralManager.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/sim/SimPeripheral.hpp"
#include "vorlen/platform/ble/sim/SimPeripheralPeer.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"

#include <algorithm>

namespace vorlen::sim {

namespace {

const Logger& log()
{
    // The base class keeps a pointer to its logger, so this one is static and outlives the
    // function call.
    static const Logger logger("ble.sim");
    return logger;
}

bool matchesAny(const std::vector<BleUuid>& wanted, const std::vector<BleUuid>& offered)
{
    // An empty `wanted` matches nothing, so a caller for whom an empty filter means everything
    // must test for that itself.
    return std::any_of(wanted.begin(), wanted.end(),
                       [&](const BleUuid& u) { return std::find(offered.begin(), offered.end(), u) != offered.end(); });
}

bool peerOffersAny(const SimPeripheralPeer& peer, const std::vector<BleUuid>& services)
{
    // A service counts when the peer offers it or merely advertises it; an empty list gives false.
    return std::any_of(services.begin(), services.end(), [&](const BleUuid& s) {
        return peer.offersService(s) ||
               std::find(peer.advertisement().serviceUuids.begin(), peer.advertisement().serviceUuids.end(), s) !=
                   peer.advertisement().serviceUuids.end();
    });
}

} // namespace

SimCentralManager::SimCentralManager(std::weak_ptr<SimWorld> world, Runtime& runtime,
                                     std::weak_ptr<CentralManagerDelegate> delegate,
                                     boost::asio::any_io_executor executor)
    : CentralBase(std::move(delegate), std::move(executor), log()), world_(std::move(world)), runtime_(&runtime),
      scanTimer_(runtime)
{
}

// The user may still hold a proxy after this, so its link is ended explicitly rather than left to
// the proxy's own destruction.
SimCentralManager::~SimCentralManager()
{
    // A central that goes away takes its links with it; nobody is left to tell.
    for (auto& [id, proxy] : proxies_)
        proxy->dropLink(std::nullopt, false);
}

ManagerAuthorization SimCentralManager::authorization() const
{
    auto world = world_.lock();
    return world ? world->authorization() : ManagerAuthorization::notDetermined;
}

std::shared_ptr<SimPeripheral> SimCentralManager::proxyFor(const std::shared_ptr<SimPeripheralPeer>& peer)
{
    // The lookup adds an empty slot for a new identifier, which is then filled. While the entry
    // stays, the same peer gives the same object, which ownProxy relies on. weak_from_this needs
    // the central to be owned by a shared_ptr already.
    auto& slot = proxies_[peer->identifier()];
    if (!slot)
        slot = std::make_shared<SimPeripheral>(weak_from_this(), peer, executor_, *runtime_);
    return slot;
}

std::shared_ptr<SimPeripheral> SimCentralManager::ownProxy(const std::shared_ptr<Peripheral>& peripheral) const
{
    if (!peripheral)
        return nullptr;
    // The object is compared as well as the identifier, so a peripheral from another central, or
    // one whose entry has since been replaced, is not taken for this central's own.
    auto it = proxies_.find(peripheral->identifier());
    if (it == proxies_.end() || it->second.get() != peripheral.get())
        return nullptr;
    return it->second;
}

void SimCentralManager::adapterChanged(ManagerState state)
{
    setState(state);
}

void SimCentralManager::adapterLost()
{
    scanTimer_.stop();
    // Proxies without a link return early from dropLink and report nothing. The entries stay, so
    // the same objects serve again when the adapter returns.
    for (auto& [id, proxy] : proxies_)
        proxy->dropLink(BleError::platform(BleErrorCode::peripheralDisconnected), true);
}

void SimCentralManager::scanForPeripherals(const std::vector<BleUuid>& services, ScanOptions options)
{
    auto world = world_.lock();
    if (!world)
        return;
    // Recorded before the state is checked, so the world also sees scans that are refused.
    world->recordScan({services, options});
    if (state_ != ManagerState::poweredOn) {
        log().error("scan refused: adapter state " + std::to_string(rawValue(state_)));
        return;
    }
    scanning_ = true;
    scanServices_ = services;
    scanOptions_ = options;
    // A scan started over a running one replaces its filter and reports peers already seen once
    // more.
    seenThisScan_.clear();
    scanTimer_.start(world->advertisingInterval(), [this] { scanTick(); });
}

void SimCentralManager::stopScan()
{
    // Discoveries already posted are still delivered after this.
    scanning_ = false;
    scanTimer_.stop();
}

void SimCentralManager::scanTick()
{
    auto world = world_.lock();
    // The flag is checked besides the timer, so a tick that runs after the scan has ended reports
    // nothing.
    if (!world || !scanning_)
        return;
    dropGoneProxies();
    for (auto& peer : world->peripherals()) {
        if (!peer->advertising())
            continue;
        // The filter looks at advertised services only: a peer that offers a wanted service
        // without advertising it is passed over.
        if (!scanServices_.empty() && !matchesAny(scanServices_, peer->advertisement().serviceUuids))
            continue;
        // The insert fails for a peer already in the set, so the first tick reports it and the
        // second skips it. With duplicates allowed the set is not touched, and the peer is
        // reported on each tick.
        if (!scanOptions_.allowDuplicates && !seenThisScan_.insert(peer->identifier()).second)
            continue;
        auto proxy = proxyFor(peer);
        // Advertisement and signal strength are copied now, so the delegate gets the values of
        // this tick. The captured proxy counts as a holder, which keeps dropGoneProxies from
        // removing it before delivery.
        deliver(
            [proxy, adv = peer->advertisement(), rssi = peer->rssi()](CentralManagerDelegate* d, CentralManager& c) {
                if (d)
                    d->didDiscover(c, proxy, adv, rssi);
            });
    }
}

void SimCentralManager::connect(const std::shared_ptr<Peripheral>& peripheral, PeripheralConnectOptions options)
{
    auto world = world_.lock();
    if (!world || !peripheral)
        return;
    world->recordConnect({peripheral->identifier(), options});
    auto proxy = ownProxy(peripheral);
    // `proxy` is null for a peripheral that is not this central's, so admitConnect must return
    // false whenever `own` is false.
    if (admitConnect(peripheral, proxy != nullptr))
        proxy->startConnect();
}

void SimCentralManager::cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral)
{
    // A foreign or null peripheral is ignored without a report.
    if (auto proxy = ownProxy(peripheral))
        proxy->cancelConnect();
}

std::vector<std::shared_ptr<Peripheral>> SimCentralManager::retrievePeripherals(const std::vector<BleUuid>& identifiers)
{
    std::vector<std::shared_ptr<Peripheral>> out;
    auto world = world_.lock();
    if (!world || state_ != ManagerState::poweredOn)
        return out;
    // The result follows the order asked for and leaves out unknown identifiers, so it can be
    // shorter than the request. An identifier given twice yields the same proxy twice.
    for (auto& id : identifiers)
        if (auto peer = world->peripheral(id))
            out.push_back(proxyFor(peer));
    return out;
}

std::vector<std::shared_ptr<Peripheral>>
SimCentralManager::retrieveConnectedPeripherals(const std::vector<BleUuid>& services)
{
    std::vector<std::shared_ptr<Peripheral>> out;
    auto world = world_.lock();
    // No services means no results here, unlike a scan, where an empty list means every peer.
    if (!world || state_ != ManagerState::poweredOn || services.empty())
        return out;
    for (auto& peer : world->peripherals())
        if (peer->systemConnected() && peerOffersAny(*peer, services))
            out.push_back(proxyFor(peer));
    return out;
}

void SimCentralManager::systemConnectionChanged(const std::shared_ptr<SimPeripheralPeer>& peer, bool connected)
{
    // Asked before proxyFor, so a change nobody registered for creates no proxy.
    if (wantsConnectionEvent([&](const std::vector<BleUuid>& services) { return peerOffersAny(*peer, services); }))
        reportConnectionEvent(proxyFor(peer), connected);
}

void SimCentralManager::peerRemoved(const std::shared_ptr<SimPeripheralPeer>& peer)
{
    // Should it come back, a scan reports it again.
    seenThisScan_.erase(peer->identifier());
    // Looked up with find rather than proxyFor, which would create a proxy only to drop it.
    auto it = proxies_.find(peer->identifier());
    if (it != proxies_.end())
        it->second->dropLink(BleError::platform(BleErrorCode::unknownDevice), true);
    // Runs after dropLink because an entry can go only once its proxy is disconnected.
    dropGoneProxies();
}

void SimCentralManager::dropGoneProxies()
{
    // A peripheral held by the kit keeps its object, so it stays the same one however it is found again; one that
    // is linked or paired is still known to the phone, as the platform keeps it.
    std::erase_if(proxies_, [](const auto& entry) {
        const auto& proxy = entry.second;
        // A count of 1 is the map's own reference; anything above it means someone else holds the
        // proxy.
        if (proxy.use_count() > 1 || proxy->state() != PeripheralState::disconnected)
            return false;
        const auto peer = proxy->peer();
        // Nobody else holds the object at this point, so a new one made when the peer is found
        // again cannot be told from the old. A peer that is still advertising, connected to the
        // system or bonded keeps its entry, unless it was removed from the world.
        return !peer || peer->removed_ || (!peer->advertising() && !peer->systemConnected() && !peer->phoneBond_);
    });
}

} // namespace vorlen::sim
