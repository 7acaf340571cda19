/*
 * Carries bytes between the two ends of a simulated L2CAP channel. Both directions go through the
 * link's air queue with the peer's segment delay, so data arrives in sending order and an end or
 * failure from the peer comes after what it sent before. The ends hold each other and the link
 * weakly, and work for an end that is gone does nothing. SimL2capChannel::fail() is the exception
 * that calls the other end directly.
 */
#include "vorlen/platform/ble/sim/SimL2capChannel.hpp"

#include "vorlen/platform/ble/sim/SimPeripheral.hpp"
#include "vorlen/platform/ble/sim/SimPeripheralPeer.hpp"

#include <algorithm>

namespace vorlen::sim {

SimL2capChannel::SimL2capChannel(std::uint16_t psm, BleUuid peer, boost::asio::any_io_executor executor,
                                 std::weak_ptr<SimPeripheral> link)
    : psm_(psm), peer_(peer), link_(std::move(link)), streams_(std::move(executor), *this)
{
}

void SimL2capChannel::fail(const BleError& error)
{
    // A failure that the streams turn down is not passed on. The peer is told directly, because
    // air() discards work once the link is not connected.
    if (!streams_.fail(error))
        return;
    if (auto peer = peerEnd_.lock())
        peer->closedByCentral();
}

void SimL2capChannel::closed()
{
    if (auto link = link_.lock())
        link->air(Clock::duration::zero(), [peer = peerEnd_] {
            if (auto p = peer.lock())
                p->closedByCentral();
        });
}

std::ptrdiff_t SimL2capChannel::send(std::span<const std::uint8_t> bytes)
{
    auto link = link_.lock();
    if (!link)
        return -1;
    auto peer = link->peer();
    auto delay = peer ? peer->delays().l2capSegment : Clock::duration::zero();
    // The bytes are copied, since the span need not outlive the delay.
    link->air(delay, [peerEnd = peerEnd_, data = Bytes(bytes.begin(), bytes.end())] {
        if (auto p = peerEnd.lock())
            p->deliver(data);
    });
    return static_cast<std::ptrdiff_t>(bytes.size());
}

SimL2capPeerChannel::SimL2capPeerChannel(std::uint16_t psm, std::weak_ptr<SimL2capChannel> central,
                                         std::weak_ptr<SimPeripheral> link, std::size_t segmentSize)
    : psm_(psm), central_(std::move(central)), link_(std::move(link)),
      segmentSize_(std::max<std::size_t>(1, segmentSize))
{
}

bool SimL2capPeerChannel::send(const Bytes& bytes)
{
    auto link = link_.lock();
    if (closed_ || ended_ || !link)
        return false;
    auto peer = link->peer();
    auto delay = peer ? peer->delays().l2capSegment : Clock::duration::zero();
    // With a segment size of 4, 10 bytes travel as 4, 4 and 2, each with its own delay. Empty
    // input queues nothing and still returns true.
    for (std::size_t at = 0; at < bytes.size(); at += segmentSize_) {
        auto end = std::min(bytes.size(), at + segmentSize_);
        Bytes segment(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(end));
        link->air(delay, [central = central_, segment = std::move(segment)] {
            if (auto c = central.lock())
                c->receive(segment);
        });
    }
    return true;
}

void SimL2capPeerChannel::end()
{
    auto link = link_.lock();
    if (closed_ || ended_ || !link)
        return;
    // Later sends are refused at once, while receiveEnd() queues behind the segments already sent.
    ended_ = true;
    link->air(Clock::duration::zero(), [central = central_] {
        if (auto c = central.lock())
            c->receiveEnd();
    });
}

void SimL2capPeerChannel::fail(const BleError& error)
{
    auto link = link_.lock();
    if (closed_ || !link)
        return;
    closed_ = true;
    link->air(Clock::duration::zero(), [central = central_, error] {
        if (auto c = central.lock())
            c->fail(error);
    });
}

void SimL2capPeerChannel::deliver(const Bytes& bytes)
{
    if (closed_)
        return;
    received_.insert(received_.end(), bytes.begin(), bytes.end());
    if (auto handler = onReceive_)
        handler(bytes);
}

void SimL2capPeerChannel::closedByCentral()
{
    // After the peer's own fail(), closed_ is already set but onClosed_ still has to run. The
    // exchange empties it first, so the handler runs once.
    if (closed_ && !onClosed_)
        return;
    closed_ = true;
    if (auto handler = std::exchange(onClosed_, nullptr))
        handler();
}

} // namespace vorlen::sim
