#include "vorlen/ar99/Ar99WriteQueue.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace vorlen::ar99 {

void Ar99WriteQueue::setLink(WriteChunk write, bool withoutResponse, std::string characteristic)
{
    write_ = std::move(write);
    withoutResponse_ = withoutResponse;
    characteristic_ = std::move(characteristic);
    processNextWrite();
}

void Ar99WriteQueue::enqueue(const Bytes& message, Failed failed)
{
    const auto chunkSize = static_cast<std::size_t>(Ar99Protocol::bleWriteChunkSize);
    const auto owner = std::make_shared<Message>(Message{std::move(failed)});
    for (std::size_t offset = 0; offset < message.size(); offset += chunkSize) {
        const auto end = std::min(offset + chunkSize, message.size());
        queue_.push_back(Chunk{Bytes(message.begin() + static_cast<std::ptrdiff_t>(offset),
                                     message.begin() + static_cast<std::ptrdiff_t>(end)),
                               owner});
    }
    processNextWrite();
}

void Ar99WriteQueue::processNextWrite()
{
    if (inFlight_ || !write_ || queue_.empty())
        return;
    auto [chunk, message] = std::move(queue_.front());
    queue_.pop_front();
    inFlight_ = true;
    const bool withoutResponse = withoutResponse_;
    if (withoutResponse) {
        writeDelayItem_ = DelayedWork::after(*runtime_, chunkDelay, [this] { release(); });
    } else {
        inFlightMessage_ = std::move(message);
        confirmationItem_ = DelayedWork::after(*runtime_, confirmationTimeout, [this] {
            log_("AR99: write timed out " + characteristic_);
            failMessage("write timed out");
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
    if (error)
        failMessage(*error);
    release();
}

void Ar99WriteQueue::failMessage(const std::string& error)
{
    auto message = std::exchange(inFlightMessage_, nullptr);
    if (!message)
        return;
    // A message's chunks are queued together, so what is left of it is at the front.
    while (!queue_.empty() && queue_.front().message == message)
        queue_.pop_front();
    tell(*message, error);
}

void Ar99WriteQueue::tell(Message& message, const std::string& error)
{
    if (message.failed)
        runtime_->post([failed = std::move(message.failed), error] { failed(error); });
}

void Ar99WriteQueue::release()
{
    confirmationItem_.cancel();
    inFlightMessage_.reset();
    inFlight_ = false;
    processNextWrite();
}

void Ar99WriteQueue::clear()
{
    // What is dropped of a message cuts it short, as a failed chunk does.
    std::vector<std::shared_ptr<Message>> cut;
    if (inFlightMessage_)
        cut.push_back(std::exchange(inFlightMessage_, nullptr));
    for (const auto& chunk : queue_)
        if (cut.empty() || cut.back() != chunk.message)
            cut.push_back(chunk.message);
    queue_.clear();
    for (const auto& message : cut)
        tell(*message, "link lost");
    writeDelayItem_.cancel();
    confirmationItem_.cancel();
    inFlight_ = false;
    write_ = nullptr;
}

} // namespace vorlen::ar99
