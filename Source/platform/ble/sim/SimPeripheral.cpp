/*
 * Plays the central's side of one simulated Bluetooth LE link: it connects to a peer, runs GATT,
 * RSSI and L2CAP requests against it and reports through the base class. A request is checked,
 * then queued in air(), a serial queue that takes work only while connected, and acts on the
 * peer's table when its turn comes. Reads, acknowledged writes and subscription changes are also
 * entered in owed_, so that releaseLink() can fail those still open. Writes without response wait
 * in a queue of their own. Discovered objects belong to the link and are matched by pointer.
 */
#include "vorlen/platform/ble/sim/SimPeripheral.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/common/WriteChecks.hpp"
#include "vorlen/platform/ble/sim/SimCentralManager.hpp"
#include "vorlen/platform/ble/sim/SimL2capChannel.hpp"
#include "vorlen/platform/ble/sim/SimPeripheralPeer.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace vorlen::sim {

namespace {

const Logger& peripheralLog()
{
    static const Logger logger("ble.sim");
    return logger;
}

// The ATT MTU that Bluetooth LE starts from, used while there is no connected peer to give one.
constexpr int defaultMtu = 23;
// The descriptor through which a client turns a characteristic's notifications or indications on
// and off. The descriptor form of writeValue() gives it that effect.
const BleUuid clientConfiguration = BleUuid::fromShort(0x2902);

BleError platformError(BleErrorCode code)
{
    return BleError::platform(code);
}

} // namespace

// Central and peer are held weakly: the central keeps this object in its proxies_, so a strong
// reference back would keep both alive. The runtime is a plain pointer and must outlive this
// object.
SimPeripheral::SimPeripheral(std::weak_ptr<SimCentralManager> central, const std::shared_ptr<SimPeripheralPeer>& peer,
                             boost::asio::any_io_executor executor, Runtime& runtime)
    : PeripheralBase(peer->identifier(), std::move(executor), peripheralLog()), central_(std::move(central)),
      peer_(peer), runtime_(&runtime)
{
}

SimPeripheral::~SimPeripheral()
{
    connectWork_.cancel();
    airTimer_.cancel();
    wwrTimer_.cancel();
}

std::optional<std::string> SimPeripheral::name() const
{
    auto peer = peer_.lock();
    return peer ? peer->name() : std::nullopt;
}

std::shared_ptr<ble_common::CentralBase> SimPeripheral::owner() const
{
    return central_.lock();
}

// ---- connection

void SimPeripheral::startConnect()
{
    // A call while connecting or connected changes nothing and reports nothing.
    if (state_ != PeripheralState::disconnected)
        return;
    auto peer = peer_.lock();
    if (!peer || peer->removed_) {
        failConnect(platformError(BleErrorCode::unknownDevice));
        return;
    }
    state_ = PeripheralState::connecting;
    // Gives the attempt its own number, by which completeConnect() recognises the delayed
    // completion of an earlier one.
    ++generation_;
    resumeConnect();
}

// Starts the delay of the current attempt, or starts it again. It leaves generation_ alone, so it
// can be called once more for an attempt parked in pendingConnects_, and it cancels connectWork_
// first so that one completion at most is pending.
void SimPeripheral::resumeConnect()
{
    auto peer = peer_.lock();
    if (state_ != PeripheralState::connecting || !peer)
        return;
    if (peer->connectionNeverCompletes_) {
        peer->pendingConnects_.push_back(weak_from_this());
        return;
    }
    auto generation = generation_;
    connectWork_.cancel();
    connectWork_ = DelayedWork::after(*runtime_, peer->delays_.connect, [weak = weak_from_this(), generation] {
        if (auto self = weak.lock())
            self->completeConnect(generation);
    });
}

