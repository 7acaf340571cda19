#include "core/RequestIdentifiers.hpp"

#include "vorlen/platform/Clock.hpp"

namespace vorlen::example {

std::string TimedRequestIds::next(std::string_view prefix)
{
    const auto now = Clock::wallMillis();
    std::lock_guard lock(mutex_);
    auto it = last_.find(prefix);
    if (it == last_.end())
        it = last_.emplace(std::string(prefix), Last{}).first;
    auto& seen = it->second;
    std::string id(prefix);
    // A clock set back reuses the latest millisecond rather than one that may already have been handed out.
    if (seen.issued && now <= seen.millis) {
        ++seen.repeats;
        return id + std::to_string(seen.millis) + "-" + std::to_string(seen.repeats);
    }
    seen = Last{true, now, 0};
    return id + std::to_string(now);
}

const std::shared_ptr<TimedRequestIds>& TimedRequestIds::shared()
{
    static const auto ids = std::make_shared<TimedRequestIds>();
    return ids;
}

std::string uniqueTimedRequestId(std::string_view prefix)
{
    return TimedRequestIds::shared()->next(prefix);
}

} // namespace vorlen::example
