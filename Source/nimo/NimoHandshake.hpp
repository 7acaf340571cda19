#pragma once

#include "vorlen/platform/ScopedTask.hpp"

#include <chrono>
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

    static constexpr Clock::duration TWS_TIMEOUT = std::chrono::seconds(10);
    static constexpr Clock::duration SET_TIME_RETRY = std::chrono::milliseconds(500);
    static constexpr int MAX_SET_TIME_ATTEMPTS = 3;

    // Its waits hold the handshake weakly, so it lives behind a shared pointer; they run on `runtime`.
    static std::shared_ptr<NimoHandshake> create(Runtime& runtime, Actions actions);

    void start();
    // The TWS state as the glasses reported it (reply, report or heartbeat).
    void twsState(bool connected);
    // Back to idle for a new link: the time-out is cancelled and the TWS state forgotten.
    void reset();

    State state() const { return state_; }
    bool twsConnected() const { return twsConnected_; }
    int setTimeAttempts() const { return setTimeAttempts_; }

private:
    NimoHandshake(Runtime& runtime, Actions actions) : runtime_(&runtime), actions_(std::move(actions)) {}

    void proceedToTimeSync();
    void attemptSetTime();
    void fail();

    Runtime* runtime_;
    Actions actions_;
    State state_ = State::idle;
    bool twsConnected_ = false;
    int setTimeAttempts_ = 0;
    std::uint64_t link_ = 0;
    ScopedTask twsTimeout_;
    ScopedTask setTimeRetry_;
};

} // namespace vorlen::nimo
