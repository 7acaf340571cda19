#include "vorlen/nimo/NimoPendingAcks.hpp"

#include <vector>

namespace vorlen::nimo {

std::shared_ptr<NimoPendingAcks> NimoPendingAcks::create(NimoSchedule schedule)
{
    return std::shared_ptr<NimoPendingAcks>(new NimoPendingAcks(std::move(schedule)));
}

void NimoPendingAcks::finish(PendingAck entry, bool success)
{
    if (entry.cancelTimeout)
        entry.cancelTimeout();
    if (entry.onResult)
        entry.onResult(success);
}

void NimoPendingAcks::add(int cmd, int key, OnResult onResult)
{
    const int request = requestKey(cmd, key);
    if (const auto found = pending_.find(request); found != pending_.end()) {
        PendingAck superseded = std::move(found->second);
        pending_.erase(found);
        finish(std::move(superseded), false);
    }
    const std::uint64_t id = ++nextId_;
    PendingAck entry{std::move(onResult), {}, id};
    entry.cancelTimeout = schedule_(ACK_TIMEOUT_SECONDS, [weak = weak_from_this(), request, id] {
        const auto self = weak.lock();
        if (!self)
            return;
        const auto found = self->pending_.find(request);
        // Only the request this time-out belongs to.
        if (found == self->pending_.end() || found->second.id != id)
            return;
        PendingAck expired = std::move(found->second);
        self->pending_.erase(found);
        expired.cancelTimeout = nullptr;
        finish(std::move(expired), false);
    });
    pending_[request] = std::move(entry);
}

bool NimoPendingAcks::resolve(int cmd, int key, bool success)
{
    const auto found = pending_.find(requestKey(cmd, key));
    if (found == pending_.end())
        return false;
    PendingAck answered = std::move(found->second);
    pending_.erase(found);
    finish(std::move(answered), success);
    return true;
}

void NimoPendingAcks::failAll()
{
    std::vector<PendingAck> taken;
    for (auto& [request, entry] : pending_)
        taken.push_back(std::move(entry));
    pending_.clear();
    for (auto& entry : taken)
        finish(std::move(entry), false);
}

} // namespace vorlen::nimo
