#include "vorlen/platform/ble/sim/SimL2capChannel.hpp"

#include "vorlen/platform/ble/sim/SimPeripheral.hpp"
#include "vorlen/platform/ble/sim/SimPeripheralPeer.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstring>

namespace vorlen::sim {

SimL2capChannel::SimL2capChannel(std::uint16_t psm, BleUuid peer, boost::asio::any_io_executor executor,
                                 std::weak_ptr<SimPeripheral> link)
    : psm_(psm), peer_(peer), executor_(std::move(executor)), link_(std::move(link))
{
}

void SimL2capChannel::post(bool input, StreamEvent event)
{
    boost::asio::post(executor_, [weak = weak_from_this(), input, event] {
        auto self = weak.lock();
        if (!self)
            return;
        // Copy: a handler may replace itself.
        auto handler = input ? self->inHandler_ : self->outHandler_;
        if (handler)
            handler(event);
    });
}

void SimL2capChannel::receive(const Bytes& segment)
{
    if (inStatus_ != L2capStreamStatus::open || segment.empty())
        return;
    buffer_.insert(buffer_.end(), segment.begin(), segment.end());
    post(true, StreamEvent::hasBytesAvailable);
}

void SimL2capChannel::receiveEnd()
{
    if (inStatus_ != L2capStreamStatus::open)
        return;
    peerEnded_ = true;
    if (buffer_.empty()) {
        inStatus_ = L2capStreamStatus::atEnd;
        post(true, StreamEvent::endEncountered);
    }
}

void SimL2capChannel::fail(const BleError& error)
{
    if (inStatus_ == L2capStreamStatus::closed || inStatus_ == L2capStreamStatus::error)
        return;
    error_ = error;
    inStatus_ = L2capStreamStatus::error;
    outStatus_ = L2capStreamStatus::error;
    buffer_.clear();
    post(true, StreamEvent::errorOccurred);
    post(false, StreamEvent::errorOccurred);
    if (auto peer = peerEnd_.lock())
        peer->closedByCentral();
}

void SimL2capChannel::closeChannel()
{
    if (inStatus_ == L2capStreamStatus::closed && outStatus_ == L2capStreamStatus::closed)
        return;
    bool tellPeer = inStatus_ != L2capStreamStatus::error;
    inStatus_ = L2capStreamStatus::closed;
    outStatus_ = L2capStreamStatus::closed;
    buffer_.clear();
    auto link = link_.lock();
    if (tellPeer && link)
        link->air(Clock::duration::zero(), [peer = peerEnd_] {
            if (auto p = peer.lock())
                p->closedByCentral();
        });
}

void SimL2capChannel::Input::setEventHandler(std::function<void(StreamEvent)> handler)
{
    c_.inHandler_ = std::move(handler);
    if (!c_.buffer_.empty())
        c_.post(true, StreamEvent::hasBytesAvailable);
}

std::ptrdiff_t SimL2capChannel::Input::read(std::span<std::uint8_t> buffer)
{
    if (c_.inStatus_ == L2capStreamStatus::error || c_.inStatus_ == L2capStreamStatus::closed)
        return -1;
    auto n = std::min(buffer.size(), c_.buffer_.size());
    if (n > 0) {
        std::memcpy(buffer.data(), c_.buffer_.data(), n);
        c_.buffer_.erase(c_.buffer_.begin(), c_.buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (c_.buffer_.empty() && c_.peerEnded_ && c_.inStatus_ == L2capStreamStatus::open) {
        c_.inStatus_ = L2capStreamStatus::atEnd;
        c_.post(true, StreamEvent::endEncountered);
    }
    return static_cast<std::ptrdiff_t>(n);
}

void SimL2capChannel::Output::setEventHandler(std::function<void(StreamEvent)> handler)
{
    c_.outHandler_ = std::move(handler);
    if (c_.outStatus_ == L2capStreamStatus::open)
        c_.post(false, StreamEvent::hasSpaceAvailable);
}

std::ptrdiff_t SimL2capChannel::Output::write(std::span<const std::uint8_t> bytes)
{
    auto link = c_.link_.lock();
    if (c_.outStatus_ != L2capStreamStatus::open || !link)
        return -1;
    auto peer = link->peer();
    auto delay = peer ? peer->delays().l2capSegment : Clock::duration::zero();
    link->air(delay, [peerEnd = c_.peerEnd_, data = Bytes(bytes.begin(), bytes.end())] {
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
    if (closed_ && !onClosed_)
        return;
    closed_ = true;
    if (auto handler = std::exchange(onClosed_, nullptr))
        handler();
}

} // namespace vorlen::sim
