#pragma once

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/SerialWorker.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/bluez/BluezDevice.hpp"
#include "vorlen/platform/ble/bluez/DbusConnection.hpp"
#include "vorlen/platform/ble/common/CentralBase.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vorlen::bluez {

class BluezPeripheral;

// One GATT object BlueZ exports under a connected device.
struct BluezGattObject {
    enum class Kind { service, characteristic, descriptor } kind = Kind::service;
    std::string path;
    std::string parent; // the device, service or characteristic it belongs to
    BleUuid uuid;
    std::uint16_t handle = 0;
    bool primary = true;
    std::vector<std::string> flags;
    std::optional<std::uint16_t> mtu;
    bool notifying = false;
};

// Time a BlueZ method may take before the operation fails with the layer's error.
struct BluezTimeouts {
    Clock::duration call = std::chrono::seconds(10);
    Clock::duration connect = std::chrono::seconds(30);
    Clock::duration gatt = std::chrono::seconds(30);
    // How long the bus stays quiet before a burst of added GATT objects counts as one service change.
    Clock::duration serviceChangeSettle = std::chrono::milliseconds(100);
    // The pause before StartDiscovery is asked again after BlueZ refused it.
    Clock::duration discoveryRetry = std::chrono::seconds(1);
    // The pause before Connect() is asked again while another client's connect to the device is under way.
    Clock::duration connectRetry = std::chrono::milliseconds(500);
    // How long past its time-out an answer to StartDiscovery or StopDiscovery is still waited for: BlueZ holds them
    // while the controller is busy (with a connect attempt, say) and answers once they complete.
    Clock::duration lateDiscoveryAnswer = std::chrono::seconds(60);
    // How long after this side gave up on a connect of its own a link that BlueZ still brings up counts as that
    // attempt's, and is ended.
    Clock::duration abandonedLink = std::chrono::seconds(10);
};

// The central role on BlueZ (org.bluez on the system bus). All D-Bus traffic is
// handled on the kit's main loop; callbacks go to the executor given at creation.
class BluezCentralManager final : public ble_common::CentralBase,
                                  public std::enable_shared_from_this<BluezCentralManager> {
public:
    static std::shared_ptr<BluezCentralManager> create(std::weak_ptr<CentralManagerDelegate> delegate,
                                                       boost::asio::any_io_executor executor,
                                                       CentralManagerOptions options = {},
                                                       Runtime& runtime = Runtime::shared());
    BluezCentralManager(std::weak_ptr<CentralManagerDelegate> delegate, boost::asio::any_io_executor executor,
                        Runtime& runtime);
    ~BluezCentralManager() override;

    ManagerAuthorization authorization() const override;
    void scanForPeripherals(const std::vector<BleUuid>& services, ScanOptions options) override;
    void stopScan() override;
    void connect(const std::shared_ptr<Peripheral>& peripheral, PeripheralConnectOptions options) override;
    void cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) override;
    std::vector<std::shared_ptr<Peripheral>> retrievePeripherals(const std::vector<BleUuid>& identifiers) override;
    std::vector<std::shared_ptr<Peripheral>>
    retrieveConnectedPeripherals(const std::vector<BleUuid>& services) override;

    static BluezTimeouts& timeouts();
    // StartDiscovery attempts before a scan that BlueZ keeps refusing ends.
    static constexpr int discoveryAttempts = 4;
    using ReplyLogger = DbusConnection::ReplyHandler;

    // Used by the peripherals, on the main loop.
    DbusConnection* bus() { return bus_.get(); }
    const std::string& adapterAddress() const { return adapterAddress_; }
    Runtime& runtime() { return *runtime_; }
    const BluezDevice* device(const std::string& path) const;
    std::vector<const BluezGattObject*> children(const std::string& parent, BluezGattObject::Kind kind) const;
    const BluezGattObject* gattObject(const std::string& path) const;
    std::optional<std::uint16_t> linkMtu(const std::string& devicePath) const;
    // The link's MTU on every characteristic of the device; none while it is down.
    void setLinkMtu(const std::string& devicePath, std::optional<std::uint16_t> mtu);
    // True while the peripheral stands for a device object on the bus of the adapter in use.
    bool holds(const BluezPeripheral& peripheral) const;
    // The peripheral of another central of this process on the same loop that connects or is connected to the device
    // at `path`, if any.
    std::shared_ptr<BluezPeripheral> otherUser(const std::string& path) const;
    // The peripheral holds a value change until BlueZ's next message to this central, which tells whether it was the
    // answer to a read (the read's reply comes next) or a notification; a next message is made sure of.
    void holdUntilNextMessage(const std::shared_ptr<BluezPeripheral>& peripheral);

