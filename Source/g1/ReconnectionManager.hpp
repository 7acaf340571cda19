#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <functional>
#include <memory>

namespace vorlen::g1 {

// Reconnects a lost pair: one attempt at once, then one after each pause that follows a failed attempt, until an
// attempt answers true, the limit is reached or stop() is called. Main loop only.
class ReconnectionManager {
public:
    // A limit of 0 or less means no limit.
    explicit ReconnectionManager(double intervalSeconds = 30, int maxAttempts = -1);
    ~ReconnectionManager();
    ReconnectionManager(const ReconnectionManager&) = delete;
    ReconnectionManager& operator=(const ReconnectionManager&) = delete;

    bool isRunning() const;
    int attemptCount() const;
    // Starts the loop unless one runs; the attempt answers true when the connection is back.
    void start(std::function<awaitable<bool>()> onAttempt);
    // Ends the loop (at once in its pause, after the attempt that runs) and resets the count.
    void stop();

private:
    struct Loop;
    struct State;
    double intervalSeconds_;
    int maxAttempts_;
    std::shared_ptr<State> state_;
};

} // namespace vorlen::g1
