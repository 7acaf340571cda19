#pragma once

#include "vorlen/platform/ble/BleError.hpp"
#include "vorlen/platform/ble/BleTypes.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen {

class CentralManager;

// Callbacks of a central manager, delivered on the executor chosen at creation
// (the main loop or one of its strands). All but the state change have empty
// defaults.
class CentralManagerDelegate {
public:
    virtual ~CentralManagerDelegate() = default;
    virtual void didUpdateState(CentralManager& central) = 0;
    virtual void didDiscover(CentralManager&, const PeripheralPtr&, const AdvertisementData&, int /*rssi*/) {}
    virtual void didConnect(CentralManager&, const PeripheralPtr&) {}
    virtual void didFailToConnect(CentralManager&, const PeripheralPtr&, const MaybeBleError&) {}
    // No error when the disconnection was asked for.
    virtual void didDisconnect(CentralManager&, const PeripheralPtr&, const MaybeBleError&) {}
    virtual void connectionEventDidOccur(CentralManager&, ConnectionEvent, const PeripheralPtr&) {}
    virtual void didUpdateAncsAuthorization(CentralManager&, const PeripheralPtr&) {}
};

// The phone's Bluetooth central role. Kit code gets one from makeCentralManager()
// and never names a backend. Operations are called on the main loop.
class CentralManager {
public:
    virtual ~CentralManager() = default;

    // Starts as unknown; the first report follows shortly after creation.
    virtual ManagerState state() const = 0;
    virtual ManagerAuthorization authorization() const = 0;
    // Why the state is not poweredOn, where the backend knows more than the state says.
    virtual BluetoothUnavailableReason unavailableReason() const { return BluetoothUnavailableReason::none; }
    virtual bool isScanning() const = 0;

    virtual void setDelegate(std::weak_ptr<CentralManagerDelegate> delegate) = 0;

    // An empty service list reports every advertising peripheral.
    virtual void scanForPeripherals(const std::vector<BleUuid>& services, ScanOptions options = {}) = 0;
    virtual void stopScan() = 0;

    virtual void connect(const std::shared_ptr<Peripheral>& peripheral, PeripheralConnectOptions options = {}) = 0;
    // Ends a connection or a pending connect; didDisconnect follows without error.
    virtual void cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) = 0;

    virtual std::vector<std::shared_ptr<Peripheral>> retrievePeripherals(const std::vector<BleUuid>& identifiers) = 0;
    // Peripherals the system holds connected (for any app) that offer one of the services.
    virtual std::vector<std::shared_ptr<Peripheral>>
    retrieveConnectedPeripherals(const std::vector<BleUuid>& services) = 0;
    // Reports system connections of peripherals with these services; an empty list ends it.
    virtual void registerForConnectionEvents(const std::vector<BleUuid>& services) = 0;
};

// What a user of this machine can do about the reason, in a sentence or two; empty for none.
std::string unavailableReasonText(BluetoothUnavailableReason reason);

using CentralManagerFactory = std::function<std::shared_ptr<CentralManager>(
    std::weak_ptr<CentralManagerDelegate>, boost::asio::any_io_executor, CentralManagerOptions)>;

// The backend is chosen at start-up (or by a test); without one, central
// managers report the adapter as unsupported and do nothing.
void setCentralManagerFactory(CentralManagerFactory factory);
bool hasCentralManagerFactory();
std::shared_ptr<CentralManager> makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate,
                                                   boost::asio::any_io_executor executor,
                                                   CentralManagerOptions options = {});

} // namespace vorlen
