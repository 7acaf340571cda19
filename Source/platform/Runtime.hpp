#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/RuntimeCore.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>

namespace vorlen {

class Runtime::Strand : public asio::strand<asio::io_context::executor_type> {
public:
    using Base = asio::strand<asio::io_context::executor_type>;
    Strand(Base base) : Base(std::move(base)) {}
};

// One-shot delayed work on the main loop, owned by its handle: cancel(),
// destroying the handle and assigning another one to it all cancel the work,
// and cancelled work never runs. For work that must run whatever becomes of
// its caller, use postDelayed.
class DelayedWork {
public:
    DelayedWork() = default;
    ~DelayedWork() { cancel(); }
    DelayedWork(const DelayedWork&) = delete;
    DelayedWork& operator=(const DelayedWork&) = delete;
    DelayedWork(DelayedWork&& other) noexcept = default;
    DelayedWork& operator=(DelayedWork&& other) noexcept;

    void cancel();
    bool pending() const;

    [[nodiscard]] static DelayedWork after(Runtime& runtime, Clock::duration delay, std::function<void()> work);
    [[nodiscard]] static DelayedWork after(Clock::duration delay, std::function<void()> work)
    {
        return after(Runtime::shared(), delay, std::move(work));
    }

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Fire-and-forget delayed work on the main loop: it runs after `delay` unless
// the loop goes away first, and nothing can cancel it.
void postDelayed(Runtime& runtime, Clock::duration delay, std::function<void()> work);
inline void postDelayed(Clock::duration delay, std::function<void()> work)
{
    postDelayed(Runtime::shared(), delay, std::move(work));
}

// A repeating timer on the main loop; the first tick comes one interval after start.
class RepeatingTimer {
public:
    explicit RepeatingTimer(Runtime& runtime = Runtime::shared()) : runtime_(&runtime) {}
    ~RepeatingTimer() { stop(); }
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    void start(Clock::duration interval, std::function<void()> tick);
    void stop();
    bool running() const { return state_ != nullptr; }

private:
    struct State;
    Runtime* runtime_;
    std::shared_ptr<State> state_;
};

// Waits on the platform clock; throws boost::system::system_error
// (operation_aborted) when the coroutine is cancelled.
awaitable<void> sleepFor(Clock::duration d);

namespace detail {

// How an operation ended, as a value: raced against a time-out, an error must end the race as an answer does, not
// count as "not yet" until the time-out.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T> awaitable<Outcome<T>> outcomeOf(awaitable<T> op)
{
    Outcome<T> outcome;
    try {
        outcome.value.emplace(co_await std::move(op));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

awaitable<std::exception_ptr> outcomeOf(awaitable<void> op);

} // namespace detail

// First of (operation, time-out): the operation's value, or nothing when the time-out came first (the operation is
// then cancelled and waited for, and how it ends is dropped). An error of the operation ends the wait at once and is
// thrown here.
template <typename T> awaitable<std::optional<T>> withTimeout(awaitable<T> op, Clock::duration timeout)
{
    using namespace asio::experimental::awaitable_operators;
    auto r = co_await (detail::outcomeOf(std::move(op)) || sleepFor(timeout));
    if (r.index() != 0)
        co_return std::nullopt;
    auto& outcome = std::get<0>(r);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(outcome.value);
}

// void form: true when the operation finished first; its error is thrown as in the value form.
awaitable<bool> withTimeout(awaitable<void> op, Clock::duration timeout);

} // namespace vorlen
