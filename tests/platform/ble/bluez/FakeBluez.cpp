#include "FakeBluez.hpp"

#include "vorlen/platform/TestLoop.hpp"

#include <boost/asio/executor_work_guard.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace vorlen::testing {

namespace {

const char* const adapterInterface = "org.bluez.Adapter1";
const char* const deviceInterface = "org.bluez.Device1";
const char* const serviceInterface = "org.bluez.GattService1";
const char* const characteristicInterface = "org.bluez.GattCharacteristic1";
const char* const descriptorInterface = "org.bluez.GattDescriptor1";

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string uuidText(const BleUuid& u)
{
    return lower(u.canonical());
}

std::vector<std::string> uuidTexts(const std::vector<BleUuid>& uuids)
{
    std::vector<std::string> out;
    for (auto& u : uuids)
        out.push_back(uuidText(u));
    return out;
}

std::string hex4(std::uint16_t v)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%04x", v);
    return text;
}

// The D-Bus error BlueZ's GATT client answers for a layer error.
sdbus::Error bluezError(const BleError& e)
{
    if (e.domain == BleError::attDomain) {
        switch (static_cast<AttErrorCode>(e.code)) {
        case AttErrorCode::readNotPermitted:
            return sdbus::Error("org.bluez.Error.NotPermitted", "Read not permitted");
        case AttErrorCode::writeNotPermitted:
            return sdbus::Error("org.bluez.Error.NotPermitted", "Write not permitted");
        case AttErrorCode::insufficientAuthentication:
        case AttErrorCode::insufficientEncryption:
        case AttErrorCode::insufficientEncryptionKeySize:
            return sdbus::Error("org.bluez.Error.NotPermitted", "Not paired");
        case AttErrorCode::invalidOffset:
            return sdbus::Error("org.bluez.Error.InvalidArguments", "Invalid offset");
        case AttErrorCode::invalidAttributeValueLength:
            return sdbus::Error("org.bluez.Error.InvalidArguments", "Invalid Length");
        case AttErrorCode::insufficientAuthorization:
            return sdbus::Error("org.bluez.Error.NotAuthorized", "Not Authorized");
        case AttErrorCode::requestNotSupported:
            return sdbus::Error("org.bluez.Error.NotSupported", "Not Supported");
        default: {
            char text[64];
            std::snprintf(text, sizeof(text), "Operation failed with ATT error: 0x%02x", e.code);
            return sdbus::Error("org.bluez.Error.Failed", text);
        }
        }
    }
    if (e.code == static_cast<int>(BleErrorCode::notConnected))
        return sdbus::Error("org.bluez.Error.Failed", "Not connected");
    return sdbus::Error("org.bluez.Error.Failed", "Operation failed");
}

void answer(sdbus::MethodCall& call, const MaybeBleError& error)
{
    if (error)
        call.createErrorReply(bluezError(*error)).send();
    else
        call.createReply().send();
}

std::vector<std::string> flagsOf(CharacteristicProperties p)
{
    std::vector<std::string> out;
    const std::pair<CharacteristicProperties::Bit, const char*> names[] = {
        {CharacteristicProperties::broadcast, "broadcast"},
        {CharacteristicProperties::read, "read"},
        {CharacteristicProperties::writeWithoutResponse, "write-without-response"},
        {CharacteristicProperties::write, "write"},
        {CharacteristicProperties::notify, "notify"},
        {CharacteristicProperties::indicate, "indicate"},
    };
    for (auto& [bit, name] : names)
        if (p.has(bit))
            out.push_back(name);
    return out;
}

std::vector<std::uint8_t> toVector(const std::optional<Bytes>& b)
{
    return b ? std::vector<std::uint8_t>(b->begin(), b->end()) : std::vector<std::uint8_t>{};
}

std::map<std::uint16_t, sdbus::Variant> manufacturerDataOf(const AdvertisementData& adv)
{
    std::map<std::uint16_t, sdbus::Variant> data;
    if (auto company = adv.companyId()) {
        auto& m = *adv.manufacturerData;
        data[*company] = sdbus::Variant(std::vector<std::uint8_t>(m.begin() + 2, m.end()));
    }
    return data;
}

// The simulated link answers what it still owed with its loss as it ends; BlueZ answers those calls itself as it takes
// the link down (see failPendingCalls), in its own order.
bool endedWithLink(const Peripheral& p, const MaybeBleError& error)
{
    return error && p.state() != PeripheralState::connected;
}

std::string dashed(std::string address)
{
    std::replace(address.begin(), address.end(), ':', '-');
    return address;
}

} // namespace

std::string FakeBluez::addressOf(const BleUuid& peer)
{
    auto& b = peer.bytes();
    char text[18];
    // A random static address: the top two bits set.
    std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", b[0] | 0xc0, b[1], b[2], b[3], b[4], b[5]);
    return text;
}

std::string FakeBluez::pathOf(const BleUuid& peer, const std::string& adapter)
{
    auto address = addressOf(peer);
    std::replace(address.begin(), address.end(), ':', '_');
    return adapter + "/dev_" + address;
}

std::shared_ptr<FakeBluez> FakeBluez::start(std::shared_ptr<sim::SimWorld> world, Runtime& runtime)
{
    std::shared_ptr<FakeBluez> fake(new FakeBluez(std::move(world), runtime));
    fake->central_ = fake->world_->makeCentralManager(fake, runtime.executor());
    auto first = std::make_unique<Adapter>();
    first->path = adapterPath;
    first->address = adapterAddress;
    fake->adapters_[adapterPath] = std::move(first);
    fake->registerRoot();
    return fake;
}

FakeBluez::FakeBluez(std::shared_ptr<sim::SimWorld> world, Runtime& runtime)
    : world_(std::move(world)), runtime_(&runtime)
{
    bus_ = bluez::DbusConnection::adopt(sdbus::createSystemBusConnection(), runtime);
    bus_->raw().requestName("org.bluez");
}

FakeBluez::~FakeBluez()
{
    vanish();
}

void FakeBluez::vanish()
{
    // A stopped daemon takes its links with it; what it stored of a bonded device is read again at the next start.
    for (auto& [id, d] : devices_) {
        if (central_ && d.peripheral->state() != PeripheralState::disconnected)
            central_->cancelPeripheralConnection(d.peripheral);
        if (d.identityKnown)
            stored_.push_back(Stored{d.peripheral, d.adapter, d.address, d.advertisement});
    }
    devices_.clear();
    malformed_.reset();
    storedDevice_.reset();
    // Its discovery clients go with it; the bus answers their calls still held.
    for (auto& [path, a] : adapters_) {
        a->clients.clear();
        a->discovering = false;
        a->startsUnderWay.clear();
        a->stopsUnderWay.clear();
        a->object.reset();
    }
    root_.reset();
    bus_.reset();
}

void FakeBluez::reappear()
{
    bus_ = bluez::DbusConnection::adopt(sdbus::createSystemBusConnection(), *runtime_);
    bus_->raw().requestName("org.bluez");
    registerRoot();
    // src/adapter.c `load_devices` -> `device_create_from_storage` -> src/device.c `device_new`: a stored device is
    // named by the address it is stored under, its identity address.
    auto stored = std::move(stored_);
    stored_.clear();
    for (auto& s : stored) {
        if (!adapters_.count(s.adapter))
            continue;
        auto& d = devices_[s.peripheral->identifier()];
        d.peripheral = s.peripheral;
        d.adapter = s.adapter;
        d.address = s.address;
        d.addressType = "public";
        d.identityKnown = true;
        d.advertisement = s.advertisement;
        auto named = s.address;
        std::replace(named.begin(), named.end(), ':', '_');
        d.path = s.adapter + "/dev_" + named;
        exportDevice(d);
    }
}

