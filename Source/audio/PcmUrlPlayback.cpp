/*
 * Moves PCM from a transfer into a sink at the sink's pace. receive aligns and buffers each block,
 * complete marks the end, and both call pump, which starts a write or, once the buffer is empty
 * and the body has ended, the close. The write's callback returns to the strand and pumps again,
 * so at most one sink operation is in progress. settle is the single exit for success, error and
 * cancellation, and the result it stores stops the other steps. Apart from wait and cancel, which
 * post to the strand themselves, the steps must run on it.
 */
#include "vorlen/audio/PcmUrlPlayback.hpp"

#include <algorithm>

namespace vorlen {

std::shared_ptr<PcmUrlPlayback> PcmUrlPlayback::create(std::shared_ptr<PcmStreamSink> sink, Runtime::Strand queue,
                                                       std::int64_t maxWriteBytes)
{
    return std::shared_ptr<PcmUrlPlayback>(new PcmUrlPlayback(std::move(sink), std::move(queue), maxWriteBytes));
}

// The limit is made even and at least 2, so that a chunk never splits a sample: 4097 becomes 4096,
// and 1 becomes 2.
PcmUrlPlayback::PcmUrlPlayback(std::shared_ptr<PcmStreamSink> sink, Runtime::Strand queue, std::int64_t maxWriteBytes)
    : sink_(std::move(sink)), queue_(std::move(queue)),
      maxWriteBytes_(std::max<std::int64_t>(2, maxWriteBytes - maxWriteBytes % 2))
{
}

awaitable<std::int64_t> PcmUrlPlayback::wait()
{
    auto op = asyncCompletion<std::int64_t>([self = shared_from_this()](Resume<std::int64_t> resume) {
        asio::post(self->queue_, [self, resume] {
            // A result already present is handed over at once; otherwise the caller is queued
            // until settle resumes it.
            if (self->result_) {
                resume(self->result_->error, self->result_->value.value_or(0));
                return;
            }
            self->waiters_.push_back(resume);
        });
    });
    co_return co_await std::move(op);
}

void PcmUrlPlayback::cancel()
{
    asio::post(queue_, [self = shared_from_this()] {
        self->settle({std::nullopt, std::make_exception_ptr(PcmStreamError::aborted())});
    });
}

void PcmUrlPlayback::receive(std::span<const std::uint8_t> block, std::int64_t highWaterBytes)
{
    if (result_)
        return;
    auto aligned = carry_.align(block);
    pending_.insert(pending_.end(), aligned.begin(), aligned.end());
    // Only pending_ counts here, not the chunk being written. With a mark of 4096, 4096 bytes keep
    // the transfer running and 4098 suspend it.
    if (static_cast<std::int64_t>(pending_.size()) > highWaterBytes && !suspended_ && task_) {
        task_->suspend();
        suspended_ = true;
        ++suspensions_;
    }
    pump();
}

void PcmUrlPlayback::complete(std::optional<PcmStreamError> error)
{
    if (result_)
        return;
    bodyComplete_ = true;
    bodyError_ = std::move(error);
    pump();
}

void PcmUrlPlayback::pump()
{
    if (result_ || writing_ || closing_)
        return;
    // Bytes still buffered go to the sink before the close, even when the body ended in an error.
    if (pending_.empty()) {
        if (!bodyComplete_)
            return;
        closing_ = true;
        startClose(bodyError_);
        return;
    }
    auto n = std::min<std::size_t>(pending_.size(), static_cast<std::size_t>(maxWriteBytes_));
    PcmStreamSink::Bytes chunk(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    writing_ = true;
    // Resuming waits until the rest fits in one write: with a limit of 4096, 10000 pending bytes
    // leave 5904 and stay suspended; the next write leaves 1808 and resumes.
    if (suspended_ && static_cast<std::int64_t>(pending_.size()) <= maxWriteBytes_ && task_) {
        task_->resume();
        suspended_ = false;
    }
    startWrite(std::move(chunk));
}

namespace {

awaitable<void> writeStep(std::shared_ptr<PcmUrlPlayback> self, std::shared_ptr<PcmStreamSink> sink,
                          Runtime::Strand queue, PcmStreamSink::Bytes chunk,
                          std::function<void(std::exception_ptr)> back)
{
    std::exception_ptr error;
    // Exceptions are caught so that a failed write reaches the callback as a value; the callback
    // is then posted, because it changes state that belongs to the strand.
    try {
        auto op = sink->write(std::move(chunk));
        co_await std::move(op);
    } catch (...) {
        error = std::current_exception();
    }
    asio::post(queue, [self, back, error] { back(error); });
}

awaitable<void> closeStep(std::shared_ptr<PcmUrlPlayback> self, std::shared_ptr<PcmStreamSink> sink,
                          Runtime::Strand queue, std::function<void(PcmUrlPlayback::Outcome)> back,
                          std::optional<PcmStreamError> bodyError)
{
    PcmUrlPlayback::Outcome outcome;
    try {
        auto op = sink->close();
        outcome.value = co_await std::move(op);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    // The transfer's error wins over whatever the close gave.
    if (bodyError)
        outcome = {std::nullopt, std::make_exception_ptr(*bodyError)};
    asio::post(queue, [self, back, outcome] { back(outcome); });
}

} // namespace

void PcmUrlPlayback::startWrite(PcmStreamSink::Bytes chunk)
{
    auto self = shared_from_this();
    Runtime::shared().spawn(writeStep(self, sink_, queue_, std::move(chunk),
                                      [self](std::exception_ptr error) {
                                          if (error) {
                                              self->settle({std::nullopt, error});
                                              return;
                                          }
                                          self->writing_ = false;
                                          self->pump();
                                      }),
                            "pcm-url-write");
}

void PcmUrlPlayback::startClose(std::optional<PcmStreamError> bodyError)
{
    auto self = shared_from_this();
    Runtime::shared().spawn(
        closeStep(
            self, sink_, queue_, [self](Outcome outcome) { self->settle(std::move(outcome)); }, std::move(bodyError)),
        "pcm-url-close");
}

void PcmUrlPlayback::settle(Outcome outcome)
{
    // The first outcome wins; a write still running at that point reports back to no effect.
    if (result_)
        return;
    result_ = std::move(outcome);
    if (task_ && !task_->completed())
        task_->cancel();
    pending_.clear();
    pending_.shrink_to_fit();
    auto waiters = std::move(waiters_);
    waiters_.clear();
    // Each waiter gets the same result, with 0 in place of the value when there is an error.
    for (auto& w : waiters)
        w(result_->error, result_->value.value_or(0));
    // Emptied before the call, which rules out a second call and frees what the callback captured
    // once it has run.
    auto onSettled = std::exchange(onSettled_, nullptr);
    if (onSettled)
        onSettled();
}

} // namespace vorlen
