#pragma once

#include "vorlen/platform/ScopedTask.hpp"

#include <chrono>
#include <functional>

namespace vorlen::g1 {

// Runs one repeating tick on the platform clock: the first one interval after start, the next one interval after
// the previous tick has finished. A tick under way when the loop stops runs to its end. Main loop only.
class HeartbeatManager {
public:
    explicit HeartbeatManager(Runtime& runtime, Clock::duration interval = std::chrono::seconds(20))
        : runtime_(&runtime), interval_(interval)
    {
    }
    HeartbeatManager(const HeartbeatManager&) = delete;
    HeartbeatManager& operator=(const HeartbeatManager&) = delete;

    // Replaces any running loop.
    void start(std::function<awaitable<void>()> onTick);
    void stop() { task_.reset(); }
    bool running() const { return task_.holds(); }
    Clock::duration interval() const { return interval_; }

private:
    Runtime* runtime_;
    Clock::duration interval_;
    ScopedTask task_;
};

} // namespace vorlen::g1