private:
    std::weak_ptr<CentralManager> weakSelf() override { return weak_from_this(); }
    void adapterLost() override;
    void start();
    void loadObjects();
    void objectsLoaded(sdbus::MethodReply& reply);
    void serviceLost(ManagerState state, BluetoothUnavailableReason reason);
    // Takes the adapter at `path` into use and loads what BlueZ knows under it.
    void useAdapter(const std::string& path);
    void adapterRemoved(const std::string& path);
    void updateState();
    void onSignal(sdbus::Message& message);
    void interfacesAdded(const std::string& path, const std::map<std::string, PropertyMap>& interfaces);
    void interfacesRemoved(const std::string& path, const std::vector<std::string>& interfaces);
    void propertiesChanged(const std::string& path, const std::string& interface, const PropertyMap& changed,
                           const std::vector<std::string>& invalidated);
    void addGattObject(const std::string& path, BluezGattObject::Kind kind, const PropertyMap& properties);
    void deviceChanged(const std::string& path, const PropertyMap& changed, bool added);
    std::shared_ptr<BluezPeripheral> peripheralFor(const std::string& path);
    // The identifier of each address the object at `path` has had finds its peripheral, unless one on the bus has it.
    void indexAddress(const std::string& path, const std::shared_ptr<BluezPeripheral>& peripheral);
    std::shared_ptr<BluezPeripheral> ownPeripheral(const std::shared_ptr<Peripheral>& peripheral) const;
    void startDiscovery();
    // The answer to StartDiscovery; `late` when it came after the kit's time-out.
    void discoveryStarted(const DbusError* error, bool late);
    void stopDiscovery();
    void sendDiscoveryFilter();
    void dropAllLinks(const BleError& error);
    // BlueZ's next message came: a signal (call 0) or the reply to `call`.
    void nextMessage(std::uint64_t call);

    std::vector<std::weak_ptr<BluezPeripheral>> holding_;
    std::uint64_t ping_ = 0;
    // The bus refused a Peer call to BlueZ (a policy that lets only the interfaces BlueZ exports through): a property
    // read asks for BlueZ's next message instead.
    bool pingRefused_ = false;
    // That too was refused: held changes wait for BlueZ's next signal or reply, at the latest the read's own.
    bool probesRefused_ = false;
    // Asks BlueZ for an answer (`ping_`), which is its next message or comes after it.
    void probe();

    Runtime* runtime_;
    // Opens the bus off the main loop; stopped and joined with the central, so no thread outlives it.
    SerialWorker opener_{"bluez-open", SerialWorker::AtStop::dropQueued};
    std::shared_ptr<DbusConnection> bus_;
    bool unauthorized_ = false;
    bool loading_ = false;

    struct Adapter {
        std::string address;
        bool powered = false;
        // PowerState "off-blocked": rfkill blocks the radio (BlueZ has the property where it runs with
        // experimental interfaces).
        bool blocked = false;
    };
    std::map<std::string, Adapter> adapters_;
    std::string adapterPath_;
    std::string adapterAddress_;
    bool powered_ = false;
    bool blocked_ = false;
    std::map<std::string, BluezDevice> devices_;
    std::map<std::string, BluezGattObject> gatt_;
    // Every peripheral handed out that is still alive. A peripheral lives while BlueZ has its object (`byPath_`) or
    // the app holds it; the entries of those that went are swept as new ones come, so that a crowded room costs
    // nothing once its advertisers are gone.
    std::vector<std::weak_ptr<BluezPeripheral>> known_;
    // By identifier: its own, and that of each address its object has had.
    std::map<BleUuid, std::weak_ptr<BluezPeripheral>> peripherals_;
    std::size_t knownSwept_ = 0;
    std::size_t peripheralsSwept_ = 0;
    void sweepPeripherals();
    // The peripheral each device object on the bus stands for.
    std::map<std::string, std::shared_ptr<BluezPeripheral>> byPath_;
    // The device objects on the bus by the identifier of their present address, and each one's address as last
    // indexed: a removal looks only at the objects that may take over its identifiers.
    std::map<BleUuid, std::set<std::string>> byAddress_;
    std::map<std::string, std::pair<std::string, BleUuid>> addressOf_;
    // The identifier of each address an object took while it was bound (an identity address learnt while pairing):
    // one entry per such change.
    std::map<BleUuid, BleUuid> aliases_;
    void trackAddress(const std::string& path);
    void untrackAddress(const std::string& path);
    void clearDevices();

    // Whether BlueZ holds a discovery for this client: only an answered StartDiscovery counts. `late`: its answer is
    // overdue and BlueZ lists the client meanwhile; `stopping`: StopDiscovery is not yet answered, and BlueZ still
    // lists the client.
    enum class Discovery { none, starting, late, held, stopping };
    Discovery discovery_ = Discovery::none;
    // The StartDiscovery or StopDiscovery whose answer `discovery_` waits for.
    std::uint64_t discoveryCall_ = 0;
    int discoveryAttempt_ = 0;
    DelayedWork discoveryRetry_;
    std::vector<BleUuid> scanServices_;
    ScanOptions scanOptions_;
    // What each device's last report of this scan carried: a report again only brings what that one lacked.
    std::map<std::string, AdvertisementData> reportedThisScan_;
};

} // namespace vorlen::bluez