void FakeBluez::learnIdentity(const BleUuid& peer, const std::string& identityAddress, bool paired)
{
    auto it = devices_.find(peer);
    if (it == devices_.end() || !it->second.object)
        return;
    // src/adapter.c `new_irk_callback` -> src/device.c `device_update_addr`: the object and its path stay, Address
    // and AddressType change (in one signal, as gdbus gathers the two property changes); the key is stored.
    auto& d = it->second;
    d.address = identityAddress;
    d.addressType = "public";
    d.identityKnown = true;
    std::map<std::string, sdbus::Variant> changed{{"Address", sdbus::Variant(d.address)},
                                                  {"AddressType", sdbus::Variant(d.addressType)}};
    if (paired) {
        // The keys come in mgmt events of one burst; gdbus sends the changes of one main loop turn together.
        changed["Paired"] = sdbus::Variant(true);
        changed["Bonded"] = sdbus::Variant(true);
    }
    emitChanged(*d.object, deviceInterface, changed);
}

void FakeBluez::addStoredDevice(const std::string& identityAddress)
{
    auto named = identityAddress;
    std::replace(named.begin(), named.end(), ':', '_');
    storedDevice_ = sdbus::createObject(bus_->raw(), std::string(adapterPath) + "/dev_" + named);
    auto& o = *storedDevice_;
    o.registerProperty(deviceInterface, "Address", "s",
                       [identityAddress](sdbus::PropertyGetReply& r) { r << identityAddress; });
    o.registerProperty(deviceInterface, "AddressType", "s",
                       [](sdbus::PropertyGetReply& r) { r << std::string("public"); });
    o.registerProperty(deviceInterface, "Alias", "s",
                       [identityAddress](sdbus::PropertyGetReply& r) { r << dashed(identityAddress); });
    o.registerProperty(deviceInterface, "Paired", "b", [](sdbus::PropertyGetReply& r) { r << true; });
    o.registerProperty(deviceInterface, "Connected", "b", [](sdbus::PropertyGetReply& r) { r << false; });
    o.registerProperty(deviceInterface, "ServicesResolved", "b", [](sdbus::PropertyGetReply& r) { r << false; });
    o.registerProperty(deviceInterface, "Adapter", "o",
                       [](sdbus::PropertyGetReply& r) { r << sdbus::ObjectPath(adapterPath); });
    // Out of reach: the connect attempt is taken and never completes.
    o.registerMethod(deviceInterface, "Connect", "", "", [](sdbus::MethodCall) {});
    o.finishRegistration();
    o.emitInterfacesAddedSignal({deviceInterface});
    bus_->pump();
}

void FakeBluez::removeStoredDevice()
{
    if (!storedDevice_)
        return;
    // src/adapter.c `new_irk_callback` -> src/device.c `device_merge_duplicate`: the duplicate is removed.
    storedDevice_->emitInterfacesRemovedSignal({deviceInterface});
    storedDevice_.reset();
    bus_->pump();
}

void FakeBluez::connectFromOtherClient(const BleUuid& peer)
{
    auto it = devices_.find(peer);
    if (it == devices_.end() || it->second.connected)
        return;
    // Another program's Connect(): the link comes up as for the kit's, with nobody of the kit's waiting for it.
    central_->connect(it->second.peripheral);
}

void FakeBluez::notifyAheadOfNextRead(const BleUuid& characteristic, Bytes value)
{
    notifyAhead_[characteristic].push_back(std::move(value));
}

void FakeBluez::notifyAfterNextRead(const BleUuid& characteristic, Bytes value)
{
    notifyAfter_[characteristic].push_back(std::move(value));
}

void FakeBluez::releaseReads()
{
    readsHeld_ = false;
    for (auto& [id, d] : devices_)
        for (auto& g : d.gatt)
            if (std::exchange(g->readHeld, false) && !g->reads.empty())
                d.peripheral->readValue(g->characteristic);
}

void FakeBluez::emit(sdbus::IObject& object, const char* interface, std::vector<std::string> names)
{
    object.emitPropertiesChangedSignal(interface, names);
    if (bus_)
        bus_->pump();
}

void FakeBluez::emitChanged(sdbus::IObject& object, const char* interface,
                            const std::map<std::string, sdbus::Variant>& values)
{
    auto signal = object.createSignal("org.freedesktop.DBus.Properties", "PropertiesChanged");
    signal << std::string(interface) << values << std::vector<std::string>{};
    object.emitSignal(signal);
    if (bus_)
        bus_->pump();
}

void FakeBluez::registerRoot()
{
    root_ = sdbus::createObject(bus_->raw(), "/");
    root_->addObjectManager();
    for (auto& [path, a] : adapters_)
        exportAdapter(*a);
}

void FakeBluez::addAdapter(const std::string& path, const std::string& address)
{
    auto a = std::make_unique<Adapter>();
    a->path = path;
    a->address = address;
    exportAdapter(*a);
    adapters_[path] = std::move(a);
}

void FakeBluez::removeAdapter(const std::string& path)
{
    auto it = adapters_.find(path);
    if (it == adapters_.end())
        return;
    for (auto d = devices_.begin(); d != devices_.end();) {
        if (d->second.adapter != path) {
            ++d;
            continue;
        }
        auto& device = d->second;
        // The pending Connect() dies with the adapter, unanswered.
        device.connectCall.reset();
        if (device.peripheral->state() != PeripheralState::disconnected)
            central_->cancelPeripheralConnection(device.peripheral);
        dropGatt(device);
        if (device.object)
            device.object->emitInterfacesRemovedSignal({deviceInterface});
        d = devices_.erase(d);
    }
    if (it->second->discovering)
        central_->stopScan();
    if (it->second->object)
        it->second->object->emitInterfacesRemovedSignal({adapterInterface});
    adapters_.erase(it);
    bus_->pump();
}

void FakeBluez::exportAdapter(Adapter& adapter)
{
    adapter.object = sdbus::createObject(bus_->raw(), adapter.path);
    auto* ad = &adapter;
    auto& a = *adapter.object;
    a.registerProperty(adapterInterface, "Address", "s", [ad](sdbus::PropertyGetReply& r) { r << ad->address; });
    a.registerProperty(adapterInterface, "Powered", "b", [ad](sdbus::PropertyGetReply& r) { r << ad->powered; });
    // Experimental in 5.66: there where bluetoothd runs with them (-E).
    a.registerProperty(adapterInterface, "PowerState", "s", [ad](sdbus::PropertyGetReply& r) { r << ad->powerState; });
    a.registerProperty(adapterInterface, "Discovering", "b",
                       [ad](sdbus::PropertyGetReply& r) { r << ad->discovering; });
    a.registerMethod(adapterInterface, "SetDiscoveryFilter", "a{sv}", "", [this](sdbus::MethodCall call) {
        std::map<std::string, sdbus::Variant> filter;
        call >> filter;
        filterUuids_.clear();
        if (filter.count("UUIDs"))
            for (auto& text : filter["UUIDs"].get<std::vector<std::string>>())
                if (auto u = BleUuid::parse(text))
                    filterUuids_.push_back(*u);
        filterDuplicates_ = filter.count("DuplicateData") && filter["DuplicateData"].get<bool>();
        call.createReply().send();
    });
    a.registerMethod(adapterInterface, "StartDiscovery", "", "", [this, ad](sdbus::MethodCall call) {
        if (!ad->powered) {
            call.createErrorReply(sdbus::Error("org.bluez.Error.NotReady", "Resource Not Ready")).send();
            return;
        }
        auto sender = call.getSender();
        // src/adapter.c `start_discovery`: one discovery per client, a second is busy.
        if (ad->clients.count(sender)) {
            call.createErrorReply(sdbus::Error("org.bluez.Error.InProgress", "Operation already in progress")).send();
            return;
        }
        ++startDiscoveryCalls_;
        if (refusedStarts_ > 0) {
            // The controller refused: `start_discovery_complete` -> `discovery_complete` answers the waiting client
            // with `btd_error_busy` and `discovery_remove` forgets it.
            --refusedStarts_;
            call.createErrorReply(sdbus::Error("org.bluez.Error.InProgress", "Operation already in progress")).send();
            bus_->pump();
            return;
        }
        if (discoveryBusy_) {
            // src/adapter.c `start_discovery` -> `update_discovery_filter` gives -EINPROGRESS: the client is listed
            // and answered by `start_discovery_complete` once the controller has started.
            ad->clients.insert(sender);
            ad->startsUnderWay.emplace(sender, call);
            return;
        }
        ad->clients.insert(sender);
        call.createReply().send();
        // Already running for another client: answered at once, and Discovering does not change.
        if (ad->discovering) {
            bus_->pump();
            return;
        }
        ad->discovering = true;
        radio_ = ad->path;
        // With a filter set BlueZ reports every advertisement (an RSSI change at least), duplicates or not.
        central_->scanForPeripherals(filterUuids_, ScanOptions{true});
        emit(*ad->object, adapterInterface, {"Discovering"});
    });
    a.registerMethod(adapterInterface, "StopDiscovery", "", "", [this, ad](sdbus::MethodCall call) {
        auto sender = call.getSender();
        // src/adapter.c `stop_discovery`: a client whose start is still under way is busy (here also one whose stop
        // is, which the kit never asks).
        if (ad->startsUnderWay.count(sender) || ad->stopsUnderWay.count(sender)) {
            call.createErrorReply(sdbus::Error("org.bluez.Error.InProgress", "Operation already in progress")).send();
            bus_->pump();
            return;
        }
        // `discovery_stop` of the last client has the controller stop: -EINPROGRESS, answered by
        // `stop_discovery_complete`, which forgets the client only then.
        if (discoveryBusy_ && ad->clients.count(sender) && ad->clients.size() == 1 && ad->discovering) {
            ad->stopsUnderWay.emplace(sender, call);
            return;
        }
        if (!ad->clients.erase(sender)) {
            call.createErrorReply(sdbus::Error("org.bluez.Error.Failed", "No discovery started")).send();
            bus_->pump();
            return;
        }
        call.createReply().send();
        if (ad->clients.empty())
            endDiscovery(*ad);
        bus_->pump();
    });
    a.finishRegistration();
    a.emitInterfacesAddedSignal({adapterInterface});
    bus_->pump();
}

