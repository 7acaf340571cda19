#pragma once

#include "vorlen/nimo/NimoScheduler.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace vorlen::nimo {

// The link handshake once RX and MIC notify: wait (10 s at most) for the arm-to-arm link to be reported up, then
// set the glasses' clock, up to three times 0.5 s apart, until it is acknowledged. The driver supplies the sends
// and what follows success or failure; reset() starts over for a new link, and results of an older link are
// ignored.
class NimoHandshake : public std::enable_shared_from_this<NimoHandshake> {
public:
    enum class State { idle, awaitingTws, awaitingTimeAck, ready };

    struct Actions {
        // The TWS state query.
        std::function<void()> sendTwsQuery;
        // The set-time command, answered with whether the glasses acknowledged it.
        std::function<void(std::function<void(bool acknowledged)>)> sendSetTime;
        // The clock was acknowledged: the link is up.
        std::function<void()> finished;
        // No TWS state in time or no acknowledgement: the driver drops the link.
        std::function<void()> failed;
    };

    static constexpr double TWS_TIMEOUT_SECONDS = 10;
    static constexpr double SET_TIME_RETRY_SECONDS = 0.5;
    static constexpr int MAX_SET_TIME_ATTEMPTS = 3;

    // Scheduled work holds the handshake weakly, so it lives behind a shared pointer.
    static std::shared_ptr<NimoHandshake> create(NimoSchedule schedule, Actions actions);

    void start();
    // The TWS state as the glasses reported it (reply, report or heartbeat).
    void twsState(bool connected);
    // Back to idle for a new link: the time-out is cancelled and the TWS state forgotten.
    void reset();

    State state() const { return state_; }
    bool twsConnected() const { return twsConnected_; }
    int setTimeAttempts() const { return setTimeAttempts_; }

private:
    NimoHandshake(NimoSchedule schedule, Actions actions) : schedule_(std::move(schedule)), actions_(std::move(actions))
    {
    }

    void proceedToTimeSync();
    void attemptSetTime();
    void cancelTwsTimeout();
    void fail();

    NimoSchedule schedule_;
    Actions actions_;
    State state_ = State::idle;
    bool twsConnected_ = false;
    int setTimeAttempts_ = 0;
    std::uint64_t link_ = 0;
    std::function<void()> cancelTwsTimeout_;
};

} // namespace vorlen::nimo
