#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace vorlen {

namespace detail {

template <typename T> struct ResumeOf {
    using type = std::function<void(std::exception_ptr, T)>;
    using signature = void(std::exception_ptr, T);
};
template <> struct ResumeOf<void> {
    using type = std::function<void(std::exception_ptr)>;
    using signature = void(std::exception_ptr);
};

// Held by the resume function and by the cancellation handler; whichever
// takes the handler first completes the wait, the other finds nothing.
template <typename Handler> struct CompletionState {
    std::mutex mutex;
    std::optional<Handler> handler;

    std::optional<Handler> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(handler, std::nullopt);
    }
};

} // namespace detail

// Resumes one suspended caller. Callable from any thread; only the first call
// counts, and none after the wait was cancelled.
template <typename T = void> using Resume = typename detail::ResumeOf<T>::type;

// Suspends the calling coroutine and hands `start` the way to resume it. The
// caller continues on its own executor, never inside the call that resumes
// it, and an error given to the resume function is thrown there. A terminal or
// partial cancellation (a time-out raced with `||`, say) ends the wait at once
// with operation_aborted; a resume that comes later is dropped.
template <typename T = void, typename Start> awaitable<T> asyncCompletion(Start start)
{
    static_assert(std::is_void_v<T> || std::is_default_constructible_v<T>,
                  "a cancelled wait needs a placeholder value");
    using Signature = typename detail::ResumeOf<T>::signature;
    auto initiation = [start = std::move(start)](auto handler) mutable {
        using Handler = decltype(handler);
        auto executor = asio::get_associated_executor(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto state = std::make_shared<detail::CompletionState<Handler>>();
        state->handler.emplace(std::move(handler));

        // Runs on the caller's executor, so the slot is only touched there.
        auto complete = [executor, slot](Handler h, std::exception_ptr error, auto... value) mutable {
            asio::post(executor, [h = std::move(h), slot, error, ... value = std::move(value)]() mutable {
                if (slot.is_connected())
                    slot.clear();
                std::move(h)(error, std::move(value)...);
            });
        };

        // Weak, so that nothing keeps the state in a cycle: a resume function dropped
        // unused takes the suspended caller with it, as a dropped handler does.
        if (slot.is_connected()) {
            std::weak_ptr<detail::CompletionState<Handler>> weak = state;
            slot.assign([weak, complete](asio::cancellation_type type) mutable {
                if ((type & (asio::cancellation_type::terminal | asio::cancellation_type::partial)) ==
                    asio::cancellation_type::none)
                    return;
                auto s = weak.lock();
                if (!s)
                    return;
                auto h = s->take();
                if (!h)
                    return;
                auto aborted = std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted));
                if constexpr (std::is_void_v<T>)
                    complete(std::move(*h), aborted);
                else
                    complete(std::move(*h), aborted, T{});
            });
        }

        Resume<T> resume;
        if constexpr (std::is_void_v<T>) {
            resume = [state, complete](std::exception_ptr error) mutable {
                if (auto h = state->take())
                    complete(std::move(*h), error);
            };
        } else {
            resume = [state, complete](std::exception_ptr error, T value) mutable {
                if (auto h = state->take())
                    complete(std::move(*h), error, std::move(value));
            };
        }
        start(std::move(resume));
    };
    return asio::async_initiate<const asio::use_awaitable_t<>&, Signature>(std::move(initiation), asio::use_awaitable);
}

} // namespace vorlen