void FakeBluez::endDiscovery(Adapter& a)
{
    a.discovering = false;
    central_->stopScan();
    emit(*a.object, adapterInterface, {"Discovering"});
}

void FakeBluez::beginDiscovery(Adapter& a)
{
    a.discovering = true;
    radio_ = a.path;
    central_->scanForPeripherals(filterUuids_, ScanOptions{true});
    emit(*a.object, adapterInterface, {"Discovering"});
}

void FakeBluez::completeDiscoveryCommands()
{
    for (auto& [path, a] : adapters_) {
        // src/adapter.c `start_discovery_complete`: the waiting client is answered, then Discovering is signalled.
        auto starts = std::move(a->startsUnderWay);
        a->startsUnderWay.clear();
        for (auto& [sender, call] : starts)
            call.createReply().send();
        if (!starts.empty() && !a->discovering)
            beginDiscovery(*a);
        // `stop_discovery_complete`: the client is forgotten and answered.
        auto stops = std::move(a->stopsUnderWay);
        a->stopsUnderWay.clear();
        for (auto& [sender, call] : stops) {
            a->clients.erase(sender);
            call.createReply().send();
        }
        if (!stops.empty() && a->clients.empty() && a->discovering)
            endDiscovery(*a);
    }
    bus_->pump();
}

void FakeBluez::completeDisconnects()
{
    for (auto& [id, d] : devices_) {
        auto calls = std::move(d.heldDisconnects);
        d.heldDisconnects.clear();
        for (auto& call : calls)
            call.createReply().send();
        if (!calls.empty() && d.peripheral->state() != PeripheralState::disconnected)
            central_->cancelPeripheralConnection(d.peripheral);
    }
    bus_->pump();
}

void FakeBluez::setOtherClientDiscovering(bool on)
{
    auto& a = *adapters_.at(adapterPath);
    if (on) {
        a.clients.insert(otherClient);
        if (!a.discovering) {
            a.discovering = true;
            radio_ = a.path;
            central_->scanForPeripherals(filterUuids_, ScanOptions{true});
            emit(*a.object, adapterInterface, {"Discovering"});
        }
    } else if (a.clients.erase(otherClient) && a.clients.empty()) {
        endDiscovery(a);
    }
}

void FakeBluez::stopDiscoveryFromOutside()
{
    auto& a = *adapters_.at(adapterPath);
    a.clients.clear();
    endDiscovery(a);
}

bool FakeBluez::discovering() const
{
    return adapters_.at(adapterPath)->discovering;
}

void FakeBluez::setPowered(bool on)
{
    auto& a = *adapters_.at(adapterPath);
    a.powered = on;
    if (!on) {
        // src/adapter.c `adapter_stop` -> `remove_discovery_list` -> `discovery_free`: the client whose start or stop
        // is under way is answered busy, and every client is forgotten.
        for (auto* held : {&a.startsUnderWay, &a.stopsUnderWay})
            for (auto& [sender, call] : *held)
                call.createErrorReply(sdbus::Error("org.bluez.Error.InProgress", "Operation already in progress"))
                    .send();
        a.startsUnderWay.clear();
        a.stopsUnderWay.clear();
        a.discovering = false;
        a.clients.clear();
    }
    world_->setPoweredOn(on);
    a.powerState = on ? "on" : "off";
    emit(*a.object, adapterInterface, {"Powered", "Discovering", "PowerState"});
}

void FakeBluez::setRadioBlocked(bool blocked)
{
    // src/adapter.c: the kernel powers a blocked controller off; `adapter_set_power_state` tells "off-blocked" while
    // the block holds. Unblocked, the adapter stays off until powered again.
    if (blocked)
        setPowered(false);
    auto& a = *adapters_.at(adapterPath);
    a.powerState = blocked ? "off-blocked" : "off";
    emit(*a.object, adapterInterface, {"PowerState"});
}

std::string FakeBluez::passingAddress(std::size_t n)
{
    char text[18];
    // A resolvable private address: the top two bits 01.
    std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>(0x40 | ((n >> 24) & 0x3f)),
                  static_cast<unsigned>((n >> 16) & 0xff), static_cast<unsigned>((n >> 8) & 0xff),
                  static_cast<unsigned>(n & 0xff), 0x5a, 0xa5);
    return text;
}

std::vector<std::string> FakeBluez::addPassingDevices(std::size_t count, const BleUuid& service,
                                                      std::optional<std::size_t> first)
{
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i) {
        auto address = passingAddress(first ? *first + i : passingHeard_++);
        auto named = address;
        std::replace(named.begin(), named.end(), ':', '_');
        auto path = std::string(adapterPath) + "/dev_" + named;
        std::map<std::string, sdbus::Variant> p;
        p["Address"] = sdbus::Variant(address);
        p["AddressType"] = sdbus::Variant(std::string("random"));
        p["Alias"] = sdbus::Variant(dashed(address));
        p["UUIDs"] = sdbus::Variant(uuidTexts({service}));
        p["RSSI"] = sdbus::Variant(static_cast<std::int16_t>(-80));
        p["Paired"] = sdbus::Variant(false);
        p["Connected"] = sdbus::Variant(false);
        p["ServicesResolved"] = sdbus::Variant(false);
        p["Adapter"] = sdbus::Variant(sdbus::ObjectPath(adapterPath));
        auto signal = root_->createSignal("org.freedesktop.DBus.ObjectManager", "InterfacesAdded");
        signal << sdbus::ObjectPath(path)
               << std::map<std::string, std::map<std::string, sdbus::Variant>>{{deviceInterface, p}};
        root_->emitSignal(signal);
        passing_.push_back(path);
        paths.push_back(path);
    }
    bus_->pump();
    return paths;
}

