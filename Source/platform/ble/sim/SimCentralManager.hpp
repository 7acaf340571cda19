#pragma once

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/common/CentralBase.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace vorlen::sim {

class SimWorld;
class SimPeripheral;
class SimPeripheralPeer;

// A central manager of the simulated world. Created by SimWorld.
class SimCentralManager final : public ble_common::CentralBase, public std::enable_shared_from_this<SimCentralManager> {
public:
    SimCentralManager(std::weak_ptr<SimWorld> world, Runtime& runtime, std::weak_ptr<CentralManagerDelegate> delegate,
                      boost::asio::any_io_executor executor);
    ~SimCentralManager() override;

    ManagerAuthorization authorization() const override;
    void scanForPeripherals(const std::vector<BleUuid>& services, ScanOptions options) override;
    void stopScan() override;
    void connect(const std::shared_ptr<Peripheral>& peripheral, PeripheralConnectOptions options) override;
    void cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) override;
    std::vector<std::shared_ptr<Peripheral>> retrievePeripherals(const std::vector<BleUuid>& identifiers) override;
    std::vector<std::shared_ptr<Peripheral>>
    retrieveConnectedPeripherals(const std::vector<BleUuid>& services) override;

    // Used by the world and the links, on the main loop.
    void adapterChanged(ManagerState state);
    void systemConnectionChanged(const std::shared_ptr<SimPeripheralPeer>& peer, bool connected);
    void peerRemoved(const std::shared_ptr<SimPeripheralPeer>& peer);
    std::shared_ptr<SimPeripheral> proxyFor(const std::shared_ptr<SimPeripheralPeer>& peer);
    // The peripherals this central keeps an object for (for tests).
    std::size_t proxyCount() const { return proxies_.size(); }

private:
    std::weak_ptr<CentralManager> weakSelf() override { return weak_from_this(); }
    void adapterLost() override;
    std::shared_ptr<SimPeripheral> ownProxy(const std::shared_ptr<Peripheral>& peripheral) const;
    void scanTick();
    // Forgets the peripherals that are gone, unlinked and unpaired, unless someone still holds their object.
    void dropGoneProxies();

    std::weak_ptr<SimWorld> world_;
    Runtime* runtime_;
    std::map<BleUuid, std::shared_ptr<SimPeripheral>> proxies_;

    std::vector<BleUuid> scanServices_;
    ScanOptions scanOptions_;
    std::set<BleUuid> seenThisScan_;
    RepeatingTimer scanTimer_;
};

} // namespace vorlen::sim
