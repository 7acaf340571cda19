#pragma once

#include "vorlen/platform/AsyncCompletion.hpp"
#include "vorlen/platform/ScopedTask.hpp"

#include <memory>
#include <optional>

namespace vorlen::g2 {

// A wake-up flag with one waiting coroutine: raising it while a raise is already waiting changes nothing, so any
// number of raises during one reconcile pass give exactly one more pass.
class G2DirtySignal {
public:
    // False once finished.
    bool raise();
    // Ends the waiter once a waiting raise (if any) has been taken.
    void finish();
    // True for a raise, false once finished.
    awaitable<bool> next();

private:
    bool pending_ = false;
    bool finished_ = false;
    std::optional<Resume<bool>> waiter_;
};

// The heartbeats a connected pair sends each interval.
class G2Heartbeat {
public:
    virtual void sendHeartbeats() = 0;

protected:
    ~G2Heartbeat() = default;
};

// One pass of the display's reconciliation, run each time the dirty signal wakes it.
class G2DisplayReconcile {
public:
    virtual awaitable<void> reconcileDisplay() = 0;

protected:
    ~G2DisplayReconcile() = default;
};

// The three loops a connected pair keeps: heartbeats every 10 s, a display tick every 100 ms, and the display
// reconciliation woken by the dirty signal. They start and stop together; a restart leaves one loop of each.
class G2PeriodicLoops {
public:
    static constexpr auto heartbeatInterval = std::chrono::seconds(10);
    static constexpr auto tickInterval = std::chrono::milliseconds(100);

    G2PeriodicLoops(G2Heartbeat& heartbeat, G2DisplayReconcile& display, Runtime& runtime);
    ~G2PeriodicLoops();
    G2PeriodicLoops(const G2PeriodicLoops&) = delete;
    G2PeriodicLoops& operator=(const G2PeriodicLoops&) = delete;

    void startHeartbeats();
    void stopHeartbeats();
    // Does nothing while the loops are stopped.
    void signalDisplayDirty();
    bool running() const { return signal_ != nullptr; }

private:
    // Shared with the loops, which let go of it once the loops object is gone.
    struct Work {
        G2Heartbeat& heartbeat;
        G2DisplayReconcile& display;
    };
    static awaitable<void> heartbeatLoop(std::weak_ptr<Work> work);
    static awaitable<void> tickLoop(std::shared_ptr<G2DirtySignal> signal);
    static awaitable<void> reconcileLoop(std::shared_ptr<G2DirtySignal> signal, std::weak_ptr<Work> work);

    std::shared_ptr<Work> work_;
    Runtime* runtime_;
    // One start's signal; a stopped one is finished and left to its waiter.
    std::shared_ptr<G2DirtySignal> signal_;
    ScopedTask heartbeat_;
    ScopedTask tick_;
    ScopedTask reconcile_;
};

} // namespace vorlen::g2
