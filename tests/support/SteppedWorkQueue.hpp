#pragma once

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/SerialWorker.hpp"

#include <deque>
#include <functional>

namespace vorlen::testing {

// A work queue that runs nothing until the test steps it, on the test's own thread.
class SteppedWorkQueue final : public WorkQueue {
public:
    void post(std::function<void()> work) override { work_.push_back(std::move(work)); }

    // Runs everything queued, including work posted while stepping.
    void step()
    {
        while (runNext()) {
        }
    }

    // Runs the oldest item; false when none is queued.
    bool runNext()
    {
        if (work_.empty())
            return false;
        auto next = std::move(work_.front());
        work_.pop_front();
        next();
        return true;
    }

    std::size_t pending() const { return work_.size(); }

private:
    std::deque<std::function<void()>> work_;
};

// Work posted to the kit's main loop, so it runs as the test drives the loop.
class MainLoopWorkQueue final : public WorkQueue {
public:
    void post(std::function<void()> work) override { loop_.post(std::move(work)); }

private:
    LoopHandle loop_ = Runtime::shared().handle();
};

} // namespace vorlen::testing
