#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace vorlen::audio {

// Resumes one suspended caller, exactly once, from any thread. The caller
// continues on its own executor, never inside the call that resumes it.
template <typename T> using Resume = std::function<void(std::exception_ptr, T)>;
using ResumeVoid = std::function<void(std::exception_ptr)>;

// Suspends the calling coroutine and hands `start` the way to resume it.
template <typename T, typename Start> awaitable<T> suspend(Start start)
{
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, T)>(
        [start = std::move(start)](auto handler) mutable {
            auto ex = asio::get_associated_executor(handler);
            auto h = std::make_shared<decltype(handler)>(std::move(handler));
            Resume<T> resume = [h, ex](std::exception_ptr e, T v) {
                asio::post(ex, [h, e, v = std::move(v)]() mutable { (*h)(e, std::move(v)); });
            };
            start(std::move(resume));
        },
        asio::use_awaitable);
}

template <typename Start> awaitable<void> suspendVoid(Start start)
{
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
        [start = std::move(start)](auto handler) mutable {
            auto ex = asio::get_associated_executor(handler);
            auto h = std::make_shared<decltype(handler)>(std::move(handler));
            ResumeVoid resume = [h, ex](std::exception_ptr e) { asio::post(ex, [h, e]() mutable { (*h)(e); }); };
            start(std::move(resume));
        },
        asio::use_awaitable);
}

// Runs `f` on `strand` and waits for it. Runs inline when the strand is already
// running on this thread, or when it belongs to the main loop and this is the
// main thread (the loop is single-threaded, so nothing else can be inside it).
// Gives up with RuntimeStopped when the main loop stops meanwhile.
template <typename F> auto runOnStrandSync(const Runtime::Strand& strand, F&& f) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    auto& runtime = Runtime::shared();
    if (strand.running_in_this_thread() || (&strand.context() == &runtime.io() && runtime.isMain()))
        return f();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    asio::post(strand, [promise, fn = std::forward<F>(f)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                promise->set_value();
            } else {
                promise->set_value(fn());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (runtime.stopping())
            throw RuntimeStopped{};
    return future.get();
}

} // namespace vorlen::audio
