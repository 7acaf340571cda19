/*
 * Runs a lazily made processor on a serial queue, feeding it buffers from a bounded list that
 * other threads fill. Demand changes and restarts advance a generation number, which the queued
 * drain compares with that of the processor it holds to know when to discard and rebuild. The
 * mutex guards the list, counters and shared flags, whereas the processor and its two bookkeeping
 * fields are touched only on the queue. The factory and the processing callback run with the mutex
 * released, so both may call methods that lock it.
 */
#pragma once

#include "vorlen/platform/AsyncCompletion.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace vorlen {

// Hands audio buffers, one at a time and in arrival order, to a processor that
// exists only while there is demand. Producers never wait: a full list drops
// its oldest buffer. Control operations go through the same serial queue and
// overtake a backlog of buffers.
template <typename Processor>
class DemandDrivenAudioWorker : public std::enable_shared_from_this<DemandDrivenAudioWorker<Processor>> {
public:
    using Bytes = std::vector<std::uint8_t>;
    using MakeProcessor = std::function<std::optional<Processor>()>;
    using Process = std::function<void(Processor&, const Bytes&, std::uint64_t generation)>;

    // Filled under one lock, so the fields agree with each other. The buffer being processed is no
    // longer in queuedBuffers, and droppedBuffers counts overflow only, not buffers cleared by a
    // restart or a failed load.
    struct Snapshot {
        bool active = false;
        bool initialized = false;
        bool processing = false;
        std::int64_t queuedBuffers = 0;
        std::uint64_t processedBuffers = 0;
        std::uint64_t droppedBuffers = 0;
        bool operator==(const Snapshot&) const = default;
    };
    enum class LoadState { noDemand, loaded, failed };

    static constexpr std::int64_t defaultCapacity = 100;

    // Throws std::invalid_argument for a capacity below 1. Without a queue the
    // worker uses a strand of its own on the main loop.
    static std::shared_ptr<DemandDrivenAudioWorker> create(MakeProcessor makeProcessor, Process process,
                                                           std::int64_t capacity = defaultCapacity,
                                                           std::optional<Runtime::Strand> queue = std::nullopt)
    {
        if (capacity < 1)
            throw std::invalid_argument("DemandDrivenAudioWorker needs a capacity of at least 1");
        return std::shared_ptr<DemandDrivenAudioWorker>(new DemandDrivenAudioWorker(
            capacity, queue ? *queue : Runtime::shared().makeStrand(), std::move(makeProcessor), std::move(process)));
    }

    void setActive(bool active)
    {
        std::lock_guard lock(mutex_);
        // Repeating the present value must not advance the generation, since that would throw away
        // a working processor.
        if (active != active_) {
            active_ = active;
            invalidateLocked();
        }
    }

    void restart()
    {
        std::lock_guard lock(mutex_);
        invalidateLocked();
    }

    void accept(Bytes buffer)
    {
        if (buffer.empty())
            return;
        std::lock_guard lock(mutex_);
        if (!active_)
            return;
        // With capacity 3 and A, B, C waiting, D pushes out A, leaving B, C, D and one more drop
        // counted.
        if (static_cast<std::int64_t>(buffers_.size()) >= capacity_) {
            buffers_.pop_front();
            ++droppedBuffers_;
        }
        buffers_.push_back(std::move(buffer));
        scheduleLocked();
    }

    // Lets a processing callback test, after slow work, whether its result still belongs to the
    // present generation.
    bool isCurrent(std::uint64_t generation) const
    {
        std::lock_guard lock(mutex_);
        return active_ && generation == generation_;
    }

    Snapshot snapshot() const
    {
        std::lock_guard lock(mutex_);
        return {active_,           initialized_,   processing_, static_cast<std::int64_t>(buffers_.size()),
                processedBuffers_, droppedBuffers_};
    }

    // Runs `f` on the queue, ahead of buffers still waiting, and returns its value.
    // (Not a coroutine itself: GCC 12 mishandles lambda temporaries inside co_await.)
    template <typename F> auto perform(F f) -> awaitable<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        {
            std::lock_guard lock(mutex_);
            // Counted before posting, so a drain already running can see the request and yield
            // after its current buffer.
            ++pendingControlOperations_;
        }
        auto self = this->shared_from_this();
        if constexpr (std::is_void_v<R>) {
            return asyncCompletion([self, f = std::move(f)](Resume<> resume) mutable {
                asio::post(self->queue_, [self, f = std::move(f), resume = std::move(resume)]() mutable {
                    self->controlStarted();
                    f();
                    resume(nullptr);
                });
            });
        } else {
            return asyncCompletion<R>([self, f = std::move(f)](Resume<R> resume) mutable {
                asio::post(self->queue_, [self, f = std::move(f), resume = std::move(resume)]() mutable {
                    self->controlStarted();
                    resume(nullptr, f());
                });
            });
        }
    }

    // Calls `f(processor, generation)` on the queue with the current processor;
    // absent when there is none.
    template <typename F>
    auto withCurrentProcessor(F f) -> awaitable<std::optional<std::invoke_result_t<F, Processor&, std::uint64_t>>>
    {
        using R = std::invoke_result_t<F, Processor&, std::uint64_t>;
        auto self = this->shared_from_this();
        return perform([self, f = std::move(f)]() mutable -> std::optional<R> {
            std::uint64_t g;
            bool current;
            {
                std::lock_guard lock(self->mutex_);
                g = self->generation_;
                current = self->active_ && self->processorGeneration_ == g;
            }
            if (!current || !self->processor_)
                return std::nullopt;
            // The mutex is free here, so the generation may move on while f runs. The processor
            // still stays alive, because only drain replaces it and drain shares this queue.
            return f(*self->processor_, g);
        });
    }

    // An empty probe means the drain has not yet caught up with the latest generation, for
    // instance after a restart during the wait, so the probe is posted again. Losing demand ends
    // the wait.
    awaitable<LoadState> awaitLoad()
    {
        if (!snapshot().active)
            co_return LoadState::noDemand;
        auto self = this->shared_from_this();
        while (true) {
            auto op = perform(probeLoad(self));
            auto probe = co_await std::move(op);
            if (probe)
                co_return *probe;
            if (!snapshot().active)
                co_return LoadState::noDemand;
        }
    }

    awaitable<LoadState> restartAndAwaitLoad()
    {
        restart();
        return awaitLoad();
    }

    // If demand already existed, setActive changes nothing and a failure may date from an earlier
    // attempt, so one restart gives it a fresh try. A failure after new activation is returned as
    // it is.
    awaitable<LoadState> activateAndAwaitLoad()
    {
        bool wasActive = snapshot().active;
        setActive(true);
        auto load = awaitLoad();
        auto state = co_await std::move(load);
        if (state == LoadState::failed && wasActive) {
            auto again = restartAndAwaitLoad();
            state = co_await std::move(again);
        }
        co_return state;
    }

