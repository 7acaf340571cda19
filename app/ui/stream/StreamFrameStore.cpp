/*
 * Guards one frame pointer and its counter with a mutex; readers get a share of the frame, which
 * outlives its replacement.
 */
#include "ui/stream/StreamFrameStore.hpp"

namespace vorlen::example {

void StreamFrameStore::showFrame(WhipVideoFrame frame)
{
    // Built before the lock is taken, so no reader waits for the allocation.
    auto shared = std::make_shared<const WhipVideoFrame>(std::move(frame));
    std::lock_guard lock(mutex_);
    latest_ = std::move(shared);
    ++generation_;
}

void StreamFrameStore::clear()
{
    std::lock_guard lock(mutex_);
    latest_.reset();
    ++generation_;
}

std::shared_ptr<const WhipVideoFrame> StreamFrameStore::latest() const
{
    std::lock_guard lock(mutex_);
    return latest_;
}

std::uint64_t StreamFrameStore::generation() const
{
    std::lock_guard lock(mutex_);
    return generation_;
}

std::shared_ptr<StreamFrameStore> phoneReceiverFrames()
{
    static const auto store = std::make_shared<StreamFrameStore>();
    return store;
}

} // namespace vorlen::example