void SimPeripheral::completeConnect(std::uint64_t generation)
{
    // A completion scheduled as generation 3 does nothing once generation_ is 4. The peer's
    // settings are read again below, because they can change while the delay runs.
    if (state_ != PeripheralState::connecting || generation != generation_)
        return;
    auto peer = peer_.lock();
    if (!peer || peer->removed_) {
        failConnect(platformError(BleErrorCode::unknownDevice));
        return;
    }
    if (peer->connectionNeverCompletes_) {
        peer->pendingConnects_.push_back(weak_from_this());
        return;
    }
    if (peer->connectFailure_) {
        failConnect(*peer->connectFailure_);
        return;
    }
    // Every link starts unencrypted. With encryptOnConnect_ set, a failed authentication ends the
    // attempt before linkUp() is called.
    encrypted_ = false;
    if (peer->encryptOnConnect_) {
        if (auto error = encrypt()) {
            failConnect(*error);
            return;
        }
    }
    state_ = PeripheralState::connected;
    ancsAuthorized_ = peer->ancsAuthorized_;
    // Without this reset, work on the new link could wait behind the tail left by the previous
    // one. The state is already connected here, so work queued from linkUp() or reportConnected()
    // is accepted by air().
    airTail_ = Clock::now();
    peer->linkUp(shared_from_this());
    reportConnected();
}

void SimPeripheral::failConnect(const BleError& error)
{
    state_ = PeripheralState::disconnected;
    // The new number and the cancelled timer both keep this attempt from completing later. The air
    // queue needs no clearing, as it accepts work only while connected.
    ++generation_;
    connectWork_.cancel();
    reportConnectFailed(error);
}

void SimPeripheral::cancelConnect()
{
    // With neither a link nor an attempt there is nothing to end, and no second disconnection is
    // reported.
    if (state_ == PeripheralState::disconnected)
        return;
    dropLink(std::nullopt, false);
    // Asked for: reported as a disconnection without error, also for a pending connect.
    reportDisconnected(std::nullopt);
}

// Clears all that belongs to the link and passes lost to the open requests and channels. With
// wasConnecting the link never came up and linkUp() was not called, so the peer is not told of its
// end either.
void SimPeripheral::releaseLink(const BleError& lost, bool wasConnecting)
{
    // What the link still owed an answer gets one, before its end is reported.
    auto owed = std::move(owed_);
    // The requests are out of owed_ before their callbacks run, so a late answer finds nothing to
    // settle, and a callback that adds a request does not disturb the loop.
    owed_.clear();
    for (auto& [id, fail] : owed)
        fail(lost);
    connectWork_.cancel();
    airTimer_.cancel();
    air_.clear();
    wwrTimer_.cancel();
    // Discarded writes count as passed, which keeps the count in step with positions in the queue.
    // With 5 passed and 3 discarded it becomes 8, and the next write queued is the ninth.
    wwrPassed_ += wwrQueue_.size();
    wwrQueue_.clear();
    encrypted_ = false;
    ancsAuthorized_ = false;

    // Discovered objects die with the link; a new connection discovers afresh.
    for (auto& [h, c] : characteristics_)
        c->setNotifying(false);
    services_.clear();
    characteristics_.clear();
    descriptors_.clear();

    auto peer = peer_.lock();
    auto subscribed = std::move(subscribed_);
    // Emptied early, so that this link no longer claims any handle when isSubscribed() is asked
    // below.
    subscribed_.clear();
    auto channels = std::move(channels_);
    // Failing a channel can run the peer's onClosed_ handler, which may call back into this
    // object, so the loop works on a local list.
    channels_.clear();
    for (auto& w : channels)
        if (auto ch = w.lock())
            ch->fail(lost);
    if (peer && !wasConnecting) {
        // Other centrals may still hold the subscription.
        for (auto h : subscribed) {
            auto* entry = peer->characteristicByHandle(h);
            if (entry && !peer->isSubscribed(entry->def.uuid))
                peer->subscriptionChanged(h, false);
        }
        peer->linkDown(this);
    }
}

// A success is remembered in encrypted_ until the link is released, so the peer authenticates once
// per link. A failure is not remembered, and the next request that needs encryption tries again.
std::optional<BleError> SimPeripheral::encrypt()
{
    if (encrypted_)
        return std::nullopt;
    auto peer = peer_.lock();
    if (!peer)
        return platformError(BleErrorCode::notConnected);
    auto error = peer->authenticate();
    if (!error)
        encrypted_ = true;
    return error;
}

