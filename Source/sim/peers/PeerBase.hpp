#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/ble/BleError.hpp"
#include "vorlen/platform/ble/BleTypes.hpp"
#include "vorlen/platform/ble/sim/SimPeripheralPeer.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vorlen {
class Runtime;
}

namespace vorlen::sim {
class SimWorld;
}

namespace vorlen::peers {

// One notification the glasses send, `delay` after the write that asked for it (or after send()).
struct PeerReply {
    BleUuid characteristic;
    Bytes value;
    Clock::duration delay{};
};

// The glasses' side that every model's simulated peer builds on: one peripheral in the simulated world with its
// advertisement and GATT table, every write the kit makes kept in order, replies scripted per characteristic, and
// the faults real glasses show: silence, refused writes, a dropped link, a connection that never completes. A
// model's peer derives from it, passes its table and speaks its protocol in handleWrite(); a test scripts what
// that does not cover. Lives on the main loop; when it goes, its peripheral leaves the world and replies still due
// are never sent.
class PeerBase {
public:
    using Script = std::function<std::vector<PeerReply>(const sim::SimWrite&)>;

    PeerBase(sim::SimWorld& world, sim::SimPeripheralConfig config);
    virtual ~PeerBase();
    PeerBase(const PeerBase&) = delete;
    PeerBase& operator=(const PeerBase&) = delete;

    sim::SimPeripheralPeer& peripheral() { return *peer_; }
    const std::shared_ptr<sim::SimPeripheralPeer>& peripheralPtr() const { return peer_; }
    BleUuid identifier() const { return peer_->identifier(); }
    bool isConnected() const { return peer_->isConnected(); }
    // The loop the peer runs on.
    Runtime& runtime() const { return *runtime_; }

    // Advertising.
    void advertise(AdvertisementData data);
    void stopAdvertising() { peer_->setAdvertising(false); }

    // What the kit wrote, in arrival order, refused writes included.
    const std::vector<sim::SimWrite>& writes() const { return peer_->writes(); }
    std::vector<Bytes> writesTo(const BleUuid& characteristic) const;
    void clearWrites() { peer_->clearWrites(); }

    // Every write to the characteristic is answered with what the script returns, in place of handleWrite().
    void script(const BleUuid& characteristic, Script script);
    // The next write to the characteristic alone is answered with `replies`; queued ones answer later writes in turn.
    void replyOnce(const BleUuid& characteristic, std::vector<PeerReply> replies);
    // Something the glasses say on their own; false when it could not be sent at once (no subscriber, too long).
    bool send(const PeerReply& reply);
    // Notifications that reached the kit, in order.
    const std::vector<PeerReply>& sent() const { return sent_; }
    // Lets go of the record of what was sent, for a test that floods the kit and measures its heap.
    void forgetSent() { std::vector<PeerReply>().swap(sent_); }

    // Faults.
    // A silent peer takes every write and answers none; replies already due are dropped as well.
    void setSilent(bool silent);
    bool silent() const { return silent_; }
    // Writes with response to the characteristic fail with the error; nullopt accepts them again.
    void refuseWrites(const BleUuid& characteristic,
                      std::optional<AttErrorCode> error = AttErrorCode::writeNotPermitted);
    // The link drops, as when the glasses go out of range; replies still due are dropped.
    void dropLink(BleError error = BleError::platform(BleErrorCode::peripheralDisconnected));
    // Connection attempts never complete until this is turned off.
    void setUnreachable(bool unreachable) { peer_->setConnectionNeverCompletes(unreachable); }

protected:
    // The model's protocol: the replies to a write that no script or refusal took. None by default.
    virtual std::vector<PeerReply> handleWrite(const sim::SimWrite& write);
    // The link came up or went down.
    virtual void linkChanged(bool connected);

private:
    std::optional<AttErrorCode> receive(const sim::SimWrite& write);
    void schedule(std::vector<PeerReply> replies);
    void cancelPending();

    Runtime* runtime_;
    std::weak_ptr<sim::SimWorld> world_;
    std::shared_ptr<sim::SimPeripheralPeer> peer_;
    std::map<BleUuid, Script> scripts_;
    std::map<BleUuid, std::vector<std::vector<PeerReply>>> once_;
    std::map<BleUuid, AttErrorCode> refusals_;
    std::vector<std::shared_ptr<Timer>> pending_;
    std::vector<PeerReply> sent_;
    bool silent_ = false;
    // Lets callbacks the world still holds see that the peer is gone.
    std::shared_ptr<PeerBase*> self_;
};

} // namespace vorlen::peers
