/*
 * Buffers the peer's bytes until the user reads them, moves each direction through its statuses
 * and posts the events that follow. The link side feeds it through receive, receiveEnd, fail and
 * spaceAvailable, while the user reads, writes and closes through the two stream objects, which
 * work on the same State. Posted events hold that State weakly, so those still queued fall silent
 * once the buffer is destroyed. No lock guards the State, so calls and handlers must not run at
 * the same time.
 */
#include "vorlen/platform/ble/common/L2capStreamBuffer.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstring>

namespace vorlen::ble_common {

L2capStreamBuffer::L2capStreamBuffer(boost::asio::any_io_executor executor, Link& link)
    : executor_(std::move(executor)), link_(link)
{
}

void L2capStreamBuffer::post(bool input, StreamEvent event)
{
    boost::asio::post(executor_, [weak = std::weak_ptr<State>(state_), input, event] {
        auto state = weak.lock();
        if (!state)
            return;
        // Copy: a handler may replace itself, or let the channel go.
        auto handler = input ? state->inHandler : state->outHandler;
        // Without this reset, a handler that destroys the channel would leave the State alive
        // until the handler returned.
        state.reset();
        if (handler)
            handler(event);
    });
}

void L2capStreamBuffer::receive(std::span<const std::uint8_t> bytes)
{
    if (state_->inStatus != L2capStreamStatus::open || bytes.empty())
        return;
    state_->buffer.insert(state_->buffer.end(), bytes.begin(), bytes.end());
    // Each chunk posts its own event. If 10 and then 5 bytes arrive before the first handler runs,
    // it may read all 15, and the second event finds nothing, so a handler must accept a read of
    // 0.
    post(true, StreamEvent::hasBytesAvailable);
}

void L2capStreamBuffer::receiveEnd()
{
    if (state_->inStatus != L2capStreamStatus::open)
        return;
    state_->peerEnded = true;
    // With bytes still waiting the status stays open, and the read that empties the buffer makes
    // the move to atEnd.
    if (state_->buffer.empty()) {
        state_->inStatus = L2capStreamStatus::atEnd;
        post(true, StreamEvent::endEncountered);
    }
}

bool L2capStreamBuffer::fail(const BleError& error)
{
    auto& s = *state_;
    // An input at its end can still fail, as the output may still be in use.
    if (s.inStatus == L2capStreamStatus::closed || s.inStatus == L2capStreamStatus::error)
        return false;
    s.error = error;
    s.inStatus = L2capStreamStatus::error;
    s.outStatus = L2capStreamStatus::error;
    s.buffer.clear();
    post(true, StreamEvent::errorOccurred);
    post(false, StreamEvent::errorOccurred);
    return true;
}

void L2capStreamBuffer::spaceAvailable()
{
    if (state_->outStatus == L2capStreamStatus::open)
        post(false, StreamEvent::hasSpaceAvailable);
}

void L2capStreamBuffer::close()
{
    auto& s = *state_;
    if (s.inStatus == L2capStreamStatus::closed && s.outStatus == L2capStreamStatus::closed)
        return;
    // A failed link is not told of the close. The statuses change before closed() is called, so a
    // nested close() returns at once.
    bool working = s.inStatus != L2capStreamStatus::error;
    s.inStatus = L2capStreamStatus::closed;
    s.outStatus = L2capStreamStatus::closed;
    s.buffer.clear();
    if (working)
        link_.closed();
}

void L2capStreamBuffer::Input::setEventHandler(std::function<void(StreamEvent)> handler)
{
    b_.state_->inHandler = std::move(handler);
    // Bytes that came before there was a handler had their event run without effect, so it is
    // posted again.
    if (!b_.state_->buffer.empty())
        b_.post(true, StreamEvent::hasBytesAvailable);
}

std::ptrdiff_t L2capStreamBuffer::Input::read(std::span<std::uint8_t> buffer)
{
    auto& s = *b_.state_;
    if (s.inStatus == L2capStreamStatus::error || s.inStatus == L2capStreamStatus::closed)
        return -1;
    // A short read posts no new event: with 10 bytes buffered and room for 4, it returns 4 and the
    // other 6 wait until the reader asks again.
    auto n = std::min(buffer.size(), s.buffer.size());
    if (n > 0) {
        std::memcpy(buffer.data(), s.buffer.data(), n);
        s.buffer.erase(s.buffer.begin(), s.buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // The status check lets the end be told once; later reads return 0 without another event.
    if (s.buffer.empty() && s.peerEnded && s.inStatus == L2capStreamStatus::open) {
        s.inStatus = L2capStreamStatus::atEnd;
        b_.post(true, StreamEvent::endEncountered);
    }
    return static_cast<std::ptrdiff_t>(n);
}

void L2capStreamBuffer::Output::setEventHandler(std::function<void(StreamEvent)> handler)
{
    b_.state_->outHandler = std::move(handler);
    if (hasSpaceAvailable())
        b_.post(false, StreamEvent::hasSpaceAvailable);
}

std::ptrdiff_t L2capStreamBuffer::Output::write(std::span<const std::uint8_t> bytes)
{
    // The end of the peer's traffic leaves this status open, so writing goes on after the input
    // has ended.
    if (b_.state_->outStatus != L2capStreamStatus::open)
        return -1;
    return b_.link_.send(bytes);
}

} // namespace vorlen::ble_common