// Returns true when the request may go on. On false, refuse has already been called with the error
// and the link may have been dropped, so the caller has to return without answering again.
bool SimPeripheral::secured(const SimPeripheralPeer::CharacteristicEntry& entry,
                            const std::function<void(const BleError&)>& refuse)
{
    if (!entry.def.requiresEncryption)
        return true;
    auto error = encrypt();
    if (!error)
        return true;
    refuse(*error);
    // A bond the peer no longer has ends the link, as the platform does.
    if (error->is(BleErrorCode::peerRemovedPairingInformation))
        dropLink(error, true);
    return false;
}

// Registers a request that must be answered even if the link ends first. The caller passes the
// returned id to settle() before it answers; if that has not happened by the time of
// releaseLink(), fail is called instead.
std::uint64_t SimPeripheral::owe(std::function<void(const BleError&)> fail)
{
    auto id = ++nextOwed_;
    owed_.emplace(id, std::move(fail));
    return id;
}

// True once per id: the first answer removes the entry. A second answer, or one that comes after
// releaseLink() has emptied owed_, gets false and is dropped by the caller.
bool SimPeripheral::settle(std::uint64_t request)
{
    return owed_.erase(request) > 0;
}

// ---- the air: one serial queue per link on virtual time

void SimPeripheral::air(Clock::duration delay, std::function<void()> work)
{
    // Nothing travels without a link.
    if (state_ != PeripheralState::connected)
        return;
    // The delay counts from the end of the work already queued, not from now. At time 100 with the
    // tail at 130, a delay of 10 is due at 140; a following delay of 0 is due at 140 too, but runs
    // second. With delays of zero or more, the front of the queue is therefore the next to run.
    auto due = std::max(Clock::now(), airTail_) + delay;
    airTail_ = due;
    air_.push_back({due, std::move(work)});
    // A longer queue already has a timer for its front, or is being run by runAir(), which arms
    // the next timer itself.
    if (air_.size() == 1)
        armAir();
}

void SimPeripheral::armAir()
{
    airTimer_.cancel();
    if (air_.empty())
        return;
    // Work that is already overdue gets a delay of zero instead of a negative one.
    auto delay = std::max(air_.front().due - Clock::now(), Clock::duration::zero());
    airTimer_ = DelayedWork::after(*runtime_, delay, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->runAir();
    });
}

void SimPeripheral::runAir()
{
    // Work can end the link and even start a new attempt, which raises generation_. The loop then
    // stops and leaves the timer alone, since the queue no longer belongs to the link it was
    // started for.
    auto generation = generation_;
    while (!air_.empty() && air_.front().due <= Clock::now() && generation == generation_) {
        // Taken off the queue before the call, because the work may add to air_ or have it cleared
        // through releaseLink().
        auto work = std::move(air_.front().work);
        air_.pop_front();
        work();
    }
    if (generation == generation_)
        armAir();
}

// ---- checks

bool SimPeripheral::owns(const std::shared_ptr<GattCharacteristic>& c) const
{
    if (!c)
        return false;
    // The object has to match, not just the handle: one kept from an earlier connection may carry
    // a handle that is in use again, and is refused.
    auto it = characteristics_.find(c->handle());
    return it != characteristics_.end() && it->second == c;
}

bool SimPeripheral::owns(const std::shared_ptr<GattDescriptor>& d) const
{
    if (!d)
        return false;
    auto it = descriptors_.find(d->handle());
    return it != descriptors_.end() && it->second == d;
}

// ---- discovery

