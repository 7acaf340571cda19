#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <chrono>
#include <functional>
#include <stdexcept>

namespace vorlen {

// Drives the shared main loop by hand on virtual time. Construct one per test:
// it gives the test a fresh Runtime::shared(), freezes the clock and makes the
// calling thread the main thread. Virtual time moves only while no work the loop
// waits for is in flight on another thread (OffLoopWork); until then the loop
// runs what arrives, in real time, for at most offLoopWaitLimit().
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
    // Runs the loop until no work off it is in flight and what that work posted has run; virtual time stands
    // still. Throws OffLoopWorkStuck when the work is still in flight after offLoopWaitLimit() of real time.
    void settle();
    void setOffLoopWaitLimit(std::chrono::milliseconds limit) { offLoopWaitLimit_ = limit; }
    std::chrono::milliseconds offLoopWaitLimit() const { return offLoopWaitLimit_; }
    // Waits (in real time, at most `realLimit`) for work posted from other
    // threads until `done` holds; virtual time stands still.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds realLimit = std::chrono::milliseconds(10000));

private:
    Runtime* runtime_;
    // Generous: a sanitized decode on a loaded machine takes seconds, and a wait past this is a fault to report.
    std::chrono::milliseconds offLoopWaitLimit_{std::chrono::seconds(60)};
};

// Virtual time was to move on, but work off the loop did not end in time.
struct OffLoopWorkStuck : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace vorlen
