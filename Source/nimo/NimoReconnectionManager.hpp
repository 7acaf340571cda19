#pragma once

#include "vorlen/platform/RetryLoop.hpp"

#include <chrono>
#include <functional>

namespace vorlen::nimo {

// Repeats an attempt every interval until it answers true or the loop is stopped. The first attempt comes one full
// interval after start(). Runs on the main loop; start() replaces a running loop with a fresh one.
class NimoReconnectionManager {
public:
    using Attempt = std::function<awaitable<bool>()>;

    explicit NimoReconnectionManager(Runtime& runtime, Clock::duration interval = std::chrono::seconds(30))
        : loop_({.interval = interval, .maxAttempts = 0, .firstAttemptAtOnce = false}, runtime)
    {
    }

    void start(Attempt attempt);
    // Ends the loop at its next check or during its pause; an attempt already running finishes first.
    void stop() { loop_.stop(); }
    bool running() const { return loop_.running(); }

    Clock::duration interval() const { return loop_.schedule().interval; }

private:
    RetryLoop loop_;
};

} // namespace vorlen::nimo
