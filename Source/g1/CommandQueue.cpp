/*
 * Keeps commands in arrival order and hands them to a single waiting coroutine. The wait is a
 * timer used as a signal: enqueue and close cancel it, and dequeue then looks at the backlog and
 * the closed flag again.
 */
#include "vorlen/g1/CommandQueue.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <stdexcept>

namespace vorlen::g1 {

struct CommandQueue::State {
    std::deque<BufferedCommand> commands;
    // Present while the consumer waits on an empty backlog.
    std::unique_ptr<Timer> signal;
    bool closed = false;
};

CommandQueue::CommandQueue() : state_(std::make_shared<State>()) {}

CommandQueue::~CommandQueue()
{
    close();
}

void CommandQueue::enqueue(BufferedCommand command)
{
    if (state_->closed)
        return;
    state_->commands.push_back(std::move(command));
    if (state_->signal)
        state_->signal->cancel();
}

awaitable<std::optional<BufferedCommand>> CommandQueue::dequeue()
{
    // The frame keeps the state, so a queue destroyed during the wait leaves nothing dangling.
    auto state = state_;
    while (state->commands.empty() && !state->closed) {
        // A signal still present means another dequeue is waiting, and a new timer would destroy
        // the one it waits on.
        if (state->signal)
            throw std::logic_error("CommandQueue serves one consumer");
        state->signal = std::make_unique<Timer>(co_await asio::this_coro::executor);
        // A year stands for no time-out; should it pass, the loop simply waits again.
        state->signal->expires_after(std::chrono::hours(24 * 365));
        boost::system::error_code ec;
        // The cancel that wakes the consumer arrives as an error code and not as an exception, so
        // the loop can go on to look for the reason.
        co_await state->signal->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        state->signal.reset();
        // Woken without a command and not closed: the consumer itself was cancelled.
        if (state->commands.empty() && !state->closed) {
            auto cs = co_await asio::this_coro::cancellation_state;
            if (cs.cancelled() != asio::cancellation_type::none)
                co_return std::nullopt;
        }
    }
    if (state->closed)
        co_return std::nullopt;
    BufferedCommand command = std::move(state->commands.front());
    state->commands.pop_front();
    co_return command;
}

void CommandQueue::close()
{
    // Set before the wake-up, so the resumed consumer leaves its loop and returns nothing.
    state_->closed = true;
    state_->commands.clear();
    if (state_->signal)
        state_->signal->cancel();
}

std::size_t CommandQueue::size() const
{
    return state_->commands.size();
}

bool CommandQueue::closed() const
{
    return state_->closed;
}

} // namespace vorlen::g1
