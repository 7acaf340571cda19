#pragma once

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/PendingResponse.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vorlen {

// The crash reports that wait for the glasses' acknowledgement; several may wait at once, even for the same
// incident and report. Main loop only.
class BesCrashReportWaiters {
public:
    // Sends and waits until the glasses accept the report; throws their refusal, a rejection, the time-out or the
    // cancellation error, or the error of `send` (then nothing waits).
    awaitable<void> report(std::string incidentKey, std::string reportId, std::int64_t timeoutMs,
                           std::function<void()> send);
    // Settles the waiters the acknowledgement answers; returns how many.
    std::size_t onAck(const nlohmann::json& values);
    void rejectAll(const BluetoothSdkError& error);

    std::size_t count() const { return waiters_.size(); }

private:
    struct Waiter {
        std::string incidentKey;
        std::string reportId;
        std::shared_ptr<PendingResponse<std::monostate>> pending;
    };
    void remove(const std::shared_ptr<Waiter>& waiter);

    std::vector<std::shared_ptr<Waiter>> waiters_;
};

} // namespace vorlen
