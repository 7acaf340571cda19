#include "vorlen/ar99/Ar99WriteQueue.hpp"

#include <algorithm>

namespace vorlen::ar99 {

void Ar99WriteQueue::setLink(WriteChunk write, bool withoutResponse, std::string characteristic)
{
    write_ = std::move(write);
    withoutResponse_ = withoutResponse;
    characteristic_ = std::move(characteristic);
    processNextWrite();
}

void Ar99WriteQueue::enqueue(const Bytes& message)
{
    const auto chunkSize = static_cast<std::size_t>(Ar99Protocol::bleWriteChunkSize);
    for (std::size_t offset = 0; offset < message.size(); offset += chunkSize) {
        const auto end = std::min(offset + chunkSize, message.size());
        queue_.emplace_back(message.begin() + static_cast<std::ptrdiff_t>(offset),
                            message.begin() + static_cast<std::ptrdiff_t>(end));
    }
    processNextWrite();
}

void Ar99WriteQueue::processNextWrite()
{
    if (inFlight_ || !write_ || queue_.empty())
        return;
    Bytes chunk = std::move(queue_.front());
    queue_.pop_front();
    inFlight_ = true;
    const bool withoutResponse = withoutResponse_;
    if (withoutResponse) {
        writeDelayItem_ = DelayedWork::after(chunkDelay, [this] { release(); });
    } else {
        confirmationItem_ = DelayedWork::after(confirmationTimeout, [this] {
            log_("AR99: write timed out " + characteristic_);
            release();
        });
    }
    // The write may call back into the queue; the pacing is in place before it does.
    write_(chunk, !withoutResponse);
}

void Ar99WriteQueue::writeCompleted(const std::optional<std::string>& error)
{
    if (error)
        log_("AR99: write failed " + characteristic_ + ": " + *error);
    // A late confirmation after the time-out, or one for a write without response, releases nothing more.
    if (!confirmationItem_.pending())
        return;
    release();
}

void Ar99WriteQueue::release()
{
    confirmationItem_.cancel();
    inFlight_ = false;
    processNextWrite();
}

void Ar99WriteQueue::clear()
{
    queue_.clear();
    writeDelayItem_.cancel();
    confirmationItem_.cancel();
    inFlight_ = false;
    write_ = nullptr;
}

} // namespace vorlen::ar99
