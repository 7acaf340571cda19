#pragma once

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/bluez/DbusConnection.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorlen {
class TestLoop;
}

namespace vorlen::testing {

// Serves the bus and `loop` in real time (the simulated peers' virtual time in small steps beside it) until `done`,
// for at most `limit`; false when it never is.
bool serveBusUntil(TestLoop& loop, const std::function<bool()>& done, std::chrono::milliseconds limit);

// A stand-in for the BlueZ daemon, registered as org.bluez on the test's bus.
// Its adapter is a central of the simulated world: what the world's peripherals
// advertise, offer and answer reaches the bus as BlueZ would put it.
class FakeBluez final : public CentralManagerDelegate,
                        public PeripheralDelegate,
                        public std::enable_shared_from_this<FakeBluez> {
public:
    static constexpr const char* adapterPath = "/org/bluez/hci0";
    static constexpr const char* adapterAddress = "00:1A:7D:DA:71:13";
    static constexpr const char* secondAdapterPath = "/org/bluez/hci1";
    static constexpr const char* secondAdapterAddress = "00:1A:7D:DA:72:24";

    static std::shared_ptr<FakeBluez> start(std::shared_ptr<sim::SimWorld> world, Runtime& runtime);
    ~FakeBluez() override;

    // The device path and address a world peripheral gets on the bus.
    static std::string addressOf(const BleUuid& peer);
    static std::string pathOf(const BleUuid& peer, const std::string& adapter = adapterPath);

    void setPowered(bool on);
    // rfkill blocks the radio (`rfkill block bluetooth`): the adapter powers off and its PowerState is "off-blocked";
    // unblocked, it stays off.
    void setRadioBlocked(bool blocked);
    // Advertisers heard in passing, each at an address of its own (a private address that rotates is a new one),
    // advertising `service`: BlueZ's temporary devices, told by their InterfacesAdded signals only, as nobody calls
    // them; from `first` on, the addresses of those heard before again. Returns their paths.
    std::vector<std::string> addPassingDevices(std::size_t count, const BleUuid& service,
                                               std::optional<std::size_t> first = std::nullopt);
    // BlueZ removes them all in one burst, as when the last discovery stops (`discovery_cleanup` ->
    // `btd_adapter_remove_device`) or their temporary time-out ends.
    void removePassingDevices();
    // The address of the `n`th passing device.
    static std::string passingAddress(std::size_t n);
    // Connect() of a device whose LE link is up is answered at once without error (`dev_connect`), not
    // AlreadyConnected.
    void setConnectedAnsweredAtOnce(bool on) { connectedAtOnce_ = on; }
    // Connect() is taken and never answered.
    void setConnectSilent(bool silent) { connectSilent_ = silent; }
    // Connect() is answered once the link is up, and the link is then lost before the services resolve.
    void setLinkLostWhileResolving(bool on) { loseWhileResolving_ = on; }
    // The link comes up, Connect() is answered, and ServicesResolved never turns true.
    void setServicesNeverResolve(bool on) { neverResolve_ = on; }
    // The answer to StartNotify waits for releaseStartNotify(); the peer's notifications flow meanwhile.
    void setHoldStartNotify(bool on) { holdStartNotify_ = on; }
    void releaseStartNotify();
    // StartNotify is answered InProgress although the characteristic notifies (a registration still under way).
    void setStartNotifyInProgress(bool on) { startNotifyInProgress_ = on; }
    // A client of another process starts a notification session of its own on the characteristic.
    void startNotifyFromOtherClient(const BleUuid& peer, const BleUuid& characteristic);
    // The notification sessions BlueZ holds on the characteristic, of every client.
    std::size_t notifySessions(const BleUuid& peer, const BleUuid& characteristic) const;
    // Devices first appear with their services and signal strength only; their manufacturer data and then
    // their name (the scan response) come in later, separate signals.
    void setSplitAdvertisements(bool on) { split_ = on; }
    // A device whose properties have the wrong types and sizes.
    void addMalformedDevice();
    // Properties of the wrong D-Bus types for the adapter and for a characteristic of a connected peer.
    void sendMalformedProperties(const BleUuid& peer);
    // Exports the GATT objects the peer offers now beyond those already on the bus, as after a service change.
    void exportLateGatt(const BleUuid& peer);
    // A service change that removes the service and adds none.
    void removeService(const BleUuid& peer, const BleUuid& service);
    // Cache=always for a bonded device: GATT objects stay on the bus between links, without MTU while down.
    void setKeepGattBetweenLinks(bool on) { keepGatt_ = on; }
    // On a link loss, Connected=false goes out before the answers to the calls still pending.
    void setLinkDownBeforeAnswers(bool on) { linkDownFirst_ = on; }
    // The controller refuses the next `count` discovery starts.
    void refuseDiscoveryStarts(int count) { refusedStarts_ = count; }
    std::size_t startDiscoveryCalls() const { return startDiscoveryCalls_; }
    // A client of another process holds a discovery of its own.
    void setOtherClientDiscovering(bool on);
    // The adapter stops discovering and BlueZ forgets every client's discovery.
    void stopDiscoveryFromOutside();
    bool discovering() const;
    // A further powered adapter (a second dongle).
    void addAdapter(const std::string& path, const std::string& address);
    // The adapter goes (unplugged): its devices leave the bus first, pending Connect() calls are never answered.
    void removeAdapter(const std::string& path);
    std::size_t disconnectCalls() const { return disconnectCalls_; }
    std::size_t connectCalls() const { return connectCalls_; }
    // The controller is busy (with a connect attempt, say): each StartDiscovery and StopDiscovery that has to reach
    // it is held, its client listed, until completeDiscoveryCommands().
    void setDiscoveryBusy(bool busy) { discoveryBusy_ = busy; }
    void completeDiscoveryCommands();
    // A connect given up on with Disconnect() completes at the controller all the same, and BlueZ takes the link.
    void setLinkCompletesAfterCancel(bool on) { completesAfterCancel_ = on; }
    // Where the stored key is refused, Connect() is answered before the lost link is signalled.
    void setAbortAnsweredBeforeLinkDown(bool on) { abortAnsweredFirst_ = on; }
    // Disconnect() of a link that is up is held, the link with it, until completeDisconnects() (glasses out of reach
    // take their supervision time-out to let a link end).
    void setDisconnectsHeld(bool held) { disconnectsHeld_ = held; }
    void completeDisconnects();
    // Leaves the bus, as a stopped daemon does; what it stored of bonded devices stays.
    void vanish();
    // Takes the bus name again with its adapters, as a restarted daemon does, and loads the stored devices.
    void reappear();
    // Pairing gave BlueZ the glasses' identity key: the same object takes their identity address; with
    // `paired`, the pairing's end (Paired, Bonded) goes in the same signal.
    void learnIdentity(const BleUuid& peer, const std::string& identityAddress, bool paired = false);
    // A bonded device BlueZ loaded from storage at its identity address, out of reach (the glasses forgot that bond
    // and advertise under a key of a new one); removed as a duplicate once another object takes its address.
    void addStoredDevice(const std::string& identityAddress);
    void removeStoredDevice();
    // Another program connects the device (its own Connect(), not the kit's).
    void connectFromOtherClient(const BleUuid& peer);
    // The next ReadValue of the characteristic meets a notification of `value` before its response.
    void notifyAheadOfNextRead(const BleUuid& characteristic, Bytes value);
    // The peer notifies `value` right after the next ReadValue of the characteristic was answered.
    void notifyAfterNextRead(const BleUuid& characteristic, Bytes value);
    // The glasses answer reads only once releaseReads() is called (late, or past the kit's time-out); their
    // notifications go on meanwhile, as ATT lets a server notify while a request waits.
    void setReadsHeld(bool held) { readsHeld_ = held; }
    void releaseReads();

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
        std::optional<sdbus::MethodCall> heldNotify;
        bool readHeld = false;
        // Notifications the peer sent ahead of the read under way: they reach BlueZ before its answer.
        std::size_t notificationsAhead = 0;
        // BlueZ's notification sessions by client, true once registered; `notifies` holds the StartNotify calls of
        // those still waiting on a CCC write.
        std::map<std::string, bool> sessions;
        // CCC writes on the air, oldest first: one that enables names its client ("" once cancelled), one that
        // disables holds the StopNotify it answers.
        struct CccWrite {
            bool enable = true;
            std::string client;
            std::optional<sdbus::MethodCall> stop;
        };
        std::deque<CccWrite> cccWrites;
        bool notifying = false;
    };
    struct Adapter {
        std::string path;
        std::string address;
        bool powered = true;
        std::string powerState = "on";
        bool discovering = false;
        std::set<std::string> clients; // bus names holding a discovery
        // Held while the controller is busy, by client.
        std::map<std::string, sdbus::MethodCall> startsUnderWay, stopsUnderWay;
        std::unique_ptr<sdbus::IObject> object;
    };
    struct Device {
        std::string path;
        std::string adapter;
        std::string address;
        std::string addressType = "random";
        bool identityKnown = false; // stored, with its identity address, across a restart
        int revealed = 2;           // of the split advertisement: 0 services, 1 with manufacturer data, 2 with name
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
        // Once the services resolved, UUIDs lists them and advertisements no longer change it.
        std::optional<std::vector<BleUuid>> resolvedUuids;
        // The name read over GATT, until an advertisement brings another.
        std::optional<std::string> gattName;
        bool keyRefused = false; // this connect's try of the stored key failed; the link is the low-security one
        std::vector<sdbus::MethodCall> heldDisconnects;
    };

