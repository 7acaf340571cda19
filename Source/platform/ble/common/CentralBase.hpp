#pragma once

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace vorlen::ble_common {

// What every backend's central manager keeps alike: the delegate and the delivery of its callbacks on the
// executor chosen at creation, the adapter state and why Bluetooth cannot be used, the scan flag and the services
// whose system connections are reported.
class CentralBase : public CentralManager {
public:
    ~CentralBase() override;

    ManagerState state() const override { return state_; }
    BluetoothUnavailableReason unavailableReason() const override { return reason_; }
    bool isScanning() const override { return scanning_; }
    void setDelegate(std::weak_ptr<CentralManagerDelegate> delegate) override { delegate_ = std::move(delegate); }
    void registerForConnectionEvents(const std::vector<BleUuid>& services) override
    {
        connectionEventServices_ = services;
    }

    using Call = std::function<void(CentralManagerDelegate*, CentralManager&)>;
    // Posts `call`; dropped when the central is gone by then. The delegate may be null.
    void deliver(Call call);

    // Reports of the links, used by the backend's peripherals.
    void reportConnected(const PeripheralPtr& peripheral);
    void reportConnectFailed(const PeripheralPtr& peripheral, const BleError& error);
    // No error when the disconnection was asked for.
    void reportDisconnected(const PeripheralPtr& peripheral, const MaybeBleError& error);

protected:
    CentralBase(std::weak_ptr<CentralManagerDelegate> delegate, boost::asio::any_io_executor executor,
                const Logger& log);

    virtual std::weak_ptr<CentralManager> weakSelf() = 0;
    // The adapter left poweredOn: end every link and pending connect, reported.
    virtual void adapterLost() = 0;

    // Tells the delegate once per change; leaving poweredOn ends the scan and the links.
    void setState(ManagerState state);
    // Why Bluetooth cannot be used is logged once for the process, however many centrals meet it.
    void setReason(BluetoothUnavailableReason reason);
    // Answers a connect the central cannot start with didFailToConnect; true when it may go ahead.
    bool admitConnect(const PeripheralPtr& peripheral, bool own);
    // Whether a system connection change of a peripheral offering `offersAny` of the registered services is told.
    bool wantsConnectionEvent(const std::function<bool(const std::vector<BleUuid>&)>& offersAny) const;
    void reportConnectionEvent(const PeripheralPtr& peripheral, bool connected);

    boost::asio::any_io_executor executor_;
    ManagerState state_ = ManagerState::unknown;
    bool scanning_ = false;

private:
    std::weak_ptr<CentralManagerDelegate> delegate_;
    const Logger* log_;
    BluetoothUnavailableReason reason_ = BluetoothUnavailableReason::none;
    std::vector<BleUuid> connectionEventServices_;
};

} // namespace vorlen::ble_common