void FakeBluez::removePassingDevices()
{
    // gdbus names every interface the object loses.
    const std::vector<std::string> interfaces{"org.freedesktop.DBus.Properties", "org.freedesktop.DBus.Introspectable",
                                              deviceInterface};
    for (auto& path : passing_) {
        auto signal = root_->createSignal("org.freedesktop.DBus.ObjectManager", "InterfacesRemoved");
        signal << sdbus::ObjectPath(path) << interfaces;
        root_->emitSignal(signal);
    }
    passing_.clear();
    bus_->pump();
}

FakeBluez::Device* FakeBluez::deviceOf(const Peripheral* peripheral)
{
    auto it = peripheral ? devices_.find(peripheral->identifier()) : devices_.end();
    return it == devices_.end() ? nullptr : &it->second;
}

FakeBluez::Device& FakeBluez::deviceFor(const PeripheralPtr& peripheral)
{
    auto& d = devices_[peripheral->identifier()];
    if (!d.peripheral) {
        d.peripheral = peripheral;
        d.adapter = radio_;
        d.path = pathOf(peripheral->identifier(), radio_);
        d.address = addressOf(peripheral->identifier());
        peripheral->setDelegate(weak_from_this());
    }
    return d;
}

void FakeBluez::exportDevice(Device& d)
{
    d.object = sdbus::createObject(bus_->raw(), d.path);
    auto& o = *d.object;
    auto id = d.peripheral->identifier();
    auto peer = [this, id] { return world_->peripheral(id); };
    o.registerProperty(deviceInterface, "Address", "s", [&d](sdbus::PropertyGetReply& r) { r << d.address; });
    o.registerProperty(deviceInterface, "AddressType", "s", [&d](sdbus::PropertyGetReply& r) { r << d.addressType; });
    if (d.advertisement.localName)
        o.registerProperty(deviceInterface, "Name", "s", [&d](sdbus::PropertyGetReply& r) {
            r << d.gattName.value_or(d.advertisement.localName.value_or(std::string()));
        });
    o.registerProperty(deviceInterface, "Alias", "s", [&d](sdbus::PropertyGetReply& r) {
        r << d.advertisement.localName.value_or(dashed(d.address));
    });
    // src/device.c `dev_property_get_uuids`: the advertised services until they resolve, the resolved ones after.
    o.registerProperty(deviceInterface, "UUIDs", "as", [&d](sdbus::PropertyGetReply& r) {
        r << uuidTexts(d.resolvedUuids.value_or(d.advertisement.serviceUuids));
    });
    o.registerProperty(deviceInterface, "RSSI", "n",
                       [&d](sdbus::PropertyGetReply& r) { r << static_cast<std::int16_t>(d.rssi); });
    o.registerProperty(deviceInterface, "ManufacturerData", "a{qv}",
                       [&d](sdbus::PropertyGetReply& r) { r << manufacturerDataOf(d.advertisement); });
    // BlueZ's own record: also a bond the glasses have lost.
    o.registerProperty(deviceInterface, "Paired", "b", [peer](sdbus::PropertyGetReply& r) {
        auto p = peer();
        r << (p && (p->bonded() || p->bondStale()));
    });
    o.registerProperty(deviceInterface, "Bonded", "b", [peer](sdbus::PropertyGetReply& r) {
        auto p = peer();
        r << (p && (p->bonded() || p->bondStale()));
    });
    o.registerProperty(deviceInterface, "Connected", "b", [&d](sdbus::PropertyGetReply& r) { r << d.connected; });
    o.registerProperty(deviceInterface, "ServicesResolved", "b", [&d](sdbus::PropertyGetReply& r) { r << d.resolved; });
    o.registerProperty(deviceInterface, "Adapter", "o",
                       [](sdbus::PropertyGetReply& r) { r << sdbus::ObjectPath(adapterPath); });
    o.registerMethod(deviceInterface, "Connect", "", "", [this, &d](sdbus::MethodCall call) {
        ++connectCalls_;
        if (d.connected) {
            if (connectedAtOnce_)
                call.createReply().send();
            else
                call.createErrorReply(sdbus::Error("org.bluez.Error.AlreadyConnected", "Already Connected")).send();
            return;
        }
        // Another client's connect under way: src/device.c `device_connect_le` gives -EALREADY, which `dev_connect`
        // answers with `btd_error_failed` and strerror's text.
        if (d.connectCall) {
            call.createErrorReply(sdbus::Error("org.bluez.Error.Failed", "Operation already in progress")).send();
            return;
        }
        // src/device.c `dev_connect` keeps no watch on its caller: the connect goes on, and its link stays up, when
        // the client that asked leaves the bus.
        d.connectCall = call;
        d.keyRefused = false;
        if (!connectSilent_)
            central_->connect(d.peripheral);
    });
    o.registerMethod(deviceInterface, "Disconnect", "", "", [this, &d](sdbus::MethodCall call) {
        ++disconnectCalls_;
        if (completesAfterCancel_ && d.connectCall && !d.connected) {
            // src/device.c `device_request_disconnect` answers the pending Connect() and, with no link yet, the
            // Disconnect(); it shuts the socket, but the controller completes the connection all the same.
            d.connectCall->createErrorReply(sdbus::Error("org.bluez.Error.Failed", "br-connection-canceled")).send();
            d.connectCall.reset();
            call.createReply().send();
            bus_->pump();
            central_->connect(d.peripheral);
            return;
        }
        if (disconnectsHeld_ && d.connected) {
            // `device_request_disconnect` ends a link that is up by `disconnect_all` after DISCONNECT_TIMER, and
            // `device_remove_connection` answers the call once the controller reports the link down.
            d.heldDisconnects.push_back(call);
            return;
        }
        call.createReply().send();
        d.connectCall.reset();
        if (d.peripheral->state() != PeripheralState::disconnected)
            central_->cancelPeripheralConnection(d.peripheral);
    });
    o.finishRegistration();
    if (d.revealed < 2) {
        // Only what the first advertising packet carried.
        auto signal = root_->createSignal("org.freedesktop.DBus.ObjectManager", "InterfacesAdded");
        signal << sdbus::ObjectPath(d.path)
               << std::map<std::string, std::map<std::string, sdbus::Variant>>{
                      {deviceInterface, revealedProperties(d)}};
        root_->emitSignal(signal);
    } else {
        o.emitInterfacesAddedSignal({deviceInterface});
    }
    bus_->pump();
}

std::map<std::string, sdbus::Variant> FakeBluez::revealedProperties(const Device& d) const
{
    std::map<std::string, sdbus::Variant> p;
    p["Address"] = sdbus::Variant(d.address);
    p["AddressType"] = sdbus::Variant(d.addressType);
    p["Alias"] = sdbus::Variant(dashed(d.address));
    p["UUIDs"] = sdbus::Variant(uuidTexts(d.advertisement.serviceUuids));
    p["RSSI"] = sdbus::Variant(static_cast<std::int16_t>(d.rssi));
    p["Paired"] = sdbus::Variant(false);
    p["Connected"] = sdbus::Variant(false);
    p["ServicesResolved"] = sdbus::Variant(false);
    return p;
}

