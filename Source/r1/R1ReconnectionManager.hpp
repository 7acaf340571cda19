#pragma once

#include "vorlen/platform/RetryLoop.hpp"

#include <chrono>
#include <cstdint>
#include <functional>

namespace vorlen::r1 {

// The ring's reconnection loop: sleeps one interval, then calls the attempt, until the attempt reports success,
// the loop is stopped or the attempt limit is passed. Lives on the main loop, which serialises its state.
class R1ReconnectionManager {
public:
    // True ends the loop.
    using Attempt = std::function<awaitable<bool>()>;

    // Runs on `runtime`; a limit of 0 or less means none.
    explicit R1ReconnectionManager(Runtime& runtime, Clock::duration interval = std::chrono::seconds(30),
                                   std::int64_t maxAttempts = -1);

    // Ends a running loop and starts a new one; returns at once, the first attempt comes one interval later.
    void start(Attempt onAttempt);
    // Ends the loop: an asleep loop wakes and makes no further attempt, one waiting for an attempt ends after it.
    void stop() { loop_.stop(); }

    // A loop was started and not stopped since (it may have ended by itself).
    bool hasTask() const { return loop_.started(); }
    // The loop is still alive.
    bool running() const { return loop_.running(); }
    // The slot refused by the limit counts too, so a loop ended by its limit shows one more than it made.
    std::int64_t attempts() const { return loop_.attempts() + (loop_.exhausted() ? 1 : 0); }
    Clock::duration interval() const { return loop_.schedule().interval; }
    std::int64_t maxAttempts() const { return maxAttempts_; }

private:
    const std::int64_t maxAttempts_;
    RetryLoop loop_;
};

} // namespace vorlen::r1
