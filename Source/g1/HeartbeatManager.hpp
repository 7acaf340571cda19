#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <functional>
#include <memory>

namespace vorlen::g1 {

// Runs one repeating tick on the platform clock: the first one interval after start, the next one interval after
// the previous tick has finished. Main loop only.
class HeartbeatManager {
public:
    explicit HeartbeatManager(double intervalSeconds = 20);
    ~HeartbeatManager();
    HeartbeatManager(const HeartbeatManager&) = delete;
    HeartbeatManager& operator=(const HeartbeatManager&) = delete;

    // Replaces any running loop.
    void start(std::function<awaitable<void>()> onTick);
    void stop();
    bool running() const;
    double intervalSeconds() const { return intervalSeconds_; }

private:
    struct Loop;
    double intervalSeconds_;
    std::shared_ptr<Loop> loop_;
};

} // namespace vorlen::g1