void SimPeripheral::discoverServices(const std::vector<BleUuid>& filter)
{
    if (state_ != PeripheralState::connected)
        return answerServices(platformError(BleErrorCode::notConnected));
    auto peer = peer_.lock();
    // Queued work can use this without holding a reference: the queue is a member, and the timer
    // callback in armAir() holds the object while runAir() runs.
    air(peer->delays_.discovery, [this, filter] {
        auto peer = peer_.lock();
        if (!peer)
            return;
        if (const auto refused = peer->refusedServiceDiscovery_) {
            deliver([e = BleError::att(*refused)](PeripheralDelegate* d, const std::shared_ptr<Peripheral>& p) {
                if (d)
                    d->didDiscoverServices(p, e);
            });
            return;
        }
        std::vector<std::shared_ptr<GattService>> found;
        for (auto& s : peer->services_) {
            bool wanted = filter.empty() || std::find(filter.begin(), filter.end(), s.def.uuid) != filter.end();
            // Known objects are reused, so those the caller holds stay valid, and they are
            // included even if the filter leaves them out. With A known and a filter of B, found
            // holds A and B, because it replaces services_ as a whole.
            auto known = std::find_if(services_.begin(), services_.end(),
                                      [&](const auto& g) { return g->handle() == s.handle; });
            if (known != services_.end())
                found.push_back(*known);
            else if (wanted)
                found.push_back(std::make_shared<GattService>(s.def.uuid, s.def.primary, s.handle));
        }
        deliver([found](PeripheralDelegate* d, const std::shared_ptr<Peripheral>& p) {
            auto self = std::static_pointer_cast<SimPeripheral>(p);
            // Stored on delivery, just before the delegate hears of it, and also when there is no
            // delegate. If the link has ended by then, storing would bring back objects that
            // releaseLink() has cleared.
            if (self->state_ == PeripheralState::connected)
                self->services_ = found;
            if (d)
                d->didDiscoverServices(p, std::nullopt);
        });
    });
}

void SimPeripheral::discoverCharacteristics(const std::vector<BleUuid>& filter,
                                            const std::shared_ptr<GattService>& service)
{
    auto fail = [this, service](BleErrorCode code) { answerCharacteristics(service, platformError(code)); };
    if (state_ != PeripheralState::connected)
        return fail(BleErrorCode::notConnected);
    // The service must be one of the objects now in services_. One from an earlier link, or one
    // invalidated by servicesChanged(), fails here even if its handle is in use again.
    if (!service || std::find(services_.begin(), services_.end(), service) == services_.end())
        return fail(BleErrorCode::invalidHandle);
    auto peer = peer_.lock();
    air(peer->delays_.discovery, [this, filter, service] {
        auto peer = peer_.lock();
        if (!peer)
            return;
        auto entry = std::find_if(peer->services_.begin(), peer->services_.end(),
                                  [&](const auto& s) { return s.handle == service->handle(); });
        if (entry == peer->services_.end())
            return;
        if (const auto refused = peer->refusedDiscoveries_.find(entry->def.uuid);
            refused != peer->refusedDiscoveries_.end())
            return answerCharacteristics(service, BleError::att(refused->second));
        std::vector<std::shared_ptr<GattCharacteristic>> found;
        for (auto& c : entry->characteristics) {
            bool wanted = filter.empty() || std::find(filter.begin(), filter.end(), c.def.uuid) != filter.end();
            // As with services, a filter can add to what is known but does not remove from it,
            // since setCharacteristics() is given the complete list.
            auto known = characteristics_.find(c.handle);
            if (known != characteristics_.end())
                found.push_back(known->second);
            else if (wanted)
                found.push_back(std::make_shared<GattCharacteristic>(c.def.uuid, c.def.properties, c.handle, service));
        }
        deliver([service, found](PeripheralDelegate* d, const std::shared_ptr<Peripheral>& p) {
            auto self = std::static_pointer_cast<SimPeripheral>(p);
            if (self->state_ == PeripheralState::connected) {
                service->setCharacteristics(found);
                for (auto& c : found)
                    self->characteristics_[c->handle()] = c;
            }
            if (d)
                d->didDiscoverCharacteristics(p, service, std::nullopt);
        });
    });
}

