#pragma once

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/sim/SimL2capChannel.hpp"
#include "vorlen/platform/ble/sim/SimPeripheralPeer.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace vorlen::sim {

class SimCentralManager;

struct SimConnectRequest {
    BleUuid peripheral;
    PeripheralConnectOptions options;
};

struct SimScanRequest {
    std::vector<BleUuid> services;
    ScanOptions options;
};

// The simulated Bluetooth world: the phone's adapter and permission, the virtual
// peripherals around it, and the central managers of the kit. Lives on the main
// loop; construct it after the test loop.
class SimWorld : public std::enable_shared_from_this<SimWorld> {
public:
    static std::shared_ptr<SimWorld> create(Runtime& runtime = Runtime::shared());
    explicit SimWorld(Runtime& runtime) : runtime_(&runtime) {}

    // Makes this world the backend of makeCentralManager() until another is set.
    void install();
    std::shared_ptr<CentralManager> makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate,
                                                       boost::asio::any_io_executor executor,
                                                       CentralManagerOptions options = {});

    // Adapter and permission. Leaving powered on drops every link and scan.
    void setPoweredOn(bool on) { setAdapterState(on ? ManagerState::poweredOn : ManagerState::poweredOff); }
    void setAdapterState(ManagerState state);
    void setAuthorization(ManagerAuthorization authorization);
    ManagerAuthorization authorization() const { return authorization_; }
    // What central managers report: unauthorized when permission is refused.
    ManagerState effectiveState() const;

    std::shared_ptr<SimPeripheralPeer> addPeripheral(SimPeripheralConfig config);
    // The peripheral vanishes: links drop, later connects fail as unknown devices.
    void removePeripheral(const std::shared_ptr<SimPeripheralPeer>& peer);
    std::shared_ptr<SimPeripheralPeer> peripheral(const BleUuid& identifier) const;
    const std::vector<std::shared_ptr<SimPeripheralPeer>>& peripherals() const { return peers_; }

    // Time between two advertisements of a peripheral as a scan sees them.
    Clock::duration advertisingInterval() const { return advertisingInterval_; }
    void setAdvertisingInterval(Clock::duration d) { advertisingInterval_ = d; }

    // What the kit asked for, in order.
    const std::vector<SimConnectRequest>& connectRequests() const { return connectRequests_; }
    const std::vector<SimScanRequest>& scanRequests() const { return scanRequests_; }
    const std::vector<CentralManagerOptions>& centralOptions() const { return centralOptions_; }
    // Told as a scan starts, before it sees any advertisement: peripherals that read their state anew then.
    std::function<void()> onScanRequested;

    // Used by the simulated centrals and links.
    Runtime& runtime() { return *runtime_; }
    void recordConnect(SimConnectRequest r) { connectRequests_.push_back(std::move(r)); }
    void recordScan(SimScanRequest r)
    {
        scanRequests_.push_back(std::move(r));
        if (onScanRequested)
            onScanRequested();
    }
    std::vector<std::shared_ptr<SimCentralManager>> centrals() const;
    void systemConnectionChanged(const std::shared_ptr<SimPeripheralPeer>& peer, bool connected);

private:
    void applyState(ManagerState before);

    Runtime* runtime_;
    ManagerState adapterState_ = ManagerState::poweredOn;
    ManagerAuthorization authorization_ = ManagerAuthorization::allowedAlways;
    std::vector<std::shared_ptr<SimPeripheralPeer>> peers_;
    std::vector<std::weak_ptr<SimCentralManager>> centrals_;
    Clock::duration advertisingInterval_ = std::chrono::milliseconds(100);
    std::vector<SimConnectRequest> connectRequests_;
    std::vector<SimScanRequest> scanRequests_;
    std::vector<CentralManagerOptions> centralOptions_;
};

} // namespace vorlen::sim
