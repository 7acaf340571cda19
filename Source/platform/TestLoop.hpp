#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <chrono>
#include <functional>

namespace vorlen {

// Drives the shared main loop by hand on virtual time. Construct one per test:
// it gives the test a fresh Runtime::shared(), freezes the clock and makes the
// calling thread the main thread.
class TestLoop {
public:
    TestLoop();
    ~TestLoop();
    TestLoop(const TestLoop&) = delete;
    TestLoop& operator=(const TestLoop&) = delete;

    Runtime& runtime() { return *runtime_; }
    asio::io_context& io() { return runtime_->io(); }

    // Runs every ready handler until nothing is left; no virtual time passes.
    std::size_t poll();
    // Moves virtual time forward by `d`, stopping at each timer deadline on the
    // way so that work scheduled in between sees the right time.
    void advance(Clock::duration d);
    // Advances deadline by deadline until `done` holds or `virtualLimit` has passed.
    bool advanceUntil(const std::function<bool()>& done, Clock::duration virtualLimit);
    // Waits (in real time, at most `realLimit`) for work posted from other
    // threads until `done` holds; virtual time stands still.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds realLimit = std::chrono::milliseconds(10000));

private:
    Runtime* runtime_;
};

} // namespace vorlen