    FakeBluez(std::shared_ptr<sim::SimWorld> world, Runtime& runtime);
    void registerRoot();
    void exportAdapter(Adapter& adapter);
    Device& deviceFor(const PeripheralPtr& peripheral);
    Device* deviceOf(const Peripheral* peripheral);
    void exportDevice(Device& device);
    void exportGatt(Device& device);
    void dropGatt(Device& device);
    void failPendingCalls(Device& device);
    void registerCharacteristic(Device& device, Gatt& gatt, const std::string& servicePath, bool withMtu);
    bool adoptKeptGatt(Device& device, const std::shared_ptr<GattService>& service);
    void endDiscovery(Adapter& adapter);
    void beginDiscovery(Adapter& adapter);
    Gatt* gattOf(Device& device, const void* object);
    void linkDown(Device& device);
    void startSession(Gatt& gatt, const PeripheralPtr& peripheral, const std::string& client);
    void completeSessions(Gatt& gatt);
    std::optional<sdbus::MethodCall> takeNotify(Gatt& gatt, const std::string& client);
    void emit(sdbus::IObject& object, const char* interface, std::vector<std::string> names);
    void emitChanged(sdbus::IObject& object, const char* interface,
                     const std::map<std::string, sdbus::Variant>& values);
    std::map<std::string, sdbus::Variant> revealedProperties(const Device& device) const;

