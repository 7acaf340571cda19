#pragma once

#include "vorlen/audio/PcmStreamTypes.hpp"
#include "vorlen/platform/AsyncCompletion.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vorlen {

// The network transfer as a URL playback controls it.
class PcmUrlTask {
public:
    virtual ~PcmUrlTask() = default;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual void cancel() = 0;
    virtual bool completed() const = 0;
};

// One transfer of raw PCM from an address into a sink: re-aligns the bytes to
// whole samples, writes them one chunk at a time, pauses the transfer while too
// much is buffered, closes the sink at the end of the body and settles once.
// All state lives on the loader's queue.
class PcmUrlPlayback : public std::enable_shared_from_this<PcmUrlPlayback> {
public:
    struct Outcome {
        std::optional<std::int64_t> value;
        std::exception_ptr error;
    };

    static std::shared_ptr<PcmUrlPlayback> create(std::shared_ptr<PcmStreamSink> sink, Runtime::Strand queue,
                                                  std::int64_t maxWriteBytes);

    // The sink's close() value, or the error that settled the playback.
    awaitable<std::int64_t> wait();
    // Settles with PcmStreamError::aborted unless already settled; returns at once.
    void cancel();
    std::int64_t suspensions() const { return suspensions_.load(); }
    std::int64_t maxWriteBytes() const { return maxWriteBytes_; }

    // The loader's side, on the queue.
    void setTask(std::shared_ptr<PcmUrlTask> task) { task_ = std::move(task); }
    void setOnSettled(std::function<void()> onSettled) { onSettled_ = std::move(onSettled); }
    void receive(std::span<const std::uint8_t> block, std::int64_t highWaterBytes);
    void complete(std::optional<PcmStreamError> error);
    void settle(Outcome outcome);
    bool settled() const { return result_.has_value(); }
    std::size_t pendingBytes() const { return pending_.size(); }

private:
    PcmUrlPlayback(std::shared_ptr<PcmStreamSink> sink, Runtime::Strand queue, std::int64_t maxWriteBytes);
    void pump();
    void startWrite(PcmStreamSink::Bytes chunk);
    void startClose(std::optional<PcmStreamError> bodyError);

    std::shared_ptr<PcmStreamSink> sink_;
    Runtime::Strand queue_;
    std::int64_t maxWriteBytes_;
    std::shared_ptr<PcmUrlTask> task_;
    PcmByteCarry carry_;
    std::vector<std::uint8_t> pending_;
    bool writing_ = false;
    bool suspended_ = false;
    bool bodyComplete_ = false;
    std::optional<PcmStreamError> bodyError_;
    bool closing_ = false;
    std::optional<Outcome> result_;
    std::vector<Resume<std::int64_t>> waiters_;
    std::function<void()> onSettled_;
    std::atomic<std::int64_t> suspensions_{0};
};

} // namespace vorlen
