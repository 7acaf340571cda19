/*
 * Puts one peripheral into the simulated world and turns the writes it receives into delayed
 * notifications. A write arrives through the callback set in the constructor, receive() picks who
 * answers it, and schedule() gives each reply a timer of its own that notifies the kit. Callbacks
 * and timers hold only a weak reference to self_, which the destructor drops first, so those that
 * run late find no peer and do nothing. Silence, a lost link and destruction all go through
 * cancelPending().
 */
#include "vorlen/sim/peers/PeerBase.hpp"

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"

#include <algorithm>

namespace vorlen::peers {

PeerBase::PeerBase(sim::SimWorld& world, sim::SimPeripheralConfig config)
    : runtime_(&world.runtime()), world_(world.weak_from_this()), self_(std::make_shared<PeerBase*>(this))
{
    // Gathered first, because config is moved into the world below.
    std::vector<BleUuid> writable;
    for (const auto& service : config.services)
        for (const auto& c : service.characteristics)
            if (c.properties.has(CharacteristicProperties::write) ||
                c.properties.has(CharacteristicProperties::writeWithoutResponse))
                writable.push_back(c.uuid);
    peer_ = world.addPeripheral(std::move(config));
    std::weak_ptr<PeerBase*> weak = self_;
    for (const auto& uuid : writable) {
        peer_->onWrite(uuid, [weak](const sim::SimWrite& write) -> std::optional<AttErrorCode> {
            auto self = weak.lock();
            return self ? (*self)->receive(write) : std::nullopt;
        });
    }
    peer_->onConnectionChanged([weak](bool connected) {
        if (auto self = weak.lock())
            (*self)->linkChanged(connected);
    });
}

PeerBase::~PeerBase()
{
    self_.reset();
    cancelPending();
    // The glasses leave with their peer.
    if (auto world = world_.lock())
        world->removePeripheral(peer_);
}

void PeerBase::advertise(AdvertisementData data)
{
    peer_->setAdvertisement(std::move(data));
    peer_->setAdvertising(true);
}

std::vector<Bytes> PeerBase::writesTo(const BleUuid& characteristic) const
{
    std::vector<Bytes> out;
    for (const auto& w : peer_->writes())
        if (w.characteristic == characteristic)
            out.push_back(w.value);
    return out;
}

void PeerBase::script(const BleUuid& characteristic, Script script)
{
    scripts_[characteristic] = std::move(script);
}

void PeerBase::replyOnce(const BleUuid& characteristic, std::vector<PeerReply> replies)
{
    once_[characteristic].push_back(std::move(replies));
}

bool PeerBase::send(const PeerReply& reply)
{
    // True means only that the reply is scheduled: whether the later notification succeeds shows
    // in sent_ alone.
    if (reply.delay > Clock::duration::zero()) {
        schedule({reply});
        return true;
    }
    if (!peer_->notify(reply.characteristic, reply.value))
        return false;
    sent_.push_back(reply);
    return true;
}

void PeerBase::setSilent(bool silent)
{
    silent_ = silent;
    if (silent)
        cancelPending();
}

void PeerBase::refuseWrites(const BleUuid& characteristic, std::optional<AttErrorCode> error)
{
    if (error)
        refusals_[characteristic] = *error;
    else
        refusals_.erase(characteristic);
}

void PeerBase::dropLink(BleError error)
{
    cancelPending();
    peer_->disconnect(std::move(error));
}

std::vector<PeerReply> PeerBase::handleWrite(const sim::SimWrite&)
{
    return {};
}

// An override that does not call this one leaves replies pending when the link goes down;
// dropLink() cancels them itself.
void PeerBase::linkChanged(bool connected)
{
    if (!connected)
        cancelPending();
}

std::optional<AttErrorCode> PeerBase::receive(const sim::SimWrite& write)
{
    // Without a script the value is kept, as a plain characteristic would.
    peer_->setValue(write.characteristic, write.value);
    // A refused write ends here and does not use up a queued replyOnce(). A write without response
    // has no way to carry an error back, so it is merely left unanswered.
    if (auto refusal = refusals_.find(write.characteristic); refusal != refusals_.end())
        return write.type == WriteType::withResponse ? std::optional(refusal->second) : std::nullopt;
    std::vector<PeerReply> replies;
    // Queued replies come before the script, and the script before handleWrite(). With two sets
    // queued, the first two writes take one each and the third goes to the script.
    if (auto queued = once_.find(write.characteristic); queued != once_.end() && !queued->second.empty()) {
        replies = std::move(queued->second.front());
        queued->second.erase(queued->second.begin());
    } else if (auto s = scripts_.find(write.characteristic); s != scripts_.end()) {
        replies = s->second(write);
    } else {
        replies = handleWrite(write);
    }
    // Silence holds back only the replies: the queue, script or handler has run by now, so a
    // queued set is used up.
    if (!silent_)
        schedule(std::move(replies));
    return std::nullopt;
}

void PeerBase::schedule(std::vector<PeerReply> replies)
{
    // Never inside the write's own call: the reply reaches the kit after the write has completed there.
    for (auto& reply : replies) {
        auto timer = std::make_shared<Timer>(runtime_->io());
        // Each delay counts from now and not from the reply before: delays of 10 and 30 ms fire at
        // 10 and 30 ms, not at 10 and 40.
        timer->expires_after(reply.delay);
        pending_.push_back(timer);
        std::weak_ptr<PeerBase*> weak = self_;
        // The handler holds its own timer, which therefore outlives its removal from pending_.
        timer->async_wait([weak, timer, reply = std::move(reply)](const boost::system::error_code& ec) {
            auto self = weak.lock();
            if (ec || !self)
                return;
            auto& peer = **self;
            std::erase(peer.pending_, timer);
            // Cancelling does not stop a timer that has already expired with its handler queued,
            // so silent_ is checked again here.
            if (!peer.silent_ && peer.peer_->notify(reply.characteristic, reply.value))
                peer.sent_.push_back(reply);
        });
    }
}

void PeerBase::cancelPending()
{
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& timer : pending)
        timer->cancel();
}

} // namespace vorlen::peers
