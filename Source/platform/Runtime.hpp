#pragma once

#include "vorlen/platform/Clock.hpp"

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

namespace asio = boost::asio;
template <typename T> using awaitable = asio::awaitable<T>;

// Thrown by runSync when the main loop is not running, or stops before it ran the work.
struct RuntimeStopped : std::exception {
    const char* what() const noexcept override { return "main loop stopped"; }
};

class Runtime;

// A main loop as seen by a thread that may outlive it (an audio tap, a worker):
// posting through it after the loop is gone drops the work instead of reaching
// a destroyed loop, and it never creates a loop the way Runtime::shared() does.
// Take it on the main thread, before the other thread starts posting.
class LoopHandle {
public:
    LoopHandle() = default;
    // Queues work on the loop; false, with the work dropped, once the loop is gone.
    bool post(std::function<void()> work) const;
    // True on the loop's main thread while the loop exists.
    bool isMain() const;

private:
    friend class Runtime;
    struct Gate {
        mutable std::shared_mutex mutex;
        Runtime* runtime = nullptr;
    };
    explicit LoopHandle(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    std::shared_ptr<Gate> gate_;
};

// The kit's main thread: one io_context run by one thread. Every piece of kit
// state lives on it; other threads post work to it.
class Runtime {
public:
    using Executor = asio::io_context::executor_type;
    using Strand = asio::strand<Executor>;

    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The process-wide main loop. Tests replace it through TestLoop.
    static Runtime& shared();
    static void resetShared();
    // True on the shared loop's main thread, or when there is no shared loop
    // yet; unlike shared(), never creates one.
    static bool onSharedMainThread();

    // A handle for threads that post to this loop and may outlive it.
    LoopHandle handle() const { return LoopHandle(gate_); }

    asio::io_context& io() { return io_; }
    Executor executor() { return io_.get_executor(); }
    Strand makeStrand() { return asio::make_strand(io_); }

    // True on the thread that runs (or, in tests, drives) this loop.
    bool isMain() const { return std::this_thread::get_id() == mainThread_.load(); }
    // The calling thread drives the loop from now on (by run(), or by hand in tests): it becomes main and the loop
    // counts as running until run() returns or the loop is destroyed.
    void adoptCurrentThread();
    // True while a thread runs or drives the loop; work posted now will run.
    bool running() const;

    // Queues work at the back of the loop, from any thread.
    void post(std::function<void()> work);
    // Runs inline when already on the main thread, else posts.
    void dispatch(std::function<void()> work);

    // Runs `f` on the main loop and returns its result (or rethrows its error). Inline when called on the main
    // thread; from another thread it throws RuntimeStopped when the loop is not running or stops first.
    template <typename F> auto runSync(F&& f) -> std::invoke_result_t<F>;

    // Runs the loop on the calling thread until stop(); that thread becomes main.
    void run();
    void stop();
    bool stopping() const { return stopping_.load(); }

    // Starts a coroutine on the loop; an escaping exception is logged, not lost.
    void spawn(awaitable<void> task, std::string name = "task");

private:
    std::shared_ptr<LoopHandle::Gate> gate_;
    // Shared with threads waiting in runSync, so that a waiter outlives the loop it waits on.
    struct LoopState {
        std::mutex mutex;
        std::condition_variable changed;
        bool running = false;
    };
    void setRunning(bool running);

    // Declared before the io_context, so that handlers the io_context still holds when it goes (and that may ask
    // whether the loop runs as they are destroyed) find it alive.
    std::shared_ptr<LoopState> loopState_ = std::make_shared<LoopState>();
    asio::io_context io_;
    std::optional<asio::executor_work_guard<Executor>> work_;
    std::atomic<std::thread::id> mainThread_;
    std::atomic<bool> stopping_{false};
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

// First of (operation, time-out): the operation's value, or nothing when the
// time-out came first (the operation is then cancelled).
template <typename T> awaitable<std::optional<T>> withTimeout(awaitable<T> op, Clock::duration timeout)
{
    using namespace asio::experimental::awaitable_operators;
    auto r = co_await (std::move(op) || sleepFor(timeout));
    if (r.index() == 0)
        co_return std::optional<T>(std::move(std::get<0>(r)));
    co_return std::nullopt;
}

// void form: true when the operation finished first.
awaitable<bool> withTimeout(awaitable<void> op, Clock::duration timeout);

// ---- implementation of the template members

template <typename F> auto Runtime::runSync(F&& f) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    if (isMain())
        return f();
    struct Call {
        bool done = false;
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    };
    auto call = std::make_shared<Call>();
    auto state = loopState_;
    {
        std::lock_guard lock(state->mutex);
        if (!state->running)
            throw RuntimeStopped{};
    }
    post([call, state, fn = std::forward<F>(f)]() mutable {
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                value.emplace(true);
            } else {
                value.emplace(fn());
            }
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(state->mutex);
        call->error = error;
        call->value = std::move(value);
        call->done = true;
        state->changed.notify_all();
    });
    // Woken by the work or by the loop's end, so a thread never waits on a dead loop.
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return call->done || !state->running; });
    if (!call->done)
        throw RuntimeStopped{};
    if (call->error)
        std::rethrow_exception(call->error);
    if constexpr (!std::is_void_v<R>)
        return std::move(*call->value);
}

} // namespace vorlen
