#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <functional>
#include <memory>

namespace vorlen::g2 {

// Paces the driver's reconnection attempts: the first at once, then one every interval until an attempt says
// it is done, the loop is stopped, or the optional limit is reached. What an attempt does is the caller's.
class G2ReconnectionManager {
public:
    // Gives true when nothing more is to be done.
    using Attempt = std::function<awaitable<bool>()>;

    explicit G2ReconnectionManager(double intervalSeconds = 30, int maxAttempts = -1,
                                   Runtime& runtime = Runtime::shared());
    ~G2ReconnectionManager();
    G2ReconnectionManager(const G2ReconnectionManager&) = delete;
    G2ReconnectionManager& operator=(const G2ReconnectionManager&) = delete;

    // Replaces any running loop with a fresh one counting from 1; returns at once.
    void start(Attempt onAttempt);
    void stop();
    // True from start() until stop(), also once the loop has ended by itself.
    bool isRunning() const;
    int attempts() const;
    double intervalSeconds() const { return intervalSeconds_; }
    int maxAttempts() const { return maxAttempts_; }

private:
    struct Loop;
    static awaitable<void> run(std::shared_ptr<Loop> loop, Attempt attempt, double intervalSeconds, int maxAttempts);

    double intervalSeconds_;
    int maxAttempts_;
    Runtime* runtime_;
    std::shared_ptr<Loop> loop_;
};

} // namespace vorlen::g2
