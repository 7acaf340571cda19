#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace vorlen::nimo {

// Repeats an attempt every interval until it answers true or the loop is stopped. The first attempt comes one full
// interval after start(). Runs on the main loop; start() replaces a running loop with a fresh one.
class NimoReconnectionManager {
public:
    using Attempt = std::function<awaitable<bool>()>;

    explicit NimoReconnectionManager(std::uint64_t intervalSeconds = 30) : intervalSeconds_(intervalSeconds) {}
    ~NimoReconnectionManager() { stop(); }
    NimoReconnectionManager(const NimoReconnectionManager&) = delete;
    NimoReconnectionManager& operator=(const NimoReconnectionManager&) = delete;

    void start(Attempt attempt);
    // Ends the loop at its next check or during its pause; an attempt already running finishes first.
    void stop();
    bool running() const;

    std::uint64_t intervalSeconds() const { return intervalSeconds_; }

private:
    struct Loop;
    static awaitable<void> run(std::shared_ptr<Loop> loop, Attempt attempt, std::uint64_t intervalSeconds);

    std::uint64_t intervalSeconds_;
    std::shared_ptr<Loop> loop_;
};

} // namespace vorlen::nimo
