#pragma once

#include "vorlen/g2/pairing/G2ConnectionSession.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/platform/ble/BleUuid.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"
#include "vorlen/platform/ble/WritePipe.hpp"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorlen::g2 {

class G2Glasses;
class G2WriteQueues;

// What the link reports of a connection attempt as it goes; the pairing answers it.
class G2LinkProgress {
public:
    // A scan under way: the pairing time-out starts.
    virtual void startPairingTimeout() = 0;
    // An arm connected: the partial-connection notice is updated.
    virtual void updatePartialConnection() = 0;
    // An arm's write and notify characteristics are set up and it notifies.
    virtual void armInitialized(G2ConnectionSession::Side side) = 0;
    // Both arms are looked at for the authentication after each set-up step.
    virtual void startAuthenticationIfReady() = 0;

protected:
    ~G2LinkProgress() = default;
};

// The G2's Bluetooth link: the central manager and the two arms, each its own peripheral with its write, notify and
// audio characteristics and its pipe of writes without response; scanning and discovery, connecting both arms, the
// characteristics' set-up, and the reports of links a reset cancelled. All of it runs on the main loop.
class G2Link {
public:
    using Side = G2ConnectionSession::Side;

    // An arm's notify characteristic that stops notifying starts the connection over; room again on the link starts
    // the arm's drain.
    G2Link(G2Glasses& glasses, G2LinkProgress& progress, G2WriteQueues& queues, DriverHostPtr host);
    ~G2Link();
    G2Link(const G2Link&) = delete;
    G2Link& operator=(const G2Link&) = delete;

    // Starts the scan for the glasses searched for; false while disconnecting or while Bluetooth is off.
    bool startScan();
    void stopScan();
    // The serial searched for, "NOT_SET" when none.
    const std::string& deviceSearchId() const { return DEVICE_SEARCH_ID; }
    void setDeviceSearchId(std::string id) { DEVICE_SEARCH_ID = std::move(id); }
    // The serial the scan found for an advertised name.
    std::optional<std::string> serialForName(const std::string& name) const;

    bool isArm(const PeripheralPtr& peripheral) const;
    static bool connected(const PeripheralPtr& peripheral);
    bool armConnected(bool right) const { return connected(right ? rightPeripheral_ : leftPeripheral_); }
    // The arm has a peripheral and its write characteristic.
    bool hasWritePath(bool right) const;
    const PeripheralPtr& leftPeripheral() const { return leftPeripheral_; }
    const PeripheralPtr& rightPeripheral() const { return rightPeripheral_; }
    const std::shared_ptr<CentralManager>& centralManager() const { return centralManager_; }
    std::optional<std::string> getConnectedBluetoothName() const;
    // The arm's pipe for its current peripheral and write characteristic, on the host's loop; none without both.
    WritePipe* writePipe(bool right);

    // Bluetooth callbacks, as the driver hands them on.
    void onDiscover(const PeripheralPtr& peripheral, const AdvertisementData& data);
    void onConnect(const PeripheralPtr& peripheral);
    void onServices(const PeripheralPtr& peripheral);
    void onCharacteristics(const PeripheralPtr& peripheral, const std::shared_ptr<GattService>& service);
    void onServicesModified(const PeripheralPtr& peripheral);
    void onNotificationState(const PeripheralPtr& peripheral, const std::shared_ptr<GattCharacteristic>& characteristic,
                             const MaybeBleError& error);
    void onReadyToSend(const PeripheralPtr& peripheral);
    // True for the disconnect report of a link the reset cancelled, which is not a loss.
    bool takeCancelledReport(const PeripheralPtr& peripheral);

    // The connection reset's two halves: the arms are let go, and later their links cancelled.
    std::array<PeripheralPtr, 2> releaseArms();
    void cancelLinks(const std::array<PeripheralPtr, 2>& released);
    // Forgetting the glasses: no arms, no serial searched for, and the central manager's callbacks detached.
    void forget();

private:
    struct Arm {
        std::shared_ptr<GattCharacteristic> write, notify, audio;
    };

    void connectKnownPeripherals();
    std::vector<PeripheralPtr> getConnectedDevices();
    void connectPeripheral(const PeripheralPtr& peripheral, Side side);
    void updateInitialization(const PeripheralPtr& peripheral);
    Arm& armOf(const PeripheralPtr& peripheral);
    bool disconnecting() const;

    G2Glasses& glasses_;
    G2LinkProgress& progress_;
    G2WriteQueues& queues_;
    DriverHostPtr host_;
    std::shared_ptr<CentralManager> centralManager_;
    PeripheralPtr leftPeripheral_, rightPeripheral_;
    Arm left_, right_;
    // Each arm's writes without response, made for its current peripheral and write characteristic.
    std::unique_ptr<WritePipe> leftPipe_, rightPipe_;
    // Links the reset cancelled whose disconnect report is still due; that report is not a loss.
    std::set<BleUuid> cancelledLinks_;
    std::string DEVICE_SEARCH_ID = "NOT_SET";
    std::map<std::string, std::string> deviceNameToSerialNumber_;
};

} // namespace vorlen::g2
