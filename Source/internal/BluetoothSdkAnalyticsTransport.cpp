/*
 * Runs analytics jobs one after another as coroutines on the main loop. Scheduling hops onto the
 * runtime, appends the job and starts a pump only when none is running; the pump drains the deque
 * and then clears the flag. The deque and the flag have no lock, so they must be touched on that
 * loop only. The shared instance belongs to a service of the io_context and is released with it.
 */
#include "vorlen/internal/BluetoothSdkAnalyticsTransport.hpp"

#include "vorlen/platform/Log.hpp"

#include <boost/asio/execution_context.hpp>

#include <mutex>

namespace vorlen {

namespace {

// Ties the shared transport to its io_context, so a new main loop (a new test) gets a fresh one.
struct TransportService : asio::execution_context::service {
    using key_type = TransportService;
    // Asio identifies a service by this static id, so use_service gives the same object back for
    // the same context.
    static inline asio::execution_context::id id;

    explicit TransportService(asio::execution_context& context) : asio::execution_context::service(context) {}
    void shutdown() override
    {
        std::lock_guard lock(mutex);
        // The jobs are cleared before the pointer is released because a suspended pump holds its
        // own shared_ptr and could otherwise go on draining the queue.
        if (transport)
            transport->shutdown();
        transport.reset();
    }

    std::mutex mutex;
    std::shared_ptr<BluetoothSdkAnalyticsTransport> transport;
};

} // namespace

BluetoothSdkAnalyticsTransport::BluetoothSdkAnalyticsTransport(Runtime& runtime,
                                                               std::optional<std::filesystem::path> queueFile)
    : runtime_(runtime)
{
    if (queueFile)
        retryQueue_.emplace(std::move(*queueFile));
}

std::shared_ptr<BluetoothSdkAnalyticsTransport> BluetoothSdkAnalyticsTransport::shared()
{
    auto& runtime = Runtime::shared();
    auto& service = asio::use_service<TransportService>(runtime.io());
    // Covers both the test and the creation, so two threads asking first get one transport.
    std::lock_guard lock(service.mutex);
    if (!service.transport)
        service.transport =
            std::make_shared<BluetoothSdkAnalyticsTransport>(runtime, BluetoothSdkAnalyticsQueue::defaultFileURL());
    return service.transport;
}

void BluetoothSdkAnalyticsTransport::schedule(Job job)
{
    auto self = shared_from_this();
    runtime_.dispatch([self, job = std::move(job)]() mutable {
        self->jobs_.push_back(std::move(job));
        if (!self->running_) {
            self->running_ = true;
            self->runtime_.spawn(self->pump(), "analytics transport");
        }
    });
}

awaitable<void> BluetoothSdkAnalyticsTransport::pump()
{
    auto self = shared_from_this(); // the running line keeps the transport alive
    while (!jobs_.empty()) {
        // Moved out and popped before it runs, so clearing the deque during the co_await cannot
        // destroy the job in progress.
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        try {
            co_await job(self);
        } catch (const std::exception&) {
            // Analytics never reports a failure; one broken job must not stop the line.
        }
    }
    // Nothing suspends between the empty test and this line, so a job added on the loop is either
    // seen by the pump or finds the flag false and starts a new one.
    running_ = false;
}

} // namespace vorlen
