/*
 * Keeps the adapter state, the permission and the peripherals of a simulated Bluetooth setup, and
 * passes changes on to the central managers still alive. Centrals are held weakly, so their owners
 * decide how long they live, while peripherals are held strongly until they are removed. A change
 * of adapter or permission is compared with the effective state before it, and only a real
 * difference reaches the centrals.
 */
#include "vorlen/platform/ble/sim/SimWorld.hpp"

#include "vorlen/platform/ble/sim/SimCentralManager.hpp"
#include "vorlen/platform/ble/sim/SimPeripheral.hpp"

#include <algorithm>

namespace vorlen::sim {

std::shared_ptr<SimWorld> SimWorld::create(Runtime& runtime)
{
    return std::make_shared<SimWorld>(runtime);
}

void SimWorld::install()
{
    // The factory holds the world weakly, so installing it does not keep the world alive; once the
    // world is gone, it returns null.
    setCentralManagerFactory(
        [weak = weak_from_this()](std::weak_ptr<CentralManagerDelegate> delegate, boost::asio::any_io_executor executor,
                                  CentralManagerOptions options) -> std::shared_ptr<CentralManager> {
            auto world = weak.lock();
            if (!world)
                return nullptr;
            return world->makeCentralManager(std::move(delegate), std::move(executor), options);
        });
}

std::shared_ptr<CentralManager> SimWorld::makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate,
                                                             boost::asio::any_io_executor executor,
                                                             CentralManagerOptions options)
{
    centralOptions_.push_back(options);
    auto central =
        std::make_shared<SimCentralManager>(weak_from_this(), *runtime_, std::move(delegate), std::move(executor));
    // Entries of destroyed centrals are dropped here, so the list does not grow with each central
    // ever made.
    std::erase_if(centrals_, [](const auto& w) { return w.expired(); });
    centrals_.push_back(central);
    // The first state report comes after creation, as on the phone.
    runtime_->post([weak = std::weak_ptr<SimCentralManager>(central), world = weak_from_this()] {
        auto c = weak.lock();
        auto w = world.lock();
        if (c && w)
            c->adapterChanged(w->effectiveState());
    });
    return central;
}

ManagerState SimWorld::effectiveState() const
{
    if (authorization_ == ManagerAuthorization::denied || authorization_ == ManagerAuthorization::restricted)
        return ManagerState::unauthorized;
    return adapterState_;
}

void SimWorld::setAdapterState(ManagerState state)
{
    // Taken before the write, since applyState() compares it with the new result: switching the
    // adapter off while permission is denied stays unauthorized and reports nothing.
    auto before = effectiveState();
    adapterState_ = state;
    applyState(before);
}

void SimWorld::setAuthorization(ManagerAuthorization authorization)
{
    auto before = effectiveState();
    authorization_ = authorization;
    applyState(before);
}

void SimWorld::applyState(ManagerState before)
{
    auto now = effectiveState();
    if (now == before)
        return;
    // centrals() returns strong copies, so a central created or released during a callback does
    // not disturb the loop.
    for (auto& c : centrals())
        c->adapterChanged(now);
}

std::shared_ptr<SimPeripheralPeer> SimWorld::addPeripheral(SimPeripheralConfig config)
{
    // A nil identifier gets a random one, so that peripheral() can tell the peers apart.
    if (config.identifier.isNil())
        config.identifier = BleUuid::random();
    auto peer = std::make_shared<SimPeripheralPeer>(weak_from_this(), *runtime_, std::move(config));
    peers_.push_back(peer);
    return peer;
}

void SimWorld::removePeripheral(const std::shared_ptr<SimPeripheralPeer>& peer)
{
    if (!peer || peer->removed_)
        return;
    // The link drops before the peer is marked as removed and the centrals are told.
    peer->disconnect();
    peer->removed_ = true;
    peer->connectedToSystem_ = false;
    for (auto& c : centrals())
        c->peerRemoved(peer);
    std::erase(peers_, peer);
}

std::shared_ptr<SimPeripheralPeer> SimWorld::peripheral(const BleUuid& identifier) const
{
    for (auto& p : peers_)
        if (p->identifier() == identifier)
            return p;
    return nullptr;
}

std::vector<std::shared_ptr<SimCentralManager>> SimWorld::centrals() const
{
    std::vector<std::shared_ptr<SimCentralManager>> out;
    for (auto& w : centrals_)
        if (auto c = w.lock())
            out.push_back(c);
    return out;
}

void SimWorld::systemConnectionChanged(const std::shared_ptr<SimPeripheralPeer>& peer, bool connected)
{
    for (auto& c : centrals())
        c->systemConnectionChanged(peer, connected);
}

} // namespace vorlen::sim
