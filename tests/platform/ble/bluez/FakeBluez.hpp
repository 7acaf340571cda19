#pragma once

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/bluez/DbusConnection.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vorlen::testing {

// A stand-in for the BlueZ daemon, registered as org.bluez on the test's bus.
// Its adapter is a central of the simulated world: what the world's peripherals
// advertise, offer and answer reaches the bus as BlueZ would put it.
class FakeBluez final : public CentralManagerDelegate,
                        public PeripheralDelegate,
                        public std::enable_shared_from_this<FakeBluez> {
public:
    static constexpr const char* adapterPath = "/org/bluez/hci0";
    static constexpr const char* adapterAddress = "00:1A:7D:DA:71:13";

    static std::shared_ptr<FakeBluez> start(std::shared_ptr<sim::SimWorld> world, Runtime& runtime);
    ~FakeBluez() override;

    // The device path and address a world peripheral gets on the bus.
    static std::string addressOf(const BleUuid& peer);
    static std::string pathOf(const BleUuid& peer);

    void setPowered(bool on);
    // Connect() is taken and never answered.
    void setConnectSilent(bool silent) { connectSilent_ = silent; }
    // A device whose properties have the wrong types and sizes.
    void addMalformedDevice();
    // Leaves the bus, as a stopped daemon does.
    void vanish();

    // CentralManagerDelegate
    void didUpdateState(CentralManager&) override {}
    void didDiscover(CentralManager&, const PeripheralPtr&, const AdvertisementData&, int rssi) override;
    void didConnect(CentralManager&, const PeripheralPtr&) override;
    void didFailToConnect(CentralManager&, const PeripheralPtr&, const MaybeBleError&) override;
    void didDisconnect(CentralManager&, const PeripheralPtr&, const MaybeBleError&) override;
    // PeripheralDelegate
    void didDiscoverServices(const PeripheralPtr&, const MaybeBleError&) override;
    void didDiscoverCharacteristics(const PeripheralPtr&, const std::shared_ptr<GattService>&,
                                    const MaybeBleError&) override;
    void didDiscoverDescriptors(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&,
                                const MaybeBleError&) override;
    void didUpdateValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&, const Bytes&,
                        const MaybeBleError&) override;
    void didWriteValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&, const MaybeBleError&) override;
    void didWriteDescriptorValue(const PeripheralPtr&, const std::shared_ptr<GattDescriptor>&,
                                 const MaybeBleError&) override;
    void didUpdateNotificationState(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&,
                                    const MaybeBleError&) override;
    void isReadyToSendWriteWithoutResponse(const PeripheralPtr&) override;

private:
    struct Gatt {
        std::string path;
        std::shared_ptr<GattService> service;
        std::shared_ptr<GattCharacteristic> characteristic;
        std::shared_ptr<GattDescriptor> descriptor;
        std::unique_ptr<sdbus::IObject> object;
        std::deque<sdbus::MethodCall> reads, writes, notifies;
    };
    struct Device {
        std::string path;
        PeripheralPtr peripheral;
        AdvertisementData advertisement;
        int rssi = 0;
        bool connected = false;
        bool resolved = false;
        std::unique_ptr<sdbus::IObject> object;
        std::optional<sdbus::MethodCall> connectCall;
        std::size_t discoveriesPending = 0;
        std::vector<std::unique_ptr<Gatt>> gatt;
        std::deque<sdbus::MethodCall> heldCommands;
    };

    FakeBluez(std::shared_ptr<sim::SimWorld> world, Runtime& runtime);
    void registerAdapter();
    Device& deviceFor(const PeripheralPtr& peripheral);
    Device* deviceOf(const Peripheral* peripheral);
    void exportDevice(Device& device);
    void exportGatt(Device& device);
    void dropGatt(Device& device);
    Gatt* gattOf(Device& device, const void* object);
    void linkDown(Device& device);
    void emit(sdbus::IObject& object, const char* interface, std::vector<std::string> names);

    std::shared_ptr<sim::SimWorld> world_;
    Runtime* runtime_;
    std::shared_ptr<bluez::DbusConnection> bus_;
    std::shared_ptr<CentralManager> central_;
    std::unique_ptr<sdbus::IObject> root_;
    std::unique_ptr<sdbus::IObject> adapter_;
    std::unique_ptr<sdbus::IObject> malformed_;
    bool powered_ = true;
    bool discovering_ = false;
    bool connectSilent_ = false;
    std::vector<BleUuid> filterUuids_;
    bool filterDuplicates_ = false;
    std::map<BleUuid, Device> devices_;
};

} // namespace vorlen::testing
