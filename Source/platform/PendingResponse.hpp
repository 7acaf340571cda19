#pragma once

#include "vorlen/platform/BluetoothSdkError.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/MainThreadCheck.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace vorlen {

// Default wait of an acknowledged request, in milliseconds.
inline constexpr std::int64_t defaultRequestTimeoutMs = 15000;
inline constexpr Clock::duration defaultRequestTimeout = std::chrono::milliseconds(defaultRequestTimeoutMs);

// One awaited answer of the glasses. It completes once, by the first of reply
// (resolve), rejection, time-out or cancellation of its waiter; later outcomes
// change nothing. A reply that comes before the wait is kept for it. Held by
// shared pointer: the request tables hold it while it is registered and the
// waiter holds it while it waits. Used on the main loop only.
template <typename T> class PendingResponse : public std::enable_shared_from_this<PendingResponse<T>> {
public:
    using TimeoutReporter = std::function<void(const std::string&)>;

    static std::shared_ptr<PendingResponse> make(std::string operation,
                                                 std::optional<std::string> telemetryOperation = std::nullopt,
                                                 TimeoutReporter onTimeout = nullptr)
    {
        return std::shared_ptr<PendingResponse>(
            new PendingResponse(std::move(operation), std::move(telemetryOperation), std::move(onTimeout)));
    }

    PendingResponse(const PendingResponse&) = delete;
    PendingResponse& operator=(const PendingResponse&) = delete;

    const std::string& operation() const { return operation_; }
    const std::string& telemetryOperation() const { return telemetryOperation_; }
    bool completed() const { return result_.has_value(); }
    bool waiting() const { return signal_ != nullptr; }

    void resolve(T value) { complete(Outcome(std::in_place_index<0>, std::move(value))); }
    void reject(std::exception_ptr error) { complete(Outcome(std::in_place_index<1>, std::move(error))); }
    template <typename E> void reject(E error) { reject(std::make_exception_ptr(std::move(error))); }

    // Waits for the outcome; `timeout` absent means no time-out. Throws the
    // rejection's error, "request_timeout" or "request_cancelled".
    awaitable<T> wait(std::optional<Clock::duration> timeout = defaultRequestTimeout)
    {
        VORLEN_ASSERT_MAIN_THREAD("PendingResponse::wait");
        auto self = this->shared_from_this();
        auto state = co_await asio::this_coro::cancellation_state;
        // A cancelled caller is told so even when an answer is already stored.
        if (state.cancelled() != asio::cancellation_type::none)
            throw cancelledError();
        if (!result_) {
            if (signal_)
                throw std::logic_error(operation_ + " already has a waiter");
            // One timer carries both the time-out and the wake-up: a completion
            // cancels it, so the waiter always resumes through the loop, never
            // inside the call that completed it.
            signal_ = std::make_unique<Timer>(co_await asio::this_coro::executor);
            signal_->expires_after(timeout ? std::max(Clock::duration::zero(), *timeout) : neverDuration());
            boost::system::error_code ec;
            co_await signal_->async_wait(asio::redirect_error(asio::use_awaitable, ec));
            signal_.reset();
            if (!result_) {
                if (!ec && timeout) {
                    if (onTimeout_)
                        onTimeout_(telemetryOperation_);
                    complete(Outcome(std::in_place_index<1>, std::make_exception_ptr(timeoutError())));
                } else {
                    // Woken without an answer: the caller was cancelled.
                    complete(Outcome(std::in_place_index<1>, std::make_exception_ptr(cancelledError())));
                }
            }
        }
        if (result_->index() == 1)
            std::rethrow_exception(std::get<1>(*result_));
        co_return std::get<0>(*result_);
    }

    BluetoothSdkError timeoutError() const
    {
        return BluetoothSdkError("request_timeout", operation_ + " timed out waiting for glasses response.",
                                 std::nullopt);
    }
    BluetoothSdkError cancelledError() const
    {
        return BluetoothSdkError("request_cancelled", operation_ + " was cancelled.", std::nullopt);
    }

private:
    using Outcome = std::variant<T, std::exception_ptr>;

    PendingResponse(std::string operation, std::optional<std::string> telemetryOperation, TimeoutReporter onTimeout)
        : operation_(std::move(operation)), telemetryOperation_(telemetryOperation.value_or(operation_)),
          onTimeout_(std::move(onTimeout))
    {
    }

    // Far enough never to fire, near enough that the clock's arithmetic stays in range.
    static Clock::duration neverDuration() { return std::chrono::hours(24 * 365 * 10); }

    void complete(Outcome outcome)
    {
        VORLEN_ASSERT_MAIN_THREAD("PendingResponse (resolve, reject)");
        if (result_)
            return;
        result_.emplace(std::move(outcome));
        if (signal_)
            signal_->cancel();
    }

    const std::string operation_;
    const std::string telemetryOperation_;
    TimeoutReporter onTimeout_;
    std::unique_ptr<Timer> signal_;
    std::optional<Outcome> result_;
};

} // namespace vorlen
