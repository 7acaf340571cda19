#include "vorlen/g2/G2PeriodicLoops.hpp"

#include <boost/asio/redirect_error.hpp>

namespace vorlen::g2 {

bool G2DirtySignal::raise()
{
    if (finished_)
        return false;
    if (waiter_) {
        auto resume = std::move(*waiter_);
        waiter_.reset();
        resume(nullptr, true);
    } else {
        pending_ = true;
    }
    return true;
}

void G2DirtySignal::finish()
{
    finished_ = true;
    if (waiter_) {
        auto resume = std::move(*waiter_);
        waiter_.reset();
        resume(nullptr, false);
    }
}

awaitable<bool> G2DirtySignal::next()
{
    if (pending_) {
        pending_ = false;
        co_return true;
    }
    if (finished_)
        co_return false;
    // Built apart from the co_await: GCC 12 destroys a temporary inside the awaited expression twice.
    auto wait = asyncCompletion<bool>([this](Resume<bool> resume) { waiter_ = std::move(resume); });
    co_return co_await std::move(wait);
}

// One start's loops and their signal; a stopped run is left to its loops, which end at their next check.
struct G2PeriodicLoops::Run {
    Run(Runtime& runtime, std::weak_ptr<Hooks> h)
        : hooks(std::move(h)), heartbeatTimer(runtime.executor()), tickTimer(runtime.executor())
    {
    }
    std::weak_ptr<Hooks> hooks;
    Timer heartbeatTimer;
    Timer tickTimer;
    G2DirtySignal signal;
    bool cancelled = false;
};

G2PeriodicLoops::G2PeriodicLoops(Hooks hooks, Runtime& runtime)
    : hooks_(std::make_shared<Hooks>(std::move(hooks))), runtime_(&runtime)
{
}

G2PeriodicLoops::~G2PeriodicLoops()
{
    stopHeartbeats();
}

void G2PeriodicLoops::startHeartbeats()
{
    stopHeartbeats();
    run_ = std::make_shared<Run>(*runtime_, hooks_);
    runtime_->spawn(heartbeatLoop(run_), "G2 heartbeat");
    runtime_->spawn(tickLoop(run_), "G2 display tick");
    runtime_->spawn(reconcileLoop(run_), "G2 display reconcile");
}

void G2PeriodicLoops::stopHeartbeats()
{
    if (!run_)
        return;
    run_->cancelled = true;
    run_->heartbeatTimer.cancel();
    run_->tickTimer.cancel();
    run_->signal.finish();
    run_.reset();
}

void G2PeriodicLoops::signalDisplayDirty()
{
    if (run_)
        run_->signal.raise();
}

awaitable<void> G2PeriodicLoops::heartbeatLoop(std::shared_ptr<Run> run)
{
    while (!run->cancelled) {
        run->heartbeatTimer.expires_after(heartbeatInterval);
        boost::system::error_code ignored;
        co_await run->heartbeatTimer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        if (run->cancelled)
            co_return;
        if (const auto hooks = run->hooks.lock())
            hooks->heartbeat();
    }
}

awaitable<void> G2PeriodicLoops::tickLoop(std::shared_ptr<Run> run)
{
    while (!run->cancelled) {
        run->tickTimer.expires_after(tickInterval);
        boost::system::error_code ignored;
        co_await run->tickTimer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        if (run->cancelled)
            co_return;
        run->signal.raise();
    }
}

awaitable<void> G2PeriodicLoops::reconcileLoop(std::shared_ptr<Run> run)
{
    for (;;) {
        if (!co_await run->signal.next() || run->cancelled)
            co_return;
        const auto hooks = run->hooks.lock();
        if (!hooks)
            co_return;
        auto pass = hooks->reconcile();
        co_await std::move(pass);
    }
}

} // namespace vorlen::g2
