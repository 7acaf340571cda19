#pragma once

#include "vorlen/platform/AwaitOnHeap.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <boost/system/system_error.hpp>

#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>

namespace vorlen {

// Whole milliseconds since `startSeconds` of uptime.
inline std::int64_t elapsedMs(double startSeconds)
{
    return static_cast<std::int64_t>(std::floor((toSeconds(Clock::uptime()) - startSeconds) * 1000.0));
}

// Runs `body` and reports its outcome to usage analytics: elapsed time and the value, or the error code (the kit
// error's code, else the error's type name). A cancelled request is not reported. The outcome passes unchanged.
template <typename X>
awaitable<X> withUsageOutcome(std::function<bool()> analyticsEnabled,
                              std::function<void(std::int64_t, std::optional<std::string>, const X*)> record,
                              std::function<awaitable<X>()> body)
{
    const double start = toSeconds(Clock::uptime());
    std::exception_ptr failure;
    std::optional<std::string> code;
    bool cancelled = false;
    try {
        // On the heap: this frame already holds the result it returns.
        const auto value = co_await awaitOnHeap(body());
        if (analyticsEnabled())
            record(elapsedMs(start), std::nullopt, value.get());
        co_return std::move(*value);
    } catch (const BluetoothSdkError& err) {
        failure = std::current_exception();
        code = err.code();
        cancelled = err.code() == "request_cancelled";
    } catch (const boost::system::system_error& err) {
        failure = std::current_exception();
        code = typeid(err).name();
        cancelled = err.code() == asio::error::operation_aborted;
    } catch (const std::exception& err) {
        failure = std::current_exception();
        code = typeid(err).name();
    } catch (...) {
        failure = std::current_exception();
        code = "unknown";
    }
    if (!cancelled && analyticsEnabled())
        record(elapsedMs(start), code, nullptr);
    std::rethrow_exception(failure);
}

} // namespace vorlen