private:
    DemandDrivenAudioWorker(std::int64_t capacity, Runtime::Strand queue, MakeProcessor makeProcessor, Process process)
        : queue_(std::move(queue)), capacity_(capacity), makeProcessor_(std::move(makeProcessor)),
          process_(std::move(process))
    {
    }

    // The probe must run on the queue, through perform, because it reads processor fields that
    // drain writes without the mutex.
    static std::function<std::optional<LoadState>()> probeLoad(std::shared_ptr<DemandDrivenAudioWorker> self)
    {
        return [self]() -> std::optional<LoadState> {
            std::lock_guard lock(self->mutex_);
            if (!self->active_)
                return LoadState::noDemand;
            if (self->processorGeneration_ == self->generation_ && self->attemptedInitialization_)
                return self->processor_ ? LoadState::loaded : LoadState::failed;
            return std::nullopt;
        };
    }

    void controlStarted()
    {
        std::lock_guard lock(mutex_);
        --pendingControlOperations_;
    }

    // Call with the mutex held. The old processor may be in use on the queue, so its destruction
    // is left to the scheduled drain. initialized_ falls at once, so snapshots stop reporting the
    // outgoing processor.
    void invalidateLocked()
    {
        ++generation_;
        buffers_.clear();
        initialized_ = false;
        scheduleLocked();
    }

    // Call with the mutex held. scheduled_ keeps at most one drain posted or running, and the
    // captured shared pointer keeps the worker alive until it ends.
    void scheduleLocked()
    {
        if (scheduled_)
            return;
        scheduled_ = true;
        asio::post(queue_, [self = this->shared_from_this()] { self->drain(); });
    }

    void drain()
    {
        std::unique_lock lock(mutex_);
        while (true) {
            auto g = generation_;
            // An empty processorGeneration_ counts as a mismatch, so the first pass takes this
            // branch even at generation 0.
            if (!processorGeneration_ || *processorGeneration_ != g) {
                lock.unlock();
                // Destroyed with the mutex released, so a slow destructor does not block
                // producers.
                processor_.reset();
                processorGeneration_ = g;
                attemptedInitialization_ = false;
                lock.lock();
                continue;
            }
            if (!active_) {
                scheduled_ = false;
                return;
            }
            if (!attemptedInitialization_) {
                // Set before the call so that a failed factory is not retried for each buffer;
                // only a new generation clears it.
                attemptedInitialization_ = true;
                lock.unlock();
                processor_ = makeProcessor_();
                lock.lock();
                // If a restart came while the factory ran, the new processor is already stale: the
                // flag stays false and the next pass discards it.
                if (generation_ == g)
                    initialized_ = processor_.has_value();
                continue;
            }
            if (!processor_) {
                // Without a processor, waiting buffers are discarded rather than saved for a later
                // restart.
                buffers_.clear();
                scheduled_ = false;
                return;
            }
            if (buffers_.empty()) {
                scheduled_ = false;
                return;
            }
            auto buffer = std::move(buffers_.front());
            buffers_.pop_front();
            processing_ = true;
            lock.unlock();
            process_(*processor_, buffer, g);
            lock.lock();
            ++processedBuffers_;
            processing_ = false;
            // scheduled_ stays true across the repost, so accept does not post a second drain.
            if (pendingControlOperations_ >= 1 && !buffers_.empty()) {
                // Let the waiting control operations run before the rest of the backlog.
                asio::post(queue_, [self = this->shared_from_this()] { self->drain(); });
                return;
            }
        }
    }

    Runtime::Strand queue_;
    const std::int64_t capacity_;
    MakeProcessor makeProcessor_;
    Process process_;

    mutable std::mutex mutex_;
    bool active_ = false;
    std::uint64_t generation_ = 0;
    std::deque<Bytes> buffers_;
    bool scheduled_ = false;
    bool initialized_ = false;
    bool processing_ = false;
    std::uint64_t processedBuffers_ = 0;
    std::uint64_t droppedBuffers_ = 0;
    std::int64_t pendingControlOperations_ = 0;

    std::optional<Processor> processor_;
    std::optional<std::uint64_t> processorGeneration_;
    bool attemptedInitialization_ = false;
};

} // namespace vorlen
