#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <exception>
#include <memory>
#include <string>

namespace vorlen {

// A coroutine on the main loop owned by its handle: destroying the handle, reset() and assigning another task to
// it cancel the coroutine (its current wait ends with operation_aborted), and a task cancelled before it began
// never runs. Main loop only, except that a handle may be let go outside a turn of the loop (a host's test thread
// between turns) or from another thread: the cancellation then comes in a later turn and holds what it reaches.
class ScopedTask {
public:
    ScopedTask() = default;
    ~ScopedTask() { reset(); }
    ScopedTask(const ScopedTask&) = delete;
    ScopedTask& operator=(const ScopedTask&) = delete;
    ScopedTask(ScopedTask&& other) noexcept = default;
    ScopedTask& operator=(ScopedTask&& other) noexcept;

    // An error escaping the task is logged under `name`, as Runtime::spawn does.
    [[nodiscard]] static ScopedTask spawn(Runtime& runtime, awaitable<void> task, std::string name = "task");
    [[nodiscard]] static ScopedTask spawn(awaitable<void> task, std::string name = "task")
    {
        return spawn(Runtime::shared(), std::move(task), std::move(name));
    }

    // Cancels the task and lets go of it.
    void reset();
    // Held, and the coroutine has not ended yet.
    bool running() const;
    // A task is held (it may have ended by itself).
    bool holds() const { return state_ != nullptr; }

private:
    struct State;
    static awaitable<void> run(std::shared_ptr<State> state, awaitable<void> task);
    std::shared_ptr<State> state_;
};

// Logs an error that ended a spawned coroutine; a cancellation is no failure and is not logged.
void reportTaskEnd(const std::string& name, std::exception_ptr error);

// Runs `op` to its end even when the awaiting coroutine is cancelled meanwhile; the caller sees the cancellation at
// its next wait. For work that must not be cut in half, such as an attempt whose result is then ignored.
template <typename T> awaitable<T> shielded(awaitable<T> op)
{
    auto executor = co_await asio::this_coro::executor;
    co_return co_await asio::co_spawn(executor, std::move(op),
                                      asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
}

// Resumes the calling coroutine in a later turn of its loop. co_spawn runs a coroutine's first step inside the
// spawning call when that call is on the loop already; a body that begins with this never does.
awaitable<void> nextTurn();

// `op`, begun in a later turn of the loop.
template <typename T> awaitable<T> inLaterTurn(awaitable<T> op)
{
    co_await nextTurn();
    co_return co_await std::move(op);
}

// sleepFor for the body of a task: it also throws operation_aborted when the task was cancelled after the timer had
// fired but before the task resumed, so that nothing is done on behalf of a task already let go.
awaitable<void> pauseFor(Clock::duration d);

} // namespace vorlen
