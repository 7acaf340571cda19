#include "core/RequestIdentifiers.hpp"

#include "vorlen/platform/Clock.hpp"

#include <cstdint>
#include <map>
#include <mutex>

namespace vorlen::example {

std::string uniqueTimedRequestId(std::string_view prefix)
{
    struct Last {
        bool issued = false;
        std::int64_t millis = 0;
        std::uint64_t repeats = 0;
    };
    static std::mutex mutex;
    static std::map<std::string, Last, std::less<>> last;

    auto now = Clock::wallMillis();
    std::lock_guard lock(mutex);
    auto& seen = last[std::string(prefix)];
    std::string id(prefix);
    // A clock set back reuses the latest millisecond rather than one that may already have been handed out.
    if (seen.issued && now <= seen.millis) {
        ++seen.repeats;
        return id + std::to_string(seen.millis) + "-" + std::to_string(seen.repeats);
    }
    seen = Last{true, now, 0};
    return id + std::to_string(now);
}

} // namespace vorlen::example
