/*
 * Runs the timed work of a connected pair as three coroutines that start and stop together. The
 * tick loop raises a dirty signal, the reconcile loop waits on that signal and runs one display
 * pass per wake-up, and the heartbeat loop sends on its own interval. Each start makes a new
 * signal, so a loop left from an earlier start cannot wake the new ones. The heartbeat and
 * reconcile loops hold their work weakly and lock it only when about to use it.
 */
#include "vorlen/g2/loops/G2PeriodicLoops.hpp"

#include <boost/asio/this_coro.hpp>

#include <utility>

namespace vorlen::g2 {

bool G2DirtySignal::raise()
{
    if (finished_)
        return false;
    if (waiter_) {
        // Taken out before the call, because the resumed coroutine may come back to next() and
        // store a new waiter.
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
    // A pending raise wins over finished_: after raise() and then finish() with no waiter, the
    // first next() gives true and the second false.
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

G2PeriodicLoops::G2PeriodicLoops(G2Heartbeat& heartbeat, G2DisplayReconcile& display, Runtime& runtime)
    : work_(std::make_shared<Work>(Work{heartbeat, display})), runtime_(&runtime)
{
}

G2PeriodicLoops::~G2PeriodicLoops()
{
    stopHeartbeats();
}

void G2PeriodicLoops::startHeartbeats()
{
    stopHeartbeats();
    signal_ = std::make_shared<G2DirtySignal>();
    heartbeat_ = ScopedTask::spawn(*runtime_, heartbeatLoop(work_), "G2 heartbeat");
    tick_ = ScopedTask::spawn(*runtime_, tickLoop(signal_), "G2 display tick");
    reconcile_ = ScopedTask::spawn(*runtime_, reconcileLoop(signal_, work_), "G2 display reconcile");
}

void G2PeriodicLoops::stopHeartbeats()
{
    if (!signal_)
        return;
    heartbeat_.reset();
    tick_.reset();
    reconcile_.reset();
    // signal_ is already null when the waiter resumes, so by then running() is false and
    // signalDisplayDirty() does nothing.
    std::exchange(signal_, nullptr)->finish();
}

void G2PeriodicLoops::signalDisplayDirty()
{
    if (signal_)
        signal_->raise();
}

awaitable<void> G2PeriodicLoops::heartbeatLoop(std::weak_ptr<Work> work)
{
    for (;;) {
        co_await pauseFor(heartbeatInterval);
        if (const auto w = work.lock())
            w->heartbeat.sendHeartbeats();
    }
}

awaitable<void> G2PeriodicLoops::tickLoop(std::shared_ptr<G2DirtySignal> signal)
{
    for (;;) {
        co_await pauseFor(tickInterval);
        signal->raise();
    }
}

awaitable<void> G2PeriodicLoops::reconcileLoop(std::shared_ptr<G2DirtySignal> signal, std::weak_ptr<Work> work)
{
    while (co_await signal->next()) {
        const auto w = work.lock();
        if (!w)
            co_return;
        // A pass under way when the loops stop runs to its end; none follows.
        co_await shielded(w->display.reconcileDisplay());
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
            co_return;
    }
}

} // namespace vorlen::g2