void FakeBluez::didDiscover(CentralManager&, const PeripheralPtr& p, const AdvertisementData& adv, int rssi)
{
    if (!bus_)
        return;
    auto& d = deviceFor(p);
    auto before = d.advertisement;
    d.advertisement = adv;
    d.rssi = rssi;
    if (!d.object) {
        d.revealed = split_ ? 0 : 2;
        exportDevice(d);
        return;
    }
    // Every advertisement changes the signal strength; what else it brings comes in a signal of its own.
    emit(*d.object, deviceInterface, {"RSSI"});
    std::map<std::string, sdbus::Variant> changed;
    if (d.revealed == 0) {
        d.revealed = 1;
        changed["ManufacturerData"] = sdbus::Variant(manufacturerDataOf(adv));
    } else if (d.revealed == 1) {
        d.revealed = 2;
        if (adv.localName) {
            changed["Name"] = sdbus::Variant(*adv.localName);
            changed["Alias"] = sdbus::Variant(*adv.localName);
        }
    } else {
        if (adv.manufacturerData != before.manufacturerData)
            changed["ManufacturerData"] = sdbus::Variant(manufacturerDataOf(adv));
        // src/device.c `device_add_eir_uuids`: advertised services no longer count once the services resolved.
        if (adv.serviceUuids != before.serviceUuids && !d.resolvedUuids)
            changed["UUIDs"] = sdbus::Variant(uuidTexts(adv.serviceUuids));
        // src/device.c `btd_device_device_set_name`: a name equal to the one held is not signalled again.
        auto current = d.gattName ? d.gattName : before.localName;
        if (adv.localName && adv.localName != current) {
            d.gattName.reset();
            changed["Name"] = sdbus::Variant(*adv.localName);
            changed["Alias"] = sdbus::Variant(*adv.localName);
        }
    }
    if (!changed.empty())
        emitChanged(*d.object, deviceInterface, changed);
}

void FakeBluez::didConnect(CentralManager&, const PeripheralPtr& p)
{
    auto* d = deviceOf(p.get());
    if (!d)
        return;
    auto peer = world_->peripheral(p->identifier());
    if (peer && peer->bondStale() && d->connectCall && !d->keyRefused) {
        // src/device.c `device_connect_le` asks a paired device for BT_IO_SEC_MEDIUM. The glasses lost the key: the
        // kernel ends the link and aborts the socket (ECONNABORTED), which `att_connect_cb` answers Connect() with
        // success for, and `device_browse_gatt` connects again at BT_IO_SEC_LOW: that link stays unencrypted and its
        // services resolve. The simulated link stands for both.
        d->keyRefused = true;
        auto connect = std::move(d->connectCall);
        d->connectCall.reset();
        d->connected = true;
        emit(*d->object, deviceInterface, {"Connected"});
        if (abortAnsweredFirst_) {
            connect->createReply().send();
            bus_->pump();
        }
        d->connected = false;
        emit(*d->object, deviceInterface, {"Connected"});
        if (!abortAnsweredFirst_) {
            connect->createReply().send();
            bus_->pump();
        }
    }
    // As BlueZ: the link is up (Connected), Connect() is answered once ATT is attached, and the services resolve
    // after that. A link the kit gave up on arrives here too: BlueZ takes its ATT channel from the listening socket
    // (src/gatt-database.c `connect_cb` -> `device_attach_att`).
    d->connected = true;
    emit(*d->object, deviceInterface, {"Connected"});
    if (d->connectCall) {
        d->connectCall->createReply().send();
        d->connectCall.reset();
        bus_->pump();
    }
    if (loseWhileResolving_) {
        central_->cancelPeripheralConnection(p);
        return;
    }
    if (neverResolve_)
        return;
    d->discoveriesPending = 1;
    p->discoverServices({});
}

void FakeBluez::didFailToConnect(CentralManager&, const PeripheralPtr& p, const MaybeBleError&)
{
    auto* d = deviceOf(p.get());
    if (d && d->connectCall) {
        d->connectCall->createErrorReply(sdbus::Error("org.bluez.Error.Failed", "le-connection-abort-by-local")).send();
        d->connectCall.reset();
        bus_->pump();
    }
}

void FakeBluez::didDisconnect(CentralManager&, const PeripheralPtr& p, const MaybeBleError&)
{
    if (auto* d = deviceOf(p.get()))
        linkDown(*d);
}

void FakeBluez::linkDown(Device& d)
{
    if (d.connectCall) {
        d.connectCall->createErrorReply(sdbus::Error("org.bluez.Error.Failed", "Software caused connection abort"))
            .send();
        d.connectCall.reset();
    }
    for (auto& call : d.heldCommands)
        call.createReply().send();
    d.heldCommands.clear();
    if (linkDownFirst_) {
        d.connected = false;
        d.resolved = false;
        if (d.object)
            emit(*d.object, deviceInterface, {"Connected", "ServicesResolved"});
    }
    failPendingCalls(d);
    if (keepGatt_) {
        // Cache=always keeps a bonded device's objects; their MTU goes with the link.
        for (auto& g : d.gatt)
            if (g->characteristic)
                registerCharacteristic(d, *g, g->path.substr(0, g->path.rfind('/')), false);
    } else {
        dropGatt(d);
    }
    if (!linkDownFirst_) {
        d.connected = false;
        d.resolved = false;
        if (d.object)
            emit(*d.object, deviceInterface, {"Connected", "ServicesResolved"});
    }
}

void FakeBluez::failPendingCalls(Device& d)
{
    // The ATT requests under way end with no PDU, which the GATT client reads as "unlikely error"
    // (src/shared/att.c `disc_att_send_op`, src/shared/gatt-client.c `process_error`).
    const sdbus::Error lost("org.bluez.Error.Failed", "Operation failed with ATT error: 0x0e");
    for (auto& g : d.gatt) {
        for (auto* calls : {&g->reads, &g->writes, &g->notifies}) {
            for (auto& c : *calls)
                c.createErrorReply(lost).send();
            calls->clear();
        }
        if (g->heldNotify)
            g->heldNotify->createErrorReply(lost).send();
        g->heldNotify.reset();
        for (auto& write : g->cccWrites)
            if (write.stop)
                write.stop->createReply().send();
        g->cccWrites.clear();
        g->notifying = false;
        // src/gatt-client.c `btd_gatt_client_disconnected` -> `clear_notify_id`: registered sessions stay with objects
        // kept for the next link, which registers them again; those under way failed with the link.
        std::erase_if(g->sessions, [this](auto& e) { return !e.second || !keepGatt_; });
        for (auto& e : g->sessions)
            e.second = false;
    }
    if (bus_)
        bus_->pump();
}

void FakeBluez::removeService(const BleUuid& peer, const BleUuid& service)
{
    auto it = devices_.find(peer);
    if (it == devices_.end())
        return;
    auto& d = it->second;
    std::string root;
    for (auto& g : d.gatt)
        if (g->service && g->service->uuid() == service)
            root = g->path;
    if (root.empty())
        return;
    // As src/gatt-client.c `btd_gatt_client_service_removed` -> `unregister_service`: descriptors, then each
    // characteristic, then the service leave the bus; calls pending on them are cancelled and never answered
    // (`unregister_characteristic` cancels the ATT operation). ServicesResolved stays true.
    for (auto g = d.gatt.rbegin(); g != d.gatt.rend(); ++g) {
        auto& gatt = **g;
        if (gatt.path != root && !gatt.path.starts_with(root + "/"))
            continue;
        gatt.reads.clear();
        gatt.writes.clear();
        gatt.notifies.clear();
        gatt.heldNotify.reset();
        gatt.sessions.clear();
        // BlueZ had answered these already.
        for (auto& write : gatt.cccWrites)
            if (write.stop)
                write.stop->createReply().send();
        gatt.cccWrites.clear();
        const char* iface = gatt.descriptor       ? descriptorInterface
                            : gatt.characteristic ? characteristicInterface
                                                  : serviceInterface;
        gatt.object->emitInterfacesRemovedSignal({iface});
        gatt.object.reset();
    }
    std::erase_if(d.gatt, [](const auto& g) { return !g->object; });
    bus_->pump();
}

void FakeBluez::dropGatt(Device& d)
{
    failPendingCalls(d);
    // Children go before their parents, as BlueZ removes them.
    for (auto it = d.gatt.rbegin(); it != d.gatt.rend(); ++it) {
        auto& g = **it;
        if (g.object) {
            const char* iface = g.descriptor       ? descriptorInterface
                                : g.characteristic ? characteristicInterface
                                                   : serviceInterface;
            g.object->emitInterfacesRemovedSignal({iface});
        }
    }
    d.gatt.clear();
    if (bus_)
        bus_->pump();
}

