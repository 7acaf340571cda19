#include "vorlen/platform/ble/bluez/BluezCentralManager.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/bluez/BluezErrors.hpp"
#include "vorlen/platform/ble/bluez/BluezNames.hpp"
#include "vorlen/platform/ble/bluez/BluezPeripheral.hpp"

#include <algorithm>
#include <mutex>

namespace vorlen::bluez {

namespace {

template <typename T> std::optional<T> property(const PropertyMap& map, const std::string& key)
{
    auto it = map.find(key);
    if (it == map.end() || !it->second.containsValueOfType<T>())
        return std::nullopt;
    try {
        return it->second.get<T>();
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
}

// A property that is there but of another type is named in `rejected`.
template <typename T>
std::optional<T> checked(const PropertyMap& map, const std::string& key, std::vector<std::string>& rejected)
{
    if (!map.count(key))
        return std::nullopt;
    auto value = property<T>(map, key);
    if (!value)
        rejected.push_back(key);
    return value;
}

// True when `now` carries what the report `before` lacked: a name, manufacturer data or a further service.
bool bringsNew(const AdvertisementData& before, const AdvertisementData& now)
{
    if ((now.localName && !before.localName) || (now.manufacturerData && !before.manufacturerData))
        return true;
    return std::any_of(now.serviceUuids.begin(), now.serviceUuids.end(), [&](const BleUuid& u) {
        return std::find(before.serviceUuids.begin(), before.serviceUuids.end(), u) == before.serviceUuids.end();
    });
}

// The device a GATT object belongs to: its path up to the "dev_" element.
std::string devicePathOf(const std::string& path)
{
    auto at = path.find("/dev_");
    if (at == std::string::npos)
        return {};
    return path.substr(0, path.find('/', at + 1));
}

bool offersAny(const BluezDevice& device, const std::vector<BleUuid>& services)
{
    return std::any_of(services.begin(), services.end(), [&](const BleUuid& s) {
        return std::find(device.uuids.begin(), device.uuids.end(), s) != device.uuids.end();
    });
}

std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (auto& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

void logRejected(const char* what, const std::string& path, const std::vector<std::string>& rejected)
{
    if (!rejected.empty())
        log().error(std::string(what) + " " + path + ": malformed properties ignored: " + joined(rejected));
}

// The centrals of this process: each is a client of its own to BlueZ, which cannot tell which of them a link is for.
std::mutex centralsMutex;
std::vector<const BluezCentralManager*> centrals;

} // namespace

BluezTimeouts& BluezCentralManager::timeouts()
{
    static BluezTimeouts values;
    return values;
}

std::shared_ptr<BluezCentralManager> BluezCentralManager::create(std::weak_ptr<CentralManagerDelegate> delegate,
                                                                 boost::asio::any_io_executor executor,
                                                                 CentralManagerOptions, Runtime& runtime)
{
    auto central = std::make_shared<BluezCentralManager>(std::move(delegate), std::move(executor), runtime);
    // The first state report comes after creation, as on the phone.
    runtime.post([weak = std::weak_ptr<BluezCentralManager>(central)] {
        if (auto self = weak.lock())
            self->start();
    });
    return central;
}

BluezCentralManager::BluezCentralManager(std::weak_ptr<CentralManagerDelegate> delegate,
                                         boost::asio::any_io_executor executor, Runtime& runtime)
    : CentralBase(std::move(delegate), std::move(executor), log()), runtime_(&runtime)
{
    std::lock_guard lock(centralsMutex);
    centrals.push_back(this);
}

BluezCentralManager::~BluezCentralManager()
{
    {
        std::lock_guard lock(centralsMutex);
        std::erase(centrals, this);
    }
    // A central that goes away takes its links with it; nobody is left to tell.
    for (auto& weak : known_)
        if (auto p = weak.lock())
            p->centralGone(*this);
}

ManagerAuthorization BluezCentralManager::authorization() const
{
    return unauthorized_ ? ManagerAuthorization::denied : ManagerAuthorization::allowedAlways;
}

void BluezCentralManager::start()
{
    // Opening the bus and subscribing to BlueZ's signals wait on the bus daemon, so they happen on the central's own
    // worker; the connection is then handed to the main loop, which does all the rest.
    struct Opened {
        std::unique_ptr<sdbus::IConnection> connection;
        std::vector<sdbus::Slot> matches; // destroyed before their connection
        std::optional<DbusError> error;
    };
    std::weak_ptr<BluezCentralManager> weak = weak_from_this();
    opener_.post([weak, handle = runtime_->handle()] {
        auto opened = std::make_shared<Opened>();
        auto handler = [weak](sdbus::Message& message) {
            if (auto self = weak.lock())
                self->onSignal(message);
        };
        try {
            opened->connection = sdbus::createSystemBusConnection();
            opened->matches.push_back(opened->connection->addMatch("type='signal',sender='org.bluez'", handler));
            opened->matches.push_back(opened->connection->addMatch(
                "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                "member='NameOwnerChanged',arg0='org.bluez'",
                handler));
        } catch (const sdbus::Error& e) {
            opened->matches.clear();
            opened->connection.reset();
            opened->error = DbusError{e.getName(), e.getMessage()};
        }
        handle.post([weak, opened] {
            auto self = weak.lock();
            if (!self)
                return;
            if (opened->error) {
                log().error("no system bus: " + opened->error->name + " " + opened->error->message);
                self->unauthorized_ = isPermissionError(opened->error->name);
                self->setReason(self->unauthorized_ ? BluetoothUnavailableReason::notAuthorized
                                                    : BluetoothUnavailableReason::noSystemBus);
                self->setState(self->unauthorized_ ? ManagerState::unauthorized : ManagerState::unsupported);
                return;
            }
            try {
                self->bus_ =
                    DbusConnection::adopt(std::move(opened->connection), *self->runtime_, std::move(opened->matches));
                self->bus_->setReplyObserver([weak](std::uint64_t call, bool failed) {
                    auto self = weak.lock();
                    // A refusal of the Ping may come from the bus, not from BlueZ.
                    if (self && !(failed && call == self->ping_))
                        self->nextMessage(call);
                });
            } catch (const sdbus::Error& e) {
                log().error("system bus unusable: " + e.getMessage());
                self->setReason(BluetoothUnavailableReason::noSystemBus);
                self->setState(ManagerState::unsupported);
                return;
            }
            self->loadObjects();
        });
    });
}

void BluezCentralManager::loadObjects()
{
    if (!bus_ || loading_)
        return;
    loading_ = true;
    std::weak_ptr<BluezCentralManager> weak = weak_from_this();
    bus_->call(service, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr, timeouts().call,
               [weak](sdbus::MethodReply* reply, const DbusError* error) {
                   auto self = weak.lock();
                   if (!self)
                       return;
                   self->loading_ = false;
                   if (error) {
                       log().error("BlueZ unavailable: " + error->name + " " + error->message);
                       self->unauthorized_ = isPermissionError(error->name);
                       if (self->unauthorized_)
                           self->serviceLost(ManagerState::unauthorized, BluetoothUnavailableReason::notAuthorized);
                       else
                           self->serviceLost(ManagerState::unsupported, BluetoothUnavailableReason::noDaemon);
                       return;
                   }
                   self->unauthorized_ = false;
                   try {
                       self->objectsLoaded(*reply);
                   } catch (const sdbus::Error& e) {
                       log().error("BlueZ objects unreadable: " + e.getMessage());
                       self->serviceLost(ManagerState::unsupported, BluetoothUnavailableReason::noDaemon);
                   }
               });
}

void BluezCentralManager::objectsLoaded(sdbus::MethodReply& reply)
{
    std::map<sdbus::ObjectPath, std::map<std::string, PropertyMap>> objects;
    reply >> objects;
    // Adapters first, so that devices know theirs; then devices before their GATT objects (paths sort that way).
    for (auto& [path, interfaces] : objects)
        if (interfaces.count(adapterInterface))
            interfacesAdded(path, interfaces);
    for (auto& [path, interfaces] : objects)
        if (!interfaces.count(adapterInterface))
            interfacesAdded(path, interfaces);
    updateState();
}

void BluezCentralManager::serviceLost(ManagerState state, BluetoothUnavailableReason reason)
{
    adapters_.clear();
    adapterPath_.clear();
    adapterAddress_.clear();
    powered_ = false;
    blocked_ = false;
    scanning_ = false;
    discovery_ = Discovery::none;
    discoveryRetry_.cancel();
    setReason(reason);
    setState(state);
    clearDevices();
}

void BluezCentralManager::clearDevices()
{
    devices_.clear();
    byPath_.clear();
    byAddress_.clear();
    addressOf_.clear();
    gatt_.clear();
    reportedThisScan_.clear();
}

void BluezCentralManager::updateState()
{
    if (adapterPath_.empty()) {
        setReason(BluetoothUnavailableReason::noAdapter);
        setState(ManagerState::unsupported);
    } else if (!powered_) {
        // BlueZ refuses to power a blocked radio on (`property_set_mode_complete`: MGMT_STATUS_RFKILLED ->
        // org.bluez.Error.Blocked).
        setReason(blocked_ ? BluetoothUnavailableReason::radioBlocked : BluetoothUnavailableReason::poweredOff);
        setState(ManagerState::poweredOff);
    } else {
        setReason(BluetoothUnavailableReason::none);
        setState(ManagerState::poweredOn);
    }
}

void BluezCentralManager::useAdapter(const std::string& path)
{
    auto& adapter = adapters_.at(path);
    adapterPath_ = path;
    adapterAddress_ = adapter.address;
    powered_ = adapter.powered;
    blocked_ = adapter.blocked;
    // The property a refused Peer call gives way to is this adapter's.
    probesRefused_ = false;
    log().notice("using adapter " + path + " (" + adapterAddress_ + ")");
}

void BluezCentralManager::adapterRemoved(const std::string& path)
{
    adapters_.erase(path);
    if (path != adapterPath_)
        return;
    // Every link and pending connect of the adapter ends, reported; the devices go with it.
    dropAllLinks(BleError::platform(BleErrorCode::peripheralDisconnected));
    clearDevices();
    if (bus_)
        bus_->forget(service, path);
    discovery_ = Discovery::none;
    discoveryRetry_.cancel();
    adapterPath_.clear();
    adapterAddress_.clear();
    powered_ = false;
    blocked_ = false;
    auto next = std::find_if(adapters_.begin(), adapters_.end(), [](const auto& a) { return a.second.powered; });
    if (next == adapters_.end())
        next = adapters_.begin();
    if (next == adapters_.end()) {
        updateState();
        return;
    }
    useAdapter(next->first);
    updateState();
    // Its devices are what BlueZ knows under it; a scan goes on there.
    loadObjects();
    if (scanning_ && state_ == ManagerState::poweredOn) {
        discoveryAttempt_ = 0;
        startDiscovery();
    }
}

void BluezCentralManager::adapterLost()
{
    discovery_ = Discovery::none;
    discoveryRetry_.cancel();
    dropAllLinks(BleError::platform(BleErrorCode::peripheralDisconnected));
}

void BluezCentralManager::holdUntilNextMessage(const std::shared_ptr<BluezPeripheral>& peripheral)
{
    if (std::none_of(holding_.begin(), holding_.end(), [&](const auto& w) { return w.lock() == peripheral; }))
        holding_.push_back(peripheral);
    if (ping_ || probesRefused_)
        return;
    if (!bus_) {
        nextMessage(0);
        return;
    }
    probe();
}

void BluezCentralManager::probe()
{
    // Any answer of BlueZ's will do; one still to come comes after the change held. libdbus answers a Peer call
    // itself, never between a read's Value change and its reply, which gatt-client.c sends together. Where the bus
    // refuses Peer calls, a property BlueZ's gdbus answers does the same: the kit reads properties anyway.
    std::weak_ptr<BluezCentralManager> weak = weak_from_this();
    auto answered = [weak](sdbus::MethodReply*, const DbusError* error) {
        auto self = weak.lock();
        if (!self)
            return;
        self->ping_ = 0;
        if (!error || error->name == timeoutError)
            return;
        if (self->pingRefused_ || self->adapterPath_.empty()) {
            log().notice("BlueZ's properties refused (" + error->name +
                         "): a value change during a read waits for BlueZ's next message");
            self->probesRefused_ = true;
            return;
        }
        log().notice("BlueZ's Peer interface refused (" + error->name + "): its adapter's Address answers instead");
        self->pingRefused_ = true;
        if (!self->holding_.empty() && self->bus_)
            self->probe();
    };
    if (!pingRefused_) {
        ping_ = bus_->call(service, "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, timeouts().call, answered);
        return;
    }
    if (adapterPath_.empty()) {
        probesRefused_ = true;
        return;
    }
    ping_ = bus_->call(
        service, adapterPath_, propertiesInterface, "Get",
        [](sdbus::MethodCall& m) { m << std::string(adapterInterface) << std::string("Address"); }, timeouts().call,
        answered);
}

void BluezCentralManager::nextMessage(std::uint64_t call)
{
    if (holding_.empty())
        return;
    auto holders = std::move(holding_);
    holding_.clear();
    for (auto& weak : holders)
        if (auto p = weak.lock())
            p->nextMessage(call);
}

void BluezCentralManager::dropAllLinks(const BleError& error)
{
    for (auto& weak : known_)
        if (auto p = weak.lock())
            p->dropLink(error, true);
}

void BluezCentralManager::onSignal(sdbus::Message& message)
{
    try {
        auto member = message.getMemberName();
        auto interface = message.getInterfaceName();
        if (member != "NameOwnerChanged")
            nextMessage(0);
        if (member == "NameOwnerChanged") {
            std::string name, before, after;
            message >> name >> before >> after;
            if (name != service)
                return;
            if (after.empty()) {
                log().error("BlueZ left the bus");
                serviceLost(ManagerState::unsupported, BluetoothUnavailableReason::noDaemon);
            } else {
                loadObjects();
            }
        } else if (member == "InterfacesAdded") {
            sdbus::ObjectPath path;
            std::map<std::string, PropertyMap> interfaces;
            message >> path >> interfaces;
            interfacesAdded(path, interfaces);
        } else if (member == "InterfacesRemoved") {
            sdbus::ObjectPath path;
            std::vector<std::string> interfaces;
            message >> path >> interfaces;
            interfacesRemoved(path, interfaces);
        } else if (member == "PropertiesChanged" && interface == propertiesInterface) {
            std::string changedInterface;
            PropertyMap changed;
            std::vector<std::string> invalidated;
            message >> changedInterface >> changed >> invalidated;
            propertiesChanged(message.getPath(), changedInterface, changed, invalidated);
        }
    } catch (const sdbus::Error& e) {
        log().error("malformed signal from BlueZ ignored: " + e.getMessage());
    }
}

void BluezCentralManager::interfacesAdded(const std::string& path, const std::map<std::string, PropertyMap>& interfaces)
{
    // Signals reach every user of the bus whatever its policy: while BlueZ refuses the kit's calls, what they tell is
    // of no use, and the state stays as the refusal left it until a call is let through. A new adapter is worth
    // asking again: the policy may have changed since (dbus-daemon reloads it while running).
    if (unauthorized_) {
        if (interfaces.count(adapterInterface))
            loadObjects();
        return;
    }
    if (auto it = interfaces.find(adapterInterface); it != interfaces.end()) {
        std::vector<std::string> rejected;
        auto address = checked<std::string>(it->second, "Address", rejected);
        auto powered = checked<bool>(it->second, "Powered", rejected);
        auto powerState = checked<std::string>(it->second, "PowerState", rejected);
        logRejected("adapter", path, rejected);
        if (!address) {
            log().error("adapter " + path + " without an address ignored");
        } else {
            adapters_[path] = Adapter{*address, powered.value_or(false), powerState == "off-blocked"};
            if (adapterPath_.empty()) {
                useAdapter(path);
                if (!loading_)
                    updateState();
            }
        }
    }
    if (adapterPath_.empty() || !path.starts_with(adapterPath_ + "/"))
        return;
    if (auto it = interfaces.find(deviceInterface); it != interfaces.end())
        deviceChanged(path, it->second, true);
    if (auto it = interfaces.find(serviceInterface); it != interfaces.end())
        addGattObject(path, BluezGattObject::Kind::service, it->second);
    if (auto it = interfaces.find(characteristicInterface); it != interfaces.end())
        addGattObject(path, BluezGattObject::Kind::characteristic, it->second);
    if (auto it = interfaces.find(descriptorInterface); it != interfaces.end())
        addGattObject(path, BluezGattObject::Kind::descriptor, it->second);
}

void BluezCentralManager::interfacesRemoved(const std::string& path, const std::vector<std::string>& interfaces)
{
    auto has = [&](const std::string& i) {
        return std::find(interfaces.begin(), interfaces.end(), i) != interfaces.end();
    };
    if (has(adapterInterface)) {
        adapterRemoved(path);
        return;
    }
    if (has(deviceInterface)) {
        // The device is forgotten: its link ends as the layer reports a vanished peripheral.
        std::vector<BleUuid> held;
        if (auto bound = byPath_.find(path); bound != byPath_.end()) {
            held.push_back(bound->second->identifier());
            bound->second->dropLink(BleError::platform(BleErrorCode::unknownDevice), true);
        }
        if (auto indexed = addressOf_.find(path); indexed != addressOf_.end())
            held.push_back(indexed->second.second);
        untrackAddress(path);
        devices_.erase(path);
        byPath_.erase(path);
        reportedThisScan_.erase(path);
        if (bus_)
            bus_->forget(service, path);
        // An identifier the removed object held may be another's now (a duplicate BlueZ merged into it): only the
        // objects with that address can take it.
        for (auto& id : held) {
            auto others = byAddress_.find(id);
            if (others == byAddress_.end())
                continue;
            for (auto& other : others->second)
                if (auto bound = byPath_.find(other); bound != byPath_.end())
                    indexAddress(other, bound->second);
        }
    }
    if (has(serviceInterface) || has(characteristicInterface) || has(descriptorInterface)) {
        gatt_.erase(path);
        // A service change that removes a service and adds none sends only this; ServicesResolved stays true
        // (`btd_gatt_client_service_removed`).
        if (auto p = peripheralFor(devicePathOf(path)))
            p->attributeRemoved(path);
    }
}

void BluezCentralManager::addGattObject(const std::string& path, BluezGattObject::Kind kind,
                                        const PropertyMap& properties)
{
    BluezGattObject object;
    object.kind = kind;
    object.path = path;
    const char* parentKey = kind == BluezGattObject::Kind::service          ? "Device"
                            : kind == BluezGattObject::Kind::characteristic ? "Service"
                                                                            : "Characteristic";
    auto parent = property<sdbus::ObjectPath>(properties, parentKey);
    auto uuidText = property<std::string>(properties, "UUID");
    auto uuid = uuidText ? BleUuid::parse(*uuidText) : std::nullopt;
    if (!parent || !uuid) {
        log().error("GATT object " + path + " with malformed properties ignored");
        return;
    }
    std::vector<std::string> rejected;
    object.parent = *parent;
    object.uuid = *uuid;
    object.handle = checked<std::uint16_t>(properties, "Handle", rejected).value_or(0);
    object.primary = checked<bool>(properties, "Primary", rejected).value_or(true);
    object.flags =
        checked<std::vector<std::string>>(properties, "Flags", rejected).value_or(std::vector<std::string>{});
    object.mtu = checked<std::uint16_t>(properties, "MTU", rejected);
    object.notifying = checked<bool>(properties, "Notifying", rejected).value_or(false);
    logRejected("GATT object", path, rejected);
    gatt_[path] = std::move(object);
    // Objects that come after the services resolved are a change of the table (a service-changed indication).
    if (auto p = peripheralFor(devicePathOf(path)); p && p->state() == PeripheralState::connected)
        p->servicesChanged();
}

void BluezCentralManager::propertiesChanged(const std::string& path, const std::string& interface,
                                            const PropertyMap& changed, const std::vector<std::string>& invalidated)
{
    if (interface == adapterInterface && adapters_.count(path)) {
        std::vector<std::string> rejected;
        auto powered = checked<bool>(changed, "Powered", rejected);
        auto discovering = checked<bool>(changed, "Discovering", rejected);
        auto powerState = checked<std::string>(changed, "PowerState", rejected);
        logRejected("adapter", path, rejected);
        if (powered || powerState) {
            auto& adapter = adapters_[path];
            if (powered)
                adapter.powered = *powered;
            if (powerState)
                adapter.blocked = *powerState == "off-blocked";
            if (path == adapterPath_) {
                powered_ = adapter.powered;
                blocked_ = adapter.blocked;
                updateState();
            }
        }
        // Discovery that stopped from outside: ours is no longer held, whatever BlueZ still lists. Asked to stop
        // first, so that BlueZ's refusal of a client it still lists is not taken for the controller's; the scan
        // starts again once the stop is answered.
        if (discovering && !*discovering && path == adapterPath_ && discovery_ == Discovery::held) {
            log().notice("discovery stopped from outside");
            stopDiscovery();
        }
    } else if (interface == deviceInterface && devices_.count(path)) {
        if (!invalidated.empty())
            invalidateDeviceProperties(devices_[path], invalidated);
        deviceChanged(path, changed, false);
    } else if (interface == characteristicInterface) {
        auto it = gatt_.find(path);
        if (it == gatt_.end())
            return;
        std::vector<std::string> rejected;
        if (auto mtu = checked<std::uint16_t>(changed, "MTU", rejected))
            it->second.mtu = *mtu;
        if (auto notifying = checked<bool>(changed, "Notifying", rejected))
            it->second.notifying = *notifying;
        logRejected("characteristic", path, rejected);
        if (changed.count("Value")) {
            auto value = property<std::vector<std::uint8_t>>(changed, "Value");
            if (!value) {
                log().error("characteristic " + path + " sent a value of the wrong type");
                return;
            }
            auto service = gatt_.find(it->second.parent);
            if (service == gatt_.end())
                return;
            if (auto p = peripheralFor(service->second.parent))
                p->valueChanged(path, *value);
        }
    }
}

void BluezCentralManager::deviceChanged(const std::string& path, const PropertyMap& changed, bool added)
{
    auto& device = devices_[path];
    std::vector<std::string> rejected;
    bool advertisedValues = applyDeviceProperties(device, changed, rejected);
    trackAddress(path);
    // BlueZ keeps the objects of a bonded device between links but their MTU belongs to the link.
    if (changed.count("Connected") && !device.connected)
        setLinkMtu(path, std::nullopt);
    if (!rejected.empty())
        log().error("device " + path + ": malformed properties ignored: " + joined(rejected));
    auto peripheral = peripheralFor(path);
    if (!peripheral)
        return;
    bool linkChange = changed.count("Connected") || changed.count("ServicesResolved");
    if (linkChange)
        peripheral->linkChanged(changed.count("Connected") > 0);
    if (changed.count("Connected") &&
        wantsConnectionEvent([&](const std::vector<BleUuid>& services) { return offersAny(device, services); }))
        reportConnectionEvent(peripheral, device.connected);

    // The services resolved and the name read over a link are no advertisement.
    bool advertised = added || advertisedValues || changed.count("RSSI") || changed.count("ManufacturerData") ||
                      changed.count("ServiceData");
    if (!scanning_ || !advertised || !device.rssi || state_ != ManagerState::poweredOn)
        return;
    if (!scanServices_.empty() && !device.advertisesAny(scanServices_))
        return;
    auto adv = device.advertisement();
    if (!scanOptions_.allowDuplicates) {
        // BlueZ signals every advertisement, and the name or manufacturer data may come in later signals.
        auto last = reportedThisScan_.find(path);
        if (last != reportedThisScan_.end() && !bringsNew(last->second, adv))
            return;
        reportedThisScan_[path] = adv;
    }
    deliver([peripheral, adv, rssi = *device.rssi](CentralManagerDelegate* d, CentralManager& c) {
        if (d)
            d->didDiscover(c, peripheral, adv, rssi);
    });
}

namespace {

// The address a device's path is named by: BlueZ names the object after the address it first had
// (`device_new`) and keeps the path when the address changes.
std::string addressInPath(const std::string& path)
{
    auto at = path.rfind("/dev_");
    if (at == std::string::npos || path.size() != at + 5 + 17)
        return {};
    auto address = path.substr(at + 5);
    std::replace(address.begin(), address.end(), '_', ':');
    return address;
}

} // namespace

std::shared_ptr<BluezPeripheral> BluezCentralManager::peripheralFor(const std::string& path)
{
    auto it = devices_.find(path);
    if (it == devices_.end() || adapterAddress_.empty())
        return nullptr;
    // An object keeps its peripheral for the life of its path, also when BlueZ changes its address on learning the
    // identity key while pairing (`new_irk_callback` -> `device_update_addr`).
    if (auto bound = byPath_.find(path); bound != byPath_.end()) {
        indexAddress(path, bound->second);
        return bound->second;
    }
    // Named by the path, so that another central (or the kit run again) meets the identifier saved before the change.
    auto named = addressInPath(path);
    if (named.empty())
        named = it->second.address;
    if (named.empty())
        return nullptr;
    auto id = deviceIdentifier(adapterAddress_, named);
    if (auto alias = aliases_.find(id); alias != aliases_.end())
        id = alias->second;
    auto& slot = peripherals_[id];
    std::shared_ptr<BluezPeripheral> peripheral = slot.lock();
    // Another object of the same glasses is still on the bus: BlueZ merges such a duplicate and removes it.
    if (peripheral && holds(*peripheral))
        return nullptr;
    // The glasses at a new path (the daemon restarted and loaded them from storage under their identity address, or
    // the adapter came back as another hci, or the object of an address heard again): the peripheral the app holds
    // follows them.
    if (peripheral) {
        peripheral->moveTo(path);
    } else {
        // Not make_shared: the weak entries would keep the whole object's memory until they are swept.
        peripheral = std::shared_ptr<BluezPeripheral>(new BluezPeripheral(weak_from_this(), path, id, executor_));
        slot = peripheral;
        known_.push_back(peripheral);
        sweepPeripherals();
    }
    byPath_[path] = peripheral;
    indexAddress(path, peripheral);
    return peripheral;
}

void BluezCentralManager::indexAddress(const std::string& path, const std::shared_ptr<BluezPeripheral>& peripheral)
{
    auto it = devices_.find(path);
    if (it == devices_.end() || it->second.address.empty() || adapterAddress_.empty())
        return;
    auto indexed = addressOf_.find(path);
    auto id = indexed != addressOf_.end() && indexed->second.first == it->second.address
                  ? indexed->second.second
                  : deviceIdentifier(adapterAddress_, it->second.address);
    auto& slot = peripherals_[id];
    auto current = slot.lock();
    if (!current || !holds(*current))
        slot = peripheral;
}

void BluezCentralManager::sweepPeripherals()
{
    // Swept when they have doubled since the last sweep: each entry costs a constant share of the work.
    if (known_.size() > 2 * knownSwept_ + 16) {
        std::erase_if(known_, [](const auto& weak) { return weak.expired(); });
        knownSwept_ = known_.size();
    }
    if (peripherals_.size() > 2 * peripheralsSwept_ + 16) {
        std::erase_if(peripherals_, [](const auto& entry) { return entry.second.expired(); });
        peripheralsSwept_ = peripherals_.size();
    }
}

void BluezCentralManager::trackAddress(const std::string& path)
{
    auto it = devices_.find(path);
    if (it == devices_.end() || adapterAddress_.empty())
        return;
    auto& address = it->second.address;
    auto indexed = addressOf_.find(path);
    if (indexed != addressOf_.end() && indexed->second.first == address)
        return;
    // The object took another address (pairing gave BlueZ the identity key): once BlueZ loads the glasses at that
    // address, after a restart, they keep the identifier the app knows them by, also where it let the object go.
    if (auto bound = byPath_.find(path); indexed != addressOf_.end() && !address.empty() && bound != byPath_.end())
        if (auto id = deviceIdentifier(adapterAddress_, address); id != bound->second->identifier())
            aliases_[id] = bound->second->identifier();
    untrackAddress(path);
    if (address.empty())
        return;
    auto id = deviceIdentifier(adapterAddress_, address);
    addressOf_[path] = {address, id};
    byAddress_[id].insert(path);
}

void BluezCentralManager::untrackAddress(const std::string& path)
{
    auto indexed = addressOf_.find(path);
    if (indexed == addressOf_.end())
        return;
    if (auto paths = byAddress_.find(indexed->second.second); paths != byAddress_.end()) {
        paths->second.erase(path);
        if (paths->second.empty())
            byAddress_.erase(paths);
    }
    addressOf_.erase(indexed);
}

std::shared_ptr<BluezPeripheral> BluezCentralManager::ownPeripheral(const std::shared_ptr<Peripheral>& peripheral) const
{
    auto own = std::dynamic_pointer_cast<BluezPeripheral>(peripheral);
    return own && own->belongsTo(*this) ? own : nullptr;
}

const BluezDevice* BluezCentralManager::device(const std::string& path) const
{
    auto it = devices_.find(path);
    return it == devices_.end() ? nullptr : &it->second;
}

const BluezGattObject* BluezCentralManager::gattObject(const std::string& path) const
{
    auto it = gatt_.find(path);
    return it == gatt_.end() ? nullptr : &it->second;
}

std::vector<const BluezGattObject*> BluezCentralManager::children(const std::string& parent,
                                                                  BluezGattObject::Kind kind) const
{
    std::vector<const BluezGattObject*> out;
    // BlueZ names each GATT object below its parent, so only the paths under it are looked at, not every object of
    // every device.
    for (auto it = gatt_.lower_bound(parent + "/"), end = gatt_.lower_bound(parent + "0"); it != end; ++it)
        if (it->second.kind == kind && it->second.parent == parent)
            out.push_back(&it->second);
    std::sort(out.begin(), out.end(), [](const BluezGattObject* a, const BluezGattObject* b) {
        return a->handle != b->handle ? a->handle < b->handle : a->path < b->path;
    });
    return out;
}

std::shared_ptr<BluezPeripheral> BluezCentralManager::otherUser(const std::string& path) const
{
    std::lock_guard lock(centralsMutex);
    for (auto* other : centrals) {
        // Centrals of another loop are never read from this one.
        if (other == this || other->runtime_ != runtime_ || other->adapterPath_ != adapterPath_)
            continue;
        auto bound = other->byPath_.find(path);
        if (bound != other->byPath_.end() && other->holds(*bound->second) &&
            bound->second->state() != PeripheralState::disconnected)
            return bound->second;
    }
    return nullptr;
}

bool BluezCentralManager::holds(const BluezPeripheral& peripheral) const
{
    auto bound = byPath_.find(peripheral.path());
    return bound != byPath_.end() && bound->second.get() == &peripheral && devices_.count(peripheral.path()) &&
           !adapterAddress_.empty();
}

std::optional<std::uint16_t> BluezCentralManager::linkMtu(const std::string& devicePath) const
{
    for (auto* s : children(devicePath, BluezGattObject::Kind::service))
        for (auto* c : children(s->path, BluezGattObject::Kind::characteristic))
            if (c->mtu)
                return c->mtu;
    return std::nullopt;
}

void BluezCentralManager::setLinkMtu(const std::string& devicePath, std::optional<std::uint16_t> mtu)
{
    for (auto it = gatt_.lower_bound(devicePath + "/"), end = gatt_.lower_bound(devicePath + "0"); it != end; ++it)
        if (it->second.kind == BluezGattObject::Kind::characteristic)
            it->second.mtu = mtu;
}

void BluezCentralManager::scanForPeripherals(const std::vector<BleUuid>& services, ScanOptions options)
{
    if (state_ != ManagerState::poweredOn || !bus_) {
        log().error("scan refused: adapter state " + std::to_string(rawValue(state_)));
        return;
    }
    bool wasScanning = scanning_;
    scanning_ = true;
    scanServices_ = services;
    scanOptions_ = options;
    reportedThisScan_.clear();
    sendDiscoveryFilter();
    if (!wasScanning && discovery_ == Discovery::none) {
        discoveryAttempt_ = 0;
        startDiscovery();
    }
}

namespace {

BluezCentralManager::ReplyLogger logFailure(const char* what)
{
    return [what](sdbus::MethodReply*, const DbusError* error) {
        if (error && error->name != "org.bluez.Error.InProgress")
            log().error(std::string(what) + " failed: " + error->name + " " + error->message);
    };
}

} // namespace

void BluezCentralManager::startDiscovery()
{
    discoveryRetry_.cancel();
    discovery_ = Discovery::starting;
    ++discoveryAttempt_;
    auto call = ++discoveryCall_;
    std::weak_ptr<BluezCentralManager> weak = weak_from_this();
    auto answered = [weak, adapter = adapterPath_, call](bool late) {
        return [weak, adapter, call, late](sdbus::MethodReply*, const DbusError* error) {
            auto self = weak.lock();
            if (self && adapter == self->adapterPath_ && call == self->discoveryCall_)
                self->discoveryStarted(error, late);
        };
    };
    bus_->call(service, adapterPath_, adapterInterface, "StartDiscovery", nullptr, timeouts().call, answered(false),
               timeouts().lateDiscoveryAnswer, answered(true));
}

void BluezCentralManager::discoveryStarted(const DbusError* error, bool late)
{
    if (discovery_ != (late ? Discovery::late : Discovery::starting))
        return;
    if (error && !late && error->name == timeoutError) {
        // BlueZ keeps a start the controller cannot make at once and answers when it completes (`start_discovery` ->
        // `update_discovery_filter` gives -EINPROGRESS, `start_discovery_complete`), listing the client from the call
        // on. Given up here, BlueZ would scan on for nobody and refuse every later start as one in progress.
        discovery_ = Discovery::late;
        log().notice("StartDiscovery not answered in time; the scan goes on once BlueZ has started discovery");
        return;
    }
    if (!error) {
        if (late)
            log().notice("BlueZ started discovery late");
        discovery_ = Discovery::held;
        discoveryAttempt_ = 0;
        // Stopped while BlueZ was starting it: the discovery it now holds for us is not wanted.
        if (!scanning_)
            stopDiscovery();
        return;
    }
    discovery_ = Discovery::none;
    if (!scanning_)
        return;
    // When the controller refuses the start, BlueZ answers InProgress and forgets the client
    // (`start_discovery_complete` -> `discovery_complete` -> `btd_error_busy`, `discovery_remove`).
    if (error->name == "org.bluez.Error.InProgress" && discoveryAttempt_ < discoveryAttempts) {
        log().notice("StartDiscovery refused (" + error->message + "), asking again");
        std::weak_ptr<BluezCentralManager> weak = weak_from_this();
        discoveryRetry_ = DelayedWork::after(*runtime_, timeouts().discoveryRetry, [weak] {
            auto self = weak.lock();
            if (self && self->scanning_ && self->bus_ && self->state_ == ManagerState::poweredOn &&
                self->discovery_ == Discovery::none)
                self->startDiscovery();
        });
        return;
    }
    log().error("scan ended: BlueZ did not start discovery: " + error->name + " " + error->message);
    scanning_ = false;
    reportedThisScan_.clear();
}

void BluezCentralManager::stopDiscovery()
{
    discovery_ = Discovery::none;
    if (!bus_ || adapterPath_.empty())
        return;
    // BlueZ lists the client until the stop completes (`stop_discovery` -> `discovery_stop` gives -EINPROGRESS,
    // `stop_discovery_complete`) and refuses a start meanwhile as one in progress: a scan asked for now starts once
    // the stop is answered.
    discovery_ = Discovery::stopping;
    auto call = ++discoveryCall_;
    std::weak_ptr<BluezCentralManager> weak = weak_from_this();
    auto answered = [weak, call](bool late) {
        return [weak, call, late](sdbus::MethodReply*, const DbusError* error) {
            auto self = weak.lock();
            if (!self || call != self->discoveryCall_ || self->discovery_ != Discovery::stopping)
                return;
            if (error && !late && error->name == timeoutError) {
                log().notice("StopDiscovery not answered in time; waiting for BlueZ to stop discovery");
                return;
            }
            self->discovery_ = Discovery::none;
            if (self->scanning_ && self->bus_ && self->state_ == ManagerState::poweredOn &&
                !self->adapterPath_.empty()) {
                self->discoveryAttempt_ = 0;
                self->startDiscovery();
            }
        };
    };
    bus_->call(service, adapterPath_, adapterInterface, "StopDiscovery", nullptr, timeouts().call, answered(false),
               timeouts().lateDiscoveryAnswer, answered(true));
}

void BluezCentralManager::sendDiscoveryFilter()
{
    std::map<std::string, sdbus::Variant> filter;
    std::vector<std::string> uuids;
    for (auto& s : scanServices_)
        uuids.push_back(s.canonical());
    filter["Transport"] = sdbus::Variant(std::string("le"));
    filter["DuplicateData"] = sdbus::Variant(scanOptions_.allowDuplicates);
    filter["UUIDs"] = sdbus::Variant(uuids);
    bus_->call(
        service, adapterPath_, adapterInterface, "SetDiscoveryFilter", [filter](sdbus::MethodCall& m) { m << filter; },
        timeouts().call, logFailure("SetDiscoveryFilter"));
}

void BluezCentralManager::stopScan()
{
    if (!scanning_)
        return;
    scanning_ = false;
    discoveryRetry_.cancel();
    // A start still unanswered, or answered late, is stopped once BlueZ holds it.
    if (discovery_ == Discovery::held)
        stopDiscovery();
}

void BluezCentralManager::connect(const std::shared_ptr<Peripheral>& peripheral, PeripheralConnectOptions)
{
    if (!peripheral)
        return;
    auto own = ownPeripheral(peripheral);
    if (admitConnect(peripheral, own != nullptr))
        own->startConnect();
}

void BluezCentralManager::cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral)
{
    if (auto own = ownPeripheral(peripheral))
        own->cancelConnect();
}

std::vector<std::shared_ptr<Peripheral>>
BluezCentralManager::retrievePeripherals(const std::vector<BleUuid>& identifiers)
{
    std::vector<std::shared_ptr<Peripheral>> out;
    if (state_ != ManagerState::poweredOn)
        return out;
    for (auto& id : identifiers) {
        auto it = peripherals_.find(id);
        auto p = it == peripherals_.end() ? nullptr : it->second.lock();
        if (p && holds(*p) && std::find(out.begin(), out.end(), p) == out.end())
            out.push_back(p);
    }
    return out;
}

std::vector<std::shared_ptr<Peripheral>>
BluezCentralManager::retrieveConnectedPeripherals(const std::vector<BleUuid>& services)
{
    std::vector<std::shared_ptr<Peripheral>> out;
    if (state_ != ManagerState::poweredOn || services.empty())
        return out;
    for (auto& [path, device] : devices_)
        if (device.connected && offersAny(device, services))
            if (auto p = peripheralFor(path))
                out.push_back(p);
    return out;
}

} // namespace vorlen::bluez
