#pragma once

#include "vorlen/platform/RetryLoop.hpp"

#include <chrono>
#include <functional>

namespace vorlen::g2 {

// Paces the driver's reconnection attempts: the first at once, then one every interval until an attempt says
// it is done, the loop is stopped, or the optional limit is reached. What an attempt does is the caller's.
class G2ReconnectionManager {
public:
    // Gives true when nothing more is to be done.
    using Attempt = std::function<awaitable<bool>()>;

    explicit G2ReconnectionManager(Runtime& runtime, Clock::duration interval = std::chrono::seconds(30),
                                   int maxAttempts = -1);

    // Replaces any running loop with a fresh one counting from 1; returns at once.
    void start(Attempt onAttempt);
    void stop() { loop_.stop(); }
    // True from start() until stop(), also once the loop has ended by itself.
    bool isRunning() const { return loop_.started(); }
    int attempts() const { return loop_.attempts(); }
    Clock::duration interval() const { return loop_.schedule().interval; }
    int maxAttempts() const { return loop_.schedule().maxAttempts; }

private:
    RetryLoop loop_;
};

} // namespace vorlen::g2