void FakeBluez::didDiscoverServices(const PeripheralPtr& p, const MaybeBleError&)
{
    auto* d = deviceOf(p.get());
    if (!d)
        return;
    for (auto& s : p->services()) {
        ++d->discoveriesPending;
        p->discoverCharacteristics({}, s);
    }
    if (--d->discoveriesPending == 0)
        exportGatt(*d);
}

void FakeBluez::didDiscoverCharacteristics(const PeripheralPtr& p, const std::shared_ptr<GattService>& s,
                                           const MaybeBleError&)
{
    auto* d = deviceOf(p.get());
    if (!d)
        return;
    for (auto& c : s->characteristics()) {
        ++d->discoveriesPending;
        p->discoverDescriptors(c);
    }
    if (--d->discoveriesPending == 0)
        exportGatt(*d);
}

void FakeBluez::didDiscoverDescriptors(const PeripheralPtr& p, const std::shared_ptr<GattCharacteristic>&,
                                       const MaybeBleError&)
{
    auto* d = deviceOf(p.get());
    if (d && --d->discoveriesPending == 0)
        exportGatt(*d);
}

FakeBluez::Gatt* FakeBluez::gattOf(Device& d, const void* object)
{
    for (auto& g : d.gatt)
        if (g->characteristic.get() == object || g->descriptor.get() == object || g->service.get() == object)
            return g.get();
    return nullptr;
}

void FakeBluez::exportGatt(Device& d)
{
    // A discovery that outlived its link resolves nothing.
    if (!d.connected)
        return;
    auto p = d.peripheral;
    for (auto& s : p->services()) {
        if (gattOf(d, s.get()))
            continue;
        if (adoptKeptGatt(d, s))
            continue;
        auto sg = std::make_unique<Gatt>();
        sg->service = s;
        sg->path = d.path + "/service" + hex4(s->handle());
        sg->object = sdbus::createObject(bus_->raw(), sg->path);
        auto servicePath = sg->path;
        auto& so = *sg->object;
        so.registerProperty(serviceInterface, "UUID", "s",
                            [s](sdbus::PropertyGetReply& r) { r << uuidText(s->uuid()); });
        so.registerProperty(serviceInterface, "Primary", "b", [s](sdbus::PropertyGetReply& r) { r << s->isPrimary(); });
        so.registerProperty(serviceInterface, "Device", "o",
                            [path = d.path](sdbus::PropertyGetReply& r) { r << sdbus::ObjectPath(path); });
        so.registerProperty(serviceInterface, "Handle", "q", [s](sdbus::PropertyGetReply& r) { r << s->handle(); });
        so.finishRegistration();
        so.emitInterfacesAddedSignal({serviceInterface});
        d.gatt.push_back(std::move(sg));

        for (auto& c : s->characteristics()) {
            auto cg = std::make_unique<Gatt>();
            auto* g = cg.get();
            g->characteristic = c;
            g->path = servicePath + "/char" + hex4(c->handle());
            registerCharacteristic(d, *g, servicePath, true);
            g->object->emitInterfacesAddedSignal({characteristicInterface});
            auto charPath = g->path;
            d.gatt.push_back(std::move(cg));

            for (auto& dsc : c->descriptors()) {
                auto dg = std::make_unique<Gatt>();
                auto* gd = dg.get();
                gd->descriptor = dsc;
                gd->path = charPath + "/desc" + hex4(dsc->handle());
                gd->object = sdbus::createObject(bus_->raw(), gd->path);
                auto& dobj = *gd->object;
                dobj.registerProperty(descriptorInterface, "UUID", "s",
                                      [dsc](sdbus::PropertyGetReply& r) { r << uuidText(dsc->uuid()); });
                dobj.registerProperty(descriptorInterface, "Characteristic", "o",
                                      [charPath](sdbus::PropertyGetReply& r) { r << sdbus::ObjectPath(charPath); });
                dobj.registerProperty(descriptorInterface, "Value", "ay",
                                      [dsc](sdbus::PropertyGetReply& r) { r << toVector(dsc->value()); });
                dobj.registerMethod(descriptorInterface, "ReadValue", "a{sv}", "ay", [dsc](sdbus::MethodCall call) {
                    auto reply = call.createReply();
                    reply << toVector(dsc->value());
                    reply.send();
                });
                dobj.registerMethod(descriptorInterface, "WriteValue", "aya{sv}", "", [gd, p](sdbus::MethodCall call) {
                    // As BlueZ does: the client configuration is switched by StartNotify and StopNotify only.
                    if (gd->descriptor->uuid() == BleUuid::fromShort(0x2902)) {
                        call.createErrorReply(sdbus::Error("org.bluez.Error.NotPermitted", "Write not permitted"))
                            .send();
                        return;
                    }
                    std::vector<std::uint8_t> value;
                    call >> value;
                    gd->writes.push_back(call);
                    p->writeValue(Bytes(value.begin(), value.end()), gd->descriptor);
                });
                dobj.finishRegistration();
                dobj.emitInterfacesAddedSignal({descriptorInterface});
                d.gatt.push_back(std::move(dg));
            }
        }
    }
    if (d.resolved) {
        bus_->pump();
        return;
    }
    d.resolved = true;
    // src/device.c `register_gatt_services` -> `add_gatt_service` -> `device_add_uuids`: UUIDs becomes the resolved
    // services, sorted (`bt_uuid_strcmp`), and goes out with ServicesResolved (`device_svc_resolved`) in one signal.
    std::vector<BleUuid> resolved;
    for (auto& s : p->services())
        if (s->isPrimary() && std::find(resolved.begin(), resolved.end(), s->uuid()) == resolved.end())
            resolved.push_back(s->uuid());
    std::sort(resolved.begin(), resolved.end(),
              [](const BleUuid& a, const BleUuid& b) { return uuidText(a) < uuidText(b); });
    d.resolvedUuids = resolved;
    emit(*d.object, deviceInterface, {"ServicesResolved", "UUIDs"});
    // profiles/gap/gas.c `read_device_name_cb` -> src/device.c `btd_device_device_set_name`: the GAP name, read once
    // the services resolved, replaces another one, with the alias (none set by the user here).
    auto peer = world_->peripheral(p->identifier());
    auto current = d.gattName ? d.gattName : d.advertisement.localName;
    if (peer && peer->name() && peer->name() != current) {
        d.gattName = peer->name();
        emitChanged(*d.object, deviceInterface,
                    {{"Name", sdbus::Variant(*d.gattName)}, {"Alias", sdbus::Variant(*d.gattName)}});
    }
}

