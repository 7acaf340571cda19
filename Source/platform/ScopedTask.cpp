#include "vorlen/platform/ScopedTask.hpp"

#include "vorlen/platform/Log.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <atomic>

namespace vorlen {

struct ScopedTask::State {
    explicit State(asio::io_context::executor_type executor) : executor(std::move(executor)) {}
    asio::io_context::executor_type executor;
    asio::cancellation_signal signal;
    std::atomic<bool> cancelled{false};
    // Also set when the loop is destroyed with the coroutine still suspended, so that nothing reaches it later.
    std::atomic<bool> ended{false};
};

ScopedTask& ScopedTask::operator=(ScopedTask&& other) noexcept
{
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
    }
    return *this;
}

ScopedTask ScopedTask::spawn(Runtime& runtime, awaitable<void> task, std::string name)
{
    ScopedTask handle;
    auto state = std::make_shared<State>(runtime.io().get_executor());
    handle.state_ = state;
    // Marks the end once the completion is gone, run or dropped with a loop that never started the coroutine; it
    // also keeps the signal alive for as long as the coroutine may use its slot.
    struct EndMark {
        std::shared_ptr<State> state;
        ~EndMark() { state->ended = true; }
    };
    auto mark = std::make_shared<EndMark>();
    mark->state = state;
    asio::co_spawn(
        runtime.io(), run(state, std::move(task)),
        asio::bind_cancellation_slot(state->signal.slot(), [mark, name = std::move(name)](std::exception_ptr error) {
            reportTaskEnd(name, error);
        }));
    return handle;
}

awaitable<void> ScopedTask::run(std::shared_ptr<State> state, awaitable<void> task)
{
    struct Ended {
        State& state;
        ~Ended() { state.ended = true; }
    } ended{*state};
    // Begun only once spawn() has returned its handle, so a task let go in the same turn never runs and a body
    // that lets go of its own handle is stopped by it.
    co_await nextTurn();
    if (state->cancelled)
        co_return;
    co_await std::move(task);
}

void ScopedTask::reset()
{
    auto state = std::move(state_);
    if (!state || state->ended || state->cancelled.exchange(true))
        return;
    // Outside a turn of the loop Asio would post the emission holding only a pointer into the signal, which goes
    // with the state when the task ends first; the handler given here keeps the state until it has run. Inside a
    // turn it runs at once, as before.
    asio::dispatch(state->executor, [state] {
        if (!state->ended)
            state->signal.emit(asio::cancellation_type::terminal);
    });
}

bool ScopedTask::running() const
{
    return state_ && !state_->ended;
}

void reportTaskEnd(const std::string& name, std::exception_ptr error)
{
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& err) {
        if (err.code() == asio::error::operation_aborted)
            return; // cancelled, as asked
        Logger("Runtime").error(name + " failed: " + err.what());
    } catch (const std::exception& err) {
        Logger("Runtime").error(name + " failed: " + err.what());
    } catch (...) {
        Logger("Runtime").error(name + " failed");
    }
}

awaitable<void> nextTurn()
{
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

awaitable<void> pauseFor(Clock::duration d)
{
    co_await sleepFor(d);
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        throw boost::system::system_error(asio::error::operation_aborted);
}

} // namespace vorlen