    std::shared_ptr<sim::SimWorld> world_;
    Runtime* runtime_;
    std::shared_ptr<bluez::DbusConnection> bus_;
    std::shared_ptr<CentralManager> central_;
    std::unique_ptr<sdbus::IObject> root_;
    std::map<std::string, std::unique_ptr<Adapter>> adapters_;
    std::string radio_ = adapterPath; // the adapter that discovers, under which devices appear
    std::unique_ptr<sdbus::IObject> malformed_;
    std::unique_ptr<sdbus::IObject> storedDevice_;
    bool connectSilent_ = false;
    bool connectedAtOnce_ = false;
    bool loseWhileResolving_ = false;
    bool neverResolve_ = false;
    bool holdStartNotify_ = false;
    bool startNotifyInProgress_ = false;
    bool split_ = false;
    bool keepGatt_ = false;
    bool linkDownFirst_ = false;
    int refusedStarts_ = 0;
    std::size_t startDiscoveryCalls_ = 0;
    static constexpr const char* otherClient = ":other.client";
    std::size_t disconnectCalls_ = 0;
    std::size_t connectCalls_ = 0;
    bool discoveryBusy_ = false;
    bool completesAfterCancel_ = false;
    bool abortAnsweredFirst_ = false;
    bool disconnectsHeld_ = false;
    bool readsHeld_ = false;
    std::vector<BleUuid> filterUuids_;
    bool filterDuplicates_ = false;
    std::map<BleUuid, Device> devices_;
    struct Stored {
        PeripheralPtr peripheral;
        std::string adapter;
        std::string address;
        AdvertisementData advertisement;
    };
    std::vector<Stored> stored_;
    std::vector<std::string> passing_;
    std::size_t passingHeard_ = 0;
    std::map<BleUuid, std::deque<Bytes>> notifyAhead_;
    std::map<BleUuid, std::deque<Bytes>> notifyAfter_;
};

} // namespace vorlen::testing
