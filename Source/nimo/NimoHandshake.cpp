#include "vorlen/nimo/NimoHandshake.hpp"

#include "vorlen/utils/Bridge.hpp"

#include <utility>

namespace vorlen::nimo {

std::shared_ptr<NimoHandshake> NimoHandshake::create(Runtime& runtime, Actions actions)
{
    return std::shared_ptr<NimoHandshake>(new NimoHandshake(runtime, std::move(actions)));
}

void NimoHandshake::start()
{
    Bridge::log("NIMO: starting handshake (awaiting TWS service-connection state)");
    state_ = State::awaitingTws;
    // Reported before the notifications were confirmed: no need to ask.
    if (twsConnected_) {
        proceedToTimeSync();
        return;
    }
    twsTimeout_ = ScopedTask::spawn(
        *runtime_,
        [](std::weak_ptr<NimoHandshake> weak) -> awaitable<void> {
            co_await pauseFor(TWS_TIMEOUT);
            const auto self = weak.lock();
            if (!self || self->state_ != State::awaitingTws)
                co_return;
            Bridge::log("NIMO: TWS state timeout — handshake failed, will reconnect");
            self->fail();
        }(weak_from_this()),
        "NIMO TWS time-out");
    if (actions_.sendTwsQuery)
        actions_.sendTwsQuery();
}

void NimoHandshake::twsState(bool connected)
{
    twsConnected_ = connected;
    if (connected && state_ == State::awaitingTws)
        proceedToTimeSync();
    else if (!connected && state_ == State::ready)
        Bridge::log("NIMO: TWS service dropped mid-session (arm removed/off?)");
}

void NimoHandshake::reset()
{
    ++link_;
    state_ = State::idle;
    twsTimeout_.reset();
    setTimeRetry_.reset();
    twsConnected_ = false;
}

void NimoHandshake::proceedToTimeSync()
{
    if (state_ != State::awaitingTws)
        return;
    twsTimeout_.reset();
    state_ = State::awaitingTimeAck;
    Bridge::log("NIMO: TWS OK — sending setTime (awaiting ACK)");
    setTimeAttempts_ = 0;
    attemptSetTime();
}

void NimoHandshake::attemptSetTime()
{
    if (state_ != State::awaitingTimeAck)
        return;
    ++setTimeAttempts_;
    if (!actions_.sendSetTime)
        return;
    actions_.sendSetTime([weak = weak_from_this(), link = link_](bool acknowledged) {
        const auto self = weak.lock();
        // A result of an older link, or one that came after the handshake moved on.
        if (!self || self->link_ != link || self->state_ != State::awaitingTimeAck)
            return;
        if (acknowledged) {
            Bridge::log("NIMO: handshake complete — fully connected");
            self->state_ = State::ready;
            if (self->actions_.finished)
                self->actions_.finished();
        } else if (self->setTimeAttempts_ >= MAX_SET_TIME_ATTEMPTS) {
            self->fail();
        } else {
            self->setTimeRetry_ = ScopedTask::spawn(
                *self->runtime_,
                [](std::weak_ptr<NimoHandshake> weak, std::uint64_t link) -> awaitable<void> {
                    co_await pauseFor(SET_TIME_RETRY);
                    const auto again = weak.lock();
                    if (again && again->link_ == link)
                        again->attemptSetTime();
                }(weak, link),
                "NIMO set-time retry");
        }
    });
}

void NimoHandshake::fail()
{
    state_ = State::idle;
    if (actions_.failed)
        actions_.failed();
}

} // namespace vorlen::nimo
