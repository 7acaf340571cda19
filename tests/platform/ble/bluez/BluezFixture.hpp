#pragma once

#include "FakeBluez.hpp"
#include "PrivateBus.hpp"

#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/bluez/BluezCentralManager.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorlen::testing {

// What a central and its peripherals reported, in order.
class Recorder : public CentralManagerDelegate, public PeripheralDelegate {
public:
    struct Discovery {
        PeripheralPtr peripheral;
        AdvertisementData advertisement;
        int rssi = 0;
    };
    struct Value {
        Bytes bytes;
        MaybeBleError error;
        bool onChosenExecutor = false;
    };

    std::function<bool()> onChosenExecutor = [] { return true; };
    std::vector<ManagerState> states;
    std::vector<Discovery> discoveries;
    std::vector<PeripheralPtr> connected;
    std::vector<MaybeBleError> failures;
    std::vector<MaybeBleError> disconnections;
    int servicesDiscovered = 0;
    int characteristicsDiscovered = 0;
    std::vector<MaybeBleError> subscriptions;
    std::vector<Value> values;
    std::vector<MaybeBleError> writes;
    int readyToSend = 0;
    std::vector<MaybeBleError> descriptorWrites;
    std::vector<std::pair<int, MaybeBleError>> rssiReads;
    int descriptorsDiscovered = 0;
    std::vector<std::vector<std::shared_ptr<GattService>>> servicesModified;

    void didUpdateState(CentralManager& c) override { states.push_back(c.state()); }
    void didDiscover(CentralManager&, const PeripheralPtr& p, const AdvertisementData& a, int rssi) override
    {
        discoveries.push_back({p, a, rssi});
    }
    void didConnect(CentralManager&, const PeripheralPtr& p) override { connected.push_back(p); }
    void didFailToConnect(CentralManager&, const PeripheralPtr&, const MaybeBleError& e) override
    {
        failures.push_back(e);
    }
    void didDisconnect(CentralManager&, const PeripheralPtr&, const MaybeBleError& e) override
    {
        disconnections.push_back(e);
    }
    void didDiscoverServices(const PeripheralPtr&, const MaybeBleError&) override { ++servicesDiscovered; }
    void didDiscoverCharacteristics(const PeripheralPtr&, const std::shared_ptr<GattService>&,
                                    const MaybeBleError&) override
    {
        ++characteristicsDiscovered;
    }
    void didUpdateValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&, const Bytes& v,
                        const MaybeBleError& e) override
    {
        values.push_back({v, e, onChosenExecutor()});
    }
    void didWriteValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&,
                       const MaybeBleError& e) override
    {
        writes.push_back(e);
    }
    void didUpdateNotificationState(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&,
                                    const MaybeBleError& e) override
    {
        subscriptions.push_back(e);
    }
    void isReadyToSendWriteWithoutResponse(const PeripheralPtr&) override { ++readyToSend; }
    void didDiscoverDescriptors(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&,
                                const MaybeBleError&) override
    {
        ++descriptorsDiscovered;
    }
    void didReadRssi(const PeripheralPtr&, int rssi, const MaybeBleError& e) override
    {
        rssiReads.emplace_back(rssi, e);
    }
    void didWriteDescriptorValue(const PeripheralPtr&, const std::shared_ptr<GattDescriptor>&,
                                 const MaybeBleError& e) override
    {
        descriptorWrites.push_back(e);
    }
    void didModifyServices(const PeripheralPtr&, const std::vector<std::shared_ptr<GattService>>& invalidated) override
    {
        servicesModified.push_back(invalidated);
    }
};

// The kit's BlueZ backend against the fake BlueZ on a bus of the test's own.
// Real D-Bus traffic: waits are bounded in real time and end on events.
class BluezFixture : public ::testing::Test {
protected:
    BluezFixture();
    ~BluezFixture() override;

    // Drives the loop (advancing virtual time in small steps for the simulated peers) until `done`.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::milliseconds(15000));
    // Lets the peers' virtual time pass with the bus served, to show that nothing more comes.
    void settle(Clock::duration d);
    std::shared_ptr<CentralManager> makeCentral(boost::asio::any_io_executor executor);
    std::shared_ptr<CentralManager> makeCentral() { return makeCentral(loop.runtime().executor()); }
    // Scans until the peer is seen and connects; the GATT table is discovered.
    PeripheralPtr connectTo(const std::shared_ptr<sim::SimPeripheralPeer>& peer);
    // Scans until the peer is seen through the adapter of `adapterAddress`; the scan is stopped.
    PeripheralPtr discover(const std::shared_ptr<sim::SimPeripheralPeer>& peer,
                           const std::string& adapterAddress = FakeBluez::adapterAddress);
    std::shared_ptr<GattCharacteristic> characteristic(const PeripheralPtr& p, const BleUuid& uuid) const;
    // A second central of this process on the same bus, telling `delegate`, and its own handle on `p`'s device
    // (null when it finds none).
    std::pair<std::shared_ptr<CentralManager>, PeripheralPtr>
    secondCentralFor(const PeripheralPtr& p, const std::shared_ptr<Recorder>& delegate);

    static const BleUuid serviceUuid;
    static const BleUuid rxUuid;
    static const BleUuid txUuid;
    static const BleUuid batteryUuid;
    static sim::SimPeripheralConfig glasses(std::string name = "Vorlen Cam");

    TestLoop loop;
    PrivateBus bus;
    std::shared_ptr<sim::SimWorld> world = sim::SimWorld::create(loop.runtime());
    std::shared_ptr<FakeBluez> fake;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<CentralManager> central;
};

} // namespace vorlen::testing