void SimPeripheral::discoverDescriptors(const std::shared_ptr<GattCharacteristic>& characteristic)
{
    if (auto error = usable(characteristic))
        return answerDescriptors(characteristic, error);
    auto peer = peer_.lock();
    air(peer->delays_.discovery, [this, characteristic] {
        auto peer = peer_.lock();
        auto* entry = peer ? peer->characteristicByHandle(characteristic->handle()) : nullptr;
        if (!entry)
            return;
        std::vector<std::shared_ptr<GattDescriptor>> found;
        for (auto& dsc : entry->descriptors) {
            // There is no filter here, so found covers all descriptors of the entry. Reusing known
            // objects keeps owns() true for those the caller already has.
            auto known = descriptors_.find(dsc.handle);
            found.push_back(known != descriptors_.end()
                                ? known->second
                                : std::make_shared<GattDescriptor>(dsc.def.uuid, dsc.handle, characteristic));
        }
        deliver([characteristic, found](PeripheralDelegate* d, const std::shared_ptr<Peripheral>& p) {
            auto self = std::static_pointer_cast<SimPeripheral>(p);
            if (self->state_ == PeripheralState::connected) {
                characteristic->setDescriptors(found);
                for (auto& dsc : found)
                    self->descriptors_[dsc->handle()] = dsc;
            }
            if (d)
                d->didDiscoverDescriptors(p, characteristic, std::nullopt);
        });
    });
}

// ---- reads, writes, subscriptions

void SimPeripheral::readValue(const std::shared_ptr<GattCharacteristic>& characteristic)
{
    if (auto error = readRefusal(characteristic))
        return answerValue(characteristic, std::nullopt, error);
    // From here on the read is owed an answer: the queued work settles it, or releaseLink() fails
    // it.
    auto request = owe([this, characteristic](const BleError& e) { answerValue(characteristic, std::nullopt, e); });
    auto answer = [this, characteristic, request](std::optional<Bytes> value, std::optional<BleError> error) {
        if (settle(request))
            answerValue(characteristic, std::move(value), error);
    };
    auto peer = peer_.lock();
    air(peer->delays_.read, [this, characteristic, answer] {
        auto peer = peer_.lock();
        auto* entry = peer ? peer->characteristicByHandle(characteristic->handle()) : nullptr;
        if (!entry)
            return answer(std::nullopt, BleError::att(AttErrorCode::invalidHandle));
        // Encryption is checked when the request reaches the peer, so a refusal also comes back
        // only after the read delay.
        if (!secured(*entry, [&](const BleError& e) { answer(std::nullopt, e); }))
            return;
        auto result = peer->readValue(*entry);
        if (auto* bytes = std::get_if<Bytes>(&result))
            answer(*bytes, std::nullopt);
        else
            answer(std::nullopt, BleError::att(std::get<AttErrorCode>(result)));
    });
}

void SimPeripheral::writeValue(const Bytes& value, const std::shared_ptr<GattCharacteristic>& characteristic,
                               WriteType type)
{
    auto peer = peer_.lock();
    if (type == WriteType::withoutResponse) {
        if (!admitWriteWithoutResponse(value, characteristic))
            return;
        // The write is only queued here. The queue length is reported against the peer's capacity
        // now and again each time a write is taken.
        wwrQueue_.emplace_back(characteristic->handle(), value);
        writeWithoutResponseQueued(wwrQueue_.size(), peer->wwrCapacity_);
        armDrain();
        return;
    }

    if (auto refusal = writeRefusal(value, characteristic))
        return answerWrite(characteristic, refusal);
    // A write the peer never answers is still answered when the link ends.
    auto request = owe([this, characteristic](const BleError& e) { answerWrite(characteristic, e); });
    auto answer = [this, characteristic, request](std::optional<BleError> error) {
        if (settle(request))
            answerWrite(characteristic, error);
    };
    // One link keeps the central's order whatever the write type: what was queued without response before this
    // write reaches the peer before it does.
    const std::uint64_t queuedBefore = wwrPassed_ + wwrQueue_.size();
    // With 4 passed and 2 waiting, queuedBefore is 6: the loop below takes those two at once and
    // leaves any write queued later to the drain timer.
    air(peer->delays_.write, [this, characteristic, value, answer, queuedBefore] {
        auto peer = peer_.lock();
        // A stalled peer takes nothing, so there the write goes ahead as before.
        while (peer && !peer->wwrStalled_ && wwrPassed_ < queuedBefore && takeWriteWithoutResponse()) {
        }
        auto* entry = peer ? peer->characteristicByHandle(characteristic->handle()) : nullptr;
        if (!entry)
            return answer(BleError::att(AttErrorCode::invalidHandle));
        if (!secured(*entry, answer))
            return;
        // Copied so that nothing is read through entry after receiveWrite() has run.
        auto uuid = entry->def.uuid;
        auto result = peer->receiveWrite(*entry, value, WriteType::withResponse);
        // The peer has received the value, but the request stays in owed_ until the link ends and
        // releaseLink() fails it.
        if (std::find(peer->unansweredWrites_.begin(), peer->unansweredWrites_.end(), uuid) !=
            peer->unansweredWrites_.end())
            return;
        answer(result ? std::optional<BleError>(BleError::att(*result)) : std::nullopt);
    });
}

