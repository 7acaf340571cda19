#pragma once

#include "vorlen/internal/BluetoothSdkAnalyticsQueue.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace vorlen {

// The one serial line of analytics work of a main loop: capture requests are built and sent one at a time,
// in order, and the retry-queue file is only touched from here, so no two operations on it overlap.
class BluetoothSdkAnalyticsTransport : public std::enable_shared_from_this<BluetoothSdkAnalyticsTransport> {
public:
    // A job gets the transport it runs on, so queued jobs never hold the transport themselves.
    using Job = std::function<awaitable<void>(std::shared_ptr<BluetoothSdkAnalyticsTransport>)>;

    explicit BluetoothSdkAnalyticsTransport(Runtime& runtime, std::optional<std::filesystem::path> queueFile);

    // The transport of Runtime::shared(), created on first use (with the queue at its default location).
    static std::shared_ptr<BluetoothSdkAnalyticsTransport> shared();

    // Queues work behind everything queued before; never runs it inside this call.
    void schedule(Job job);
    // No work queued or running.
    bool idle() const { return !running_ && jobs_.empty(); }

    BluetoothSdkAnalyticsQueue* retryQueue() { return retryQueue_ ? &*retryQueue_ : nullptr; }
    Runtime& runtime() { return runtime_; }
    // Drops queued work (the main loop is going away).
    void shutdown() { jobs_.clear(); }

private:
    awaitable<void> pump();

    Runtime& runtime_;
    std::optional<BluetoothSdkAnalyticsQueue> retryQueue_;
    std::deque<Job> jobs_;
    bool running_ = false;
};

} // namespace vorlen
