/*
 * Matches crash-report acknowledgements to the coroutines that wait for them. Each report() puts a
 * shared waiter into waiters_, sends, and suspends on the waiter's pending response; onAck() or
 * rejectAll() settles that response, and the resumed report() takes its own waiter out again.
 * Settling therefore leaves the list unchanged by itself.
 */
#include "vorlen/sdk/BesCrashReportWaiters.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace vorlen {
namespace {

std::optional<std::string> text(const nlohmann::json& values, const char* key)
{
    if (!values.is_object())
        return std::nullopt;
    auto it = values.find(key);
    if (it == values.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> nonEmptyText(const nlohmann::json& values, const char* key)
{
    auto value = text(values, key);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

} // namespace

awaitable<void> BesCrashReportWaiters::report(std::string incidentKey, std::string reportId, std::int64_t timeoutMs,
                                              std::function<void()> send)
{
    auto waiter = std::make_shared<Waiter>(
        Waiter{incidentKey, reportId, PendingResponse<std::monostate>::make("bes_crash_reported for " + incidentKey)});
    // Registered before sending, so an acknowledgement that arrives while send() still runs
    // already finds its waiter.
    waiters_.push_back(waiter);
    try {
        send();
    } catch (...) {
        remove(waiter);
        throw;
    }
    std::exception_ptr failure;
    try {
        co_await waiter->pending->wait(std::chrono::milliseconds(timeoutMs));
    } catch (...) {
        // Held rather than thrown here, so the one removal below serves success, refusal and
        // time-out alike.
        failure = std::current_exception();
    }
    remove(waiter);
    if (failure)
        std::rethrow_exception(failure);
}

std::size_t BesCrashReportWaiters::onAck(const nlohmann::json& values)
{
    auto incidentKey = text(values, "incidentKey");
    if (!incidentKey)
        return 0;
    const auto reportId = nonEmptyText(values, "reportId");
    bool ok = false;
    // The incident key was found, so values is an object; contains() must come first because
    // reading an absent key of a const object is undefined. A missing or non-boolean "ok" counts
    // as a refusal.
    if (values.contains("ok") && values["ok"].is_boolean())
        ok = values["ok"].get<bool>();

    // Example with waiters A/r1, A/r1 and A/r2: an accepted A/r1 settles the first two, a refused
    // A without a report settles all three, and an accepted A without a report settles none and
    // returns 0.
    std::vector<std::shared_ptr<Waiter>> selected;
    for (const auto& waiter : waiters_) {
        if (waiter->incidentKey != *incidentKey)
            continue;
        // A refusal without a report identifier refuses every report of the incident; an acceptance must name one.
        if ((reportId && waiter->reportId == *reportId) || (!ok && !reportId))
            selected.push_back(waiter);
    }
    if (ok) {
        for (const auto& waiter : selected)
            waiter->pending->resolve(std::monostate{});
    } else {
        const std::string reason = nonEmptyText(values, "error").value_or("unknown_error");
        for (const auto& waiter : selected)
            waiter->pending->reject(BluetoothSdkError(
                "bes_crash_report_rejected", "Glasses rejected bes_crash_reported for " + *incidentKey + ": " + reason,
                std::nullopt));
    }
    return selected.size();
}

void BesCrashReportWaiters::rejectAll(const BluetoothSdkError& error)
{
    // Iterates over a copy, because a report resumed by its rejection erases its entry from
    // waiters_.
    auto waiters = waiters_;
    for (const auto& waiter : waiters)
        waiter->pending->reject(error);
}

void BesCrashReportWaiters::remove(const std::shared_ptr<Waiter>& waiter)
{
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
}

} // namespace vorlen