// Keeps one drain timer at most, so the timer moves the queue by one write per delay. While the
// peer is stalled no timer is set, here or in drainOne(), and the queue waits for the next call of
// armDrain().
void SimPeripheral::armDrain()
{
    auto peer = peer_.lock();
    if (!peer || wwrTimer_.pending() || wwrQueue_.empty() || peer->wwrStalled_ || state_ != PeripheralState::connected)
        return;
    wwrTimer_ = DelayedWork::after(*runtime_, peer->delays_.writeWithoutResponse, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->drainOne();
    });
}

void SimPeripheral::drainOne()
{
    auto peer = peer_.lock();
    // Things can change between arming and firing; for one, a write with response may have emptied
    // the queue in the meantime.
    if (!peer || peer->wwrStalled_ || state_ != PeripheralState::connected || wwrQueue_.empty())
        return;
    takeWriteWithoutResponse();
    armDrain();
}

bool SimPeripheral::takeWriteWithoutResponse()
{
    auto peer = peer_.lock();
    if (!peer || state_ != PeripheralState::connected || wwrQueue_.empty())
        return false;
    auto [handle, value] = std::move(wwrQueue_.front());
    // Removed and counted before the peer sees it. If receiveWrite() ends the link, releaseLink()
    // then adds only the writes still queued and does not count this one twice. A write whose
    // handle has left the table is dropped, yet counts as passed.
    wwrQueue_.pop_front();
    ++wwrPassed_;
    if (auto* entry = peer->characteristicByHandle(handle))
        peer->receiveWrite(*entry, value, WriteType::withoutResponse);
    writeWithoutResponseTaken(wwrQueue_.size(), peer->wwrCapacity_);
    return true;
}

bool SimPeripheral::canSendWriteWithoutResponse() const
{
    auto peer = peer_.lock();
    return peer && state_ == PeripheralState::connected && wwrQueue_.size() < peer->wwrCapacity_;
}

std::size_t SimPeripheral::maximumWriteValueLength(WriteType type) const
{
    if (type == WriteType::withResponse)
        return ble_common::maxAttributeLength;
    auto peer = peer_.lock();
    int mtu = peer && state_ == PeripheralState::connected ? peer->mtu_ : defaultMtu;
    // The ATT opcode and handle take three bytes of each packet, so the default MTU of 23 leaves
    // 20 for the value.
    return static_cast<std::size_t>(mtu - 3);
}

