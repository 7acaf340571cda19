#pragma once

// The kit's main loop without Asio's headers: what a host needs to run it (with RuntimeThread), post to it and wait
// for it. Kit code that spawns coroutines, uses timers or strands includes vorlen/platform/Runtime.hpp.

#include "vorlen/platform/AwaitableFwd.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

namespace vorlen {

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
    struct Gate;
    explicit LoopHandle(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    std::shared_ptr<Gate> gate_;
};

// The kit's main thread: one io_context run by one thread. Every piece of kit
// state lives on it; other threads post work to it.
class Runtime {
public:
    // A strand of this loop's executor; complete in vorlen/platform/Runtime.hpp.
    class Strand;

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

    asio::io_context& io();
    // The io_context's executor; the template only defers the body to callers, which have Asio's headers.
    template <typename Io = asio::io_context> auto executor() { return static_cast<Io&>(io()).get_executor(); }
    Strand makeStrand();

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
    // The io_context and its work guard.
    struct Loop;
    std::unique_ptr<Loop> loop_;
    std::atomic<std::thread::id> mainThread_;
    std::atomic<bool> stopping_{false};
};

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
