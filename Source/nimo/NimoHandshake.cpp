#include "vorlen/nimo/NimoHandshake.hpp"

#include "vorlen/utils/Bridge.hpp"

#include <utility>

namespace vorlen::nimo {

std::shared_ptr<NimoHandshake> NimoHandshake::create(NimoSchedule schedule, Actions actions)
{
    return std::shared_ptr<NimoHandshake>(new NimoHandshake(std::move(schedule), std::move(actions)));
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
    cancelTwsTimeout();
    cancelTwsTimeout_ = schedule_(TWS_TIMEOUT_SECONDS, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || self->state_ != State::awaitingTws)
            return;
        self->cancelTwsTimeout_ = nullptr;
        Bridge::log("NIMO: TWS state timeout — handshake failed, will reconnect");
        self->fail();
    });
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
    cancelTwsTimeout();
    twsConnected_ = false;
}

void NimoHandshake::proceedToTimeSync()
{
    if (state_ != State::awaitingTws)
        return;
    cancelTwsTimeout();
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
            self->schedule_(SET_TIME_RETRY_SECONDS, [weak, link] {
                const auto again = weak.lock();
                if (again && again->link_ == link)
                    again->attemptSetTime();
            });
        }
    });
}

void NimoHandshake::cancelTwsTimeout()
{
    if (auto cancel = std::exchange(cancelTwsTimeout_, nullptr))
        cancel();
}

void NimoHandshake::fail()
{
    state_ = State::idle;
    if (actions_.failed)
        actions_.failed();
}

} // namespace vorlen::nimo
