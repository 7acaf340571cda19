#pragma once

#include "vorlen/platform/RetryLoop.hpp"

#include <chrono>
#include <functional>

namespace vorlen::g1 {

// Reconnects a lost pair: one attempt at once, then one after each pause that follows a failed attempt, until an
// attempt answers true, the limit is reached or stop() is called. Main loop only.
class ReconnectionManager {
public:
    // A limit of 0 or less means no limit.
    explicit ReconnectionManager(Runtime& runtime, Clock::duration interval = std::chrono::seconds(30),
                                 int maxAttempts = -1);

    bool isRunning() const { return loop_.running(); }
    int attemptCount() const { return loop_.attempts(); }
    // Starts the loop unless one runs; the attempt answers true when the connection is back.
    void start(std::function<awaitable<bool>()> onAttempt);
    // Ends the loop (at once in its pause, after the attempt that runs) and resets the count.
    void stop() { loop_.stop(); }

private:
    RetryLoop loop_;
};

} // namespace vorlen::g1
