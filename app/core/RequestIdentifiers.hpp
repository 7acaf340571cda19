#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vorlen::example {

// Hands out `prefix` and the wall-clock milliseconds ("rgb-1700000000123"), never the same one twice: a second id
// in the same millisecond gets a counter ("rgb-1700000000123-1"), so two requests sent in one main-loop turn never
// share an identifier, and a clock set back reuses the latest millisecond with the next counter. Thread-safe.
class TimedRequestIds {
public:
    std::string next(std::string_view prefix);

    // The one the app hands out from, so that identifiers are unique within the process.
    static const std::shared_ptr<TimedRequestIds>& shared();

private:
    struct Last {
        bool issued = false;
        std::int64_t millis = 0;
        std::uint64_t repeats = 0;
    };
    std::mutex mutex_;
    std::map<std::string, Last, std::less<>> last_;
};

// TimedRequestIds::shared()->next(prefix).
std::string uniqueTimedRequestId(std::string_view prefix);

} // namespace vorlen::example
