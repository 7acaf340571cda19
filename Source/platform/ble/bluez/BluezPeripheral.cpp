#include "vorlen/platform/ble/bluez/BluezPeripheral.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/bluez/BluezCentralManager.hpp"
#include "vorlen/platform/ble/bluez/BluezErrors.hpp"
#include "vorlen/platform/ble/bluez/BluezL2capChannel.hpp"
#include "vorlen/platform/ble/bluez/BluezNames.hpp"
#include "vorlen/platform/ble/common/WriteChecks.hpp"

#include <algorithm>
#include <utility>

namespace vorlen::bluez {

namespace {

constexpr std::uint16_t defaultMtu = 23;
constexpr std::size_t attHeader = 3;
const BleUuid clientConfiguration = BleUuid::fromShort(0x2902);

BleError platformError(BleErrorCode code)
{
    return BleError::platform(code);
}

void noArguments(sdbus::MethodCall&) {}

BleError queueFull()
{
    auto e = platformError(BleErrorCode::outOfSpace);
    e.description = "Too many requests are waiting for this attribute.";
    return e;
}

// A request on an attribute that a service change removed: BlueZ drops its call unanswered.
BleError attributeGone()
{
    auto e = platformError(BleErrorCode::invalidHandle);
    e.description = "The attribute was removed from the peripheral's table.";
    return e;
}

// BlueZ's answer while another client's connect to the device is under way (`device_connect_le` gives -EALREADY).
bool connectUnderWay(const DbusError& error)
{
    return error.name == "org.bluez.Error.Failed" && error.message == "Operation already in progress";
}

// An object path and everything below it.
bool within(const std::string& path, const std::string& root)
{
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

} // namespace

BluezPeripheral::BluezPeripheral(std::weak_ptr<BluezCentralManager> central, std::string path, BleUuid identifier,
                                 boost::asio::any_io_executor executor)
    : PeripheralBase(identifier, std::move(executor), log()), central_(std::move(central)), path_(std::move(path))
{
}

BluezPeripheral::~BluezPeripheral() = default;

void BluezPeripheral::moveTo(const std::string& path)
{
    if (path == path_)
        return;
    // Objects of the old path are gone with it; so is any link on them.
    dropLink(platformError(BleErrorCode::peripheralDisconnected), true);
    log().notice(identifier_.canonical() + " moved from " + path_ + " to " + path);
    path_ = path;
}

std::optional<std::string> BluezPeripheral::name() const
{
    auto central = central_.lock();
    auto* device = central ? central->device(path_) : nullptr;
    if (!device)
        return std::nullopt;
    return device->displayName();
}

std::shared_ptr<ble_common::CentralBase> BluezPeripheral::owner() const
{
    return central_.lock();
}

std::uint64_t BluezPeripheral::call(const std::string& path, const std::string& interface, const std::string& member,
                                    std::function<void(sdbus::MethodCall&)> arguments, Clock::duration timeout,
                                    std::function<void(sdbus::MethodReply*, const DbusError*)> done,
                                    Clock::duration lateFor,
                                    std::function<void(sdbus::MethodReply*, const DbusError*)> late)
{
    auto central = central_.lock();
    auto* bus = central ? central->bus() : nullptr;
    if (!bus) {
        if (!central)
            return 0;
        DbusError gone{"org.freedesktop.DBus.Error.ServiceUnknown", "no bus"};
        central->runtime().post([self = shared_from_this(), done, gone] { done(nullptr, &gone); });
        return 0;
    }
    auto generation = generation_;
    auto id = std::make_shared<std::uint64_t>(0);
    auto answered = [weak = weak_from_this(), generation, id](auto handler) {
        return [weak, generation, id, handler](sdbus::MethodReply* reply, const DbusError* error) {
            auto self = weak.lock();
            if (!self)
                return;
            std::erase(self->calls_, *id);
            // An answer for a link that has ended since is nobody's.
            if (generation != self->generation_)
                return;
            handler(reply, error);
        };
    };
    if (late)
        *id = bus->call(service, path, interface, member, arguments, timeout, answered(done), lateFor, answered(late));
    else
        *id = bus->call(service, path, interface, member, arguments, timeout, answered(done));
    calls_.push_back(*id);
    return *id;
}

std::uint64_t BluezPeripheral::track(std::string path, std::function<void(const BleError&)> fail)
{
    auto id = ++nextRequest_;
    requests_[id] = Request{std::move(path), std::move(fail), 0};
    return id;
}

void BluezPeripheral::bindCall(std::uint64_t request, std::uint64_t call)
{
    if (auto it = requests_.find(request); it != requests_.end())
        it->second.call = call;
}

bool BluezPeripheral::settle(std::uint64_t request)
{
    return requests_.erase(request) > 0;
}

void BluezPeripheral::failRequests(const std::function<bool(const std::string&)>& which, const BleError& error)
{
    std::vector<Request> ended;
    for (auto it = requests_.begin(); it != requests_.end();) {
        if (which(it->second.path)) {
            ended.push_back(std::move(it->second));
            it = requests_.erase(it);
        } else {
            ++it;
        }
    }
    auto central = central_.lock();
    for (auto& r : ended) {
        // A late answer to the call finds nobody waiting.
        if (r.call && central && central->bus())
            central->bus()->cancel(r.call);
        std::erase(calls_, r.call);
        r.fail(error);
    }
}

BleError BluezPeripheral::errorOf(const DbusError& error) const
{
    auto central = central_.lock();
    auto* device = central ? central->device(path_) : nullptr;
    return gattError(error.name, error.message, device && device->paired ? Bonding::paired : Bonding::none);
}

// ---- connection

void BluezPeripheral::startConnect()
{
    if (state_ != PeripheralState::disconnected)
        return;
    auto central = central_.lock();
    if (!central || !central->holds(*this)) {
        // The device left the bus, or the adapter it was known through was replaced by another.
        log().error("connect to " + identifier_.canonical() + " refused: the device is no longer known to BlueZ");
        reportConnectFailed(platformError(BleErrorCode::unknownDevice));
        return;
    }
    state_ = PeripheralState::connecting;
    ++generation_;
    connectReplied_ = false;
    joinedConnect_ = false;
    connectAfterLinkEnds_ = false;
    lostBeforeAnswer_ = false;
    // Asked for again: a link the earlier attempt still brings is this one's.
    abandoned_.reset();
    // A link this side asked BlueZ to end may still show as up until its Connected=false arrives; it is not the
    // link of this attempt. One that is up otherwise was made by another client, which keeps it.
    linkSeen_ = central->device(path_)->connected && !disconnectRequested_;
    ownsLink_ = !linkSeen_;
    // BlueZ answers Connect() when the link is up; resolving the services counts against the same time.
    connectTimer_ = DelayedWork::after(central->runtime(), BluezCentralManager::timeouts().connect, [this] {
        if (state_ != PeripheralState::connecting)
            return;
        log().error("connect to " + path_ + " timed out before its services resolved");
        bool ours = ownsLink_;
        dropLink(platformError(BleErrorCode::connectionTimeout), true);
        if (ours) {
            abandonConnect();
            sendDisconnect();
        }
    });
    sendConnect();
}

void BluezPeripheral::sendConnect()
{
    auto central = central_.lock();
    if (!central)
        return;
    connectPending_ = true;
    call(path_, deviceInterface, "Connect", noArguments, BluezCentralManager::timeouts().connect,
         [this](sdbus::MethodReply*, const DbusError* error) {
             connectPending_ = false;
             bool lost = std::exchange(lostBeforeAnswer_, false);
             if (state_ != PeripheralState::connecting)
                 return;
             if (error && connectUnderWay(*error)) {
                 // Another central or client is connecting: its link, once up and resolved, is this one's too. Asked
                 // again after a pause, BlueZ answers for that attempt's outcome or starts one of ours.
                 joinedConnect_ = true;
                 ownsLink_ = false;
                 auto central = central_.lock();
                 if (!central)
                     return;
                 connectRetry_ =
                     DelayedWork::after(central->runtime(), BluezCentralManager::timeouts().connectRetry, [this] {
                         auto central = central_.lock();
                         auto* device = central ? central->device(path_) : nullptr;
                         if (state_ == PeripheralState::connecting && device && !device->connected) {
                             // That attempt ended without a link: the next one is this side's own.
                             ownsLink_ = true;
                             sendConnect();
                         }
                     });
                 linkChanged(false);
                 return;
             }
             if (disconnectRequested_ && (!error || error->name == "org.bluez.Error.AlreadyConnected")) {
                 // BlueZ answers at once while a link is up (`dev_connect`), here the one it is ending for this side.
                 connectAfterLinkEnds_ = true;
                 return;
             }
             if (error && error->name == "org.bluez.Error.AlreadyConnected")
                 ownsLink_ = false;
             if (error && error->name != "org.bluez.Error.AlreadyConnected") {
                 auto e = connectError(error->name, error->message);
                 if (lost && !e.is(BleErrorCode::connectionTimeout))
                     return failLinkLost();
                 log().error("connect to " + path_ + " failed: " + error->name + " " + error->message);
                 bool ours = ownsLink_;
                 dropLink(e, true);
                 // A connect that timed out may still be under way at the adapter.
                 if (e.is(BleErrorCode::connectionTimeout)) {
                     if (ours)
                         abandonConnect();
                     sendDisconnect();
                 }
                 return;
             }
             if (lost && !error) {
                 // The socket was aborted while the stored key was tried (the peer lost it): `att_connect_cb`
                 // answers success on ECONNABORTED and `device_browse_gatt` connects again at low security. That
                 // link is this side's.
                 log().notice("connect to " + path_ + ": BlueZ connects again after the link was lost");
                 ownsLink_ = true;
             }
             connectReplied_ = true;
             linkChanged(false);
         });
}

void BluezPeripheral::sendDisconnect()
{
    auto central = central_.lock();
    if (!central || !central->bus())
        return;
    disconnectRequested_ = true;
    // BlueZ answers Disconnect() as the link ends but sends Connected=false only afterwards, when it is idle; the
    // wait ends with that signal, or with the answer when there was no link to end or the call failed. Ending a link
    // takes BlueZ's disconnect timer and the controller's termination, which for glasses out of reach lasts their
    // supervision time-out: past the kit's time-out the link is still going, and the answer is still waited for.
    auto answered = [weak = weak_from_this()](bool late) {
        return [weak, late](sdbus::MethodReply*, const DbusError* error) {
            if (error && !late && error->name == timeoutError) {
                log().notice("Disconnect not answered in time; BlueZ is still ending the link");
                return;
            }
            if (error)
                log().notice("disconnect: " + error->name + " " + error->message);
            auto self = weak.lock();
            auto central = self ? self->central_.lock() : nullptr;
            auto* device = central ? central->device(self->path_) : nullptr;
            if (self && (error || !device || !device->connected))
                self->disconnectRequested_ = false;
        };
    };
    central->bus()->call(service, path_, deviceInterface, "Disconnect", noArguments,
                         BluezCentralManager::timeouts().call, answered(false), BluezCentralManager::timeouts().connect,
                         answered(true));
}

void BluezPeripheral::linkChanged(bool connectedChanged)
{
    auto central = central_.lock();
    auto* device = central ? central->device(path_) : nullptr;
    if (!device)
        return;
    if (!device->connected)
        disconnectRequested_ = false;
    if (state_ == PeripheralState::disconnected && connectedChanged && device->connected && abandoned_) {
        bool recent = Clock::now() - *abandoned_ <= BluezCentralManager::timeouts().abandonedLink;
        abandoned_.reset();
        // The controller completed the connection being given up on (`device_request_disconnect` shut the socket,
        // and BlueZ then took the ATT channel from its listening socket, gatt-database.c `connect_cb` ->
        // `device_attach_att`, with no timer to end it), or BlueZ connected again at low security after the stored
        // key was refused. BlueZ would hold that link for good; this side asked for it and has given up on it. A
        // Disconnect() of ours still unanswered ends it already.
        if (recent && !disconnectRequested_) {
            // Another central of the kit asking for the glasses meanwhile made it, or takes it.
            if (auto other = central->otherUser(path_)) {
                log().notice("a link to " + path_ + " came up after its connect was given up; another central uses it");
                other->adoptLink();
            } else {
                log().notice("a link to " + path_ + " came up after its connect was given up; ending it");
                sendDisconnect();
            }
        }
        return;
    }
    if (state_ == PeripheralState::connecting) {
        if (connectAfterLinkEnds_) {
            if (!device->connected) {
                connectAfterLinkEnds_ = false;
                sendConnect();
            }
            return;
        }
        if (device->connected && !disconnectRequested_)
            linkSeen_ = true;
        if ((connectReplied_ || joinedConnect_) && device->connected && device->servicesResolved) {
            linkResolved();
        } else if (connectedChanged && !device->connected && (linkSeen_ || connectReplied_)) {
            // BlueZ's answer to Connect() tells whether this loss ends the attempt: it answers success where it
            // connects again (see sendConnect).
            if (connectPending_) {
                lostBeforeAnswer_ = true;
                return;
            }
            failLinkLost();
        }
    } else if (state_ == PeripheralState::connected && !device->connected) {
        dropLink(platformError(BleErrorCode::peripheralDisconnected), true);
    }
}

void BluezPeripheral::linkResolved()
{
    auto central = central_.lock();
    if (!central || mtuReading_)
        return;
    std::string any;
    for (auto* s : central->children(path_, BluezGattObject::Kind::service)) {
        auto characteristics = central->children(s->path, BluezGattObject::Kind::characteristic);
        if (!characteristics.empty()) {
            any = characteristics.front()->path;
            break;
        }
    }
    if (any.empty())
        return completeConnect();
    // Objects BlueZ kept from an earlier link (Cache=always) signal no MTU on this one: their MTU callback was
    // registered on the link that created them (`characteristic_create`). Asked for, it answers.
    mtuReading_ = true;
    call(
        any, propertiesInterface, "Get",
        [](sdbus::MethodCall& m) { m << std::string(characteristicInterface) << std::string("MTU"); },
        BluezCentralManager::timeouts().call,
        [this](sdbus::MethodReply* reply, const DbusError* error) {
            mtuReading_ = false;
            auto central = central_.lock();
            if (state_ != PeripheralState::connecting || !central)
                return;
            std::optional<std::uint16_t> mtu;
            if (error) {
                log().notice("MTU of " + path_ + " unknown: " + error->name + " " + error->message);
            } else {
                try {
                    sdbus::Variant value;
                    *reply >> value;
                    if (value.containsValueOfType<std::uint16_t>())
                        mtu = value.get<std::uint16_t>();
                    else
                        log().error("MTU of " + path_ + " has the wrong type");
                } catch (const sdbus::Error& e) {
                    log().error("MTU reply from " + path_ + " unreadable: " + e.getMessage());
                }
            }
            if (mtu)
                central->setLinkMtu(path_, mtu);
            auto* device = central->device(path_);
            if (device && device->connected && device->servicesResolved)
                completeConnect();
        });
}

void BluezPeripheral::failLinkLost()
{
    auto e = platformError(BleErrorCode::peripheralDisconnected);
    e.description = "The link was lost while the peripheral's services were being resolved.";
    log().error("connect to " + path_ + " failed: link lost before its services resolved");
    bool ours = ownsLink_;
    dropLink(e, true);
    if (ours)
        abandonConnect();
}

void BluezPeripheral::abandonConnect()
{
    auto central = central_.lock();
    auto* device = central ? central->device(path_) : nullptr;
    if (device && !device->connected)
        abandoned_ = Clock::now();
}

void BluezPeripheral::completeConnect()
{
    connectTimer_.cancel();
    connectRetry_.cancel();
    state_ = PeripheralState::connected;
    wwrInFlight_ = 0;
    resetWriteWithoutResponse();
    reportConnected();
}

void BluezPeripheral::cancelConnect()
{
    if (state_ == PeripheralState::disconnected)
        return;
    bool ours = ownsLink_;
    bool wasConnecting = state_ == PeripheralState::connecting;
    dropLink(std::nullopt, false);
    // Disconnect() ends the link for every client of BlueZ (`dev_disconnect` -> `device_request_disconnect`): a link
    // another client made is left to it, as a phone does, and only this side's use of it ends.
    if (ours && wasConnecting)
        abandonConnect();
    if (ours)
        sendDisconnect();
    else
        log().notice("cancel of " + path_ + ": the link stays with the client that made it");
    // Asked for: reported as a disconnection without error, also for a pending connect.
    reportDisconnected(std::nullopt);
}

void BluezPeripheral::centralGone(BluezCentralManager& central)
{
    bool ours = ownsLink_ && state_ != PeripheralState::disconnected;
    dropLink(std::nullopt, false);
    if (!ours)
        return;
    // BlueZ keeps a link, and goes on with a connect, when the client that asked for it leaves the bus (`dev_connect`
    // watches no caller): it would hold the link for nobody.
    if (auto other = central.otherUser(path_)) {
        other->adoptLink();
        return;
    }
    if (auto* bus = central.bus())
        bus->call(service, path_, deviceInterface, "Disconnect", noArguments, BluezCentralManager::timeouts().call,
                  [](sdbus::MethodReply*, const DbusError*) {});
}

void BluezPeripheral::releaseLink(const BleError& lost, bool)
{
    connectTimer_.cancel();
    connectRetry_.cancel();
    joinedConnect_ = false;
    connectAfterLinkEnds_ = false;
    ownsLink_ = false;
    connectPending_ = false;
    lostBeforeAnswer_ = false;
    mtuReading_ = false;
    queues_.clear();
    auto sessions = subscribed_;
    sessions.insert(subscribing_.begin(), subscribing_.end());
    subscribing_.clear();
    changeTimer_.cancel();
    removedServices_.clear();
    // Every request still owed an answer gets one, before the link's end is reported; BlueZ's late answer (or the
    // bus's NoReply when the daemon went) finds nobody waiting.
    failRequests([](const std::string&) { return true; }, lost);
    held_.clear();
    auto reads = std::move(readCalls_);
    readCalls_.clear();
    if (auto central = central_.lock(); central && central->bus()) {
        for (auto id : calls_)
            central->bus()->cancel(id);
        for (auto& [path, ids] : reads)
            for (auto id : ids)
                central->bus()->cancel(id);
        // BlueZ keeps the notification sessions of the objects it keeps between links and registers them again on the
        // next link (`btd_gatt_client_disconnected`, `btd_gatt_client_ready` -> `register_notify`): ended here, the
        // next link holds only the sessions it asks for. Objects that went with the link have none to end.
        for (auto& path : sessions)
            central->bus()->call(service, path, characteristicInterface, "StopNotify", noArguments,
                                 BluezCentralManager::timeouts().call, [](sdbus::MethodReply*, const DbusError*) {});
    }
    calls_.clear();
    wwrInFlight_ = 0;
    // Discovered objects die with the link; a new connection discovers afresh.
    for (auto& [p, c] : characteristicsByPath_)
        c->setNotifying(false);
    services_.clear();
    servicesByPath_.clear();
    characteristicsByPath_.clear();
    descriptorsByPath_.clear();
    subscribed_.clear();
    // Channels ride on the link.
    auto channels = std::move(channels_);
    channels_.clear();
    for (auto& w : channels)
        if (auto ch = w.lock())
            ch->fail(lost);
}

// ---- discovery: BlueZ resolved the table before the link counted as up

void BluezPeripheral::discoverServices(const std::vector<BleUuid>& filter)
{
    auto central = central_.lock();
    if (state_ != PeripheralState::connected || !central)
        return answerServices(platformError(BleErrorCode::notConnected));
    std::vector<std::pair<std::string, std::shared_ptr<GattService>>> found;
    for (auto* s : central->children(path_, BluezGattObject::Kind::service)) {
        bool wanted = filter.empty() || std::find(filter.begin(), filter.end(), s->uuid) != filter.end();
        auto known = servicesByPath_.find(s->path);
        if (known != servicesByPath_.end())
            found.emplace_back(s->path, known->second);
        else if (wanted)
            found.emplace_back(s->path, std::make_shared<GattService>(s->uuid, s->primary, s->handle));
    }
    auto generation = generation_;
    deliver([found, generation](PeripheralDelegate* d, const std::shared_ptr<Peripheral>& p) {
        auto self = std::static_pointer_cast<BluezPeripheral>(p);
        if (self->state_ == PeripheralState::connected && generation == self->generation_) {
            self->services_.clear();
            for (auto& [path, s] : found) {
                self->servicesByPath_[path] = s;
                self->services_.push_back(s);
            }
        }
        if (d)
            d->didDiscoverServices(p, std::nullopt);
    });
}

void BluezPeripheral::discoverCharacteristics(const std::vector<BleUuid>& filter,
                                              const std::shared_ptr<GattService>& gattService)
{
    auto fail = [this, gattService](BleErrorCode code) { answerCharacteristics(gattService, platformError(code)); };
    auto central = central_.lock();
    if (state_ != PeripheralState::connected || !central)
        return fail(BleErrorCode::notConnected);
    auto entry = std::find_if(servicesByPath_.begin(), servicesByPath_.end(),
                              [&](const auto& e) { return e.second == gattService; });
    if (!gattService || entry == servicesByPath_.end())
        return fail(BleErrorCode::invalidHandle);
    std::vector<std::pair<std::string, std::shared_ptr<GattCharacteristic>>> found;
    for (auto* c : central->children(entry->first, BluezGattObject::Kind::characteristic)) {
        bool wanted = filter.empty() || std::find(filter.begin(), filter.end(), c->uuid) != filter.end();
        auto known = characteristicsByPath_.find(c->path);
        if (known != characteristicsByPath_.end())
            found.emplace_back(c->path, known->second);
        else if (wanted)
            found.emplace_back(c->path, std::make_shared<GattCharacteristic>(c->uuid, propertiesFromFlags(c->flags),
                                                                             c->handle, gattService));
    }
    auto generation = generation_;
    deliver([gattService, found, generation](PeripheralDelegate* d, const std::shared_ptr<Peripheral>& p) {
        auto self = std::static_pointer_cast<BluezPeripheral>(p);
        if (self->state_ == PeripheralState::connected && generation == self->generation_) {
            std::vector<std::shared_ptr<GattCharacteristic>> list;
            for (auto& [path, c] : found) {
                self->characteristicsByPath_[path] = c;
                list.push_back(c);
            }
            gattService->setCharacteristics(list);
        }
        if (d)
            d->didDiscoverCharacteristics(p, gattService, std::nullopt);
    });
}

void BluezPeripheral::discoverDescriptors(const std::shared_ptr<GattCharacteristic>& characteristic)
{
    if (auto error = usable(characteristic))
        return answerDescriptors(characteristic, error);
    auto central = central_.lock();
    auto path = pathOf(characteristic.get());
    std::vector<std::pair<std::string, std::shared_ptr<GattDescriptor>>> found;
    for (auto* dsc : central->children(path, BluezGattObject::Kind::descriptor)) {
        auto known = descriptorsByPath_.find(dsc->path);
        found.emplace_back(dsc->path, known != descriptorsByPath_.end()
                                          ? known->second
                                          : std::make_shared<GattDescriptor>(dsc->uuid, dsc->handle, characteristic));
    }
    auto generation = generation_;
    deliver([characteristic, found, generation](PeripheralDelegate* d, const std::shared_ptr<Peripheral>& p) {
        auto self = std::static_pointer_cast<BluezPeripheral>(p);
        if (self->state_ == PeripheralState::connected && generation == self->generation_) {
            std::vector<std::shared_ptr<GattDescriptor>> list;
            for (auto& [dp, dsc] : found) {
                self->descriptorsByPath_[dp] = dsc;
                list.push_back(dsc);
            }
            characteristic->setDescriptors(list);
        }
        if (d)
            d->didDiscoverDescriptors(p, characteristic, std::nullopt);
    });
}

std::string BluezPeripheral::pathOf(const GattCharacteristic* c) const
{
    for (auto& [path, known] : characteristicsByPath_)
        if (known.get() == c)
            return path;
    return {};
}

// ---- reads, writes, subscriptions

void BluezPeripheral::readValue(const std::shared_ptr<GattCharacteristic>& characteristic)
{
    auto answer = [this, characteristic](std::optional<Bytes> value, std::optional<BleError> error) {
        answerValue(characteristic, std::move(value), error);
    };
    if (auto error = readRefusal(characteristic))
        return answer(std::nullopt, error);
    auto path = pathOf(characteristic.get());
    auto id = std::make_shared<std::uint64_t>(0);
    auto request = track(path, [this, path, answer, id](const BleError& e) {
        // The call is cancelled: no answer comes, and what is held is a notification.
        readEnded(path, *id, std::nullopt);
        answer(std::nullopt, e);
    });
    bool queued = enqueue(path + "#read", true, [this, path, answer, request, id](std::function<void()> done) {
        auto bytesOf = [this](sdbus::MethodReply* reply, std::optional<BleError>& failure) -> std::optional<Bytes> {
            try {
                std::vector<std::uint8_t> value;
                *reply >> value;
                return Bytes(value.begin(), value.end());
            } catch (const sdbus::Error& e) {
                log().error("read reply from " + path_ + " unreadable: " + e.getMessage());
                failure = BleError::att(AttErrorCode::unlikelyError);
                return std::nullopt;
            }
        };
        *id = call(
            path, characteristicInterface, "ReadValue",
            [](sdbus::MethodCall& m) { m << std::map<std::string, sdbus::Variant>{}; },
            BluezCentralManager::timeouts().gatt,
            [this, path, answer, done, request, id, bytesOf](sdbus::MethodReply* reply, const DbusError* error) {
                std::optional<Bytes> read;
                std::optional<BleError> failure;
                if (error)
                    failure = errorOf(*error);
                else
                    read = bytesOf(reply, failure);
                // Given up on here, the read goes on at BlueZ, which answers it late after a Value change that is
                // no notification: it stays a read of ours until then.
                bool givenUp = error && error->name == timeoutError;
                if (!givenUp)
                    readEnded(path, *id, read);
                // Ended before the next read of the queue goes out.
                done();
                if (settle(request))
                    answer(read, failure);
            },
            BluezCentralManager::timeouts().gatt,
            [this, path, id, bytesOf](sdbus::MethodReply* reply, const DbusError* error) {
                std::optional<BleError> failure;
                readEnded(path, *id, error ? std::nullopt : bytesOf(reply, failure));
            });
        if (*id)
            readCalls_[path].insert(*id);
        bindCall(request, *id);
    });
    if (!queued && settle(request))
        answer(std::nullopt, queueFull());
}

void BluezPeripheral::writeValue(const Bytes& value, const std::shared_ptr<GattCharacteristic>& characteristic,
                                 WriteType type)
{
    auto options = [type](const Bytes& bytes) {
        return [bytes, type](sdbus::MethodCall& m) {
            std::map<std::string, sdbus::Variant> o;
            o["type"] = sdbus::Variant(std::string(type == WriteType::withResponse ? "request" : "command"));
            m << std::vector<std::uint8_t>(bytes.begin(), bytes.end()) << o;
        };
    };
    if (type == WriteType::withoutResponse) {
        if (!admitWriteWithoutResponse(value, characteristic))
            return;
        // BlueZ answers a command once it has taken it; those not yet answered are the bytes in flight. A command
        // waits behind a write request on the same characteristic, which BlueZ would refuse it meanwhile.
        auto path = pathOf(characteristic.get());
        bool queued = enqueue(path, false, [this, path, send = options(value)](std::function<void()> done) {
            call(path, characteristicInterface, "WriteValue", send, BluezCentralManager::timeouts().gatt,
                 [this, done](sdbus::MethodReply*, const DbusError* error) {
                     if (error)
                         log().error("write without response to " + path_ + " failed: " + error->name + " " +
                                     error->message);
                     done();
                     wroteWithoutResponse();
                 });
        });
        if (!queued) {
            logWriteWithoutResponseRefused(queueFull().description);
            return;
        }
        writeWithoutResponseQueued(++wwrInFlight_, writeWithoutResponseWindow);
        return;
    }

    auto answer = [this, characteristic](std::optional<BleError> error) { answerWrite(characteristic, error); };
    if (auto refusal = writeRefusal(value, characteristic))
        return answer(refusal);
    auto path = pathOf(characteristic.get());
    auto request = track(path, answer);
    bool queued = enqueue(path, true, [this, path, answer, request, send = options(value)](std::function<void()> done) {
        bindCall(request, call(path, characteristicInterface, "WriteValue", send, BluezCentralManager::timeouts().gatt,
                               [this, answer, done, request](sdbus::MethodReply*, const DbusError* error) {
                                   done();
                                   if (settle(request))
                                       answer(error ? std::optional<BleError>(errorOf(*error)) : std::nullopt);
                               }));
    });
    if (!queued && settle(request))
        answer(queueFull());
}

bool BluezPeripheral::enqueue(const std::string& key, bool hold, std::function<void(std::function<void()>)> send)
{
    auto& queue = queues_[key];
    if (queue.waiting.size() >= requestQueueLimit)
        return false;
    if (!hold)
        ++queue.commands;
    auto generation = generation_;
    queue.waiting.push_back([this, key, hold, generation, send = std::move(send)] {
        if (hold)
            queues_[key].busy = true;
        else
            --queues_[key].commands;
        send([this, key, hold, generation] {
            if (generation != generation_)
                return;
            if (hold)
                queues_[key].busy = false;
            drain(key);
        });
    });
    drain(key);
    return true;
}

void BluezPeripheral::drain(const std::string& key)
{
    for (auto it = queues_.find(key); it != queues_.end() && !it->second.busy && !it->second.waiting.empty();
         it = queues_.find(key)) {
        auto next = std::move(it->second.waiting.front());
        it->second.waiting.pop_front();
        next();
    }
}

void BluezPeripheral::wroteWithoutResponse()
{
    if (wwrInFlight_ > 0)
        --wwrInFlight_;
    writeWithoutResponseTaken(wwrInFlight_, writeWithoutResponseWindow);
}

bool BluezPeripheral::canSendWriteWithoutResponse() const
{
    return state_ == PeripheralState::connected && wwrInFlight_ < writeWithoutResponseWindow;
}

std::size_t BluezPeripheral::maximumWriteValueLength(WriteType type) const
{
    if (type == WriteType::withResponse)
        return ble_common::maxAttributeLength;
    auto central = central_.lock();
    std::uint16_t mtu = defaultMtu;
    if (central && state_ == PeripheralState::connected)
        mtu = central->linkMtu(path_).value_or(defaultMtu);
    // A link never has less than the minimum MTU, whatever the bus says; no attribute value is longer than 512
    // bytes, and BlueZ sends a longer command unchecked (`bt_gatt_client_write_without_response`).
    return std::min(std::max<std::size_t>(mtu, defaultMtu) - attHeader, ble_common::maxAttributeLength);
}

void BluezPeripheral::writeValue(const Bytes& value, const std::shared_ptr<GattDescriptor>& descriptor)
{
    auto answer = [this, descriptor](std::optional<BleError> error, std::optional<Bytes> written) {
        answerDescriptorWrite(descriptor, std::move(written), error);
    };
    if (state_ != PeripheralState::connected)
        return answer(platformError(BleErrorCode::notConnected), std::nullopt);
    auto known = std::find_if(descriptorsByPath_.begin(), descriptorsByPath_.end(),
                              [&](const auto& e) { return e.second == descriptor; });
    if (!descriptor || known == descriptorsByPath_.end())
        return answer(platformError(BleErrorCode::invalidHandle), std::nullopt);
    auto central = central_.lock();
    auto* object = central ? central->gattObject(known->first) : nullptr;
    if (descriptor->uuid() == clientConfiguration && object) {
        // BlueZ keeps the client configuration to itself: switching it is what StartNotify and StopNotify do.
        bool on = !value.empty() && (value[0] & 0x03) != 0;
        auto characteristicPath = object->parent;
        // Tracked on the characteristic, whose queue it holds: the call is on it and ends with it.
        auto request = track(characteristicPath, [answer](const BleError& e) { answer(e, std::nullopt); });
        bool queued = switchNotifications(characteristicPath, on, request,
                                          [this, answer, value, on, characteristicPath](const DbusError* error) {
                                              if (error)
                                                  return answer(errorOf(*error), std::nullopt);
                                              if (on)
                                                  subscribed_.insert(characteristicPath);
                                              else
                                                  subscribed_.erase(characteristicPath);
                                              answer(std::nullopt, value);
                                          });
        if (!queued && settle(request))
            answer(queueFull(), std::nullopt);
        return;
    }
    auto path = known->first;
    auto request = track(path, [answer](const BleError& e) { answer(e, std::nullopt); });
    bool queued = enqueue(path, true, [this, path, answer, value, request](std::function<void()> done) {
        bindCall(request, call(
                              path, descriptorInterface, "WriteValue",
                              [value](sdbus::MethodCall& m) {
                                  m << std::vector<std::uint8_t>(value.begin(), value.end())
                                    << std::map<std::string, sdbus::Variant>{};
                              },
                              BluezCentralManager::timeouts().gatt,
                              [this, answer, value, done, request](sdbus::MethodReply*, const DbusError* error) {
                                  done();
                                  if (!settle(request))
                                      return;
                                  if (error)
                                      return answer(errorOf(*error), std::nullopt);
                                  answer(std::nullopt, value);
                              }));
    });
    if (!queued && settle(request))
        answer(queueFull(), std::nullopt);
}

void BluezPeripheral::setNotifyValue(bool enabled, const std::shared_ptr<GattCharacteristic>& characteristic)
{
    auto answer = [this, characteristic](std::optional<bool> notifying, std::optional<BleError> error) {
        answerNotificationState(characteristic, notifying, error);
    };
    if (auto error = notifyRefusal(characteristic))
        return answer(std::nullopt, error);
    auto path = pathOf(characteristic.get());
    auto request = track(path, [answer](const BleError& e) { answer(std::nullopt, e); });
    bool queued = switchNotifications(path, enabled, request, [this, answer, enabled, path](const DbusError* error) {
        auto central = central_.lock();
        auto* object = central ? central->gattObject(path) : nullptr;
        // A registration of ours still under way while the characteristic already notifies is a subscription.
        bool alreadyOn = enabled && error && error->name == "org.bluez.Error.InProgress" && object && object->notifying;
        if (error && !alreadyOn)
            return answer(std::nullopt, errorOf(*error));
        // Values that arrive from now on are notifications, even before the delegate hears of it.
        if (enabled)
            subscribed_.insert(path);
        else
            subscribed_.erase(path);
        answer(enabled, std::nullopt);
    });
    if (!queued && settle(request))
        answer(std::nullopt, queueFull());
}

bool BluezPeripheral::switchNotifications(const std::string& path, bool on, std::uint64_t request,
                                          std::function<void(const DbusError*)> answered)
{
    // BlueZ keeps one session per client and characteristic. It answers a second StartNotify at once while the first
    // one's CCC write is still under way, and that write's refusal then ends the session
    // (`characteristic_start_notify`, `register_notify_cb`); a StopNotify meanwhile cancels the write and leaves the
    // StartNotify unanswered (`bt_gatt_client_unregister_notify`). One at a time, every answer is BlueZ's own.
    return enqueue(path + "#notify", true, [this, path, on, request, answered](std::function<void()> done) {
        // BlueZ may send the first notifications before it answers StartNotify.
        if (on)
            subscribing_.insert(path);
        bindCall(request, call(path, characteristicInterface, on ? "StartNotify" : "StopNotify", noArguments,
                               BluezCentralManager::timeouts().gatt,
                               [this, path, on, request, answered, done](sdbus::MethodReply*, const DbusError* error) {
                                   if (on)
                                       subscribing_.erase(path);
                                   // Given up on here, the registration would still go on at BlueZ and notify
                                   // for nobody: it ends there too, before anything queued behind it goes out.
                                   if (on && error && errorOf(*error).is(BleErrorCode::connectionTimeout))
                                       call(path, characteristicInterface, "StopNotify", noArguments,
                                            BluezCentralManager::timeouts().gatt,
                                            [this](sdbus::MethodReply*, const DbusError* stopError) {
                                                if (stopError)
                                                    log().notice("StopNotify after a timed-out StartNotify on " +
                                                                 path_ + ": " + stopError->name + " " +
                                                                 stopError->message);
                                            });
                                   // BlueZ refuses to stop a session it does not hold (`characteristic_stop_notify`):
                                   // notifications are off either way, which is what was asked.
                                   const bool alreadyOff = !on && error && error->name == "org.bluez.Error.Failed" &&
                                                           error->message == "No notify session started";
                                   if (settle(request))
                                       answered(alreadyOff ? nullptr : error);
                                   done();
                               }));
    });
}

void BluezPeripheral::valueChanged(const std::string& characteristicPath, const Bytes& value)
{
    auto it = characteristicsByPath_.find(characteristicPath);
    // Only a subscribed characteristic's changes are notifications; reads answer through their reply.
    if (state_ != PeripheralState::connected || it == characteristicsByPath_.end() ||
        (!subscribed_.count(characteristicPath) && !subscribing_.count(characteristicPath)))
        return;
    auto central = central_.lock();
    auto reads = readCalls_.find(characteristicPath);
    if (!central || reads == readCalls_.end()) {
        answerValue(it->second, value, std::nullopt);
        return;
    }
    // With a read at BlueZ, the change may be its result. BlueZ sends nothing between a read's Value change and its
    // reply, so its next message tells: the change waits only for that, not for the read.
    deliverHeld(characteristicPath);
    held_[characteristicPath] = value;
    central->holdUntilNextMessage(shared_from_this());
}

void BluezPeripheral::nextMessage(std::uint64_t call)
{
    std::vector<std::string> notifications;
    bool waiting = false;
    for (auto& [path, value] : held_) {
        auto reads = readCalls_.find(path);
        // The reply of a read of the characteristic: that read's answer tells (see readEnded).
        if (call && reads != readCalls_.end() && reads->second.count(call))
            waiting = true;
        else
            notifications.push_back(path);
    }
    for (auto& path : notifications)
        deliverHeld(path);
    if (waiting)
        if (auto central = central_.lock())
            central->holdUntilNextMessage(shared_from_this());
}

void BluezPeripheral::readEnded(const std::string& path, std::uint64_t call, const std::optional<Bytes>& answer)
{
    if (auto reads = readCalls_.find(path); reads != readCalls_.end()) {
        reads->second.erase(call);
        if (reads->second.empty())
            readCalls_.erase(reads);
    }
    auto held = held_.find(path);
    if (held == held_.end())
        return;
    // The change just before a read's bytes is the read's, also when a notification carried the same bytes before
    // it; a failed read signals nothing (`chrc_read_cb`).
    if (answer && held->second == *answer)
        held_.erase(held);
    else
        deliverHeld(path);
}

void BluezPeripheral::deliverHeld(const std::string& path)
{
    auto held = held_.find(path);
    if (held == held_.end())
        return;
    auto value = std::move(held->second);
    held_.erase(held);
    if (auto characteristic = characteristicsByPath_.find(path); characteristic != characteristicsByPath_.end())
        answerValue(characteristic->second, value, std::nullopt);
}

void BluezPeripheral::servicesChanged()
{
    if (state_ != PeripheralState::connected)
        return;
    auto central = central_.lock();
    if (!central)
        return;
    // BlueZ exports each object of one change (service, characteristic, descriptor) in a signal of its own; the
    // driver hears of the burst once, when the bus has been quiet for a moment.
    changeTimer_ = DelayedWork::after(central->runtime(), BluezCentralManager::timeouts().serviceChangeSettle,
                                      [weak = weak_from_this(), generation = generation_] {
                                          auto self = weak.lock();
                                          if (!self || generation != self->generation_ ||
                                              self->state_ != PeripheralState::connected)
                                              return;
                                          auto central = self->central_.lock();
                                          auto invalidated = std::move(self->removedServices_);
                                          self->removedServices_.clear();
                                          for (auto& [path, s] : self->servicesByPath_)
                                              if (!central || !central->gattObject(path))
                                                  invalidated.push_back(s);
                                          self->announceModifiedServices(invalidated);
                                      });
}

void BluezPeripheral::attributeRemoved(const std::string& path)
{
    if (state_ != PeripheralState::connected)
        return;
    // BlueZ drops the calls pending on a removed attribute without an answer (`unregister_characteristic` cancels
    // them): they end now, not at the GATT time-out.
    failRequests([&](const std::string& p) { return within(p, path); }, attributeGone());
    // Writes without response still waiting here never reach BlueZ: they no longer count as in flight.
    std::size_t dropped = 0;
    for (auto it = queues_.begin(); it != queues_.end();) {
        if (!within(it->first.substr(0, it->first.find('#')), path)) {
            ++it;
            continue;
        }
        dropped += it->second.commands;
        it = queues_.erase(it);
    }
    if (dropped > 0) {
        wwrInFlight_ -= std::min(dropped, wwrInFlight_);
        writeWithoutResponseTaken(wwrInFlight_, writeWithoutResponseWindow);
    }
    // Gone from the table at once, so that a request through an object from before the change is refused as one
    // on an attribute that is not there.
    auto dropService = [&](const std::string& servicePath) {
        auto it = servicesByPath_.find(servicePath);
        if (it == servicesByPath_.end())
            return;
        removedServices_.push_back(it->second);
        std::erase(services_, it->second);
        servicesByPath_.erase(it);
    };
    for (auto it = characteristicsByPath_.begin(); it != characteristicsByPath_.end();) {
        if (!within(it->first, path) && !within(path, it->first)) {
            ++it;
            continue;
        }
        // Also a characteristic that only lost a descriptor: its service is discovered afresh.
        it->second->setNotifying(false);
        subscribed_.erase(it->first);
        subscribing_.erase(it->first);
        dropService(it->first.substr(0, it->first.rfind('/')));
        for (auto d = descriptorsByPath_.begin(); d != descriptorsByPath_.end();)
            d = within(d->first, it->first) ? descriptorsByPath_.erase(d) : std::next(d);
        it = characteristicsByPath_.erase(it);
    }
    std::erase_if(descriptorsByPath_, [&](const auto& d) { return within(d.first, path); });
    dropService(path);
    servicesChanged();
}

// ---- RSSI, L2CAP

void BluezPeripheral::readRssi()
{
    auto central = central_.lock();
    auto* device = central ? central->device(path_) : nullptr;
    std::optional<BleError> error;
    int rssi = 0;
    if (state_ != PeripheralState::connected || !device)
        error = platformError(BleErrorCode::notConnected);
    else if (!device->rssi)
        // BlueZ only knows the strength of what it last received while discovering.
        error = platformError(BleErrorCode::operationNotSupported);
    else
        rssi = *device->rssi;
    answerRssi(rssi, error);
}

void BluezPeripheral::openL2capChannel(std::uint16_t psm)
{
    auto central = central_.lock();
    auto* device = central ? central->device(path_) : nullptr;
    if (state_ != PeripheralState::connected || !device)
        return answerL2capChannel(nullptr, platformError(BleErrorCode::notConnected));
    auto generation = generation_;
    BluezL2capChannel::open(
        central->runtime(), executor_, psm, identifier_, central->adapterAddress(), device->address,
        device->addressType == "random",
        [weak = weak_from_this(), generation](std::shared_ptr<L2capChannel> channel, std::optional<BleError> error) {
            auto self = weak.lock();
            if (!self)
                return;
            if (generation != self->generation_) {
                channel.reset();
                error = platformError(BleErrorCode::peripheralDisconnected);
            } else if (channel) {
                self->channels_.push_back(std::static_pointer_cast<BluezL2capChannel>(channel));
            }
            self->answerL2capChannel(channel, error);
        });
}

} // namespace vorlen::bluez
