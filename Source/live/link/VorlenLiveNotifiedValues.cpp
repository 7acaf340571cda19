/*
 * Collects values under one mutex in a shared run: add() fills it, close() or take() detaches it,
 * and giveBack() keeps one emptied run whose buffers add() uses again.
 */
#include "vorlen/live/link/VorlenLiveNotifiedValues.hpp"

namespace vorlen::live {

VorlenLiveNotifiedValues::RunPtr VorlenLiveNotifiedValues::add(const Token& token, bool lc3,
                                                               std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(mutex_);
    RunPtr opened;
    if (!open_) {
        open_ = spare_ ? std::move(spare_) : std::make_shared<Run>();
        opened = open_;
    }
    auto& run = *open_;
    // An offset stays right when bytes_ moves as it grows: after values of 20 and 5 bytes the next
    // starts at 25.
    run.entries_.push_back({token, lc3, run.bytes_.size(), bytes.size()});
    run.bytes_.insert(run.bytes_.end(), bytes.begin(), bytes.end());
    return opened;
}

void VorlenLiveNotifiedValues::close()
{
    std::lock_guard lock(mutex_);
    open_.reset();
}

void VorlenLiveNotifiedValues::take(const RunPtr& run)
{
    std::lock_guard lock(mutex_);
    // After close() a later value may have opened another run, which must stay open.
    if (open_ == run)
        open_.reset();
}

void VorlenLiveNotifiedValues::giveBack(RunPtr run)
{
    // Buffers a large burst grew (a file through notifications) are not kept.
    constexpr std::size_t keptBytes = 64 * 1024;
    if (!run || run->bytes_.capacity() > keptBytes)
        return;
    run->entries_.clear();
    run->bytes_.clear();
    std::lock_guard lock(mutex_);
    if (!spare_)
        spare_ = std::move(run);
}

} // namespace vorlen::live