void SimPeripheral::writeValue(const Bytes& value, const std::shared_ptr<GattDescriptor>& descriptor)
{
    if (state_ != PeripheralState::connected)
        return answerDescriptorWrite(descriptor, std::nullopt, platformError(BleErrorCode::notConnected));
    if (!owns(descriptor))
        return answerDescriptorWrite(descriptor, std::nullopt, platformError(BleErrorCode::invalidHandle));
    auto request = owe([this, descriptor](const BleError& e) { answerDescriptorWrite(descriptor, std::nullopt, e); });
    auto answer = [this, descriptor, request](std::optional<BleError> error,
                                              std::optional<Bytes> written = std::nullopt) {
        if (settle(request))
            answerDescriptorWrite(descriptor, std::move(written), error);
    };
    auto peer = peer_.lock();
    air(peer->delays_.write, [this, descriptor, value, answer] {
        auto peer = peer_.lock();
        SimPeripheralPeer::CharacteristicEntry* owner = nullptr;
        auto* entry = peer ? peer->descriptorByHandle(descriptor->handle(), &owner) : nullptr;
        if (!entry)
            return answer(BleError::att(AttErrorCode::invalidHandle));
        entry->def.value = value;
        // Writing the client configuration switches the peer's notifications.
        if (entry->def.uuid == clientConfiguration && owner) {
            // Bit 0 asks for notifications and bit 1 for indications, and either counts as on. The
            // bytes 02 00 subscribe; 00 00 or an empty value unsubscribes.
            bool on = !value.empty() && (value[0] & 0x03) != 0;
            bool was = subscribed_.count(owner->handle) != 0;
            if (on)
                subscribed_.insert(owner->handle);
            else
                subscribed_.erase(owner->handle);
            // The peer hears of changes only, so writing the same setting twice does not repeat
            // the call.
            if (on != was)
                peer->subscriptionChanged(owner->handle, on);
        }
        answer(std::nullopt, value);
    });
}

void SimPeripheral::setNotifyValue(bool enabled, const std::shared_ptr<GattCharacteristic>& characteristic)
{
    if (auto error = notifyRefusal(characteristic))
        return answerNotificationState(characteristic, std::nullopt, error);
    auto request =
        owe([this, characteristic](const BleError& e) { answerNotificationState(characteristic, std::nullopt, e); });
    auto answer = [this, characteristic, request](std::optional<bool> notifying, std::optional<BleError> error) {
        if (settle(request))
            answerNotificationState(characteristic, notifying, error);
    };
    auto peer = peer_.lock();
    air(peer->delays_.subscribe, [this, characteristic, enabled, answer] {
        auto peer = peer_.lock();
        auto* entry = peer ? peer->characteristicByHandle(characteristic->handle()) : nullptr;
        if (!entry)
            return answer(std::nullopt, BleError::att(AttErrorCode::invalidHandle));
        // Encryption and the peer's refusals apply to switching on; switching off skips both
        // checks.
        if (enabled && !secured(*entry, [&](const BleError& e) { answer(std::nullopt, e); }))
            return;
        if (enabled) {
            auto refused = peer->refusedSubscriptions_.find(entry->def.uuid);
            if (refused != peer->refusedSubscriptions_.end())
                return answer(std::nullopt, BleError::att(refused->second));
        }
        bool was = subscribed_.count(entry->handle) != 0;
        if (enabled)
            subscribed_.insert(entry->handle);
        else
            subscribed_.erase(entry->handle);
        if (was != enabled)
            peer->subscriptionChanged(entry->handle, enabled);
        answer(enabled, std::nullopt);
    });
}

void SimPeripheral::peerNotify(std::uint16_t handle, const Bytes& value)
{
    auto peer = peer_.lock();
    if (!peer)
        return;
    air(peer->delays_.notification, [this, handle, value] {
        // Looked up on arrival, not when sent, so a value in flight is dropped if the subscription
        // ends or the service is invalidated before it lands. It takes the same answerValue() path
        // as a read, but no owed request stands behind it.
        auto it = characteristics_.find(handle);
        if (it == characteristics_.end() || !subscribed_.count(handle))
            return;
        answerValue(it->second, value, std::nullopt);
    });
}

