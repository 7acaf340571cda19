#pragma once

#include "vorlen/manager/seam/ControllerManager.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/r1/R1Identity.hpp"
#include "vorlen/r1/R1IdentityStore.hpp"
#include "vorlen/r1/R1ReconnectionManager.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::r1 {

// Registers the R1 ring as the device manager's controller; may run any number of times.
void installDriver();

// The Even Realities R1 ring, held by the device manager beside the glasses driver. It finds rings by their
// advertised name, connects the one asked for, runs the ring's init sequence, binds the ring to the glasses and
// hands its gestures to the host as touch events. Lives on the main loop; always held by shared_ptr.
class R1 : public ControllerManager,
           public CentralManagerDelegate,
           public PeripheralDelegate,
           public std::enable_shared_from_this<R1> {
public:
    explicit R1(DriverHostPtr host = DriverHost::detached());
    ~R1() override;

    // ControllerManager
    void connectById(const std::string& id) override;
    void disconnect() override;
    void forget() override;
    void findCompatibleDevices() override;
    void stopScan() override;
    void cleanup() override { disconnect(); }

    // The ring's own command surface: it has no display, camera, network, microphone or update function, so
    // only these do anything.
    bool hasMic() const { return false; }
    std::vector<std::string> sortMicRanking(std::vector<std::string> list) const { return list; }
    // The ring has no display: nothing is sent and the answer is false.
    awaitable<bool> displayBitmap(std::string base64ImageData, std::optional<std::int32_t> x,
                                  std::optional<std::int32_t> y, std::optional<std::int32_t> width,
                                  std::optional<std::int32_t> height);
    // Asks the ring for its level; the answer goes to "controllerBatteryLevel". Nothing before a connection.
    void getBatteryStatus() { readBattery(); }
    void ping() { readBattery(); }
    // Nothing reaches the ring: the link is ended as a disconnection is.
    void sendShutdown() { disconnect(); }
    // The name of the ring being connected or connected.
    std::optional<std::string> getConnectedBluetoothName();

    // CentralManagerDelegate
    void didUpdateState(CentralManager& central) override;
    void didDiscover(CentralManager&, const PeripheralPtr& peripheral, const AdvertisementData& advertisement,
                     int rssi) override;
    void didConnect(CentralManager&, const PeripheralPtr& peripheral) override;
    void didFailToConnect(CentralManager&, const PeripheralPtr&, const MaybeBleError& error) override;
    void didDisconnect(CentralManager&, const PeripheralPtr&, const MaybeBleError& error) override;

    // PeripheralDelegate
    void didDiscoverServices(const PeripheralPtr& peripheral, const MaybeBleError& error) override;
    void didDiscoverCharacteristics(const PeripheralPtr& peripheral, const std::shared_ptr<GattService>& service,
                                    const MaybeBleError& error) override;
    void didModifyServices(const PeripheralPtr& peripheral,
                           const std::vector<std::shared_ptr<GattService>>& invalidated) override;
    void didUpdateNotificationState(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>& characteristic,
                                    const MaybeBleError& error) override;
    void didUpdateValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>& characteristic,
                        const Bytes& value, const MaybeBleError& error) override;
    void didWriteValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>& characteristic,
                       const MaybeBleError& error) override;

    // One packet from a characteristic other than the battery level, by its UUID.
    void handleNotification(const BleUuid& characteristic, std::span<const std::uint8_t> data);
    // Starts the reconnection loop; nothing in the driver calls it.
    void startReconnectionTimer();

    // For tests and the device manager's view of the ring.
    const std::string& searchId() const { return searchId_; }
    // The ring's own level, as stored under "controllerBatteryLevel".
    std::int64_t ringBatteryLevel() const { return batteryLevel_; }
    void setBatteryLevel(std::int64_t level);
    bool heartbeatRunning() const { return heartbeat_.running(); }
    R1ReconnectionManager& reconnectionManager() { return reconnectionManager_; }
    R1IdentityStore& identity() { return identity_; }
    // Runs the reconnection loop with the given attempt in place of the driver's own (tests).
    void setReconnectionAttemptForTesting(R1ReconnectionManager::Attempt attempt)
    {
        attemptForTesting_ = std::move(attempt);
    }

private:
    DriverHostPtr host_;
    bool startScan();
    bool connectByUUID();
    void resetConnectionState();
    // A ring whose discovery failed is never set up on this link: ends it, as a failed connect ends.
    void endFailedDiscovery(const PeripheralPtr& peripheral, const std::string& step, const BleError& error);
    void runInitSequence();
    void markConnected();
    void connectToGlasses();
    void startHeartbeat();
    void stopHeartbeat();
    void readBattery();
    void writeWithoutResponse(std::span<const std::uint8_t> bytes,
                              const std::shared_ptr<GattCharacteristic>& characteristic);
    std::vector<std::shared_ptr<GattCharacteristic>> writeCharacteristics() const;
    void applyGlasses(std::string_view key, nlohmann::json value);
    bool controllerConnected() const;

    // The host's loop, where the ring's timers and Bluetooth callbacks run.
    Runtime* runtime_;
    std::shared_ptr<CentralManager> centralManager_;
    PeripheralPtr ringPeripheral_;
    bool isDisconnecting_ = false;
    std::shared_ptr<GattCharacteristic> writeChar1_;
    std::shared_ptr<GattCharacteristic> notifyChar1_;
    std::shared_ptr<GattCharacteristic> writeChar2_;
    std::shared_ptr<GattCharacteristic> notifyChar2_;
    std::shared_ptr<GattCharacteristic> batteryLevelChar_;
    std::int64_t notifySubscriptionCount_ = 0;
    bool initSequenceRun_ = false;
    std::string searchId_{NOT_SET};
    // A connect by name whose ring has not been let go: a listing scan meanwhile still connects it when it answers.
    bool seekingRing_ = false;
    // A listing scan runs until it is stopped, also past the sought ring's connection.
    bool listing_ = false;
    R1IdentityStore identity_;
    R1ReconnectionManager reconnectionManager_;
    R1ReconnectionManager::Attempt attemptForTesting_;
    std::int64_t batteryLevel_ = -1;
    RepeatingTimer heartbeat_;
    DelayedWork rescan_;
    DelayedWork glassesBinding_;
};

} // namespace vorlen::r1
