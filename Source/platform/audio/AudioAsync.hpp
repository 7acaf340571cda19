#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <boost/asio/post.hpp>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <type_traits>

namespace vorlen::audio {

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
