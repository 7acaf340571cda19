#pragma once

#include "vorlen/platform/PendingResponse.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ScopedTask.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace vorlen {

// A piece of work on the main loop that runs once and that any number of callers wait for. It runs in a task of
// its own: cancelling a caller neither stops it nor takes its outcome from that caller. Main loop only.
template <typename T> class SharedTask : public std::enable_shared_from_this<SharedTask<T>> {
public:
    // Starts `body` in a later turn of the main loop.
    static std::shared_ptr<SharedTask> start(std::function<awaitable<T>()> body)
    {
        auto task = std::shared_ptr<SharedTask>(new SharedTask());
        asio::co_spawn(Runtime::shared().executor(), inLaterTurn(run(task, std::move(body))), asio::detached);
        return task;
    }

    bool finished() const { return outcome_.has_value(); }

    // The body's value or error, once it has ended.
    awaitable<T> join()
    {
        // The last owner may drop the task when it ends; a joiner still has to read the outcome.
        auto self = this->shared_from_this();
        if (!outcome_) {
            auto waiter = PendingResponse<std::monostate>::make("shared task");
            joiners_.push_back(waiter);
            // The caller waits for the end whatever happens to it; its cancellation is restored afterwards.
            co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
            co_await waiter->wait(std::nullopt);
            co_await asio::this_coro::reset_cancellation_state();
        }
        if (outcome_->index() == 1)
            std::rethrow_exception(std::get<1>(*outcome_));
        co_return std::get<0>(*outcome_);
    }

private:
    SharedTask() = default;

    static awaitable<void> run(std::shared_ptr<SharedTask> task, std::function<awaitable<T>()> body)
    {
        try {
            T value = co_await body();
            task->outcome_.emplace(std::in_place_index<0>, std::move(value));
        } catch (...) {
            task->outcome_.emplace(std::in_place_index<1>, std::current_exception());
        }
        auto joiners = std::move(task->joiners_);
        for (auto& joiner : joiners)
            joiner->resolve(std::monostate{});
    }

    std::optional<std::variant<T, std::exception_ptr>> outcome_;
    std::vector<std::shared_ptr<PendingResponse<std::monostate>>> joiners_;
};

} // namespace vorlen