void SimPeripheral::servicesChanged()
{
    auto peer = peer_.lock();
    if (!peer || state_ != PeripheralState::connected)
        return;
    // A service stands while the table still has it, and each characteristic found of it, at the same handles.
    auto stands = [&](const GattService& s) {
        // Only what was discovered is compared. For a service with characteristics found at 11 and
        // 13, a table without 13 invalidates it, while a table that adds 15 leaves it standing.
        auto entry = std::find_if(peer->services_.begin(), peer->services_.end(),
                                  [&](const auto& e) { return e.handle == s.handle() && e.def.uuid == s.uuid(); });
        if (entry == peer->services_.end())
            return false;
        return std::all_of(s.characteristics().begin(), s.characteristics().end(), [&](const auto& c) {
            return std::any_of(entry->characteristics.begin(), entry->characteristics.end(),
                               [&](const auto& e) { return e.handle == c->handle() && e.def.uuid == c->uuid(); });
        });
    };
    std::vector<std::shared_ptr<GattService>> kept;
    std::vector<std::shared_ptr<GattService>> invalidated;
    for (auto& s : services_)
        (stands(*s) ? kept : invalidated).push_back(s);
    // Forgotten at once: the old handles may now name other attributes of the new table.
    for (auto& s : invalidated) {
        for (auto& c : s->characteristics()) {
            c->setNotifying(false);
            for (auto& d : c->descriptors())
                descriptors_.erase(d->handle());
            // The entry goes only if it still holds this very object, so another characteristic
            // stored under the same handle is kept.
            if (auto it = characteristics_.find(c->handle()); it != characteristics_.end() && it->second == c)
                characteristics_.erase(it);
            // The observer is called with the UUID instead of going through subscriptionChanged(),
            // which takes a handle that may mean something else in the new table.
            if (subscribed_.erase(c->handle()) && peer->subscriptionObserver_ && !peer->isSubscribed(c->uuid()))
                peer->subscriptionObserver_(c->uuid(), false);
        }
    }
    services_ = std::move(kept);
    // The objects are already forgotten, but the announcement travels through the air and comes
    // after answers queued earlier. The list may be empty and is passed on all the same.
    air(peer->delays_.notification, [this, invalidated] { announceModifiedServices(invalidated); });
}

// ---- RSSI, ANCS, L2CAP

void SimPeripheral::readRssi()
{
    if (state_ != PeripheralState::connected)
        return answerRssi(0, platformError(BleErrorCode::notConnected));
    auto peer = peer_.lock();
    air(peer->delays_.rssi, [this] {
        auto peer = peer_.lock();
        // Read when the request lands, so a change of signal strength during the delay is
        // included.
        answerRssi(peer ? peer->rssi_ : 0, std::nullopt);
    });
}

void SimPeripheral::ancsChanged(bool authorized)
{
    if (state_ != PeripheralState::connected)
        return;
    auto central = central_.lock();
    if (!central)
        return;
    // The flag changes on delivery, together with the delegate's call. If the link has ended by
    // then, it keeps the false that releaseLink() set, though the delegate is still called.
    central->deliver([self = shared_from_this(), authorized](CentralManagerDelegate* d, CentralManager& c) {
        if (self->state_ == PeripheralState::connected)
            self->ancsAuthorized_ = authorized;
        if (d)
            d->didUpdateAncsAuthorization(c, self);
    });
}

void SimPeripheral::openL2capChannel(std::uint16_t psm)
{
    auto answer = [this](std::shared_ptr<L2capChannel> channel, std::optional<BleError> error) {
        answerL2capChannel(channel, error);
    };
    if (state_ != PeripheralState::connected)
        return answer(nullptr, platformError(BleErrorCode::notConnected));
    auto peer = peer_.lock();
    air(peer->delays_.l2capOpen, [this, psm, answer] {
        auto peer = peer_.lock();
        if (!peer)
            return;
        auto listener = peer->l2capListeners_.find(psm);
        if (listener == peer->l2capListeners_.end() || !listener->second)
            return answer(nullptr, platformError(BleErrorCode::connectionFailed));
        // Nothing here keeps the two ends alive: channels_ and the ends themselves hold weak
        // references. The listener has to keep peerEnd, and whoever receives the answer has to
        // keep the central's end, or the traffic for it is dropped.
        auto central = std::make_shared<SimL2capChannel>(psm, identifier_, executor_, weak_from_this());
        auto peerEnd = std::make_shared<SimL2capPeerChannel>(psm, central, weak_from_this(), peer->l2capSegmentSize_);
        central->attachPeer(peerEnd);
        channels_.push_back(central);
        // Copied so that the listener can be replaced or removed while it runs. It gets its end
        // before the central is answered, and whatever it sends there is queued in the air behind
        // this work.
        auto onOpen = listener->second;
        onOpen(peerEnd);
        answer(central, std::nullopt);
    });
}

} // namespace vorlen::sim