void FakeBluez::registerCharacteristic(Device& d, Gatt& gatt, const std::string& servicePath, bool withMtu)
{
    auto* g = &gatt;
    auto c = g->characteristic;
    auto p = d.peripheral;
    g->object.reset();
    g->object = sdbus::createObject(bus_->raw(), g->path);
    auto& co = *g->object;
    co.registerProperty(characteristicInterface, "UUID", "s",
                        [c](sdbus::PropertyGetReply& r) { r << uuidText(c->uuid()); });
    co.registerProperty(characteristicInterface, "Service", "o",
                        [servicePath](sdbus::PropertyGetReply& r) { r << sdbus::ObjectPath(servicePath); });
    co.registerProperty(characteristicInterface, "Value", "ay",
                        [c](sdbus::PropertyGetReply& r) { r << toVector(c->value()); });
    co.registerProperty(characteristicInterface, "Notifying", "b",
                        [g](sdbus::PropertyGetReply& r) { r << g->notifying; });
    co.registerProperty(characteristicInterface, "Flags", "as",
                        [c](sdbus::PropertyGetReply& r) { r << flagsOf(c->properties()); });
    // Only while a link is up (`characteristic_mtu_exists`): an object kept from an earlier link has no MTU.
    if (withMtu)
        co.registerProperty(characteristicInterface, "MTU", "q", [p](sdbus::PropertyGetReply& r) {
            r << static_cast<std::uint16_t>(p->maximumWriteValueLength(WriteType::withoutResponse) + 3);
        });
    co.registerProperty(characteristicInterface, "Handle", "q", [c](sdbus::PropertyGetReply& r) { r << c->handle(); });
    co.registerMethod(characteristicInterface, "ReadValue", "a{sv}", "ay", [this, g, p](sdbus::MethodCall call) {
        // A read of the same offset while one is under way joins it and gets the same answer.
        g->reads.push_back(call);
        if (g->reads.size() != 1)
            return;
        if (readsHeld_) {
            g->readHeld = true;
            return;
        }
        // A notification the peer sends first is on the air ahead of the read's response.
        auto ahead = notifyAhead_.find(g->characteristic->uuid());
        auto peer = world_->peripheral(p->identifier());
        if (ahead != notifyAhead_.end() && !ahead->second.empty() && peer &&
            peer->notify(g->characteristic->uuid(), ahead->second.front())) {
            ahead->second.pop_front();
            ++g->notificationsAhead;
        }
        p->readValue(g->characteristic);
    });
    co.registerMethod(characteristicInterface, "WriteValue", "aya{sv}", "", [g, p, &d](sdbus::MethodCall call) {
        // One write request at a time per characteristic; commands too are refused meanwhile.
        if (!g->writes.empty()) {
            call.createErrorReply(sdbus::Error("org.bluez.Error.InProgress", "In Progress")).send();
            return;
        }
        std::vector<std::uint8_t> value;
        std::map<std::string, sdbus::Variant> options;
        call >> value >> options;
        std::string type = options.count("type") ? options["type"].get<std::string>() : std::string("request");
        if (type == "command") {
            p->writeValue(Bytes(value.begin(), value.end()), g->characteristic, WriteType::withoutResponse);
            // Answered once the link has room again, as the kernel's queue does.
            if (p->canSendWriteWithoutResponse() && d.heldCommands.empty())
                call.createReply().send();
            else
                d.heldCommands.push_back(call);
            return;
        }
        g->writes.push_back(call);
        p->writeValue(Bytes(value.begin(), value.end()), g->characteristic, WriteType::withResponse);
    });
    co.registerMethod(characteristicInterface, "StartNotify", "", "", [this, g, p](sdbus::MethodCall call) {
        auto client = call.getSender();
        // src/gatt-client.c `characteristic_start_notify`: one session per client. Asked again once its registration
        // has an id (`notify_id`), also while its CCC write is still under way, BlueZ answers at once.
        if (g->sessions.count(client)) {
            call.createReply().send();
            return;
        }
        g->notifies.push_back(call);
        startSession(*g, p, client);
    });
    co.registerMethod(characteristicInterface, "StopNotify", "", "", [this, g, p](sdbus::MethodCall call) {
        auto client = call.getSender();
        // src/gatt-client.c `characteristic_stop_notify`.
        auto session = g->sessions.find(client);
        if (session == g->sessions.end()) {
            call.createErrorReply(sdbus::Error("org.bluez.Error.Failed", "No notify session started")).send();
            return;
        }
        bool registered = session->second;
        g->sessions.erase(session);
        // `bt_gatt_client_unregister_notify` -> `complete_unregister_notify`: a registration under way is cancelled
        // with its CCC write, and its StartNotify is never answered (`async_dbus_op_free`); a held answer goes with it.
        takeNotify(*g, client);
        if (g->heldNotify && g->heldNotify->getSender() == client)
            g->heldNotify.reset();
        for (auto& write : g->cccWrites)
            if (write.client == client)
                write.client.clear();
        // The last registered session writes the CCC off. BlueZ answers at once; here the answer waits until the
        // glasses took the write, so that a test meets their state settled with it.
        bool anyRegistered = std::any_of(g->sessions.begin(), g->sessions.end(), [](auto& e) { return e.second; });
        if (registered && !anyRegistered) {
            g->cccWrites.push_back(Gatt::CccWrite{false, {}, call});
            p->setNotifyValue(false, g->characteristic);
        } else {
            call.createReply().send();
        }
        // Notifying goes with the last session (`update_notifying`).
        if (g->sessions.empty() && g->notifying) {
            g->notifying = false;
            emit(*g->object, characteristicInterface, {"Notifying"});
        }
        bus_->pump();
    });
    co.finishRegistration();
}

bool FakeBluez::adoptKeptGatt(Device& d, const std::shared_ptr<GattService>& s)
{
    auto at = [&](const std::string& path) -> Gatt* {
        for (auto& g : d.gatt)
            if (g->path == path)
                return g.get();
        return nullptr;
    };
    auto servicePath = d.path + "/service" + hex4(s->handle());
    auto* kept = at(servicePath);
    if (!kept)
        return false;
    // The objects of the earlier link stand for this one's; no signal tells of it, nor of the MTU now there.
    kept->service = s;
    for (auto& c : s->characteristics()) {
        auto* g = at(servicePath + "/char" + hex4(c->handle()));
        if (!g)
            continue;
        g->characteristic = c;
        registerCharacteristic(d, *g, servicePath, true);
        // src/gatt-client.c `btd_gatt_client_ready` -> `register_notify`: the sessions kept from the last link register
        // again, with a CCC write of their own that no StartNotify waits for.
        if (!g->sessions.empty()) {
            g->cccWrites.push_back(Gatt::CccWrite{true, g->sessions.begin()->first, std::nullopt});
            d.peripheral->setNotifyValue(true, c);
        }
        for (auto& dsc : c->descriptors())
            if (auto* gd = at(g->path + "/desc" + hex4(dsc->handle())))
                gd->descriptor = dsc;
    }
    return true;
}

void FakeBluez::exportLateGatt(const BleUuid& peer)
{
    auto it = devices_.find(peer);
    if (it == devices_.end() || !it->second.connected)
        return;
    it->second.discoveriesPending = 1;
    it->second.peripheral->discoverServices({});
}

void FakeBluez::sendMalformedProperties(const BleUuid& peer)
{
    emitChanged(*adapters_.at(adapterPath)->object, adapterInterface,
                {{"Powered", sdbus::Variant(std::string("yes"))}});
    auto it = devices_.find(peer);
    if (it == devices_.end())
        return;
    for (auto& g : it->second.gatt)
        if (g->characteristic) {
            emitChanged(*g->object, characteristicInterface,
                        {{"MTU", sdbus::Variant(std::string("247"))}, {"Notifying", sdbus::Variant(std::uint32_t(1))}});
            return;
        }
}

void FakeBluez::releaseStartNotify()
{
    for (auto& [id, d] : devices_)
        for (auto& g : d.gatt)
            if (g->heldNotify) {
                g->heldNotify->createReply().send();
                g->heldNotify.reset();
            }
    bus_->pump();
}

void FakeBluez::didUpdateValue(const PeripheralPtr& p, const std::shared_ptr<GattCharacteristic>& c, const Bytes& value,
                               const MaybeBleError& error)
{
    if (endedWithLink(*p, error))
        return;
    auto* d = deviceOf(p.get());
    auto* g = d ? gattOf(*d, c.get()) : nullptr;
    if (!g)
        return;
    // src/shared/gatt-client.c `notify_cb`: a notification is only signalled for a registration on the characteristic.
    bool registration = !g->sessions.empty();
    if (g->notificationsAhead > 0 && !error) {
        --g->notificationsAhead;
        if (registration)
            emit(*g->object, characteristicInterface, {"Value"});
        return;
    }
    // A read the glasses have not been asked yet has no answer to give.
    if (!g->reads.empty() && !g->readHeld) {
        // src/gatt-client.c `chrc_read_cb`: the result is stored and signalled as the new Value
        // (`write_characteristic_cb`) before the calls are answered; gdbus sends pending signals before a reply.
        if (!error)
            emit(*g->object, characteristicInterface, {"Value"});
        for (auto& call : g->reads) {
            if (error) {
                call.createErrorReply(bluezError(*error)).send();
            } else {
                auto reply = call.createReply();
                reply << std::vector<std::uint8_t>(value.begin(), value.end());
                reply.send();
            }
        }
        g->reads.clear();
        bus_->pump();
        // On the air behind the read's response, and so ahead of any read asked for after the answer.
        auto after = notifyAfter_.find(c->uuid());
        auto peer = world_->peripheral(p->identifier());
        if (after != notifyAfter_.end() && !after->second.empty() && peer &&
            peer->notify(c->uuid(), after->second.front())) {
            after->second.pop_front();
            ++g->notificationsAhead;
        }
        return;
    }
    if (registration)
        emit(*g->object, characteristicInterface, {"Value"});
}

