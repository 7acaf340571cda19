#pragma once

#include "vorlen/nimo/NimoFrameCodec.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlen::nimo {

// Serialises every GATT write to the glasses: one write with response in flight, the next only after its callback
// and a 5 ms settle pause. Any failure on the write path closes the queue and reports once; there is no retry.
// Characteristics and connections are compared by identity (==), so the driver passes its object pointers.
template <typename Characteristic, typename Connection>
class NimoWriteQueue : public std::enable_shared_from_this<NimoWriteQueue<Characteristic, Connection>> {
public:
    using WriteFunction = std::function<bool(const Characteristic&, const Bytes&)>;
    using FailureFunction = std::function<void(const std::string&)>;

    static constexpr std::size_t WRITE_BUDGET = 1100;
    static constexpr Clock::duration WRITE_TIMEOUT = std::chrono::seconds(3);
    static constexpr Clock::duration SETTLE = std::chrono::milliseconds(5);

    // Scheduled work holds the queue weakly, so it lives behind a shared pointer; it runs on `runtime`.
    static std::shared_ptr<NimoWriteQueue> create(Runtime& runtime, WriteFunction write, FailureFunction failure)
    {
        return std::shared_ptr<NimoWriteQueue>(new NimoWriteQueue(runtime, std::move(write), std::move(failure)));
    }

    // Queues one write per frame; only the last carries the caller's functions. False when the connection is not
    // the open one, there are no frames, or the budget is exceeded (which also fails the queue).
    bool enqueue(const Connection& connection, const Characteristic& characteristic, const std::vector<Bytes>& frames,
                 std::function<void()> finalStarted = {}, std::function<void()> completed = {})
    {
        if (!connection_ || !(*connection_ == connection) || frames.empty())
            return false;
        if (queue_.size() + frames.size() > WRITE_BUDGET) {
            fail("Fragment chain exceeds write budget");
            return false;
        }
        for (std::size_t i = 0; i < frames.size(); ++i) {
            auto write = std::make_shared<Write>(Write{characteristic, frames[i], {}, {}, false});
            if (i + 1 == frames.size()) {
                write->started = std::move(finalStarted);
                write->completed = std::move(completed);
            }
            queue_.push_back(std::move(write));
        }
        drain();
        return true;
    }

    // The transport's callback for one write with response.
    void written(const Connection& connection, const Characteristic& characteristic, bool success)
    {
        const auto entry = std::find_if(outstanding_.begin(), outstanding_.end(), [&](const auto& pair) {
            return pair.first == connection && pair.second == characteristic;
        });
        if (entry != outstanding_.end())
            outstanding_.erase(entry);
        // Late, duplicate and foreign callbacks only clear their entry.
        if (!connection_ || !(*connection_ == connection) || !current_ ||
            !(current_->characteristic == characteristic) || current_->callbackReceived)
            return;
        current_->callbackReceived = true;
        deadline_.cancel();
        if (!success) {
            fail("GATT write failed");
            return;
        }
        ++scheduledCompletions_;
        // Runs even after a reset: activeCount() counts the pause until it ends.
        postDelayed(*runtime_, SETTLE, [weak = this->weak_from_this(), generation = generation_, write = current_] {
            const auto self = weak.lock();
            if (!self)
                return;
            --self->scheduledCompletions_;
            if (self->generation_ != generation || self->current_ != write)
                return;
            self->current_.reset();
            if (write->completed)
                write->completed();
            self->drain();
        });
    }

    void connected(const Connection& connection)
    {
        reset();
        connection_ = connection;
    }

    void connectionClosed(const Connection& connection)
    {
        std::erase_if(outstanding_, [&](const auto& pair) { return pair.first == connection; });
    }

    // Closes the queue and drops every write not yet handed to the transport. The platform still owes the
    // callbacks of writes it took, so their entries stay.
    void reset()
    {
        ++generation_;
        connection_.reset();
        current_.reset();
        queue_.clear();
        deadline_.cancel();
    }

    std::size_t activeCount() const { return outstanding_.size() + scheduledCompletions_; }
    std::size_t queuedCount() const { return queue_.size(); }
    bool isOpen() const { return connection_.has_value(); }

private:
    struct Write {
        Characteristic characteristic;
        Bytes bytes;
        std::function<void()> started;
        std::function<void()> completed;
        bool callbackReceived = false;
    };

    NimoWriteQueue(Runtime& runtime, WriteFunction write, FailureFunction failure)
        : runtime_(&runtime), write_(std::move(write)), failure_(std::move(failure))
    {
    }

    void fail(const std::string& message)
    {
        reset();
        if (failure_)
            failure_(message);
    }

    void drain()
    {
        if (!connection_ || current_ || queue_.empty())
            return;
        // The caller's functions may drop the last outside reference.
        const auto keep = this->shared_from_this();
        current_ = queue_.front();
        queue_.pop_front();
        const auto write = current_;
        const std::uint64_t generation = generation_;
        if (!write_ || !write_(write->characteristic, write->bytes)) {
            fail("GATT transport unavailable");
            return;
        }
        outstanding_.emplace_back(*connection_, write->characteristic);
        if (write->started)
            write->started();
        if (generation_ != generation || current_ != write)
            return;
        deadline_ = DelayedWork::after(*runtime_, WRITE_TIMEOUT, [weak = this->weak_from_this(), generation, write] {
            const auto self = weak.lock();
            if (self && self->generation_ == generation && self->current_ == write && !write->callbackReceived)
                self->fail("GATT write timed out");
        });
    }

    Runtime* runtime_;
    WriteFunction write_;
    FailureFunction failure_;
    std::optional<Connection> connection_;
    std::uint64_t generation_ = 0;
    std::deque<std::shared_ptr<Write>> queue_;
    std::shared_ptr<Write> current_;
    std::vector<std::pair<Connection, Characteristic>> outstanding_;
    std::size_t scheduledCompletions_ = 0;
    DelayedWork deadline_;
};

} // namespace vorlen::nimo
