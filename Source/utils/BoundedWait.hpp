#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vorlen {

template <typename T> class BoundedWaitResolver;

template <typename T>
awaitable<T> withBoundedWait(double timeout, T timeoutValue,
                             std::function<void(std::shared_ptr<BoundedWaitResolver<T>>)> body);

// Hands one value to a caller suspended in withBoundedWait. The first resolution
// wins; later ones do nothing. Any thread may resolve, any number of times.
template <typename T> class BoundedWaitResolver {
public:
    bool isSettled() const
    {
        std::lock_guard lock(mutex_);
        return settled_;
    }

    void resolve(T value)
    {
        {
            std::lock_guard lock(mutex_);
            if (settled_)
                return;
            settled_ = true;
            value_.emplace(std::move(value));
        }
        // The waiter is woken outside the lock, on its own executor, where its timer lives.
        asio::post(executor_, [timer = timer_] { timer->cancel(); });
    }

private:
    template <typename U>
    friend awaitable<U> withBoundedWait(double, U, std::function<void(std::shared_ptr<BoundedWaitResolver<U>>)>);

    BoundedWaitResolver(asio::any_io_executor executor, std::shared_ptr<Timer> timer)
        : executor_(std::move(executor)), timer_(std::move(timer))
    {
    }

    T take()
    {
        std::lock_guard lock(mutex_);
        return std::move(*value_);
    }

    mutable std::mutex mutex_;
    bool settled_ = false;
    std::optional<T> value_;
    asio::any_io_executor executor_;
    std::shared_ptr<Timer> timer_;
};

// Waits for the value that `body` hands to its resolver, or gives `timeoutValue`
// once `timeout` seconds have passed, whichever comes first. The body runs once,
// before the caller suspends. The time-out runs on the caller's executor and the
// platform clock. Cancelling the caller does not end the wait.
template <typename T>
awaitable<T> withBoundedWait(double timeout, T timeoutValue,
                             std::function<void(std::shared_ptr<BoundedWaitResolver<T>>)> body)
{
    auto executor = co_await asio::this_coro::executor;
    auto timer = std::make_shared<Timer>(executor);
    timer->expires_after(seconds(std::max(0.0, timeout)));
    std::shared_ptr<BoundedWaitResolver<T>> resolver(new BoundedWaitResolver<T>(executor, timer));
    if (body)
        body(resolver);
    while (!resolver->isSettled()) {
        boost::system::error_code ec;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (!ec) {
            resolver->resolve(timeoutValue);
        } else if (!resolver->isSettled()) {
            // Cancelled from outside: keep waiting for the body or the deadline.
            co_await asio::this_coro::reset_cancellation_state();
        }
    }
    co_return resolver->take();
}

} // namespace vorlen
