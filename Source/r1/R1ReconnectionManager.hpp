#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace vorlen::r1 {

// The ring's reconnection loop: sleeps one interval, then calls the attempt, until the attempt reports success,
// the loop is stopped or the attempt limit is passed. Lives on the main loop, which serialises its state.
class R1ReconnectionManager {
public:
    // True ends the loop.
    using Attempt = std::function<awaitable<bool>()>;

    // A limit of 0 or less means none. The interval must be finite and not negative.
    explicit R1ReconnectionManager(double intervalSeconds = 30, std::int64_t maxAttempts = -1,
                                   Runtime& runtime = Runtime::shared());
    ~R1ReconnectionManager();
    R1ReconnectionManager(const R1ReconnectionManager&) = delete;
    R1ReconnectionManager& operator=(const R1ReconnectionManager&) = delete;

    // Ends a running loop and starts a new one; returns at once, the first attempt comes one interval later.
    void start(Attempt onAttempt);
    // Ends the loop: an asleep loop wakes and makes no further attempt, one waiting for an attempt ends after it.
    void stop();

    // A loop was started and not stopped since (it may have ended by itself).
    bool hasTask() const { return run_ != nullptr; }
    // The loop is still alive.
    bool running() const;
    std::int64_t attempts() const { return state_->attempts; }
    double intervalSeconds() const { return intervalSeconds_; }
    std::int64_t maxAttempts() const { return maxAttempts_; }

private:
    struct Run;
    struct State {
        std::int64_t attempts = 0;
    };

    static awaitable<void> loop(std::shared_ptr<Run> run, std::shared_ptr<State> state, Attempt onAttempt,
                                Clock::duration interval, std::int64_t limit);

    Runtime* runtime_;
    const double intervalSeconds_;
    const std::int64_t maxAttempts_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::shared_ptr<Run> run_;
};

} // namespace vorlen::r1