void FakeBluez::didWriteValue(const PeripheralPtr& p, const std::shared_ptr<GattCharacteristic>& c,
                              const MaybeBleError& error)
{
    if (endedWithLink(*p, error))
        return;
    auto* d = deviceOf(p.get());
    auto* g = d ? gattOf(*d, c.get()) : nullptr;
    if (!g || g->writes.empty())
        return;
    auto call = g->writes.front();
    g->writes.pop_front();
    answer(call, error);
    bus_->pump();
}

void FakeBluez::didWriteDescriptorValue(const PeripheralPtr& p, const std::shared_ptr<GattDescriptor>& dsc,
                                        const MaybeBleError& error)
{
    if (endedWithLink(*p, error))
        return;
    auto* d = deviceOf(p.get());
    auto* g = d ? gattOf(*d, dsc.get()) : nullptr;
    if (!g || g->writes.empty())
        return;
    auto call = g->writes.front();
    g->writes.pop_front();
    answer(call, error);
    bus_->pump();
}

void FakeBluez::didUpdateNotificationState(const PeripheralPtr& p, const std::shared_ptr<GattCharacteristic>& c,
                                           const MaybeBleError& error)
{
    if (endedWithLink(*p, error))
        return;
    auto* d = deviceOf(p.get());
    auto* g = d ? gattOf(*d, c.get()) : nullptr;
    if (!g || g->cccWrites.empty())
        return;
    auto write = std::move(g->cccWrites.front());
    g->cccWrites.pop_front();
    auto client = write.client;
    if (write.stop) {
        write.stop->createReply().send();
        bus_->pump();
    }
    // The answer to a write off, or to one cancelled with its registration (`bt_att_cancel`), goes to nobody else.
    if (!write.enable || client.empty())
        return;
    if (!error) {
        completeSessions(*g);
        return;
    }
    // src/gatt-client.c `register_notify_cb`: the refusal ends that client's session and answers its StartNotify;
    // src/shared/gatt-client.c `enable_ccc_callback`: a registration waiting behind the write writes the CCC anew.
    g->sessions.erase(client);
    if (auto call = takeNotify(*g, client))
        answer(*call, error);
    for (auto& [other, registered] : g->sessions) {
        if (!registered) {
            g->cccWrites.push_back(Gatt::CccWrite{true, other, std::nullopt});
            p->setNotifyValue(true, c);
            break;
        }
    }
    bus_->pump();
}

void FakeBluez::startSession(Gatt& g, const PeripheralPtr& p, const std::string& client)
{
    g.sessions[client] = false;
    // src/shared/gatt-client.c `register_notify`: with the CCC on already it completes at once, while a CCC write is
    // under way it waits for that write's outcome (`reg_notify_queue`), else it writes the CCC.
    if (std::any_of(g.sessions.begin(), g.sessions.end(), [](auto& e) { return e.second; })) {
        completeSessions(g);
        return;
    }
    if (std::any_of(g.cccWrites.begin(), g.cccWrites.end(), [](auto& w) { return w.enable && !w.client.empty(); }))
        return;
    g.cccWrites.push_back(Gatt::CccWrite{true, client, std::nullopt});
    p->setNotifyValue(true, g.characteristic);
}

void FakeBluez::completeSessions(Gatt& g)
{
    // src/gatt-client.c `register_notify_cb`: each waiting registration is answered, and Notifying turns on.
    std::vector<sdbus::MethodCall> calls;
    for (auto& [client, registered] : g.sessions) {
        if (registered)
            continue;
        registered = true;
        if (auto call = takeNotify(g, client))
            calls.push_back(*call);
    }
    bool turnsOn = !g.notifying;
    g.notifying = true;
    for (auto& call : calls) {
        if (startNotifyInProgress_ || holdStartNotify_) {
            if (turnsOn)
                emit(*g.object, characteristicInterface, {"Notifying"});
            turnsOn = false;
            if (startNotifyInProgress_)
                call.createErrorReply(sdbus::Error("org.bluez.Error.InProgress", "In Progress")).send();
            else
                g.heldNotify = call;
            continue;
        }
        call.createReply().send();
    }
    if (turnsOn)
        emit(*g.object, characteristicInterface, {"Notifying"});
    bus_->pump();
}

std::optional<sdbus::MethodCall> FakeBluez::takeNotify(Gatt& g, const std::string& client)
{
    auto it = std::find_if(g.notifies.begin(), g.notifies.end(),
                           [&](sdbus::MethodCall& call) { return call.getSender() == client; });
    if (it == g.notifies.end())
        return std::nullopt;
    auto call = *it;
    g.notifies.erase(it);
    return call;
}

void FakeBluez::startNotifyFromOtherClient(const BleUuid& peer, const BleUuid& characteristic)
{
    auto it = devices_.find(peer);
    if (it == devices_.end())
        return;
    for (auto& g : it->second.gatt)
        if (g->characteristic && g->characteristic->uuid() == characteristic && !g->sessions.count(otherClient))
            startSession(*g, it->second.peripheral, otherClient);
}

std::size_t FakeBluez::notifySessions(const BleUuid& peer, const BleUuid& characteristic) const
{
    auto it = devices_.find(peer);
    if (it == devices_.end())
        return 0;
    for (auto& g : it->second.gatt)
        if (g->characteristic && g->characteristic->uuid() == characteristic)
            return g->sessions.size();
    return 0;
}

void FakeBluez::isReadyToSendWriteWithoutResponse(const PeripheralPtr& p)
{
    auto* d = deviceOf(p.get());
    if (!d)
        return;
    while (!d->heldCommands.empty()) {
        d->heldCommands.front().createReply().send();
        d->heldCommands.pop_front();
    }
    bus_->pump();
}

void FakeBluez::addMalformedDevice()
{
    malformed_ = sdbus::createObject(bus_->raw(), std::string(adapterPath) + "/dev_DE_AD_00_00_00_01");
    auto& o = *malformed_;
    o.registerProperty(deviceInterface, "Address", "s",
                       [](sdbus::PropertyGetReply& r) { r << std::string("DE:AD:00:00:00:01"); });
    o.registerProperty(deviceInterface, "Name", "u", [](sdbus::PropertyGetReply& r) { r << std::uint32_t(7); });
    o.registerProperty(deviceInterface, "RSSI", "s", [](sdbus::PropertyGetReply& r) { r << std::string("loud"); });
    o.registerProperty(deviceInterface, "UUIDs", "as",
                       [](sdbus::PropertyGetReply& r) { r << std::vector<std::string>{"not-a-uuid"}; });
    o.registerProperty(deviceInterface, "ManufacturerData", "a{qv}", [](sdbus::PropertyGetReply& r) {
        std::map<std::uint16_t, sdbus::Variant> data;
        data[0x1234] = sdbus::Variant(std::vector<std::uint8_t>(100000, 0xab));
        r << data;
    });
    o.registerProperty(deviceInterface, "Connected", "s", [](sdbus::PropertyGetReply& r) { r << std::string("yes"); });
    o.finishRegistration();
    o.emitInterfacesAddedSignal({deviceInterface});
    bus_->pump();
}

bool serveBusUntil(TestLoop& loop, const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto guard = boost::asio::make_work_guard(loop.io());
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        loop.advance(std::chrono::milliseconds(1));
        loop.io().restart();
        loop.io().run_one_for(std::chrono::milliseconds(1));
    }
    loop.poll();
    return true;
}

} // namespace vorlen::testing
